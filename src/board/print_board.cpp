/*
 * Turns a position into one string of text, drawing each square through a character table indexed
 * by piece number and writing the keys as fixed-width hexadecimal.
 */
#include "board/print_board.h"

#include <cstdio>

#include "eval/evaluation.h"

namespace {

// Follows the numbering of Piece, with the space at BLANK: a black knight is 2 * 3 + 1 = 7, which
// gives n.
constexpr char SQUARE_CHARS[] = "QqRrBbNnPpKk ";
constexpr const char* RULE = " +---+---+---+---+---+---+---+---+\n";

std::string Hex16(uint64_t value) {
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llX", static_cast<unsigned long long>(value));
    return buffer;
}

} // namespace

std::string PrintBoard(Position& pos) {
    std::string text = "\n";
    text += RULE;
    for (int rank = 7; rank >= 0; --rank) {
        for (int file = 0; file < 8; ++file) {
            text += " | ";
            const int piece = pos.Board[MakeSquare(file, rank)];
            // A value above BLANK is drawn as an empty square, which keeps the index within the
            // table.
            text += SQUARE_CHARS[piece <= BLANK ? piece : BLANK];
        }
        text += " |\n";
        text += RULE;
    }
    text += "\nChecked:         ";
    text += pos.Checked() ? "true" : "false";
    text += "\nEvaluation:      " + std::to_string(Evaluate(pos));
    text += "\nFen:             " + pos.Fen();
    text += "\nHash:            " + Hex16(pos.Hash);
    text += "\nMaterial Key:    " + Hex16(pos.MaterialKey);
    text += "\n";
    return text;
}
