#include "search/statistics.h"

#include <algorithm>
#include <atomic>

namespace {

// One step of the update rule; bonus is d * d, or -d * d for a malus.
inline void Update(int16_t& h, int depth, int bonus) {
    int v = h;
    if (v > -HISTORY_LIMIT && v < HISTORY_LIMIT) v += -(depth * v) / 64;
    if (v > -HISTORY_LIMIT && v < HISTORY_LIMIT) v += bonus;
    h = int16_t(v);
}

// Halves count entries from first, rounding toward zero.
void HalveAll(int16_t* first, size_t count) {
    for (int16_t* h = first; h != first + count; ++h) *h = int16_t(*h / 2);
}

} // namespace

void OrderingStatistics::EndOfSearchReset() {
    HalveAll(&CounterMoveHistory[0][0][0][0], sizeof(CounterMoveHistory) / sizeof(int16_t));
    HalveAll(&FollowUpHistory[0][0][0][0], sizeof(FollowUpHistory) / sizeof(int16_t));
    HalveAll(&History[0][0][0], sizeof(History) / sizeof(int16_t));
    std::fill_n(&Killers[0][0][0], sizeof(Killers) / sizeof(Move), MOVE_NONE);
}

void OrderingStatistics::NewGameReset() {
    std::fill_n(&Killers[0][0][0], sizeof(Killers) / sizeof(Move), MOVE_NONE);
    std::fill_n(&CounterMoves[0][0], 12 * 64, MOVE_NONE);
    std::fill_n(&CounterMoveHistory[0][0][0][0], 12 * 64 * 12 * 64, int16_t(0));
    std::fill_n(&History[0][0][0], 12 * 64 * 64, int16_t(0));
    std::fill_n(&FollowUpHistory[0][0][0][0], 12 * 64 * 12 * 64, int16_t(0));
}

Move CounterMoveFor(const CounterMoveTable& counterMoves, const Position& pos) {
    if (pos.LastMove == MOVE_NONE) return MOVE_NONE;
    const Square t = KeyDestination(pos.LastMove);
    const Piece q = pos.Board[t];
    if (q >= BLANK) return MOVE_NONE;
    // Relaxed atomic access: other search threads may be storing into the table.
    return std::atomic_ref<Move>(const_cast<Move&>(counterMoves[q][t])).load(std::memory_order_relaxed);
}

void UpdateStatistics(OrderingStatistics& tables, CounterMoveTable& counterMoves, Move m, int depth,
                      const Position& pos, int index, const MoveList* tried) {
    if (index != -1 && !IsQuietMove(pos, m)) return;
    const Square from = From(m), to = To(m);
    const Piece p = pos.Board[from];
    if (p >= BLANK) return;
    const int bonus = depth * depth;

    if (index >= 0 && pos.Ply >= 0 && pos.Ply < KILLER_PLIES) {
        Move* killers = tables.Killers[pos.Ply][pos.SideToMove];
        if (killers[0] != m) {
            killers[1] = killers[0];
            killers[0] = m;
        }
    }

    Update(tables.History[p][from][to], depth, bonus);

    // Previous-move keys; a key whose square is empty (no consistent previous move) is unused.
    int16_t(*counterHistory)[64] = nullptr; // [piece][to] slice for the last move
    int16_t(*followUp)[64] = nullptr;       // [piece][to] slice for the move before it
    if (pos.LastMove != MOVE_NONE) {
        const Square t = KeyDestination(pos.LastMove);
        const Piece q = pos.Board[t];
        if (q < BLANK) {
            // Written only when it changes: the table is shared by all search threads, and a store
            // of the value already there would still take the cache line from the others.
            std::atomic_ref<Move> counter(counterMoves[q][t]);
            if (counter.load(std::memory_order_relaxed) != m) counter.store(m, std::memory_order_relaxed);
            counterHistory = tables.CounterMoveHistory[q][t];
            Update(counterHistory[p][to], depth, bonus);
            const Position* previous = pos.Previous;
            if (previous && previous->LastMove != MOVE_NONE) {
                const Square t2 = KeyDestination(previous->LastMove);
                const Piece q2 = previous->Board[t2];
                if (q2 < BLANK) {
                    followUp = tables.FollowUpHistory[q2][t2];
                    Update(followUp[p][to], depth, bonus);
                }
            }
        }
    }

    if (index <= 0 || !tried) return;
    // The list's terminator {MOVE_NONE} can fall inside the first index entries; it is no move.
    const int n = std::min({index, tried->count, MAX_MOVES});
    for (int i = 0; i < n; ++i) {
        const Move u = tried->moves[i].move;
        if (u == m || u == MOVE_NONE || !IsQuietMove(pos, u)) continue;
        const Square uFrom = From(u), uTo = KeyDestination(u);
        const Piece up = pos.Board[uFrom];
        if (up >= BLANK) continue;
        Update(tables.History[up][uFrom][uTo], depth, -bonus);
        if (counterHistory) Update(counterHistory[up][uTo], depth, -bonus);
        if (followUp) Update(followUp[up][uTo], depth, -bonus);
    }
}
