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

// Reverse futility: below this depth, a static value this far above beta per ply of depth cuts.
constexpr int RFP_MAX_DEPTH = 7;
constexpr int RFP_MARGIN = 95;
// Razoring: below this depth, a static value this far below alpha is tested by the quiescence search.
constexpr int RAZOR_MAX_DEPTH = 4;
constexpr int RAZOR_MARGIN = 50;         // fixed part
constexpr int RAZOR_MARGIN_PER_PLY = 50; // per ply of depth
// Null move: reduction (depth + NULL_MOVE_DEPTH_BIAS) / NULL_MOVE_DEPTH_DIVISOR, one more when the
// static value beats beta by more than a pawn; from the verification depth on, a cutoff is confirmed
// by a reduced search without the null move.
constexpr int NULL_MOVE_DEPTH_BIAS = 14;
constexpr int NULL_MOVE_DEPTH_DIVISOR = 5;
constexpr int NULL_MOVE_VERIFY_DEPTH = 9;
// ProbCut: from this depth, a capture beating beta by the margin at the reduced depth cuts.
constexpr int PROBCUT_MIN_DEPTH = 5;
constexpr int PROBCUT_MARGIN = 90;
constexpr int PROBCUT_REDUCTION = 4;
// Internal iterative deepening: from these depths, without a deep enough table move; a PV node
// searches two plies shallower, the others at half depth.
constexpr int IID_MIN_DEPTH_PV = 4;
constexpr int IID_MIN_DEPTH_NON_PV = 7;
constexpr int IID_PV_REDUCTION = 2;
// Whole-node futility (margins FUTILITY_MARGIN by depth) up to this depth.
constexpr int FUTILITY_MAX_DEPTH = 3;
// Singular extension: from this depth, for a table move stored at most the slack shallower; the
// excluded search runs at half depth against the table value lowered by the margin per ply.
constexpr int SINGULAR_MIN_DEPTH = 8;
constexpr int SINGULAR_DEPTH_SLACK = 3;
constexpr int SINGULAR_MARGIN_PER_PLY = 2;
// Move-count pruning after this many moves per ply of depth; exchange pruning of a move whose
// reduced depth is at most this.
constexpr int LATE_MOVES_PER_PLY = 4;
constexpr int SEE_PRUNING_MAX_DEPTH = 4;
// Extensions in plies: into a pawn ending, and for a check, a recapture, a singular or a single move.
constexpr int PAWN_ENDING_EXTENSION = 3;
constexpr int EXTENSION = 1;
// Late-move reductions from this depth; a cut node reduces one ply more.
constexpr int LMR_MIN_DEPTH = 3;
constexpr int LMR_CUT_NODE_BONUS = 1;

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

    // 1. Entry: count the node; a stop, the ply limit, a decided position or a closed mate window end it.
    if (depth > 0) CountNode<V>(ctx);
    if (Value decided; DecidedAtEntry(ctx, pos, alpha, beta, decided)) return decided;

    // 2. Horizon: the quiescence search resolves the captures.
    if (depth < 1) return QSearch<V>(ctx, alpha, beta, pos, 0);

    // 3. Transposition table: a deep enough entry whose bound holds decides the node.
    depth = std::min(depth, MAX_PLY_DEPTH);
    const uint64_t key = excludedMove != MOVE_NONE ? ExclusionKey(pos.Hash, excludedMove) : pos.Hash;

    TTProbe tt = ctx.tt.Probe<D>(key);
    const int ttValue = tt.found ? ValueFromTT(tt.entry.GetValue(), ply) : VALUE_UNKNOWN;
    Move ttMove = tt.found ? tt.entry.GetMove() : MOVE_NONE;

    if (tt.found && tt.entry.GetDepth() >= depth && ttValue != VALUE_UNKNOWN) {
        const Bound bound = tt.entry.GetBound();
        if (bound == BOUND_EXACT || (bound == BOUND_LOWER && ttValue >= beta) ||
            (bound == BOUND_UPPER && ttValue <= alpha)) {
            if (ttMove != MOVE_NONE && IsQuietMove(pos, ttMove) && pos.IsPseudoLegal(ttMove))
                UpdateStatistics(ctx.tables, ctx.counterMoves, ttMove, depth, pos, -1);
            return Value(ttValue);
        }
    }

    // 4. Tablebases: an exact result for few pieces after a zeroing move.
    if (search.ProbeTablebases && pos.DrawPlyCount == 0 && (pos.MaterialEntry->flags & MAT_TABLEBASE) &&
        depth >= TablebaseProbeDepth) {
        if (const std::optional<int> probe = ProbeTablebaseWDL(pos)) {
            const int wdl = *probe;
            CountTablebaseHit<V>(ctx);
            const int value = wdl == -2 ? ply - VALUE_TB_WIN : wdl == 2 ? VALUE_TB_WIN - ply : 2 * wdl;
            ctx.tt.Store<D>(tt.slot, key, ValueToTT(value, ply), BOUND_EXACT, MAX_PLY_DEPTH, MOVE_NONE,
                            VALUE_UNKNOWN);
            return Value(value);
        }
    }

    pv[0] = MOVE_NONE;
    const bool inCheck = pos.Checked();
    Move childPv[PV_LENGTH];
    childPv[0] = MOVE_NONE;

    // 5. Static value: the table's evaluation if it has one, sharpened by the table's bound.
    int eval;
    if (inCheck)
        eval = VALUE_UNKNOWN;
    else
        eval =
            tt.found && tt.entry.GetEval() != VALUE_UNKNOWN ? tt.entry.GetEval() : StaticEvaluation(ctx, pos);
    if (tt.found) {
        const Bound bound = tt.entry.GetBound();
        if ((bound == BOUND_LOWER && ttValue > eval) || (bound == BOUND_UPPER && ttValue < eval) ||
            bound == BOUND_EXACT)
            eval = ttValue;
    }

    // 6. Pruning before the moves, at non-PV nodes out of check that follow a move.
    if (allowPruning && !pvNode && !inCheck && pos.LastMove != MOVE_NONE &&
        !(pos.MaterialEntry->flags & MAT_KQKP)) {
        const bool hasPieces = HasPieces(pos);

        // 6a. Reverse futility: the static value beats beta by more than any reply can win back.
        if (depth < RFP_MAX_DEPTH && eval < VALUE_KNOWN_WIN && eval - RFP_MARGIN * depth >= beta && hasPieces)
            return Value(eval - RFP_MARGIN * depth);

        // 6b. Razoring: far below alpha, only the captures can save the node.
        const int razorMargin = RAZOR_MARGIN + RAZOR_MARGIN_PER_PLY * depth;
        if (depth < RAZOR_MAX_DEPTH && alpha >= eval + razorMargin && ttMove == MOVE_NONE &&
            !PawnOnSeventh(pos)) {
            const int ra = alpha - razorMargin;
            const int v = QSearch<V>(ctx, ra, ra + 1, pos, 0);
            if (search.Stopping()) return 0;
            if (v <= ra) return Value(v);
        }

        // 6c. Null move, made and undone in place: passing still beats beta, so a move will too. The
        // cached game state belongs to the side to move, so the null-move node finds its own.
        if (eval >= beta && hasPieces && excludedMove == MOVE_NONE) {
            const int R = (depth + NULL_MOVE_DEPTH_BIAS) / NULL_MOVE_DEPTH_DIVISOR +
                          (eval - beta > Parameters.PIECEVAL[PAWN].eg ? 1 : 0);
            const Square epSquare = pos.EPSquare;
            const Move lastMove = pos.LastMove;
            const int32_t cachedResult = pos.Result;
            int16_t& staticEval = ctx.stack[ply].staticEval;
            staticEval = NullMoveEvaluation(pos, staticEval);
            pos.ApplyNullMove(SQUARE_NONE, MOVE_NONE);
            pos.Result = UNKNOWN;
            int v = -AlphaBeta<V>(ctx, -beta, 1 - beta, pos, depth - R, childPv, !cutNode, true, MOVE_NONE);
            pos.ApplyNullMove(epSquare, lastMove);
            pos.Result = cachedResult;
            staticEval = NullMoveEvaluation(pos, staticEval);
            if (search.Stopping()) return 0;
            if (v >= beta) {
                if (v >= VALUE_MATE_THRESHOLD) v = beta;
                if (depth < NULL_MOVE_VERIFY_DEPTH && beta < VALUE_KNOWN_WIN) return Value(v);
                const int verified =
                    AlphaBeta<V>(ctx, beta - 1, beta, pos, depth - R, childPv, false, false, MOVE_NONE);
                if (search.Stopping()) return 0;
                if (verified >= beta) return Value(v);
            }
        }

        // 6d. ProbCut: a capture that beats beta by a margin at a reduced depth. Its picker is its own;
        // the move loop below starts a fresh one.
        if (depth >= PROBCUT_MIN_DEPTH && std::abs(beta) < VALUE_MATE_THRESHOLD) {
            const int rbeta = std::min(beta + PROBCUT_MARGIN, VALUE_BEYOND_INFINITE);
            const int threshold =
                pos.CapturedPiece != BLANK ? Parameters.PIECEVAL[TypeOf(pos.CapturedPiece)].mg : 0;
            Move candidate = ttMove;
            if (candidate != MOVE_NONE &&
                (!pos.IsPseudoLegal(candidate) || pos.StaticExchange(candidate) < threshold))
                candidate = MOVE_NONE;
            const int program = pos.FewFlightSquares() ? QSEARCH_WITH_CHECKS : QSEARCH;
            MovePicker captures(pos, program + (candidate == MOVE_NONE ? 1 : 0), candidate);
            for (Move m; (m = captures.Next()) != MOVE_NONE;) {
                Position child(&pos);
                if (!child.ApplyMove(m, &ctx.tt)) continue;
                ctx.NewNode(child);
                const int v = -AlphaBeta<V>(ctx, -rbeta, 1 - rbeta, child, depth - PROBCUT_REDUCTION, childPv,
                                            !cutNode, true, MOVE_NONE);
                if (search.Stopping()) return 0;
                if (v >= rbeta) return Value(v);
            }
        }
    }

    // 7. Internal iterative deepening, for a move to try first; on a copy, so that this node keeps
    // its own cached state.
    const int iidDepth = pvNode ? depth - IID_PV_REDUCTION : depth / 2;
    if (!(ttMove != MOVE_NONE && tt.entry.GetDepth() >= iidDepth) &&
        depth >= (pvNode ? IID_MIN_DEPTH_PV : IID_MIN_DEPTH_NON_PV)) {
        Position copy(pos);
        const PlyState kept = ctx.stack[ply];
        AlphaBeta<V>(ctx, alpha, beta, copy, iidDepth, childPv, cutNode, ttMove != MOVE_NONE, MOVE_NONE);
        ctx.stack[ply] = kept;
        if (search.Stopping()) return 0;
        tt = ctx.tt.Probe<D>(key);
        ttMove = tt.found ? tt.entry.GetMove() : MOVE_NONE;
    }
    if (!inCheck && tt.found && tt.entry.GetEval() != VALUE_UNKNOWN &&
        ctx.stack[ply].staticEval == VALUE_UNKNOWN)
        ctx.stack[ply].staticEval = tt.entry.GetEval();

    // 8. The move program: whole-node futility leaves only captures and quiet checks.
    const Move counterMove = CounterMoveFor(ctx.counterMoves, pos);

    int best;
    int program;
    if (pos.LastMove != MOVE_NONE && !inCheck && depth <= FUTILITY_MAX_DEPTH && beta < VALUE_MATE_THRESHOLD &&
        HasPieces(pos) && alpha > eval + FUTILITY_MARGIN[depth]) {
        program = QSEARCH_WITH_CHECKS;
        best = alpha;
    } else {
        program = inCheck ? CHECK_EVASION : MAIN_SEARCH;
        best = -VALUE_INFINITE;
    }
    const PickerTables ordering{ctx.tables.Killers[ply][pos.SideToMove], ctx.tables.History,
                                ctx.tables.CounterMoveHistory, ctx.tables.FollowUpHistory, counterMove};
    MovePicker picker(pos, program + (ttMove == MOVE_NONE ? 1 : 0), ttMove, ordering);

    Bound bound = BOUND_UPPER;
    int bestIndex = -1;
    const bool reductionsAllowed = !inCheck && depth >= LMR_MIN_DEPTH;
    bool nullWindowFirst = !pvNode;
    Square recaptureSquare = SQUARE_NONE;
    if (pos.LastMove != MOVE_NONE && pos.Previous && pos.Previous->Board[To(pos.LastMove)] != BLANK)
        recaptureSquare = To(pos.LastMove);
    const bool singularCandidate = depth >= SINGULAR_MIN_DEPTH && ttMove != MOVE_NONE &&
                                   std::abs(ttValue) <= 9999 && excludedMove == MOVE_NONE &&
                                   (tt.entry.GetBound() & BOUND_LOWER) &&
                                   tt.entry.GetDepth() >= depth - SINGULAR_DEPTH_SLACK;
    const Move* killers = ctx.tables.Killers[ply][pos.SideToMove];

    // 9. The moves.
    Move m;
    for (int i = 0; (m = picker.Next()) != MOVE_NONE; ++i) {
        if (m == excludedMove) continue;
        const int stage = picker.CurrentStage();

        // 9a. Late quiet moves and losing captures that give no check are pruned at non-PV nodes.
        if (!pvNode && !inCheck && m != ttMove && m != counterMove &&
            std::abs(best) <= VALUE_MATE_THRESHOLD && m != killers[0] && m != killers[1] &&
            ((TypeOfMove(m) == NORMAL && pos.Board[To(m)] == BLANK) || stage == STAGE_BAD_CAPTURES) &&
            !AdvancedPawnMove(pos, m) &&
            (i >= LATE_MOVES_PER_PLY * depth ||
             (depth - Reduction(depth, i) <= SEE_PRUNING_MAX_DEPTH && pos.StaticExchangeSign(m) < 0)) &&
            !pos.GivesCheck(m))
            continue;

        Position child(&pos);
        if (!child.ApplyMove(m, &ctx.tt)) continue;
        {
            // The grandchild's killers start from ours in check, empty otherwise.
            Move* grandchild = ctx.tables.Killers[ply + 2][child.SideToMove];
            const Move* own = ctx.tables.Killers[ply][child.SideToMove];
            grandchild[0] = inCheck ? own[0] : MOVE_NONE;
            grandchild[1] = inCheck ? own[1] : MOVE_NONE;
        }

        // 9b. Extensions: into an undecided pawn ending, safe checks, recaptures, a singular table
        // move, a single legal reply.
        int e = 0;
        if (child.MaterialEntry->phase == 256 && pos.MaterialEntry->phase < 256 &&
            std::abs(int(child.MaterialEntry->score.eg)) <= Parameters.PIECEVAL[PAWN].eg)
            e = PAWN_ENDING_EXTENSION;
        else if (child.Checked() && pos.StaticExchangeSign(m) >= 0)
            e = EXTENSION;
        else if (To(m) == recaptureSquare)
            e = EXTENSION;
        if (singularCandidate && m == ttMove && e == 0) {
            const int z = ttValue - SINGULAR_MARGIN_PER_PLY * depth;
            Position copy(pos);
            const PlyState kept = ctx.stack[ply];
            if (AlphaBeta<V>(ctx, z - 1, z, copy, depth / 2, childPv, cutNode, true, m) < z) e = EXTENSION;
            ctx.stack[ply] = kept;
            if (search.Stopping()) return 0;
        }
        if (e == 0 && i == 0 && picker.List().Size() == 1 &&
            (stage == STAGE_EVASIONS || stage >= STAGE_GOOD_QUIETS))
            e = EXTENSION;

        // 9c. Late-move reductions of the quiet moves after the first, but the counter move.
        int r = 0;
        if (reductionsAllowed && i > 0 && m != counterMove && stage >= STAGE_GOOD_QUIETS) {
            r = Reduction(depth, i) + (cutNode ? LMR_CUT_NODE_BONUS : 0);
            if ((pvNode || e > 0) && r > 0) --r;
        }

        // 9d. Principal-variation search: a null window first (after the first move of a PV node),
        // the reduced depth first; a move that beats alpha is searched again in full.
        const int newDepth = depth + e - 1;
        childPv[0] = MOVE_NONE; // a child that returns early leaves no line
        ctx.NewNode(child);     // only now: the singular test above searched the child's ply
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

        // 9e. A cutoff is learnt and stored; a new best move raises alpha and takes the line.
        if (v >= beta) {
            UpdateStatistics(ctx.tables, ctx.counterMoves, m, depth, pos, i, &picker.OrderedList(i));
            ctx.tt.Store<D>(tt.slot, key, ValueToTT(v, ply), BOUND_LOWER, depth, m, Value(eval));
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

    // 10. No cutoff: the best move is learnt, the result stored with its bound.
    if (bestIndex >= 0)
        UpdateStatistics(ctx.tables, ctx.counterMoves, pv[0], depth, pos, bestIndex,
                         &picker.OrderedList(bestIndex));
    ctx.tt.Store<D>(tt.slot, key, ValueToTT(best, ply), bound, depth, pv[0], Value(eval));
    return Value(best);
}

template Value AlphaBeta<SINGLE_THREAD>(SearchContext&, int, int, Position&, int, Move*, bool, bool, Move);
template Value AlphaBeta<MAIN_THREAD>(SearchContext&, int, int, Position&, int, Move*, bool, bool, Move);
template Value AlphaBeta<HELPER_THREAD>(SearchContext&, int, int, Position&, int, Move*, bool, bool, Move);
