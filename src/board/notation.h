#pragma once
// Text forms of squares and moves: coordinate notation as every protocol message uses it, the
// XBoard castling notation of Chess960, and the reading of move text sent by a GUI.

#include <string>

#include "board/types.h"

class Position;

// "a1" .. "h8".
std::string SquareToText(Square s);
// From- and to-square, plus "q", "r", "b" or "n" for a promotion. A Chess960 castling move is
// written as the king taking its own rook.
std::string MoveToText(Move m);
// As MoveToText, but a castling move in Chess960 mode is "O-O" or "O-O-O".
std::string MoveToXBoardText(Move m);
// Reads coordinate text into a move of pos. The move is not checked against the legal moves;
// text that names no squares gives MOVE_NONE.
Move ParseMove(const std::string& text, const Position& pos);
// As ParseMove, and in Chess960 mode "O-O" and "O-O-O" for the side to move's castlings.
Move ParseXBoardMove(const std::string& text, const Position& pos);
