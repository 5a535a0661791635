/*
 * Scores endgames by rules specific to the material left, in place of or on top of the general
 * evaluation. Most evaluators turn the board so that the strong side plays up it, then measure
 * king distances, probe a bitbase or recognise a drawn set-up. They build the score from the
 * strong side's point of view, and FromStrong or FromWhite turns it into one for the side to move,
 * which is what callers get. The position's MaterialEntry, and for some evaluators its PawnEntry,
 * must be filled in beforehand, since phase and stored scores are read from there.
 */
#include "eval/endgames.h"

#include <algorithm>

#include "board/bitboards.h"
#include "eval/bitbases.h"
#include "eval/evaluation.h"
#include "eval/material_table.h"
#include "eval/parameters.h"
#include "eval/pawns.h"

namespace {

constexpr Bitboard DARK_SQUARES = 0xAA55AA55AA55AA55ull; // a1 is dark

inline Bitboard Bit(Square s) { return Bitboard(1) << s; }
// Shifting the mask down by the square number leaves that square's colour in bit 0, so equal bits
// mean equal colours.
inline bool SameColour(Square a, Square b) { return ((DARK_SQUARES >> a) & 1) == ((DARK_SQUARES >> b) & 1); }
inline bool IsRookFile(Square s) { return FileOf(s) == 0 || FileOf(s) == 7; }

// A square as the strong side sees it: for a strong Black the ranks are mirrored, so that every
// rule can be written for a strong White.
template <Color Us> constexpr Square Relative(Square s) { return Us == WHITE ? s : s ^ 56; }

inline int Phase(const Position& pos) { return pos.MaterialEntry->phase; }

// Negation happens here once, so evaluators must pass an unflipped White score; flipping
// beforehand would cancel out.
inline Value FromWhite(const Position& pos, int white) {
    return Value(pos.SideToMove == WHITE ? white : -white);
}
// A score from the strong side's point of view, for the side to move.
template <Color Us> inline Value FromStrong(const Position& pos, int strong) {
    return FromWhite(pos, Us == WHITE ? strong : -strong);
}
// Blend of an Eval kept from White's point of view, seen by the strong side.
template <Color Us> inline int StrongBlend(const Position& pos, Eval e) {
    const int white = e.Blend(Phase(pos));
    return Us == WHITE ? white : -white;
}

// Contempt is kept from White's point of view, so a draw is worth opposite amounts to the two
// sides and need not be zero. KPK returns plain VALUE_DRAW instead.
inline Value DrawScore(const Position& pos) { return FromWhite(pos, ContemptEval.Blend(Phase(pos))); }

// Needs at least one such piece on the board. With several, the lowest-numbered square is
// returned, counting from a1.
inline Square Single(const Position& pos, PieceType type, Color c) { return lsb(pos.Pieces(type, c)); }

// Squares on the pawn's file from the pawn (excluded) up to its promotion square.
inline Bitboard PathToPromotion(Color c, Square pawn) {
    // For White, Bit * 2 - 1 sets the pawn's bit and all below it, so the complement keeps what
    // lies ahead: a pawn on e4 (28) gives e5 to e8. For Black, Bit - 1 is already everything below
    // the pawn.
    const Bitboard file = FileMask[FileOf(pawn)];
    return c == WHITE ? file & ~(Bit(pawn) * 2 - 1) : file & (Bit(pawn) - 1);
}

// The pawns and every square in front of them on their files.
inline Bitboard FrontFill(Color c, Bitboard b) {
    // Each shift doubles the ranks covered: 1, then 2, then 4, together 7, enough to reach the
    // last rank from anywhere. Whole-rank shifts never leave the file.
    if (c == WHITE) {
        b |= b << 8;
        b |= b << 16;
        b |= b << 32;
    } else {
        b |= b >> 8;
        b |= b >> 16;
        b |= b >> 32;
    }
    return b;
}

// Minor piece against two or more pawns; Minor is KNIGHT or BISHOP.
template <Color Us, PieceType Minor> Value EvaluateMinorAgainstPawns(Position& pos) {
    // Needs at least one enemy pawn, because n is a divisor. The minor piece counts for a growing
    // share of its value as pawns are added, half with two and two thirds with three, while each
    // pawn costs its full value. Small terms reward controlled squares on the pawns' paths and
    // penalise pawns beside their own king.
    constexpr Color Them = ~Us;
    const Bitboard pawns = pos.Pieces(PAWN, Them);
    const int n = popcount(pawns);
    const Square minor = Single(pos, Minor, Us), king = pos.KingSquare[Us];
    const Bitboard minorAttacks =
        Minor == KNIGHT ? KnightAttacks[minor] : BishopTargets(minor, pos.Occupied());
    const Bitboard control = Bit(king) | KingAttacks[king] | Bit(minor) | minorAttacks;
    const int strong = StrongBlend<Us>(pos, pos.PawnEntry->score) +
                       int((1.0 - 1.0 / n) * Parameters.PIECEVAL[Minor].eg) -
                       2 * popcount(KingAttacks[pos.KingSquare[Them]] & pawns) +
                       popcount(FrontFill(Them, pawns) & control) - n * Parameters.PIECEVAL[PAWN].eg;
    return FromStrong<Us>(pos, strong);
}

} // namespace

// Indexed by the distance between the kings. Kings can never be closer than 2, so the first two
// entries are unused fillers; the bonus peaks at 2 and shrinks to 10 at distance 7.
const int PushClose[8] = {0, 0, 100, 80, 60, 40, 20, 10};

// Rank 1 first (a1 .. h1), up to rank 8.
const int PushToEdge[64] = {
    100, 90, 80, 70, 70, 80, 90, 100, //
    90,  70, 60, 50, 50, 60, 70, 90,  //
    80,  60, 40, 30, 30, 40, 60, 80,  //
    70,  50, 30, 20, 20, 30, 50, 70,  //
    70,  50, 30, 20, 20, 30, 50, 70,  //
    80,  60, 40, 30, 30, 40, 60, 80,  //
    90,  70, 60, 50, 50, 60, 70, 90,  //
    100, 90, 80, 70, 70, 80, 90, 100, //
};

// Peaks of 200 stand on a1 and h8, while a8 and h1 get only 130, so the lone king is driven along
// the edge towards a dark corner.
const int PushToCorner[64] = {
    200, 190, 180, 170, 160, 150, 140, 130, //
    190, 180, 170, 160, 150, 140, 130, 140, //
    180, 170, 155, 140, 140, 125, 140, 150, //
    170, 160, 140, 120, 110, 140, 150, 160, //
    160, 150, 140, 110, 120, 140, 160, 170, //
    150, 140, 125, 140, 140, 155, 170, 180, //
    140, 130, 140, 150, 160, 170, 180, 190, //
    130, 140, 150, 160, 170, 180, 190, 200, //
};

Value EvaluateDraw(Position& pos) { return DrawScore(pos); }

// Rewards a cornered weak king and a near strong king, giving the search a gradient towards mate.
// PushToEdge is symmetric under swapping the ranks, so the squares need no Relative here.
template <Color Us> Value EvaluateKXK(Position& pos) {
    const Square strongKing = pos.KingSquare[Us], weakKing = pos.KingSquare[~Us];
    const int strong = StrongBlend<Us>(pos, pos.MaterialEntry->score) +
                       PushClose[Distance[strongKing][weakKing]] + PushToEdge[weakKing] + VALUE_KNOWN_WIN;
    return FromStrong<Us>(pos, strong);
}

template <Color Us> Value EvaluateKBNK(Position& pos) {
    Square strongKing = Relative<Us>(pos.KingSquare[Us]), weakKing = Relative<Us>(pos.KingSquare[~Us]);
    // PushToCorner favours the dark corners; with a light-squared bishop the board is turned over.
    if (!(DARK_SQUARES & Bit(Relative<Us>(Single(pos, BISHOP, Us))))) {
        // Mirroring the ranks swaps square colours but keeps distances, provided both kings are
        // turned. A weak king on h1 (7) becomes h8 (63) and scores 200 instead of 130.
        strongKing ^= 56;
        weakKing ^= 56;
    }
    const int strong = PushClose[Distance[strongKing][weakKing]] + PushToCorner[weakKing] + VALUE_KNOWN_WIN;
    return FromStrong<Us>(pos, strong);
}

template <Color Us> Value EvaluateKPK(Position& pos) {
    const Square strongKing = Relative<Us>(pos.KingSquare[Us]), weakKing = Relative<Us>(pos.KingSquare[~Us]);
    const Square pawn = Relative<Us>(Single(pos, PAWN, Us));
    // The bitbase knows only a White pawn side, so the side to move is translated along with the
    // squares: WHITE here means the strong side.
    const Color toMove = pos.SideToMove == Us ? WHITE : BLACK;
    if (!KPKWon(strongKing, pawn, weakKing, toMove)) return VALUE_DRAW;
    return FromStrong<Us>(pos, VALUE_KNOWN_WIN + Parameters.PIECEVAL[PAWN].eg + RankOf(pawn));
}

template <Color Us> Value EvaluateKBPK(Position& pos) {
    const Square strongKing = Relative<Us>(pos.KingSquare[Us]), weakKing = Relative<Us>(pos.KingSquare[~Us]);
    const Square pawn = Relative<Us>(Single(pos, PAWN, Us)), bishop = Relative<Us>(Single(pos, BISHOP, Us));
    const Square promotion = MakeSquare(FileOf(pawn), 7);
    const int material = StrongBlend<Us>(pos, pos.MaterialEntry->score);
    const int won = material + RankOf(pawn) + VALUE_KNOWN_WIN;
    // Off the rook files, or when the bishop can cover the promotion square, the ending is scored
    // as won, with a point more for each rank the pawn has advanced.
    if (!IsRookFile(pawn) || SameColour(bishop, promotion)) return FromStrong<Us>(pos, won);
    // A rook pawn with the wrong bishop: drawn once the defending king reaches the corner.
    const int weakToMove = pos.SideToMove == Us ? 0 : 1;
    const int weakDistance = Distance[weakKing][promotion], strongDistance = Distance[strongKing][promotion];
    if (weakDistance <= 1) return DrawScore(pos);
    // The weak king may still get to the corner, so VALUE_KNOWN_WIN is left out. A pawn on its
    // second rank counts one move less for its double step. With weak distance 2, strong distance
    // 4 and a pawn on the fourth rank (index 3), the score is material + 5 * (2 * -2 + 3), or
    // material - 5.
    if (strongDistance > 1 &&
        weakToMove + weakDistance <= Distance[pawn][promotion] - (RankOf(pawn) == 1 ? 1 : 0) &&
        weakDistance - weakToMove <= strongDistance)
        return FromStrong<Us>(pos, material + 5 * (2 * (weakDistance - strongDistance) + RankOf(pawn)));
    return FromStrong<Us>(pos, won);
}

template <Color Us> Value EvaluateKBPX(Position& pos) {
    const Value v = EvaluateStandard(pos);
    const int white = pos.SideToMove == WHITE ? v : -v;
    const int draw = ContemptEval.Blend(Phase(pos));
    // The draw rule may only lower the strong side's score. If it already stands at or below the
    // draw value, the standard evaluation is kept, as returning a draw would flatter it.
    if (Us == WHITE ? white <= draw : white >= draw) return v;
    const Square pawn = Single(pos, PAWN, Us), bishop = Single(pos, BISHOP, Us);
    const Square promotion = MakeSquare(FileOf(pawn), Us == WHITE ? 7 : 0);
    if (IsRookFile(pawn) && !SameColour(bishop, promotion) && Distance[pos.KingSquare[~Us]][promotion] <= 1)
        return DrawScore(pos);
    return v;
}

template <Color Us> Value EvaluateKQKP(Position& pos) {
    const Square strongKing = Relative<Us>(pos.KingSquare[Us]), weakKing = Relative<Us>(pos.KingSquare[~Us]);
    const Square queen = Relative<Us>(Single(pos, QUEEN, Us)), pawn = Relative<Us>(Single(pos, PAWN, ~Us));
    const int base = VALUE_KNOWN_WIN + Parameters.PIECEVAL[QUEEN].eg - Distance[strongKing][pawn] -
                     Parameters.PIECEVAL[PAWN].eg;
    const int file = FileOf(pawn);
    // The weak pawn runs down the board in this frame, so rank index 1 is one step from promotion.
    // The bitbases are built for a2 and c2, and f2 and h2 are their mirror images; every other
    // pawn is scored as won without a probe.
    if (RankOf(pawn) != 1 || !(file == 0 || file == 2 || file == 5 || file == 7))
        return FromStrong<Us>(pos, base - (7 - RankOf(pawn)));
    const Color toMove = pos.SideToMove == Us ? WHITE : BLACK;
    if (!KQKPWon(strongKing, queen, weakKing, pawn, toMove)) return DrawScore(pos);
    return FromStrong<Us>(pos, base + 6);
}

template <Color Us> Value EvaluateKRKP(Position& pos) {
    const Square strongKing = Relative<Us>(pos.KingSquare[Us]), weakKing = Relative<Us>(pos.KingSquare[~Us]);
    const Square rook = Relative<Us>(Single(pos, ROOK, Us));
    Square pawn = Relative<Us>(Single(pos, PAWN, ~Us)); // runs down the board in this frame
    const int r = RankOf(pawn);
    const Square promotion = MakeSquare(FileOf(pawn), 0);
    const int strongToMove = pos.SideToMove == Us ? 1 : 0;
    // Takes the pawn square as a parameter because pawn may be shifted below, while r keeps the
    // rank the pawn really stands on.
    const auto won = [&](Square p) {
        return FromStrong<Us>(pos, Parameters.PIECEVAL[ROOK].eg - Distance[strongKing][p] -
                                       Parameters.PIECEVAL[PAWN].eg + r + VALUE_KNOWN_WIN);
    };
    // The strong king stands in front of the pawn on its file.
    if (FileOf(strongKing) == FileOf(pawn) && RankOf(strongKing) < RankOf(pawn)) return won(pawn);
    if (RankOf(pawn) == 6) pawn -= 8; // the double step counts as one move
    // The weak king is too far off to support its pawn: at least 4 away with the strong side to
    // move, 5 otherwise. It must also be more than 2 from the rook, so that it cannot gain time by
    // attacking it.
    if (Distance[weakKing][pawn] > 3 + (1 - strongToMove) && Distance[weakKing][rook] > 2) return won(pawn);
    // The pawn is escorted, close to promotion, and the strong king is late: only a small edge
    // remains, such as 8 * (10 - 5) = 40 for a king 5 squares from the pawn.
    if (Distance[weakKing][pawn] == 1 && Distance[weakKing][promotion] < 3 &&
        Distance[strongKing][promotion] >= 3 + strongToMove)
        return FromStrong<Us>(pos, 8 * (10 - Distance[strongKing][pawn]));
    // Undecided cases compare the kings' distances to the square before the pawn. Weak distance 1,
    // strong distance 4 and r = 3 give 8 * (1 - 4 + 25 + 3) = 200. The pawn is never on the last
    // rank, so this square is on the board.
    const Square front = pawn - 8;
    return FromStrong<Us>(pos, 8 * (Distance[weakKing][front] - Distance[strongKing][front] + 25 + r));
}

template <Color Us> Value EvaluateKNKP(Position& pos) {
    // The result stays negative, as a lone knight cannot win: -1 with the pawn on its starting
    // rank (d = 6), down to -36 one step from promotion (d = 1).
    const int d = RankOf(Relative<Us>(Single(pos, PAWN, ~Us)));
    return FromStrong<Us>(pos, d * d - 37);
}

template <Color Us> Value EvaluateKBKP(Position& pos) {
    const Square pawn = Single(pos, PAWN, ~Us);
    // Only the king's own square counts as a guard, not its neighbours; the bishop's line stops at
    // the first occupied square. Path and guards both use real board squares, so neither is
    // mirrored.
    const Bitboard guards = Bit(pos.KingSquare[Us]) | BishopTargets(Single(pos, BISHOP, Us), pos.Occupied());
    if (PathToPromotion(~Us, pawn) & guards) return DrawScore(pos);
    const int d = RankOf(Relative<Us>(pawn));
    return FromStrong<Us>(pos, d * d - 38);
}

template <Color Us> Value EvaluateKNKPs(Position& pos) { return EvaluateMinorAgainstPawns<Us, KNIGHT>(pos); }
template <Color Us> Value EvaluateKBKPs(Position& pos) { return EvaluateMinorAgainstPawns<Us, BISHOP>(pos); }

template <Color Us> Value EvaluateKQPKQ(Position& pos) {
    // Mobility comes from White's point of view and needs its sign turned for a strong Black,
    // whereas threats are computed per side and simply subtracted.
    const int strong = StrongBlend<Us>(pos, pos.MaterialEntry->score) +
                       StrongBlend<Us>(pos, pos.PawnEntry->score) +
                       (Us == WHITE ? 1 : -1) * EvaluateMobility(pos).eg + EvaluateThreats(pos, Us).eg -
                       EvaluateThreats(pos, ~Us).eg;
    return FromStrong<Us>(pos, strong);
}

template <Color Us> Value EvaluateKQKRP(Position& pos) {
    constexpr Bitboard FORTRESS_ROOK = 0x00003C24243C0000ull; // c3-f3, c4, f4, c5, f5, c6-f6
    constexpr Bitboard FORTRESS_PAWN = 0x007E424242424200ull; // b2-b6, g2-g6, b7-g7
    const Square pawn = Relative<Us>(Single(pos, PAWN, ~Us)), rook = Relative<Us>(Single(pos, ROOK, ~Us));
    const Square weakKing = Relative<Us>(pos.KingSquare[~Us]);
    // A fortress needs all four conditions: pawn and rook on listed squares, the pawn protecting
    // the rook, and the king beside the pawn. Pawn b7, rook c6 and king b8 qualify.
    // PawnAttacks[BLACK] is right for either colour, because the weak side is Black in this frame.
    if ((FORTRESS_PAWN & Bit(pawn)) && (FORTRESS_ROOK & Bit(rook)) &&
        (PawnAttacks[BLACK][pawn] & Bit(rook)) && (KingAttacks[weakKing] & Bit(pawn)))
        return DrawScore(pos);
    return CombineTerms(ComputeEvalTerms(pos), pos);
}

Value EvaluatePawnEnding(Position& pos) {
    const Bitboard passed = pos.PawnEntry->passedPawns;
    // 999 stands for no unstoppable pawn; it exceeds any real count, so a side with a runner beats
    // a side without one.
    int best[2] = {999, 999}, sum[2] = {0, 0}, count[2] = {0, 0};
    for (Color us : {WHITE, BLACK}) {
        const Color them = ~us;
        const int enemyToMove = pos.SideToMove == them ? 1 : 0;
        for (Bitboard b = passed & pos.Pieces(PAWN, us); b;) {
            const Square s = PopLsb(b);
            const int promotionRank = us == WHITE ? 7 : 0;
            // Capped at 5 because a pawn on its starting rank saves a move with the double step.
            const int t = std::min(std::abs(promotionRank - RankOf(s)), 5);
            const Square promotion = MakeSquare(FileOf(s), promotionRank);
            // Rule of the square: a white pawn on a5 needs 3 moves and a black king on e5 is 4
            // from a8. With White to move 3 < 4 and it runs through; with Black to move 3 < 3
            // fails and it can be caught.
            if (t < Distance[pos.KingSquare[them]][promotion] - enemyToMove) {
                best[us] = std::min(best[us], t);
            } else {
                const Square stop = us == WHITE ? s + 8 : s - 8;
                sum[us] += (Distance[pos.KingSquare[us]][stop] + 2 * Distance[pos.KingSquare[them]][stop]) *
                           (6 - t) * (6 - t);
                ++count[us];
            }
        }
    }
    const int whiteToMove = pos.SideToMove == WHITE ? 1 : 0;
    const int queen = Parameters.PIECEVAL[QUEEN].eg;
    int race;
    // The side not to move must be ahead by an extra move. With White to move, 3 against 4 wins
    // the race for White, but 3 against 3 decides nothing and falls through to the comparison of
    // the stoppable passed pawns.
    if (best[WHITE] < best[BLACK] - (1 - whiteToMove))
        race = queen - 100 * best[WHITE];
    else if (best[BLACK] < best[WHITE] - whiteToMove)
        race = 100 * best[BLACK] - queen;
    else
        race = (sum[WHITE] * count[WHITE] - sum[BLACK] * count[BLACK]) * 11 / 5;
    const int white = pos.MaterialEntry->score.Blend(Phase(pos)) + pos.PawnEntry->score.eg + pos.PsqScore.eg +
                      ContemptEval.eg + race;
    return FromWhite(pos, white);
}

// The templates are defined in this source file, so other translation units can link only to the
// instantiations made here. A new templated evaluator used elsewhere must be added to the list for
// both colours.
#define OSTRAVIK_ENDGAME_TWINS(name)                                                                         \
    template Value name<WHITE>(Position&);                                                                   \
    template Value name<BLACK>(Position&);
OSTRAVIK_ENDGAME_TWINS(EvaluateKXK)
OSTRAVIK_ENDGAME_TWINS(EvaluateKBNK)
OSTRAVIK_ENDGAME_TWINS(EvaluateKPK)
OSTRAVIK_ENDGAME_TWINS(EvaluateKBPK)
OSTRAVIK_ENDGAME_TWINS(EvaluateKBPX)
OSTRAVIK_ENDGAME_TWINS(EvaluateKQKP)
OSTRAVIK_ENDGAME_TWINS(EvaluateKRKP)
OSTRAVIK_ENDGAME_TWINS(EvaluateKNKP)
OSTRAVIK_ENDGAME_TWINS(EvaluateKBKP)
OSTRAVIK_ENDGAME_TWINS(EvaluateKNKPs)
OSTRAVIK_ENDGAME_TWINS(EvaluateKBKPs)
OSTRAVIK_ENDGAME_TWINS(EvaluateKQPKQ)
OSTRAVIK_ENDGAME_TWINS(EvaluateKQKRP)
#undef OSTRAVIK_ENDGAME_TWINS
