#pragma once
// FEN text: whatever the reader accepts must be a position that the rest of the engine can rely on.

#include "board/notation.h"
#include "eval/evaluation.h"
#include "fuzz_support.h"

namespace fuzz {

// Whether the rook square of every castling right holds a rook of its colour. The reader takes a
// file letter without looking for the rook; the text written for such a right may then name
// another rook when read again (a known weakness, reported), though the keys stay the same.
inline bool RightsHaveRooks(const Position& pos) {
    for (int i = 0; i < 4; ++i)
        if ((pos.CastlingRights & (1 << i)) &&
            pos.Board[pos.Rules->rookSquare[i]] != MakePiece(ROOK, Color(i / 2)))
            return false;
    return true;
}

// The keys of pos computed afresh from its FEN text; the game's move count stays as it was.
inline void CheckKeys(const Position& pos, const std::string& what) {
    const std::string fen = pos.Fen();
    const bool rooksInPlace = RightsHaveRooks(pos);
    const int historyPlies = GameHistoryPlies;
    const Position fresh(fen); // the start position if the text is rejected
    GameHistoryPlies = historyPlies;
    if (rooksInPlace)
        Check(fresh.Fen() == fen, what + ": own FEN text not read back: " + fen + " / " + fresh.Fen());
    Check(fresh.Hash == pos.Hash, what + ": hash differs from a fresh reading of " + fen);
    Check(fresh.PawnKey == pos.PawnKey, what + ": pawn key differs from a fresh reading of " + fen);
    Check(fresh.MaterialKey == pos.MaterialKey,
          what + ": material key differs from a fresh reading of " + fen);
}

// Castling outside Chess960 mode by a king or rook off its usual square. Only White's king and
// rooks switch the mode on, so Black may castle that way; the move is then written as the king's
// step to the g- or c-file, which can be a king move of its own, and the pseudo-legality test does
// not know it (a known fault, reported). Such moves are only played here.
inline bool IrregularCastling(Move m, const CastlingRules& rules) {
    if (rules.chess960 || TypeOfMove(m) != CASTLING) return false;
    static constexpr Square KING_SQUARE[2] = {E1, E8};
    static constexpr Square ROOK_SQUARE[4] = {H1, A1, H8, A8};
    const int color = From(m) >= 32 ? BLACK : WHITE;
    const int index = 2 * color + (To(m) < From(m));
    return From(m) != KING_SQUARE[color] || rules.rookSquare[index] != ROOK_SQUARE[index];
}

inline int FuzzFen(const uint8_t* data, size_t size) {
    SetUp();
    const std::string text = Text(data, size);
    Position pos;
    const std::string start = pos.Fen();
    if (!pos.LoadFen(text)) {
        Check(pos.Fen() == start, "a rejected text changed the position");
        return 0;
    }
    CheckKeys(pos, "accepted text");
    Evaluate(pos);
    pos.GetResult();

    pos.GenerateLegalMoves();
    const int count = pos.MoveListSize();
    Check(count <= MAX_MOVES, "move list overflow");
    Move moves[MAX_MOVES];
    for (int i = 0; i < count; ++i) moves[i] = pos.Moves[i].move;
    for (int i = 0; i < count; ++i) {
        const Move m = moves[i];
        const std::string name = MoveToText(m, *pos.Rules);
        if (!IrregularCastling(m, *pos.Rules)) {
            Check(ParseMove(name, pos) == m, "move text " + name + " does not read back in " + pos.Fen());
            Check(pos.IsPseudoLegal(m), "legal move " + name + " not pseudo-legal in " + pos.Fen());
        }
        pos.StaticExchange(m);
        Position child(&pos);
        Check(child.ApplyMove(m), "legal move " + name + " rejected in " + pos.Fen());
        Check(pos.GivesCheck(m) == child.Checked(), "check of " + name + " misjudged in " + pos.Fen());
        CheckKeys(child, "after " + name + " in " + pos.Fen());
        Evaluate(child);
        child.GetResult();
    }
    return 0;
}

} // namespace fuzz
