#pragma once
// Pawn-structure evaluation, cached by pawn key in one process-wide table shared by all search threads.

#include "board/types.h"
#include "eval/score.h"

class Position;

// One cached pawn structure (24 bytes). File masks: bit f stands for file f (a = bit 0).
struct PawnEntry {
    uint64_t key;          // pawn key of the position the entry was computed for
    Bitboard passedPawns;  // passed pawns of both colours
    alignas(4) Eval score; // from White's point of view
    uint8_t openFiles;     // files without any pawn
    uint8_t halfOpenWhite; // files with black pawns but no white pawn
    uint8_t halfOpenBlack; // files with white pawns but no black pawn
    // Write sequence of the slot: odd while a thread rewrites it. Only the table code touches it.
    uint8_t sequence;
};
static_assert(sizeof(PawnEntry) == 24);

// One table per process, not per engine: every Position probes it when it is set up or a move is made
// on it, outside the search too (FEN reading, legal move lists), and a table reference in each Position
// would grow every board copy. An entry depends only on the pawn key and the evaluation parameters,
// which are process-wide too, so engines sharing the table get the same results.
constexpr int PAWN_TABLE_SIZE = 0x4000;
constexpr uint64_t PAWN_TABLE_MASK = PAWN_TABLE_SIZE - 1;

// Zeroes the table (start-up, while no search runs). Entry 0 then serves every pawnless position.
void ClearPawnTable();

extern PawnEntry PawnTable[PAWN_TABLE_SIZE];

// The slot of a pawn key: where its entry is read and stored. It may still hold another structure.
inline PawnEntry* PawnSlot(uint64_t pawnKey) { return &PawnTable[pawnKey & PAWN_TABLE_MASK]; }

// The table slot for the position's pawn key, recomputed there when it holds another key. Another
// thread may rewrite the slot at any time, so readers that run beside other search threads use
// ReadPawnEntry (or the copy Evaluate hands to the evaluators) rather than reading through the pointer.
PawnEntry* ProbePawnEntry(const Position& pos);

// A consistent copy of the position's pawn entry: taken from the table when the slot holds the
// position's key and no rewrite overlapped the copy, computed afresh otherwise.
PawnEntry ReadPawnEntry(const Position& pos);

// True when the entry holds this pawn key (a race-free read of the key word).
bool PawnEntryHolds(const PawnEntry* entry, uint64_t pawnKey);

// Computes the pawn structure of the position into entry (all fields but sequence).
void ComputePawnEntry(const Position& pos, PawnEntry& entry);
