#pragma once
// Everything that depends only on the material on the board, computed once per material
// configuration: the material score with its imbalance terms, the game phase, flags for the search
// and the move maker, the strongest piece kind of each side and the evaluator to use.

#include <cstdint>
#include <vector>

#include "board/position.h"
#include "board/types.h"
#include "eval/score.h"

// Flags of a material entry.
constexpr uint8_t MAT_KQKP = 0x01;         // king and queen against king and pawn, either colour
constexpr uint8_t MAT_DRAWN = 0x02;        // K v K, K+minor v K: the move maker marks such positions drawn
constexpr uint8_t MAT_TABLEBASE = 0x04;    // all men fit the largest loaded tablebases
constexpr uint8_t MAT_BISHOPS_ONLY = 0x08; // one bishop each, no knight, no queen: opposite-bishop candidate
constexpr uint8_t MAT_WHITE_NO_PIECES = 0x10; // White has no queen, rook, bishop or knight
constexpr uint8_t MAT_BLACK_NO_PIECES = 0x20; // Black has no queen, rook, bishop or knight

// Piece kinds of `strongest` (White in the low nibble, Black in the high nibble); 0..3 are the
// PieceTypes QUEEN..KNIGHT.
constexpr uint8_t STRONGEST_PAWNS = 4;
constexpr uint8_t STRONGEST_BARE_KING = 5;

struct MaterialEntry {
    Eval score;                   // material with imbalance terms, White's point of view
    uint16_t phase;               // 0 (all pieces) .. 256 (no pieces)
    Value (*evaluate)(Position&); // evaluator for this material, side to move's point of view
    uint8_t flags;
    uint8_t strongest;
};
static_assert(sizeof(MaterialEntry) == 24);

// The table, indexed by MaterialKey (keys 1..239328; MATERIAL_KEY_UNUSUAL uses the fallback entry); entries
// that no configuration reaches hold VALUE_UNKNOWN scores and no evaluator. Read-only while a search runs.
extern MaterialEntry MaterialTable[MATERIAL_TABLE_SIZE];

// Rebuilds the whole material table from the current parameters and tablebase size; returns at once
// when neither changed since the last build, which left the table as a new build would. The first
// build then starts generating the endgame bitbases, from the board tables, which must be built by
// then.
void BuildMaterialTable();

// Scores replaced by each pass of the last build's final step, which makes the endgame scores
// monotonic in material; the last pass replaced none.
const std::vector<int>& MonotonicReplacements();

// MaterialTable[key]; for unusual material the calling thread's fallback entry of ply 0 (positions
// with unusual material get theirs from BuildFallbackEntry, which knows their ply).
MaterialEntry* GetMaterialEntry(uint32_t key);

// Fills the calling thread's fallback entry for the position's ply (a ring of them, so that a child
// never overwrites its parent's entry) with the position's (unusual) material and returns it:
// material-only score, phase 128, the standard evaluator, MAT_TABLEBASE when the men fit the
// tablebases. Calling it again after a capture refreshes the score and the tablebase bit.
MaterialEntry* BuildFallbackEntry(const Position& pos);

// Largest number of men (kings included) of the loaded tablebases; 0 when none are loaded. Takes
// effect at the next BuildMaterialTable.
void SetTablebasePieceCount(int count);
int TablebasePieceCount();

// Configuration key of the material table: the position's MaterialKey of these numbers of men.
constexpr uint32_t MaterialKeyOf(int wq, int bq, int wr, int br, int wb, int bb, int wn, int bn, int wp,
                                 int bp) {
    const int count[10] = {wq, bq, wr, br, wb, bb, wn, bn, wp, bp}; // indexed by Piece
    int key = int(MATERIAL_KEY_BASE);
    for (Piece p = 0; p < 10; ++p) key += count[p] * MATERIAL_KEY_FACTOR[p];
    return uint32_t(key);
}
// The lowest and the highest key of a configuration the table holds.
static_assert(MaterialKeyOf(0, 0, 0, 2, 0, 2, 0, 2, 0, 0) == 1);
static_assert(MaterialKeyOf(1, 1, 2, 0, 2, 0, 2, 0, 8, 8) == MATERIAL_KEY_UNUSUAL - 1);
