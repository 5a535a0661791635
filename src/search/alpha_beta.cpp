#include "search/alpha_beta.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "board/move_picker.h"
#include "eval/evaluation.h"
#include "eval/material_table.h"
#include "eval/parameters.h"
#include "search/lmr.h"
#include "search/node_entry.h"
#include "search/quiescence.h"
#include "search/seams.h"
#include "search/search.h"

namespace {

constexpr int RFP_MARGIN = 95;
constexpr int PROBCUT_MARGIN = 90;
constexpr int FUTILITY_MAX_DEPTH = 3;

inline int Reduction(int depth, int index) { return LMR[std::min(depth, 63)][std::min(index, 63)]; }

// The side to move has a queen, rook, bishop or knight.
inline bool HasPieces(const Position& pos) {
    const uint8_t none = pos.SideToMove == WHITE ? MAT_WHITE_NO_PIECES : MAT_BLACK_NO_PIECES;
    return (pos.MaterialEntry->flags & none) == 0;
}

inline bool PawnOnSeventh(const Position& pos) {
    const Color us = pos.Side();
    return (pos.Pieces(PAWN, us) & RankMask[us == WHITE ? 6 : 1]) != 0;
}

// A pawn move into the opponent's half of the board.
inline bool AdvancedPawnMove(const Position& pos, Move m) {
    if (TypeOf(pos.Board[From(m)]) != PAWN) return false;
    return pos.SideToMove == WHITE ? RankOf(To(m)) >= 4 : RankOf(To(m)) <= 3;
}

inline void CopyLine(Move* pv, Move first, const Move* childPv) {
    pv[0] = first;
    std::memcpy(pv + 1, childPv, (PV_LENGTH - 1) * sizeof(Move));
}

} // namespace

template <SearchVariant V>
Value AlphaBeta(SearchContext& ctx, int alpha, int beta, Position& pos, int depth, Move* pv, bool cutNode,
                bool allowPruning, Move excludedMove) {
    constexpr TTDiscipline D = DisciplineOf(V);
    Search& search = ctx.search;
    const int ply = pos.Ply;
    const bool pvNode = alpha + 1 < beta;

    if (depth > 0) CountNode<V>(ctx);
    if (Value decided; DecidedAtEntry(search, pos, alpha, beta, decided)) return decided;

    if (depth < 1) return QSearch<V>(ctx, alpha, beta, pos, 0);

    depth = std::min(depth, MAX_PLY_DEPTH);
    const uint64_t key = excludedMove != MOVE_NONE ? ExclusionKey(pos.Hash, excludedMove) : pos.Hash;

    bool found;
    TTEntry entry;
    TTEntry* slot = TT.Probe<D>(key, found, entry);
    const int ttValue = found ? ValueFromTT(entry.GetValue(), ply) : VALUE_UNKNOWN;
    Move ttMove = found ? entry.GetMove() : MOVE_NONE;

    if (found && entry.GetDepth() >= depth && ttValue != VALUE_UNKNOWN) {
        const Bound bound = entry.GetBound();
        if (bound == BOUND_EXACT || (bound == BOUND_LOWER && ttValue >= beta) ||
            (bound == BOUND_UPPER && ttValue <= alpha)) {
            if (ttMove != MOVE_NONE && IsQuietMove(pos, ttMove) && pos.IsPseudoLegal(ttMove))
                UpdateStatistics(ctx.tables, ctx.counterMoves, ttMove, depth, pos, -1);
            return Value(ttValue);
        }
    }

    if (search.ProbeTablebases && pos.DrawPlyCount == 0 && (pos.MaterialEntry->flags & MAT_TABLEBASE) &&
        depth >= TablebaseProbeDepth) {
        if (const std::optional<int> probe = ProbeTablebaseWDL(pos)) {
            const int wdl = *probe;
            CountTablebaseHit<V>(ctx);
            const int value = wdl == -2 ? ply - VALUE_TB_WIN : wdl == 2 ? VALUE_TB_WIN - ply : 2 * wdl;
            TT.Store<D>(slot, key, ValueToTT(value, ply), BOUND_EXACT, MAX_PLY_DEPTH, MOVE_NONE,
                        VALUE_UNKNOWN);
            return Value(value);
        }
    }

    pv[0] = MOVE_NONE;
    const bool inCheck = pos.Checked();
    Move childPv[PV_LENGTH];
    childPv[0] = MOVE_NONE;

    int eval;
    if (inCheck)
        eval = VALUE_UNKNOWN;
    else
        eval = found && entry.GetEval() != VALUE_UNKNOWN ? entry.GetEval() : Evaluate(pos);
    if (found) {
        const Bound bound = entry.GetBound();
        if ((bound == BOUND_LOWER && ttValue > eval) || (bound == BOUND_UPPER && ttValue < eval) ||
            bound == BOUND_EXACT)
            eval = ttValue;
    }

    if (allowPruning && !pvNode && !inCheck && pos.LastMove != MOVE_NONE &&
        !(pos.MaterialEntry->flags & MAT_KQKP)) {
        const bool hasPieces = HasPieces(pos);

        // Reverse futility.
        if (depth < 7 && eval < VALUE_KNOWN_WIN && eval - RFP_MARGIN * depth >= beta && hasPieces)
            return Value(eval - RFP_MARGIN * depth);

        // Razoring.
        if (depth < 4 && alpha >= eval + 50 + 50 * depth && ttMove == MOVE_NONE && !PawnOnSeventh(pos)) {
            const int ra = alpha - 50 * depth - 50;
            const int v = QSearch<V>(ctx, ra, ra + 1, pos, 0);
            if (search.Stopping()) return 0;
            if (v <= ra) return Value(v);
        }

        // Null move, made and undone in place. The cached game state belongs to the side to move,
        // so the null-move node finds its own.
        if (eval >= beta && hasPieces && excludedMove == MOVE_NONE) {
            const int R = (depth + 14) / 5 + (eval - beta > Parameters.PIECEVAL[PAWN].eg ? 1 : 0);
            const Square epSquare = pos.EPSquare;
            const Move lastMove = pos.LastMove;
            const int32_t cachedResult = pos.Result;
            pos.ApplyNullMove(SQUARE_NONE, MOVE_NONE);
            pos.Result = UNKNOWN;
            int v = -AlphaBeta<V>(ctx, -beta, 1 - beta, pos, depth - R, childPv, !cutNode, true, MOVE_NONE);
            pos.ApplyNullMove(epSquare, lastMove);
            pos.Result = cachedResult;
            if (search.Stopping()) return 0;
            if (v >= beta) {
                if (v >= VALUE_MATE_THRESHOLD) v = beta;
                if (depth < 9 && beta < VALUE_KNOWN_WIN) return Value(v);
                const int verified =
                    AlphaBeta<V>(ctx, beta - 1, beta, pos, depth - R, childPv, false, false, MOVE_NONE);
                if (search.Stopping()) return 0;
                if (verified >= beta) return Value(v);
            }
        }

        // ProbCut: a capture that beats beta by a margin at a reduced depth. Its picker runs on this
        // position; the move loop below starts a fresh one.
        if (depth >= 5 && std::abs(beta) < VALUE_MATE_THRESHOLD) {
            const int rbeta = std::min(beta + PROBCUT_MARGIN, VALUE_BEYOND_INFINITE);
            const int threshold =
                pos.CapturedPiece != BLANK ? Parameters.PIECEVAL[TypeOf(pos.CapturedPiece)].mg : 0;
            Move candidate = ttMove;
            if (candidate != MOVE_NONE &&
                (!pos.IsPseudoLegal(candidate) || pos.StaticExchange(candidate) < threshold))
                candidate = MOVE_NONE;
            const int program = pos.FewFlightSquares() ? QSEARCH_WITH_CHECKS : QSEARCH;
            pos.ResetPicker(program + (candidate == MOVE_NONE ? 1 : 0), candidate);
            for (Move m; (m = pos.NextMove()) != MOVE_NONE;) {
                Position child(&pos);
                if (!child.ApplyMove(m)) continue;
                const int v = -AlphaBeta<V>(ctx, -rbeta, 1 - rbeta, child, depth - 4, childPv, !cutNode, true,
                                            MOVE_NONE);
                if (search.Stopping()) return 0;
                if (v >= rbeta) return Value(v);
            }
        }
    }

    // Internal iterative deepening, on a copy so that this node keeps its own cached state.
    const int iidDepth = pvNode ? depth - 2 : depth / 2;
    if (!(ttMove != MOVE_NONE && entry.GetDepth() >= iidDepth) && depth >= (pvNode ? 4 : 7)) {
        Position copy(pos);
        AlphaBeta<V>(ctx, alpha, beta, copy, iidDepth, childPv, cutNode, ttMove != MOVE_NONE, MOVE_NONE);
        if (search.Stopping()) return 0;
        slot = TT.Probe<D>(key, found, entry);
        ttMove = found ? entry.GetMove() : MOVE_NONE;
    }
    if (!inCheck && found && entry.GetEval() != VALUE_UNKNOWN && pos.StaticEval == VALUE_UNKNOWN)
        pos.StaticEval = entry.GetEval();

    const Move counterMove = CounterMoveFor(ctx.counterMoves, pos);

    int best;
    int program;
    if (pos.LastMove != MOVE_NONE && !inCheck && depth <= FUTILITY_MAX_DEPTH && beta < VALUE_MATE_THRESHOLD &&
        HasPieces(pos) && alpha > eval + FUTILITY_MARGIN[depth]) {
        // Futile: only captures and quiet checks can help.
        program = QSEARCH_WITH_CHECKS;
        best = alpha;
    } else {
        program = inCheck ? CHECK_EVASION : MAIN_SEARCH;
        best = -VALUE_INFINITE;
    }
    pos.ResetPicker(program + (ttMove == MOVE_NONE ? 1 : 0), ttMove);
    pos.KillerTable = ctx.tables.Killers;
    pos.HistoryTable = ctx.tables.History;
    pos.CounterMoveHistoryTable = ctx.tables.CounterMoveHistory;
    pos.FollowUpHistoryTable = ctx.tables.FollowUpHistory;
    pos.CounterMove = counterMove;

    Bound bound = BOUND_UPPER;
    int bestIndex = -1;
    const bool reductionsAllowed = !inCheck && depth >= 3;
    bool nullWindowFirst = !pvNode;
    Square recaptureSquare = SQUARE_NONE;
    if (pos.LastMove != MOVE_NONE && pos.Previous && pos.Previous->Board[To(pos.LastMove)] != BLANK)
        recaptureSquare = To(pos.LastMove);
    const bool singularCandidate = depth >= 8 && ttMove != MOVE_NONE && std::abs(ttValue) <= 9999 &&
                                   excludedMove == MOVE_NONE && (entry.GetBound() & BOUND_LOWER) &&
                                   entry.GetDepth() >= depth - 3;
    const Move* killers = ctx.tables.Killers[ply][pos.SideToMove];

    Move m;
    for (int i = 0; (m = pos.NextMove()) != MOVE_NONE; ++i) {
        if (m == excludedMove) continue;
        const int stage = pos.CurrentStage();

        if (!pvNode && !inCheck && m != ttMove && m != counterMove &&
            std::abs(best) <= VALUE_MATE_THRESHOLD && m != killers[0] && m != killers[1] &&
            ((TypeOfMove(m) == NORMAL && pos.Board[To(m)] == BLANK) || stage == STAGE_BAD_CAPTURES) &&
            !AdvancedPawnMove(pos, m) &&
            (i >= 4 * depth || (depth - Reduction(depth, i) <= 4 && pos.StaticExchangeSign(m) < 0)) &&
            !pos.GivesCheck(m))
            continue;

        Position child(&pos);
        if (!child.ApplyMove(m)) continue;
        {
            // The grandchild's killers start from ours in check, empty otherwise.
            Move* grandchild = ctx.tables.Killers[ply + 2][child.SideToMove];
            const Move* own = ctx.tables.Killers[ply][child.SideToMove];
            grandchild[0] = inCheck ? own[0] : MOVE_NONE;
            grandchild[1] = inCheck ? own[1] : MOVE_NONE;
        }

        int e = 0;
        if (child.MaterialEntry->phase == 256 && pos.MaterialEntry->phase < 256 &&
            std::abs(int(child.MaterialEntry->score.eg)) <= Parameters.PIECEVAL[PAWN].eg)
            e = 3; // into a pawn ending that is not lost or won on material
        else if (child.Checked() && pos.StaticExchangeSign(m) >= 0)
            e = 1;
        else if (To(m) == recaptureSquare)
            e = 1;
        if (singularCandidate && m == ttMove && e == 0) {
            const int z = ttValue - 2 * depth;
            Position copy(pos);
            if (AlphaBeta<V>(ctx, z - 1, z, copy, depth / 2, childPv, cutNode, true, m) < z) e = 1;
            if (search.Stopping()) return 0;
        }
        if (e == 0 && i == 0 && pos.MoveListSize() == 1 &&
            (stage == STAGE_EVASIONS || stage >= STAGE_GOOD_QUIETS))
            e = 1;

        int r = 0;
        if (reductionsAllowed && i > 0 && m != counterMove && stage >= STAGE_GOOD_QUIETS) {
            r = Reduction(depth, i) + (cutNode ? 1 : 0);
            if ((pvNode || e > 0) && r > 0) --r;
        }

        const int newDepth = depth + e - 1;
        childPv[0] = MOVE_NONE; // a child that returns early leaves no line
        int v;
        if (nullWindowFirst) {
            v = -AlphaBeta<V>(ctx, -alpha - 1, -alpha, child, newDepth - r, childPv, !cutNode, true,
                              MOVE_NONE);
            if (v > alpha && r > 0)
                v = -AlphaBeta<V>(ctx, -alpha - 1, -alpha, child, newDepth, childPv, !cutNode, true,
                                  MOVE_NONE);
            if (v > alpha && v < beta)
                v = -AlphaBeta<V>(ctx, -beta, -alpha, child, newDepth, childPv, false, true, MOVE_NONE);
        } else {
            v = -AlphaBeta<V>(ctx, -beta, -alpha, child, newDepth - r, childPv, false, true, MOVE_NONE);
            if (v > alpha && r > 0)
                v = -AlphaBeta<V>(ctx, -beta, -alpha, child, newDepth, childPv, false, true, MOVE_NONE);
        }
        if (search.Stopping()) return 0;

        if (v >= beta) {
            UpdateStatistics(ctx.tables, ctx.counterMoves, m, depth, pos, i);
            TT.Store<D>(slot, key, ValueToTT(v, ply), BOUND_LOWER, depth, m, Value(eval));
            return Value(v);
        }
        nullWindowFirst = true;
        if (v > best) {
            best = v;
            if (v > alpha) {
                CopyLine(pv, m, childPv);
                alpha = v;
                bound = BOUND_EXACT;
                bestIndex = i;
            }
        }
    }

    if (bestIndex >= 0) UpdateStatistics(ctx.tables, ctx.counterMoves, pv[0], depth, pos, bestIndex);
    TT.Store<D>(slot, key, ValueToTT(best, ply), bound, depth, pv[0], Value(eval));
    return Value(best);
}

template Value AlphaBeta<SINGLE_THREAD>(SearchContext&, int, int, Position&, int, Move*, bool, bool, Move);
template Value AlphaBeta<MAIN_THREAD>(SearchContext&, int, int, Position&, int, Move*, bool, bool, Move);
template Value AlphaBeta<HELPER_THREAD>(SearchContext&, int, int, Position&, int, Move*, bool, bool, Move);
