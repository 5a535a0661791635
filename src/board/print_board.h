#pragma once
// The board picture of the "print" commands.

#include <string>

#include "board/position.h"

// The board, rank 8 first, followed by the check state, the static evaluation (which it caches in the
// position), the FEN, the hash and the material key.
std::string PrintBoard(Position& pos);
