/*
 * Pins the static exchange evaluation of single moves to values worked out by hand. Each case
 * loads a FEN, parses a coordinate move and compares the result with an expression in the current
 * midgame piece values, so a change of those values moves the expectation along with the result.
 * StaticExchange must give the full balance, while StaticExchangeSign may answer early for
 * captures that cannot lose. The tests share the global Parameters, which one of them changes and
 * puts back.
 */
#include <gtest/gtest.h>

#include <string>

#include "board/bitboards.h"
#include "board/initialize.h"
#include "board/notation.h"
#include "board/position.h"
#include "eval/parameters.h"

namespace {

class ExchangeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A knight on a1 attacks b3 and c2, so a zero entry means that the tables have not been
        // built yet. The test keeps them from being built again when they are already there.
        if (KnightAttacks[A1] == 0) InitializeTables();
    }
};

struct ExchangeCase {
    const char* fen;
    const char* move;
    int expected;
    const char* what;
};

TEST_F(ExchangeTest, ValuesOfCaptureSequences) {
    // The piece values the exchanges count (the midgame halves).
    const int Q = Parameters.PIECEVAL[QUEEN].mg, R = Parameters.PIECEVAL[ROOK].mg,
              N = Parameters.PIECEVAL[KNIGHT].mg, P = Parameters.PIECEVAL[PAWN].mg;
    // Each expected value is the net gain of the side that moves, with both sides free to stop
    // capturing. A queen that takes a rook defended by a pawn scores R - Q, as she wins the rook
    // and is then lost. In the en passant case with a rook on d1, the capture also empties d5, so
    // the rook reaches d6 and P - P leaves 0.
    const ExchangeCase cases[] = {
        {"4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", N, "pawn takes an undefended knight"},
        {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", P - Q, "queen takes a pawn defended by a pawn"},
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", 0, "castling"},
        {"4k3/8/8/8/3p4/8/8/1N2K3 w - - 0 1", "b1c3", -N, "knight steps onto a pawn-attacked square"},
        {"4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", "b1c3", 0, "knight steps onto a safe square"},
        {"4k3/8/8/2r5/8/8/3P4/1N2K3 w - - 0 1", "b1c3", 0, "the rook would win the knight but lose itself"},
        {"4k3/8/8/8/8/3q4/8/3RK3 w - - 0 1", "d1d3", Q, "rook takes an undefended queen"},
        {"4k3/8/2p5/3r4/8/8/8/3QK3 w - - 0 1", "d1d5", R - Q, "queen takes a defended rook"},
        {"4k3/8/8/3pP3/8/8/K7/3r4 w - d6 0 1", "e5d6", 0,
         "en passant reveals the rook behind the captured pawn"},
        {"4k3/8/8/3pP3/8/8/K7/8 w - d6 0 1", "e5d6", P, "en passant, nothing behind"},
        {"3r2k1/3r4/8/8/8/8/3R4/3RK3 w - - 0 1", "d2d7", R, "the rook behind joins after the first capture"},
        {"3r2k1/3r4/8/8/8/8/3R4/4K3 w - - 0 1", "d2d7", 0, "rook takes a defended rook"},
        {"3r2k1/3r4/3n4/8/8/8/3R4/3RK3 w - - 0 1", "d2d6", N - R, "the defender's second rook joins"},
        {"3R4/7k/8/8/3Pp3/8/8/4K3 b - d3 0 1", "e4d3", 0, "black en passant reveals the rook behind"},
        {"3k4/8/5p2/4n3/7B/8/8/K3R3 w - - 0 1", "e1e5", N, "the defending pawn is pinned to its king"},
        {"3k4/8/5p2/4n3/8/8/8/K3R3 w - - 0 1", "e1e5", N - R, "the same pawn unpinned recaptures"},
        {"1nr3k1/P7/8/8/8/8/8/1Q5K w - - 0 1", "b1b8", N,
         "a recapturing pawn on the last rank promotes, so the rook does not take the queen"},
        {"2r3k1/P7/8/8/8/8/8/7K w - - 0 1", "a7a8q", -P, "a promoting push lost to the rook"},
        {"4k3/8/8/8/3b4/8/5P2/4K3 w - - 0 1", "e1e2", 0, "king to a safe square"},
        {"4k3/8/8/8/8/8/8/2b1K3 w - - 0 1", "e1d2", -10000, "king steps into the bishop's attack"},
        {"r1bqkbnr/pppp1ppp/2n5/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 0 1", "h5f7", P,
         "the king cannot take back a piece that is still defended"},
        {"r1bqkbnr/pppp1ppp/2n5/4p2Q/4P3/8/PPPP1PPP/RNB1K1NR w KQkq - 0 1", "h5f7", P - Q,
         "the king takes back an undefended queen"},
        {"3bk3/5p2/8/6NQ/7K/8/8/8 w - - 0 1", "h5f7", P,
         "a pinned knight still keeps the king off the square"},
        {"4k3/8/8/3p4/4P3/5P2/8/4K3 b - - 0 1", "d5e4", P - P, "black pawn takes, white pawn retakes"},
        // Ten captures on d5 with x-rays behind the bishop (queen), the pawn (bishop) and both
        // rook pairs; the queen decides it.
        {"3r2k1/1b1r4/2p2n2/3p4/4P3/1BN5/Q2R4/3R2K1 w - - 0 1", "e4d5", P,
         "long sequence, White has the last word"},
        {"3r2k1/1b1r4/2p2n2/3p4/4P3/1BN5/3R4/3R2K1 w - - 0 1", "e4d5", 0,
         "long sequence, Black has the last word"},
        {"1k6/1pp5/8/8/8/8/8/1R2K3 b - - 0 1", "b8a8", 0, "black king, quiet and safe"},
    };
    for (const ExchangeCase& c : cases) {
        // The placement is written back and compared before the move is parsed. A FEN that was not
        // taken as written then ends the test here, instead of giving a value for some other
        // position.
        Position pos(c.fen);
        ASSERT_EQ(pos.Fen().substr(0, pos.Fen().find(' ')),
                  std::string(c.fen).substr(0, std::string(c.fen).find(' ')));
        const Move m = ParseMove(c.move, pos);
        EXPECT_EQ(pos.StaticExchange(m), c.expected) << c.what << ": " << c.fen << " " << c.move;
    }
}

TEST_F(ExchangeTest, SignSkipsCapturesThatCannotLose) {
    const int Q = Parameters.PIECEVAL[QUEEN].mg, R = Parameters.PIECEVAL[ROOK].mg,
              N = Parameters.PIECEVAL[KNIGHT].mg, P = Parameters.PIECEVAL[PAWN].mg;
    struct SignCase {
        const char* fen;
        const char* move;
        int expected;
    };
    // 10000 is the answer when the captured piece is worth at least as much as the one taking it:
    // the balance cannot fall below zero, so it is not computed. The remaining cases expect the
    // same value as StaticExchange would give, such as R - Q for a queen taking a defended rook.
    const SignCase cases[] = {
        // A rook takes a queen that a pawn defends: the full value would be Q - R.
        {"4k3/8/2p5/3q4/8/8/8/3RK3 w - - 0 1", "d1d5", 10000},
        {"4k3/8/2p5/3r4/8/8/8/3RK3 w - - 0 1", "d1d5", 10000}, // equal values
        {"4k3/8/2p5/3r4/8/8/8/3QK3 w - - 0 1", "d1d5", R - Q}, // queen takes a defended rook
        {"4k3/8/8/3pP3/8/8/K7/3r4 w - d6 0 1", "e5d6", 0},     // en passant: always computed
        {"4k3/8/8/8/3p4/8/8/1N2K3 w - - 0 1", "b1c3", -N},     // to an empty square
        {"2r3k1/P7/8/8/8/8/8/7K w - - 0 1", "a7a8q", -P},      // promotions: always computed
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", 0},
    };
    for (const SignCase& c : cases) {
        Position pos(c.fen);
        EXPECT_EQ(pos.StaticExchangeSign(ParseMove(c.move, pos)), c.expected) << c.fen << " " << c.move;
    }
}

TEST_F(ExchangeTest, ChessNineSixtyCastlingIsWorthNothing) {
    Position pos("4k3/8/8/8/8/8/8/5K1R w H - 0 1");
    ASSERT_TRUE(pos.Rules->chess960);
    // In Chess960 the castling move names the rook's square as its target, so h1 holds White's own
    // rook and must not be counted as a capture.
    const Move castling = CreateMove(F1, H1, CASTLING);
    EXPECT_EQ(pos.StaticExchange(castling), 0);
    EXPECT_EQ(pos.StaticExchangeSign(castling), 0);
}

TEST_F(ExchangeTest, ReadsThePieceValuesAtEachCall) {
    Position pos("4k3/8/2p5/3n4/4P3/8/8/4K3 w - - 0 1");
    const Move m = ParseMove("e4d5", pos);
    EXPECT_EQ(pos.StaticExchange(m), Parameters.PIECEVAL[KNIGHT].mg - Parameters.PIECEVAL[PAWN].mg);
    const Value knight = Parameters.PIECEVAL[KNIGHT].mg;
    const Value pawn = Parameters.PIECEVAL[PAWN].mg;
    Parameters.PIECEVAL[KNIGHT].mg = 300;
    Parameters.PIECEVAL[PAWN].mg = 90;
    EXPECT_EQ(pos.StaticExchange(m), 300 - 90);
    // The values are global, so they must be put back for the tests that run later. The check
    // above is an EXPECT, which lets the function go on to these lines even when it fails.
    Parameters.PIECEVAL[KNIGHT].mg = knight;
    Parameters.PIECEVAL[PAWN].mg = pawn;
}

} // namespace
