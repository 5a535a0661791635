#include "board/notation.h"

#include "board/position.h"

namespace {

constexpr char PROMOTION_LETTERS[] = "qrbn"; // by PieceType QUEEN .. KNIGHT

bool IsSquareText(char file, char rank) { return file >= 'a' && file <= 'h' && rank >= '1' && rank <= '8'; }

} // namespace

std::string SquareToText(Square s) { return {char('a' + FileOf(s)), char('1' + RankOf(s))}; }

std::string MoveToText(Move m) {
    const Square from = From(m);
    Square to = To(m);
    if (TypeOfMove(m) == CASTLING && Chess960Mode) {
        const int colour = from >= A5 ? BLACK : WHITE;
        to = CastlingRookSquare[2 * colour + (to < from ? 1 : 0)];
    }
    std::string text = SquareToText(from) + SquareToText(to);
    if (TypeOfMove(m) == PROMOTION) text += PROMOTION_LETTERS[PromotionType(m)];
    return text;
}

std::string MoveToXBoardText(Move m) {
    if (TypeOfMove(m) == CASTLING && Chess960Mode) return To(m) < From(m) ? "O-O-O" : "O-O";
    return MoveToText(m);
}

Move ParseMove(const std::string& text, const Position& pos) {
    if (text.size() < 4 || !IsSquareText(text[0], text[1]) || !IsSquareText(text[2], text[3]))
        return MOVE_NONE;
    const Square from = (text[0] - 'a') + 8 * (text[1] - '1');
    const Square to = (text[2] - 'a') + 8 * (text[3] - '1');

    if (text.size() > 4) {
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
    if (Chess960Mode && moving == MakePiece(KING, side) && pos.Board[to] == MakePiece(ROOK, side)) {
        const Square rook = CastlingRookSquare[2 * side + (from < to ? 0 : 1)];
        return CreateMove(InitialKingSquare[side], rook, CASTLING);
    }
    if ((from == E1 && moving == MakePiece(KING, WHITE) && (to == C1 || to == G1)) ||
        (from == E8 && moving == MakePiece(KING, BLACK) && (to == C8 || to == G8)))
        return CreateMove(from, to, CASTLING);
    if (to == pos.EPSquare && moving != BLANK && TypeOf(moving) == PAWN)
        return CreateMove(from, to, ENPASSANT);
    return CreateMove(from, to);
}

Move ParseXBoardMove(const std::string& text, const Position& pos) {
    if (Chess960Mode && !text.empty() && text[0] == 'O') {
        const int side = pos.Side();
        if (text == "O-O") return CreateMove(pos.KingSquare[side], CastlingRookSquare[2 * side], CASTLING);
        if (text == "O-O-O")
            return CreateMove(pos.KingSquare[side], CastlingRookSquare[2 * side + 1], CASTLING);
        return MOVE_NONE;
    }
    return ParseMove(text, pos);
}
