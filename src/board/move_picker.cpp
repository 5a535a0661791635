// The staged move picker.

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

void ScoreCaptures(const Position& pos, ValuatedMove* first) {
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

// The same order as SortDescending, for a list of any length without a mispredicted branch per
// comparison: an entry's place is the number of entries that come before it (a higher score, or the
// same score earlier in the list), and those counts vectorise. The keys hold the score above and the
// reversed position below, so that no two are equal.
void SortDescendingByRank(ValuatedMove* begin, ValuatedMove* end) {
    const int n = int(end - begin);
    if (n < 2) return;
    uint32_t key[MAX_MOVES];
    ValuatedMove copy[MAX_MOVES];
    for (int i = 0; i < n; ++i) {
        key[i] = uint32_t(begin[i].score + 32768) << 16 | uint32_t(0xFFFF - i);
        copy[i] = begin[i];
    }
    for (int i = 0; i < n; ++i) {
        int place = 0;
        for (int j = 0; j < n; ++j) place += key[j] > key[i];
        begin[place] = copy[i];
    }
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

} // namespace

// Brings the best-scored entry from index i to the end of the list to index i.
Move MovePicker::SelectBest(int i) {
    ValuatedMove* moves = list.moves;
    const int terminator = list.count - 1;
    for (int j = i + 1; j < terminator; ++j) {
        if (moves[j].score > moves[i].score) std::swap(moves[i], moves[j]);
    }
    return moves[i].score < LOWEST_ORDERING_SCORE ? MOVE_NONE : moves[i].move;
}

void MovePicker::ScoreEvasions(ValuatedMove* first) {
    ValuatedMove* end = list.moves + list.count - 1;
    const Position& board = pos;
    ValuatedMove* quiets = Partition(first, end, [&board](const ValuatedMove& vm) {
        return board.Board[To(vm.move)] != BLANK || TypeOfMove(vm.move) == PROMOTION ||
               TypeOfMove(vm.move) == ENPASSANT;
    });
    for (ValuatedMove* p = first; p < quiets; ++p) p->score = CaptureScore(pos, p->move);
    for (ValuatedMove* p = quiets; p < end; ++p) {
        const Move m = p->move;
        p->score = tables.history ? tables.history[pos.Board[From(m)]][From(m)][To(m)] : CaptureScore(pos, m);
    }
    SortDescending(first, quiets);
    SortDescending(quiets, end);
}

void MovePicker::ScoreQuiets(ValuatedMove* first) {
    ValuatedMove* end = list.moves + list.count - 1;
    const Color them = ~pos.Side();
    const Square enemyKing = pos.KingSquare[them];
    const Position* previous = pos.Previous;

    // Rows of the continuation tables for the previous move and the one before it.
    const int16_t(*counterRow)[64] = nullptr;
    const int16_t(*followUpRow)[64] = nullptr;
    if (tables.history && pos.LastMove != MOVE_NONE && tables.counterMoveHistory) {
        const Square s = OrderingSquare(pos.LastMove);
        if (pos.Board[s] != BLANK) counterRow = tables.counterMoveHistory[pos.Board[s]][s];
        if (previous && previous->LastMove != MOVE_NONE && tables.followUpHistory) {
            const Square s2 = OrderingSquare(previous->LastMove);
            if (previous->Board[s2] != BLANK) followUpRow = tables.followUpHistory[previous->Board[s2]][s2];
        }
    }
    // Our pieces that the opponent's last move put under attack.
    const Bitboard threatened = previous ? pos.AttackedByThem & ~previous->AttackedByUs : 0;
    const Bitboard enemyPawnAttacks = pos.AttacksByPiece[MakePiece(PAWN, them)];

    for (ValuatedMove* p = first; p < end; ++p) {
        const Move m = p->move;
        if (m == tables.counterMove) {
            p->score = COUNTER_MOVE_SCORE;
            continue;
        }
        if (!tables.history) {
            p->score = 0;
            continue;
        }
        const Square from = From(m);
        const Square to = OrderingSquare(m);
        const Piece piece = pos.Board[from];
        int score = tables.history[piece][from][to] - Distance[to][enemyKing];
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

    goodQuietsEnd = Partition(first, end, [](const ValuatedMove& vm) { return vm.score >= 1; });
    orderedEnd = first;
    lazyPicks = 0;
}

// Puts the next good quiet in its place: the first entry of the highest score among those not yet
// placed, the others keeping their order, which is where a stable sort of the whole stage puts it. A
// node is mostly cut off after a few quiet moves, so the first ones are picked one by one and only a
// node that goes on has the rest sorted at once.
void MovePicker::OrderNextQuiet() {
    if (++lazyPicks > LAZY_QUIET_PICKS) {
        SortDescendingByRank(orderedEnd, goodQuietsEnd);
        orderedEnd = goodQuietsEnd;
        return;
    }
    ValuatedMove* best = orderedEnd;
    for (ValuatedMove* p = orderedEnd + 1; p < goodQuietsEnd; ++p)
        if (p->score > best->score) best = p;
    const ValuatedMove v = *best;
    for (ValuatedMove* p = best; p > orderedEnd; --p) *p = *(p - 1);
    *orderedEnd++ = v;
}

const MoveList& MovePicker::OrderedList(int n) {
    while (orderedEnd < goodQuietsEnd && orderedEnd < list.moves + n) OrderNextQuiet();
    return list;
}

bool MovePicker::IsKiller(Move m) const {
    if (!tables.killers || !(visitedStages & (1u << STAGE_KILLERS))) return false;
    return m == tables.killers[0] || m == tables.killers[1];
}

Move MovePicker::Next() {
    for (;;) {
        const int code = StageTable[stageIndex];
        if (code == STAGE_END) return MOVE_NONE;
        visitedStages |= 1u << code;

        if (moveIndex < 0) {
            // The stage starts on the slot of the current terminator.
            phaseStart = list.count > 0 ? list.count - 1 : 0;
            switch (code) {
            case STAGE_BAD_CAPTURES:
                ScoreCaptures(pos, pos.GenerateBadCaptures(list));
                moveIndex = 0;
                break;
            case STAGE_GOOD_CAPTURES:
                ScoreCaptures(pos, pos.GenerateGoodCaptures(list));
                moveIndex = 0;
                break;
            case STAGE_EVASIONS: {
                ValuatedMove* first = pos.GenerateEvasions(list); // a fresh list
                phaseStart = int(first - list.moves);
                ScoreEvasions(first);
                moveIndex = 0;
                break;
            }
            case STAGE_QUIET_CHECKS:
                pos.GenerateQuietChecks(list);
                moveIndex = 0;
                break;
            case STAGE_KILLERS:
                moveIndex = 0;
                break;
            case STAGE_UNDERPROMOTIONS:
                if (!list.hasPromotions) return MOVE_NONE;
                pos.AddUnderpromotions(list);
                moveIndex = 0;
                break;
            case STAGE_GOOD_QUIETS:
                ScoreQuiets(pos.GenerateQuiets(list));
                moveIndex = 0;
                break;
            case STAGE_OTHER_QUIETS:
                // Normally entered from the good quiets with moveIndex kept; entered on its own it
                // has nothing left to hand out.
                moveIndex = 0;
                break;
            default:
                break;
            }
        }

        switch (code) {
        case STAGE_GOOD_CAPTURES:
        case STAGE_BAD_CAPTURES:
        case STAGE_OTHER_QUIETS: {
            const Move m = SelectBest(phaseStart + moveIndex);
            if (m == MOVE_NONE) {
                ++stageIndex;
                moveIndex = -1;
                continue;
            }
            ++moveIndex;
            if (code != STAGE_GOOD_CAPTURES && IsKiller(m)) continue;
            if (m == hashMove) continue;
            return m;
        }
        case STAGE_EVASIONS:
        case STAGE_QUIET_CHECKS: {
            const int i = phaseStart + moveIndex;
            if (i >= list.count - 1) {
                moveIndex = -1;
                ++stageIndex;
                continue;
            }
            ++moveIndex;
            if (list.moves[i].move == hashMove) continue;
            return list.moves[i].move;
        }
        case STAGE_HASH_MOVE:
            ++stageIndex;
            moveIndex = -1;
            if (hashMove != MOVE_NONE && pos.IsPseudoLegal(hashMove)) return hashMove;
            continue;
        case STAGE_KILLERS:
            if (tables.killers) {
                const Move* slots = tables.killers;
                while (moveIndex < 2) {
                    const Move k = slots[moveIndex++];
                    // Both slots never hold the same move in a sound table; guard it anyway.
                    if (k != MOVE_NONE && k != hashMove && (moveIndex == 1 || k != slots[0]) &&
                        pos.IsPseudoLegal(k))
                        return k;
                }
            }
            moveIndex = -1;
            ++stageIndex;
            continue;
        case STAGE_UNDERPROMOTIONS: {
            const Move m = list.moves[phaseStart + moveIndex].move;
            ++moveIndex;
            if (list.count <= phaseStart + moveIndex) ++stageIndex;
            if (m == hashMove) continue;
            return m; // the terminator hands out MOVE_NONE
        }
        case STAGE_GOOD_QUIETS: {
            const int i = phaseStart + moveIndex;
            if (list.moves + i == goodQuietsEnd) {
                ++stageIndex; // the other quiets continue from here
                continue;
            }
            if (list.moves + i == orderedEnd) OrderNextQuiet();
            ++moveIndex;
            const Move m = list.moves[i].move;
            if (IsKiller(m) || m == hashMove) continue;
            return m;
        }
        default:
            return MOVE_NONE;
        }
    }
}
