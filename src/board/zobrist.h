#pragma once
// Zobrist keys: the published Polyglot random numbers, so that position keys equal book keys.

#include <array>

#include "board/types.h"

extern const std::array<uint64_t, 781> Random64;
extern const std::array<std::array<uint64_t, 64>, 12> ZobristPiece;
// Precombined key of every castling-rights mask (bit 0 White short .. bit 3 Black long).
extern const std::array<uint64_t, 16> ZobristCastle;
extern const std::array<uint64_t, 8> ZobristEnPassant;
constexpr uint64_t ZobristSide = 0xF8D626AAAF278509ull;
