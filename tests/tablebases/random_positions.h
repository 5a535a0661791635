#pragma once
// Random legal positions of a given material, as FEN text, for the differential tests.

#include <random>
#include <string>
#include <vector>

#include "board/attacks_of.h"
#include "board/bitboards.h"
#include "board/types.h"

namespace syzygy_test {

// The men of a table code such as "KRPvKQ": the first side's letters White, the second's Black
// (or the other way round with swapColours).
inline std::vector<Piece> MenOfCode(const std::string& code, bool swapColours) {
    std::vector<Piece> men;
    Color color = swapColours ? BLACK : WHITE;
    for (char c : code) {
        if (c == 'v') {
            color = ~color;
            continue;
        }
        for (int p = 0; p < 12; p += 2)
            if (PIECE_LETTERS[p] == c) men.push_back(MakePiece(TypeOf(p), color));
    }
    return men;
}

struct Placement {
    Piece board[64];
    Color sideToMove = WHITE;
    Square epSquare = SQUARE_NONE;

    Placement() {
        for (auto& p : board) p = BLANK;
    }

    // Whether the side to move attacks the other king (an illegal position).
    bool OtherKingAttacked() const {
        Bitboard occupied = 0;
        for (Square s = 0; s < 64; ++s)
            if (board[s] != BLANK) occupied |= 1ull << s;
        for (Square s = 0; s < 64; ++s)
            if (board[s] != BLANK && ColorOf(board[s]) == sideToMove)
                for (Bitboard a = AttacksOf(board[s], s, occupied); a; a &= a - 1)
                    if (board[lsb(a)] == MakePiece(KING, ~sideToMove)) return true;
        return false;
    }

    std::string Fen() const {
        std::string fen;
        for (int rank = 7; rank >= 0; --rank) {
            int empty = 0;
            for (int file = 0; file < 8; ++file) {
                const Piece p = board[MakeSquare(file, rank)];
                if (p == BLANK) {
                    ++empty;
                    continue;
                }
                if (empty) fen += char('0' + empty), empty = 0;
                fen += PIECE_LETTERS[p];
            }
            if (empty) fen += char('0' + empty);
            if (rank) fen += '/';
        }
        fen += sideToMove == WHITE ? " w - " : " b - ";
        if (epSquare == SQUARE_NONE)
            fen += "-";
        else
            fen += std::string(1, char('a' + FileOf(epSquare))) + char('1' + RankOf(epSquare));
        return fen + " 0 1";
    }
};

// A random legal placement of men (pawns on ranks 2 to 7), the side to move drawn at random.
inline Placement RandomPlacement(const std::vector<Piece>& men, std::mt19937_64& random) {
    for (;;) {
        Placement placement;
        bool placed = true;
        for (Piece p : men) {
            Square s;
            int tries = 0;
            do {
                s = Square(random() % 64);
            } while ((placement.board[s] != BLANK || (TypeOf(p) == PAWN && (s < 8 || s >= 56))) &&
                     ++tries < 1000);
            if (tries >= 1000) placed = false;
            placement.board[s] = p;
        }
        placement.sideToMove = random() % 2 ? BLACK : WHITE;
        if (placed && !placement.OtherKingAttacked()) return placement;
    }
}

// A random legal placement of K+P v K+P just after the side not to move pushed its pawn two
// squares beside the other pawn, so that en passant is possible.
inline Placement RandomEnPassantPlacement(std::mt19937_64& random) {
    for (;;) {
        Placement placement;
        const Color us = random() % 2 ? BLACK : WHITE, them = ~us;
        placement.sideToMove = us;
        const int file = int(random() % 8);
        const int side = file == 0 ? 1 : file == 7 ? -1 : (random() % 2 ? 1 : -1);
        const int rank = us == WHITE ? 4 : 3; // where the pushed pawn stands
        const Square pushed = MakeSquare(file, rank), ours = MakeSquare(file + side, rank);
        const Square passed = us == WHITE ? pushed + 8 : pushed - 8,
                     start = us == WHITE ? pushed + 16 : pushed - 16;
        placement.board[pushed] = MakePiece(PAWN, them);
        placement.board[ours] = MakePiece(PAWN, us);
        Square kings[2];
        for (Color c : {WHITE, BLACK}) {
            do {
                kings[c] = Square(random() % 64);
            } while (placement.board[kings[c]] != BLANK || kings[c] == passed || kings[c] == start);
            placement.board[kings[c]] = MakePiece(KING, c);
        }
        placement.epSquare = passed;
        if (!placement.OtherKingAttacked()) return placement;
    }
}

} // namespace syzygy_test
