/*
 * Turns moves into coordinate or XBoard text and reads such text back into the encoding the move
 * generator uses. Castling needs the most care: its internal to-square depends on the game's
 * CastlingRules, its written one on Chess960Notation, and the readers accept both forms whatever
 * that flag holds. The XBoard functions deal with the O-O forms themselves and hand everything
 * else to the plain ones.
 */
#include "board/notation.h"

#include <cstdlib>

#include "board/position.h"

bool Chess960Notation = false;

namespace {

constexpr char PROMOTION_LETTERS[] = "qrbn"; // by PieceType QUEEN .. KNIGHT

bool IsSquareText(char file, char rank) { return file >= 'a' && file <= 'h' && rank >= '1' && rank <= '8'; }

// Castling index of side (2 * side, + 1 for the long castling) encoded for the game's rules.
Move CastlingMove(Color side, int index, const CastlingRules& rules) {
    const Square king = rules.kingSquare[side];
    // The result must match the to-square Castlings generates, or a parsed castling would equal no
    // generated move.
    const Square to = rules.chess960 ? rules.rookSquare[index] : MakeSquare(index & 1 ? 2 : 6, RankOf(king));
    return CreateMove(king, to, CASTLING);
}

} // namespace

std::string SquareToText(Square s) { return {char('a' + FileOf(s)), char('1' + RankOf(s))}; }

std::string MoveToText(Move m, const CastlingRules& rules) {
    const Square from = From(m);
    Square to = To(m);
    if (TypeOfMove(m) == CASTLING) {
        // Either encoding has the to-square on the rook's side of the king.
        const int index = 2 * (from >= A5 ? BLACK : WHITE) + (to < from ? 1 : 0);
        const Square destination = MakeSquare(index & 1 ? 2 : 6, RankOf(from));
        // From f1 to g1 is one file, so the rook's square is written; from e1 it is two, so e1g1
        // stands.
        const bool kingStep = std::abs(FileOf(destination) - FileOf(from)) < 2;
        to = Chess960Notation || kingStep ? rules.rookSquare[index] : destination;
    }
    std::string text = SquareToText(from) + SquareToText(to);
    if (TypeOfMove(m) == PROMOTION) text += PROMOTION_LETTERS[PromotionType(m)];
    return text;
}

std::string MoveToXBoardText(Move m, const CastlingRules& rules) {
    if (TypeOfMove(m) == CASTLING && Chess960Notation) return To(m) < From(m) ? "O-O-O" : "O-O";
    return MoveToText(m, rules);
}

Move ParseMove(const std::string& text, const Position& pos) {
    if (text.size() < 4 || !IsSquareText(text[0], text[1]) || !IsSquareText(text[2], text[3]))
        return MOVE_NONE;
    const Square from = (text[0] - 'a') + 8 * (text[1] - '1');
    const Square to = (text[2] - 'a') + 8 * (text[3] - '1');

    if (text.size() > 4) {
        // A promotion letter returns at once without a look at the board. An unknown fifth
        // character is ignored.
        switch (text[4]) {
        case 'Q':
        case 'q':
            return CreatePromotion(from, to, QUEEN);
        case 'R':
        case 'r':
            return CreatePromotion(from, to, ROOK);
        case 'B':
        case 'b':
            return CreatePromotion(from, to, BISHOP);
        case 'N':
        case 'n':
            return CreatePromotion(from, to, KNIGHT);
        default:
            break;
        }
    }

    const Color side = pos.Side();
    const Piece moving = pos.Board[from];
    const CastlingRules& rules = *pos.Rules;
    if (moving == MakePiece(KING, side) && from == rules.kingSquare[side] && RankOf(to) == RankOf(from)) {
        const int index = 2 * side + (to < from ? 1 : 0);
        // The rook must still stand there; otherwise the text can only be read as a castling by
        // its destination.
        const bool takesRook = to == rules.rookSquare[index] && pos.Board[to] == MakePiece(ROOK, side);
        // Two or more squares: no king step reads the same.
        const bool toDestination =
            FileOf(to) == (index & 1 ? 2 : 6) && std::abs(FileOf(to) - FileOf(from)) >= 2;
        if (takesRook || toDestination) return CastlingMove(side, index, rules);
    }
    // The text carries no move type, so it is inferred. A straight push cannot be confused with
    // it, because its from-square would be the one holding the enemy pawn that just moved.
    if (to == pos.EPSquare && moving != BLANK && TypeOf(moving) == PAWN)
        return CreateMove(from, to, ENPASSANT);
    return CreateMove(from, to);
}

Move ParseXBoardMove(const std::string& text, const Position& pos) {
    if (!text.empty() && text[0] == 'O') {
        if (text == "O-O") return CastlingMove(pos.Side(), 2 * pos.Side(), *pos.Rules);
        if (text == "O-O-O") return CastlingMove(pos.Side(), 2 * pos.Side() + 1, *pos.Rules);
        return MOVE_NONE;
    }
    return ParseMove(text, pos);
}
