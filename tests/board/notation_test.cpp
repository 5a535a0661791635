/*
 * Checks how squares and moves are written as text and how the parsers turn such text back into
 * moves. Positions are read from FEN through the fixture. The writers take only the position's
 * Rules, while the parsers need the position itself, since the same four characters can mean
 * castling, an en-passant capture or a plain move depending on the board. The global
 * Chess960Notation changes how castling is written, and the fixture puts it back after each test.
 * Fixed texts come first, then valid and invalid input, and last a round trip over legal moves.
 */
#include "board/notation.h"

#include <gtest/gtest.h>

#include <string>

#include "board/bitboards.h"
#include "board/initialize.h"
#include "board/position.h"

namespace {

class NotationTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A knight on a1 has targets (b3 and c2), so a zero entry means the tables are not filled
        // yet. The check avoids a second initialization when something else in the same process
        // has already done it.
        if (KnightAttacks[A1] == 0) InitializeTables();
    }
    // The flag is a global that outlives a test. Two tests here end with it true, while
    // CoordinateText never sets it and needs false to get "e1g1" from MoveToXBoardText.
    void TearDown() override { Chess960Notation = false; }

    // The position of fen; fails when the text was not taken as written.
    static Position Load(const std::string& fen) {
        Position pos(fen);
        // Only the piece placement, the text before the first space, is compared, because Fen()
        // may write later fields differently: a move number of 3 comes back as 1. EXPECT is used
        // since googletest's fatal ASSERT macros cannot stand in a function that returns a value.
        EXPECT_EQ(pos.Fen().substr(0, pos.Fen().find(' ')), fen.substr(0, fen.find(' '))) << fen;
        return pos;
    }
};

// The corners off the long diagonal catch an exchange of file and rank: with the two swapped, H1
// would be written "a8".
TEST_F(NotationTest, SquareNames) {
    EXPECT_EQ(SquareToText(A1), "a1");
    EXPECT_EQ(SquareToText(H1), "h1");
    EXPECT_EQ(SquareToText(E4), "e4");
    EXPECT_EQ(SquareToText(A8), "a8");
    EXPECT_EQ(SquareToText(H8), "h8");
}

TEST_F(NotationTest, CoordinateText) {
    EXPECT_EQ(MoveToText(CreateMove(E2, E4), STANDARD_CASTLING), "e2e4");
    EXPECT_EQ(MoveToText(CreatePromotion(E7, E8, KNIGHT), STANDARD_CASTLING), "e7e8n");
    EXPECT_EQ(MoveToText(CreatePromotion(E7, E8, QUEEN), STANDARD_CASTLING), "e7e8q");
    // A black promotion, yet the same lower-case letter: the suffix does not follow the pawn's
    // colour.
    EXPECT_EQ(MoveToText(CreatePromotion(B2, A1, ROOK), STANDARD_CASTLING), "b2a1r");
    EXPECT_EQ(MoveToText(CreatePromotion(G7, H8, BISHOP), STANDARD_CASTLING), "g7h8b");
    // En passant has no suffix, so the text equals that of a plain e5d6 and the parser must
    // recover the move type from the position.
    EXPECT_EQ(MoveToText(CreateMove(E5, D6, ENPASSANT), STANDARD_CASTLING), "e5d6");
    EXPECT_EQ(MoveToText(CreateMove(E1, G1, CASTLING), STANDARD_CASTLING), "e1g1");
    EXPECT_EQ(MoveToText(CreateMove(E8, C8, CASTLING), STANDARD_CASTLING), "e8c8");
    EXPECT_EQ(MoveToXBoardText(CreateMove(E1, G1, CASTLING), STANDARD_CASTLING), "e1g1");
    EXPECT_EQ(MoveToXBoardText(CreatePromotion(E7, E8, KNIGHT), STANDARD_CASTLING), "e7e8n");
}

// The notation alone chooses the text, whatever rules the FEN needs. Without it, a king on or next
// to its destination is written taking its rook (f1g1 would be a king step).
TEST_F(NotationTest, CastlingTextFollowsTheNotation) {
    struct Case {
        const char* fen;
        Move move;
        const char* standard;
        const char* chess960;
        const char* xboard;
    };
    // With the king on f1, short castling ends on g1, one step away, so even the standard text
    // names the rook: "f1h1". Long castling ends on c1, three files away, so "f1c1" is unambiguous
    // there. With the king on b1 it is the long side that ends one step away, on c1, and is
    // written "b1a1"; on the short side the rook already stands on the destination g1, so both
    // notations give "b1g1".
    const Case cases[] = {
        {"r4k1r/8/8/8/8/8/8/R4K1R w KQkq - 0 1", CreateMove(F1, H1, CASTLING), "f1h1", "f1h1", "O-O"},
        {"r4k1r/8/8/8/8/8/8/R4K1R w KQkq - 0 1", CreateMove(F1, A1, CASTLING), "f1c1", "f1a1", "O-O-O"},
        {"r4k1r/8/8/8/8/8/8/R4K1R w KQkq - 0 1", CreateMove(F8, H8, CASTLING), "f8h8", "f8h8", "O-O"},
        {"r4k1r/8/8/8/8/8/8/R4K1R w KQkq - 0 1", CreateMove(F8, A8, CASTLING), "f8c8", "f8a8", "O-O-O"},
        // A castling move kept from standard encoding still names the rook.
        {"r4k1r/8/8/8/8/8/8/R4K1R w KQkq - 0 1", CreateMove(F1, G1, CASTLING), "f1h1", "f1h1", "O-O"},
        {"r4k1r/8/8/8/8/8/8/R4K1R w KQkq - 0 1", CreateMove(F1, F2), "f1f2", "f1f2", "f1f2"},
        {"1k4r1/8/8/8/8/8/8/RK4R1 w KQk - 0 1", CreateMove(B1, A1, CASTLING), "b1a1", "b1a1", "O-O-O"},
        {"1k4r1/8/8/8/8/8/8/RK4R1 w KQk - 0 1", CreateMove(B1, G1, CASTLING), "b1g1", "b1g1", "O-O"},
        {"1k4r1/8/8/8/8/8/8/RK4R1 w KQk - 0 1", CreateMove(B8, G8, CASTLING), "b8g8", "b8g8", "O-O"},
        // Standard rules, either text.
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", CreateMove(E1, G1, CASTLING), "e1g1", "e1h1", "O-O"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", CreateMove(E1, C1, CASTLING), "e1c1", "e1a1", "O-O-O"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", CreateMove(E8, G8, CASTLING), "e8g8", "e8h8", "O-O"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", CreateMove(E8, C8, CASTLING), "e8c8", "e8a8", "O-O-O"},
    };
    for (const Case& c : cases) {
        const Position pos = Load(c.fen);
        // Needed in each round, as the case before leaves the flag true.
        Chess960Notation = false;
        EXPECT_EQ(MoveToText(c.move, *pos.Rules), c.standard) << c.fen;
        // While the flag is off, the XBoard writer gives the same coordinates as MoveToText; "O-O"
        // and "O-O-O" appear only with it on, and a plain king move such as f1f2 keeps its
        // coordinates even then.
        EXPECT_EQ(MoveToXBoardText(c.move, *pos.Rules), c.standard) << c.fen;
        Chess960Notation = true;
        EXPECT_EQ(MoveToText(c.move, *pos.Rules), c.chess960) << c.fen;
        EXPECT_EQ(MoveToXBoardText(c.move, *pos.Rules), c.xboard) << c.fen;
    }
}

TEST_F(NotationTest, ParsesEveryKindOfMove) {
    struct Case {
        const char* fen;
        const char* text;
        Move expected;
    };
    // Parsing settles the type of a move, not its legality: e7e8q is accepted although the black
    // king blocks e8. Promotion letters may be of either case. En passant depends on the square in
    // the FEN: with f6 there, e5f6 is en passant, while e5d6 stays a plain move.
    const Case cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e2e4", CreateMove(E2, E4)},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "g1f3", CreateMove(G1, F3)},
        {"4k3/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", CreatePromotion(E7, E8, QUEEN)},
        {"4k3/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8N", CreatePromotion(E7, E8, KNIGHT)},
        {"4k3/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8r", CreatePromotion(E7, E8, ROOK)},
        {"4k3/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8B", CreatePromotion(E7, E8, BISHOP)},
        // No promotion piece: the plain move.
        {"4k3/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8x", CreateMove(E7, E8)},
        {"4k3/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8", CreateMove(E7, E8)},
        // Castling by the king's squares, even where it cannot be played.
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "e1g1", CreateMove(E1, G1, CASTLING)},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", CreateMove(E8, C8, CASTLING)},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8g8", CreateMove(E8, G8, CASTLING)},
        // The king taking its rook, encoded for standard rules.
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1h1", CreateMove(E1, G1, CASTLING)},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8a8", CreateMove(E8, C8, CASTLING)},
        // The same squares without the king: an ordinary move.
        {"k7/8/8/8/8/8/8/4R1K1 w - - 0 1", "e1g1", CreateMove(E1, G1)},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", "e5f6",
         CreateMove(E5, F6, ENPASSANT)},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", "e5d6", CreateMove(E5, D6)},
        {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", "e4d3", CreateMove(E4, D3, ENPASSANT)},
    };
    for (const Case& c : cases) {
        const Position pos = Load(c.fen);
        // The texts are compared first so that a failure shows readable moves. They cannot tell
        // e5f6 en passant from a plain e5f6, so the encoded moves are compared as well.
        EXPECT_EQ(MoveToText(ParseMove(c.text, pos), *pos.Rules), MoveToText(c.expected, *pos.Rules))
            << c.fen << " " << c.text;
        EXPECT_EQ(ParseMove(c.text, pos), c.expected) << c.fen << " " << c.text;
        EXPECT_EQ(ParseXBoardMove(c.text, pos), c.expected) << c.fen << " " << c.text;
    }
}

TEST_F(NotationTest, TextThatNamesNoMoveGivesNone) {
    const Position pos = Load("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // Covers text that is too short and squares just off the board (file i, ranks 9 and 0). "O-O"
    // is here because only ParseXBoardMove understands it.
    for (const char* text : {"", "e2", "e2e", "O-O", "i2e4", "e9e4", "e2e0", "quit"})
        EXPECT_EQ(ParseMove(text, pos), MOVE_NONE) << "'" << text << "'";
}

TEST_F(NotationTest, ChessNineSixtyCastlingIsReadBothWays) {
    // Kings on f1/f8, rooks on a and h.
    Position white = Load("r4k1r/8/8/8/8/8/8/R4K1R w KQkq - 0 1");
    // Fatal, since the encodings below, with the rook's square as destination, hold only under
    // Chess960 rules.
    ASSERT_TRUE(white.Rules->chess960);
    EXPECT_EQ(ParseMove("f1h1", white), CreateMove(F1, H1, CASTLING));
    EXPECT_EQ(ParseMove("f1a1", white), CreateMove(F1, A1, CASTLING));
    EXPECT_EQ(ParseXBoardMove("O-O", white), CreateMove(F1, H1, CASTLING));
    EXPECT_EQ(ParseXBoardMove("O-O-O", white), CreateMove(F1, A1, CASTLING));
    EXPECT_EQ(ParseXBoardMove("f1h1", white), CreateMove(F1, H1, CASTLING));
    // Castling text has to match as a whole: a longer or shorter string, or one with a trailing
    // space, is not cut down to "O-O".
    for (const char* text : {"O-O-", "O-O-O-O", "O", "OO", "O-O "})
        EXPECT_EQ(ParseXBoardMove(text, white), MOVE_NONE) << "'" << text << "'";
    // The king's destination, two or more squares away; a king step stays a king step.
    EXPECT_EQ(ParseMove("f1c1", white), CreateMove(F1, A1, CASTLING));
    // g1 is where short castling would put the king, but a single step is read as a plain move,
    // which is why the writers use "f1h1" for the castling.
    EXPECT_EQ(ParseMove("f1g1", white), CreateMove(F1, G1));

    Position black = Load("r4k1r/8/8/8/8/8/8/R4K1R b KQkq - 0 1");
    EXPECT_EQ(ParseMove("f8h8", black), CreateMove(F8, H8, CASTLING));
    EXPECT_EQ(ParseMove("f8a8", black), CreateMove(F8, A8, CASTLING));
    EXPECT_EQ(ParseMove("f8c8", black), CreateMove(F8, A8, CASTLING));
    EXPECT_EQ(ParseXBoardMove("O-O", black), CreateMove(F8, H8, CASTLING));
    EXPECT_EQ(ParseXBoardMove("O-O-O", black), CreateMove(F8, A8, CASTLING));
    // White's king on its rook, but Black to move: not castling.
    EXPECT_EQ(ParseMove("f1h1", black), CreateMove(F1, H1));

    // King next to its rook: b1 with the long rook on a1, g1 with the short rook on h1.
    Position near = Load("1k4r1/8/8/8/8/8/8/RK4R1 w KQk - 0 1");
    ASSERT_TRUE(near.Rules->chess960);
    EXPECT_EQ(ParseMove("b1a1", near), CreateMove(B1, A1, CASTLING));
    EXPECT_EQ(ParseMove("b1g1", near), CreateMove(B1, G1, CASTLING));
    // c1 is the king's square after long castling, yet one step from b1, so it is again a plain
    // move; "b1a1" above is the castling.
    EXPECT_EQ(ParseMove("b1c1", near), CreateMove(B1, C1));

    // Standard rules: "O-O" and "O-O-O" whatever the notation, encoded to the king's destination.
    Position standard = Load("r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1");
    ASSERT_FALSE(standard.Rules->chess960);
    EXPECT_EQ(ParseXBoardMove("O-O", standard), CreateMove(E8, G8, CASTLING));
    EXPECT_EQ(ParseXBoardMove("O-O-O", standard), CreateMove(E8, C8, CASTLING));
    EXPECT_EQ(ParseXBoardMove("O-O-", standard), MOVE_NONE);
}

TEST_F(NotationTest, EveryLegalMoveSurvivesTheRoundTrip) {
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
        "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
        "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", // Chess960 from here on
        "1r2k2r/8/8/8/8/8/8/R3K1R1 w GAhb - 0 1",
        "rk5r/8/8/8/8/8/8/RK5R b HAha - 0 1",
    };
    int castlings = 0;
    for (bool notation : {false, true}) {
        for (const char* fen : fens) {
            Position pos = Load(fen);
            // Both parsers must give the same move under either setting: long castling from e1 is
            // written "e1c1" with the flag off and "e1a1" with it on.
            Chess960Notation = notation;
            pos.GenerateLegalMoves();
            for (int i = 0; i < pos.MoveListSize(); ++i) {
                const Move m = pos.Moves[i].move;
                if (TypeOfMove(m) == CASTLING) ++castlings;
                // Compares whole encoded moves, so the type and the promotion piece must survive
                // too; the third position supplies promotions to each piece.
                EXPECT_EQ(ParseMove(MoveToText(m, *pos.Rules), pos), m)
                    << fen << " " << MoveToText(m, *pos.Rules);
                EXPECT_EQ(ParseXBoardMove(MoveToXBoardText(m, *pos.Rules), pos), m)
                    << fen << " " << MoveToXBoardText(m, *pos.Rules);
            }
        }
    }
    // Guards against a pass in which castling was hardly tried. The first, fifth, seventh and
    // eighth positions have two legal castlings each, 8 in all, and two notations make 16.
    EXPECT_GE(castlings, 16);
}

} // namespace
