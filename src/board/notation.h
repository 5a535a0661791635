#pragma once
// Text forms of squares and moves: coordinate notation as every protocol message uses it, the
// XBoard castling notation of Chess960, and the reading of move text sent by a GUI.

#include <string>

#include "board/castling_rules.h"
#include "board/types.h"

class Position;

// Castling written as the king taking its own rook ("UCI_Chess960", XBoard's variant fischerandom);
// otherwise as the king's move to its destination. It chooses the text only: the castling rules of
// a game are those its FEN needs (the position's CastlingRules).
extern bool Chess960Notation;

// "a1" .. "h8".
std::string SquareToText(Square s);
// From- and to-square, plus "q", "r", "b" or "n" for a promotion. Castling in Chess960Notation is
// the king taking its own rook; otherwise the king's destination on the g- or c-file, unless the
// king stands on or next to that square (a plain king step, or no move at all, would read the
// same), where the king taking its rook is written instead. The rules are those of the game the move
// belongs to.
std::string MoveToText(Move m, const CastlingRules& rules);
// As MoveToText, but a castling move in Chess960Notation is "O-O" or "O-O-O".
std::string MoveToXBoardText(Move m, const CastlingRules& rules);
// Reads coordinate text into a move of pos, encoded for the game's castling rules. Castling is
// read in both forms, the king taking its castling rook and the king moving two or more squares to
// its destination on the g- or c-file. The move is not checked against the legal moves; text that
// names no squares gives MOVE_NONE.
Move ParseMove(const std::string& text, const Position& pos);
// As ParseMove, and "O-O" and "O-O-O" for the side to move's castlings.
Move ParseXBoardMove(const std::string& text, const Position& pos);
