#include "search/quiescence.h"

#include <algorithm>

#include "board/move_picker.h"
#include "eval/evaluation.h"
#include "eval/material_table.h"
#include "eval/parameters.h"
#include "search/node_entry.h"
#include "search/search.h"

namespace {

// Endgame value of the most valuable enemy piece the side to move attacks; the king's when none.
int BestThreatenedValue(const Position& pos) {
    const Color them = ~pos.Side();
    for (PieceType t : {QUEEN, ROOK, BISHOP, KNIGHT, PAWN}) {
        if (pos.Pieces(t, them) & pos.AttackedByUs) return Parameters.PIECEVAL[t].eg;
    }
    return Parameters.PIECEVAL[KING].eg;
}

bool PawnOnSeventh(const Position& pos) {
    const Color us = pos.Side();
    return (pos.Pieces(PAWN, us) & RankMask[us == WHITE ? 6 : 1]) != 0;
}

// Delta pruning only once this much material is off the board (phase 0: all pieces, 256: none).
constexpr int DELTA_PRUNING_MAX_PHASE = 200;

} // namespace

template <SearchVariant V> Value QSearch(SearchContext& ctx, int alpha, int beta, Position& pos, int depth) {
    constexpr TTDiscipline D = DisciplineOf(V);
    Search& search = ctx.search;
    const int ply = pos.Ply;

    // 1. Entry: count the node; a stop, the ply limit, a decided position or a closed mate window end it.
    if constexpr (Counts(V)) {
        ++search.QNodes;
        search.SelDepth = std::max(search.SelDepth, ply);
    }
    CountNode<V>(ctx);
    if (Value decided; DecidedAtEntry(ctx, pos, alpha, beta, decided)) return decided;

    // 2. Transposition table, near the entry only: a deep enough entry whose bound holds decides.
    const bool useTable = depth >= QS_TT_DEPTH;
    TTProbe tt{nullptr, TTEntry{0, 0}, false};
    Move ttMove = MOVE_NONE;
    int ttValue = VALUE_UNKNOWN;
    if (useTable) {
        tt = ctx.tt.Probe<D>(pos.Hash);
        if (tt.found) {
            ttValue = ValueFromTT(tt.entry.GetValue(), ply);
            const Bound bound = tt.entry.GetBound();
            if (tt.entry.GetDepth() >= depth && ttValue != VALUE_UNKNOWN &&
                (bound == BOUND_EXACT || (bound == BOUND_LOWER && ttValue >= beta) ||
                 (bound == BOUND_UPPER && ttValue <= alpha)))
                return Value(ttValue);
            ttMove = tt.entry.GetMove();
        }
    }

    // 3. Stand pat: out of check the side to move may keep the static value, sharpened by the
    // table's bound; in check every evasion is searched.
    const bool inCheck = pos.Checked();
    int program;
    int standPat = VALUE_UNKNOWN;
    if (inCheck) {
        program = CHECK_EVASION;
    } else {
        program = depth == 0 || pos.FewFlightSquares() ? QSEARCH_WITH_CHECKS : QSEARCH;
        standPat =
            tt.found && tt.entry.GetEval() != VALUE_UNKNOWN ? tt.entry.GetEval() : StaticEvaluation(ctx, pos);
        if (tt.found && ttValue != VALUE_UNKNOWN) {
            const Bound bound = tt.entry.GetBound();
            if ((bound == BOUND_LOWER && ttValue > standPat) || (bound == BOUND_UPPER && ttValue < standPat))
                standPat = ttValue;
        }
        if (standPat >= beta) {
            if (useTable)
                ctx.tt.Store<D>(tt.slot, pos.Hash, ValueToTT(beta, ply), BOUND_LOWER, depth, MOVE_NONE,
                                Value(standPat));
            return Value(beta);
        }
        // 4. Delta pruning: not even the best capture (and a promotion) lifts the value to alpha.
        if (pos.MaterialEntry->evaluate == &EvaluateStandard &&
            pos.MaterialEntry->phase <= DELTA_PRUNING_MAX_PHASE) {
            const int promotionGain =
                PawnOnSeventh(pos) ? Parameters.PIECEVAL[QUEEN].eg - Parameters.PIECEVAL[PAWN].eg : 0;
            if (BestThreatenedValue(pos) + promotionGain + DELTA_MARGIN + standPat < alpha)
                return Value(alpha);
        }
        alpha = std::max(alpha, standPat);
    }

    // 5. The moves: captures (with quiet checks at the horizon or against a boxed-in king), or evasions.
    PickerTables ordering;
    ordering.history = ctx.tables.History;
    ordering.counterMoveHistory = ctx.tables.CounterMoveHistory;
    ordering.followUpHistory = ctx.tables.FollowUpHistory;
    MovePicker picker(pos, program + (ttMove == MOVE_NONE ? 1 : 0), ttMove, ordering);

    Bound bound = BOUND_UPPER;
    Move bestMove = MOVE_NONE;
    for (Move m; (m = picker.Next()) != MOVE_NONE;) {
        // 5a. Deep down the first capture is resolved by exchange evaluation; losing ones are skipped.
        if (!inCheck) {
            if (depth <= QS_SEE_DEPTH) return Value(standPat + pos.StaticExchange(m));
            if (pos.StaticExchangeSign(m) < 0) continue;
        }
        Position child(&pos);
        if (!child.ApplyMove(m, &ctx.tt)) continue;
        ctx.NewNode(child);
        const int v = -QSearch<V>(ctx, -beta, -alpha, child, depth - 1);
        if (search.Stopping()) return 0;
        if (v >= beta) {
            if (useTable)
                ctx.tt.Store<D>(tt.slot, pos.Hash, ValueToTT(beta, ply), BOUND_LOWER, depth, m,
                                Value(standPat));
            return Value(beta);
        }
        if (v > alpha) {
            alpha = v;
            bestMove = m;
            bound = BOUND_EXACT;
        }
    }
    // 6. No cutoff: the result is stored with its bound.
    if (useTable)
        ctx.tt.Store<D>(tt.slot, pos.Hash, ValueToTT(alpha, ply), bound, depth, bestMove, Value(standPat));
    return Value(alpha);
}

template Value QSearch<SINGLE_THREAD>(SearchContext&, int, int, Position&, int);
template Value QSearch<MAIN_THREAD>(SearchContext&, int, int, Position&, int);
template Value QSearch<HELPER_THREAD>(SearchContext&, int, int, Position&, int);
