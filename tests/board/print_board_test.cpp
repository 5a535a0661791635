/*
 * Compares the text PrintBoard returns for known positions: the board drawn from rank 8 down, then
 * lines for check, evaluation, FEN and keys. One test fixes the whole output, the other looks for
 * single pieces of it. Both set the global ContemptEval first, so that the expected evaluations do
 * not depend on what ran before.
 */
#include "board/print_board.h"

#include <gtest/gtest.h>

#include "eval/evaluation.h"

namespace {

// An exact match, so a change in spacing, labels or the evaluation itself fails here. The material
// key is printed as 16 hexadecimal digits: 0x39FB2 is 237490.
TEST(PrintBoard, StartPosition) {
    ContemptEval = EVAL_ZERO;
    Position pos;
    EXPECT_EQ(PrintBoard(pos), "\n"
                               " +---+---+---+---+---+---+---+---+\n"
                               " | r | n | b | q | k | b | n | r |\n"
                               " +---+---+---+---+---+---+---+---+\n"
                               " | p | p | p | p | p | p | p | p |\n"
                               " +---+---+---+---+---+---+---+---+\n"
                               " |   |   |   |   |   |   |   |   |\n"
                               " +---+---+---+---+---+---+---+---+\n"
                               " |   |   |   |   |   |   |   |   |\n"
                               " +---+---+---+---+---+---+---+---+\n"
                               " |   |   |   |   |   |   |   |   |\n"
                               " +---+---+---+---+---+---+---+---+\n"
                               " |   |   |   |   |   |   |   |   |\n"
                               " +---+---+---+---+---+---+---+---+\n"
                               " | P | P | P | P | P | P | P | P |\n"
                               " +---+---+---+---+---+---+---+---+\n"
                               " | R | N | B | Q | K | B | N | R |\n"
                               " +---+---+---+---+---+---+---+---+\n"
                               "\n"
                               "Checked:         false\n"
                               "Evaluation:      10\n"
                               "Fen:             rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n"
                               "Hash:            463B96181691FC9C\n"
                               "Material Key:    0000000000039FB2\n");
}

TEST(PrintBoard, CheckedSideAndBlackToMove) {
    ContemptEval = EVAL_ZERO;
    // Fool's mate: Black has just mated, so White to move is in check and evaluates to -32000.
    Position mated("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
    const std::string text = PrintBoard(mated);
    EXPECT_NE(text.find(" | r | n | b |   | k | b | n | r |\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" |   |   |   |   |   |   | P | q |\n"), std::string::npos) << text;
    // One search string spans both lines, so it also fixes their order, and the closing newline
    // rejects a longer number such as -320001.
    EXPECT_NE(text.find("\nChecked:         true\nEvaluation:      -32000\n"), std::string::npos) << text;
    // The half-move count 1 is kept, but the move number 3 given above is printed as 1.
    EXPECT_NE(text.find("\nFen:             rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 1\n"),
              std::string::npos)
        << text;

    Position quiet("4k3/8/8/8/8/8/8/4K2R b K - 0 1");
    const std::string other = PrintBoard(quiet);
    EXPECT_NE(other.find("\nChecked:         false\n"), std::string::npos);
    // King and rook against king: key 1839 + 486 = 0x915.
    EXPECT_TRUE(other.ends_with("\nMaterial Key:    0000000000000915\n")) << other;
    // Ties the printed digits to the field itself: 1839 + 486 = 2325, which is 0x915.
    EXPECT_EQ(quiet.MaterialKey, 1839u + 486u);
}

} // namespace
