// The staged move picker. Every stage appends to the position's one move list, so the list of a
// node holds the moves of all stages entered so far; PhaseStart marks where the current stage begins.

#include "board/move_picker.h"

#include <utility>

#include "board/bitboards.h"
#include "board/position.h"
#include "eval/parameters.h"

namespace {

// An entry scored below this ends a best-first stage, as the generators' NO_SCORE does.
constexpr int LOWEST_ORDERING_SCORE = -31999;

int16_t CaptureScore(const Position& pos, Move m) {
    const Piece victim = pos.Board[To(m)];
    int score =
        Parameters.CaptureOrder[TypeOf(pos.Board[From(m)])][victim == BLANK ? NO_TYPE : TypeOf(victim)];
    if (TypeOfMove(m) == PROMOTION) score += 2;
    return int16_t(score);
}

void ScoreCaptures(Position& pos, ValuatedMove* first) {
    for (ValuatedMove* p = first; p->move != MOVE_NONE; ++p) p->score = CaptureScore(pos, p->move);
}

// Moves the entries matching pred to the front, keeping their order; returns the first other entry.
template <class Pred> ValuatedMove* Partition(ValuatedMove* begin, ValuatedMove* end, Pred pred) {
    ValuatedMove* split = begin;
    for (ValuatedMove* p = begin; p < end; ++p) {
        if (pred(*p)) std::swap(*split++, *p);
    }
    return split;
}

// Stable insertion sort, highest score first.
void SortDescending(ValuatedMove* begin, ValuatedMove* end) {
    for (ValuatedMove* p = begin + 1; p < end; ++p) {
        const ValuatedMove v = *p;
        ValuatedMove* q = p;
        for (; q > begin && (q - 1)->score < v.score; --q) *q = *(q - 1);
        *q = v;
    }
}

// Brings the best-scored entry from index i to the end of the list to index i.
Move SelectBest(Position& pos, int i) {
    ValuatedMove* moves = pos.Moves;
    const int terminator = pos.MoveCount - 1;
    for (int j = i + 1; j < terminator; ++j) {
        if (moves[j].score > moves[i].score) std::swap(moves[i], moves[j]);
    }
    return moves[i].score < LOWEST_ORDERING_SCORE ? MOVE_NONE : moves[i].move;
}

// The square the ordering tables know a move by: a castling move is looked up under the king's
// destination, which in Chess960 (king takes own rook) is not its to-square. Either encoding has the
// to-square on the rook's side of the king, so the rules need not be known.
Square OrderingSquare(Move m) {
    if (TypeOfMove(m) == CASTLING) {
        const Square from = From(m);
        return (from >= A5 ? A8 : A1) + (To(m) > from ? 6 : 2);
    }
    return To(m);
}

void ScoreEvasions(Position& pos, ValuatedMove* first) {
    ValuatedMove* end = pos.Moves + pos.MoveCount - 1;
    ValuatedMove* quiets = Partition(first, end, [&pos](const ValuatedMove& vm) {
        return pos.Board[To(vm.move)] != BLANK || TypeOfMove(vm.move) == PROMOTION ||
               TypeOfMove(vm.move) == ENPASSANT;
    });
    for (ValuatedMove* p = first; p < quiets; ++p) p->score = CaptureScore(pos, p->move);
    for (ValuatedMove* p = quiets; p < end; ++p) {
        const Move m = p->move;
        p->score =
            pos.HistoryTable ? pos.HistoryTable[pos.Board[From(m)]][From(m)][To(m)] : CaptureScore(pos, m);
    }
    SortDescending(first, quiets);
    SortDescending(quiets, end);
}

void ScoreQuiets(Position& pos, ValuatedMove* first) {
    ValuatedMove* end = pos.Moves + pos.MoveCount - 1;
    const Color them = ~pos.Side();
    const Square enemyKing = pos.KingSquare[them];
    const Position* previous = pos.Previous;

    // Rows of the continuation tables for the previous move and the one before it.
    const int16_t(*counterRow)[64] = nullptr;
    const int16_t(*followUpRow)[64] = nullptr;
    if (pos.HistoryTable && pos.LastMove != MOVE_NONE && pos.CounterMoveHistoryTable) {
        const Square s = OrderingSquare(pos.LastMove);
        if (pos.Board[s] != BLANK) counterRow = pos.CounterMoveHistoryTable[pos.Board[s]][s];
        if (previous && previous->LastMove != MOVE_NONE && pos.FollowUpHistoryTable) {
            const Square s2 = OrderingSquare(previous->LastMove);
            if (previous->Board[s2] != BLANK) followUpRow = pos.FollowUpHistoryTable[previous->Board[s2]][s2];
        }
    }
    // Our pieces that the opponent's last move put under attack.
    const Bitboard threatened = previous ? pos.AttackedByThem & ~previous->AttackedByUs : 0;
    const Bitboard enemyPawnAttacks = pos.AttacksByPiece[MakePiece(PAWN, them)];

    for (ValuatedMove* p = first; p < end; ++p) {
        const Move m = p->move;
        if (m == pos.CounterMove) {
            p->score = COUNTER_MOVE_SCORE;
            continue;
        }
        if (!pos.HistoryTable) {
            p->score = 0;
            continue;
        }
        const Square from = From(m);
        const Square to = OrderingSquare(m);
        const Piece piece = pos.Board[from];
        int score = pos.HistoryTable[piece][from][to] - Distance[to][enemyKing];
        if (counterRow) score += 2 * counterRow[piece][to];
        if (followUpRow) score += 2 * followUpRow[piece][to];
        if (threatened & SquareMask[from]) score += 100;
        if (!(pos.AttackedByThem & SquareMask[to]) || (pos.AttackedByUs & SquareMask[to]))
            score += 500;
        else if (TypeOf(piece) <= KNIGHT && (enemyPawnAttacks & SquareMask[to]))
            score -= 500;
        // Saturate rather than wrap: deep searches fill the tables with large values, and a wrapped
        // sum below the stage-ending score would drop the move from the node altogether.
        if (score > COUNTER_MOVE_SCORE - 1) score = COUNTER_MOVE_SCORE - 1;
        if (score < LOWEST_ORDERING_SCORE) score = LOWEST_ORDERING_SCORE;
        p->score = int16_t(score);
    }

    pos.GoodQuietsEnd = Partition(first, end, [](const ValuatedMove& vm) { return vm.score >= 1; });
    SortDescending(first, pos.GoodQuietsEnd);
}

bool IsKiller(const Position& pos, Move m) {
    if (!pos.KillerTable || !(pos.VisitedStages & (1u << STAGE_KILLERS))) return false;
    const Move* slots = pos.KillerTable[pos.Ply][pos.SideToMove];
    return m == slots[0] || m == slots[1];
}

} // namespace

void Position::ResetPicker(int stageIndex, Move hashMove) {
    MoveCount = 0;
    MoveIndex = -1;
    PhaseStart = 0;
    VisitedStages = 0;
    StageIndex = stageIndex;
    HashMove = hashMove;
    KillerTable = nullptr;
    HistoryTable = nullptr;
    CounterMoveHistoryTable = nullptr;
    FollowUpHistoryTable = nullptr;
    CounterMove = MOVE_NONE;
    GoodQuietsEnd = nullptr;
    // The list is empty again, so no queen promotion is in it.
    HasPromotions = false;
}

int Position::CurrentStage() const { return StageTable[StageIndex]; }

Move Position::NextMove() {
    for (;;) {
        const int code = StageTable[StageIndex];
        if (code == STAGE_END) return MOVE_NONE;
        VisitedStages |= 1u << code;

        if (MoveIndex < 0) {
            // The stage starts on the slot of the current terminator.
            PhaseStart = MoveCount > 0 ? MoveCount - 1 : 0;
            switch (code) {
            case STAGE_BAD_CAPTURES:
                ScoreCaptures(*this, GenerateBadCaptures());
                MoveIndex = 0;
                break;
            case STAGE_GOOD_CAPTURES:
                ScoreCaptures(*this, GenerateGoodCaptures());
                MoveIndex = 0;
                break;
            case STAGE_EVASIONS: {
                ValuatedMove* first = GenerateEvasions(); // a fresh list
                PhaseStart = int(first - Moves);
                ScoreEvasions(*this, first);
                MoveIndex = 0;
                break;
            }
            case STAGE_QUIET_CHECKS:
                GenerateQuietChecks();
                MoveIndex = 0;
                break;
            case STAGE_KILLERS:
                MoveIndex = 0;
                break;
            case STAGE_UNDERPROMOTIONS:
                if (!HasPromotions) return MOVE_NONE;
                AddUnderpromotions();
                MoveIndex = 0;
                break;
            case STAGE_GOOD_QUIETS:
                ScoreQuiets(*this, GenerateQuiets());
                MoveIndex = 0;
                break;
            case STAGE_OTHER_QUIETS:
                // Normally entered from the good quiets with MoveIndex kept; entered on its own it
                // has nothing left to hand out.
                MoveIndex = 0;
                break;
            default:
                break;
            }
        }

        switch (code) {
        case STAGE_GOOD_CAPTURES:
        case STAGE_BAD_CAPTURES:
        case STAGE_OTHER_QUIETS: {
            const Move m = SelectBest(*this, PhaseStart + MoveIndex);
            if (m == MOVE_NONE) {
                ++StageIndex;
                MoveIndex = -1;
                continue;
            }
            ++MoveIndex;
            if (code != STAGE_GOOD_CAPTURES && IsKiller(*this, m)) continue;
            if (m == HashMove) continue;
            return m;
        }
        case STAGE_EVASIONS:
        case STAGE_QUIET_CHECKS: {
            const int i = PhaseStart + MoveIndex;
            if (i >= MoveCount - 1) {
                MoveIndex = -1;
                ++StageIndex;
                continue;
            }
            ++MoveIndex;
            if (Moves[i].move == HashMove) continue;
            return Moves[i].move;
        }
        case STAGE_HASH_MOVE:
            ++StageIndex;
            MoveIndex = -1;
            if (HashMove != MOVE_NONE && IsPseudoLegal(HashMove)) return HashMove;
            continue;
        case STAGE_KILLERS:
            if (KillerTable) {
                const Move* slots = KillerTable[Ply][SideToMove];
                while (MoveIndex < 2) {
                    const Move k = slots[MoveIndex++];
                    // Both slots never hold the same move in a sound table; guard it anyway.
                    if (k != MOVE_NONE && k != HashMove && (MoveIndex == 1 || k != slots[0]) &&
                        IsPseudoLegal(k))
                        return k;
                }
            }
            MoveIndex = -1;
            ++StageIndex;
            continue;
        case STAGE_UNDERPROMOTIONS: {
            const Move m = Moves[PhaseStart + MoveIndex].move;
            ++MoveIndex;
            if (MoveCount <= PhaseStart + MoveIndex) ++StageIndex;
            if (m == HashMove) continue;
            return m; // the terminator hands out MOVE_NONE
        }
        case STAGE_GOOD_QUIETS: {
            const int i = PhaseStart + MoveIndex;
            if (Moves + i == GoodQuietsEnd) {
                ++StageIndex; // the other quiets continue from here
                continue;
            }
            ++MoveIndex;
            const Move m = Moves[i].move;
            if (IsKiller(*this, m) || m == HashMove) continue;
            return m;
        }
        default:
            return MOVE_NONE;
        }
    }
}
