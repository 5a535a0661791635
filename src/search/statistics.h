#pragma once
// Move-ordering statistics learnt by the search: butterfly history, counter-move and follow-up
// histories, killer moves and counter moves. The picker reads them; only UpdateStatistics and the
// resets below (and the search's grandchild killer copy) write them.

#include <cstdint>

#include "board/position.h"
#include "board/types.h"

// The search writes the killer slots of ply + 2 before searching a child, at any ply up to MAX_PLY.
constexpr int KILLER_PLIES = MAX_PLY + 3;

// Entries stop moving once their magnitude reaches this.
constexpr int HISTORY_LIMIT = 2000;

using CounterMoveTable = Move[12][64]; // [previous piece][previous destination]

// One thread's tables, ~2.4 MB: allocate on the heap. The first four are contiguous in this order,
// so one base pointer reaches all of them. Every table starts zeroed.
struct OrderingStatistics {
    int16_t CounterMoveHistory[12][64][12][64] = {}; // [previous piece][previous to][piece][to]
    int16_t FollowUpHistory[12][64][12][64] = {};    // the same, keyed by the move two plies back
    int16_t History[12][64][64] = {};                // [piece][from][to]
    KillerSlots Killers[KILLER_PLIES] = {};          // [ply][side to move][slot]
    // Shared by all search threads (a torn or lost store only degrades ordering); helper threads
    // update the main thread's table through the two-table overload of UpdateStatistics.
    CounterMoveTable CounterMoves = {};

    // Halves the three histories toward zero and clears the killers; counter moves are kept.
    void EndOfSearchReset();
    // EndOfSearchReset, then clears the histories and counter moves as well.
    void NewGameReset();
};

// The destination under which a move is keyed in the tables: a castling move counts as the king's
// standard destination g1, c1, g8 or c8, on the back rank of the from-square's half of the board.
// (In Chess960 it is encoded king to rook; either encoding has the to-square on the rook's side.)
inline Square KeyDestination(Move m) {
    if (TypeOfMove(m) != CASTLING) return To(m);
    const Square from = From(m);
    return (from & 32 ? A8 : A1) + (FileOf(To(m)) > FileOf(from) ? 6 : 2);
}

// The counter move recorded for the position's last move, MOVE_NONE without one.
Move CounterMoveFor(const CounterMoveTable& counterMoves, const Position& pos);

// A move whose destination is empty and whose type is NORMAL or CASTLING.
inline bool IsQuietMove(const Position& pos, Move m) {
    const MoveType type = TypeOfMove(m);
    return pos.Board[To(m)] == BLANK && (type == NORMAL || type == CASTLING);
}

// Records that m was good at pos, searched with the given remaining depth (at most 127, which keeps
// every entry within 16 bits).
// index: -1 for a transposition-table cutoff (history only, no killers, no malus), otherwise the
// 0-based index of m among the moves the node tried; a positive index also penalises the quiet
// moves among the first index entries of the node's move list.
void UpdateStatistics(OrderingStatistics& tables, CounterMoveTable& counterMoves, Move m, int depth,
                      const Position& pos, int index);
inline void UpdateStatistics(OrderingStatistics& tables, Move m, int depth, const Position& pos, int index) {
    UpdateStatistics(tables, tables.CounterMoves, m, depth, pos, index);
}
