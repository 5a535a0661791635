#include "eval/evaluation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "board/position.h"
#include "eval/material_table.h"
#include "eval/parameters.h"

namespace {

class Evaluation : public ::testing::Test {
  protected:
    void SetUp() override { ContemptEval = EVAL_ZERO; }
    void TearDown() override { ContemptEval = EVAL_ZERO; }

    static Value Tempo(const Position& pos) { return Parameters.TEMPO.Blend(pos.MaterialEntry->phase); }
};

TEST_F(Evaluation, StartPositionIsTempoPlusContempt) {
    Position pos;
    EXPECT_EQ(Evaluate(pos), 10);
    // The root search sets (c, c / 2) for contempt c with White to move at the root.
    ContemptEval = Eval(10, 5);
    EXPECT_EQ(Evaluate(pos), 20) << "nothing of an earlier evaluation is kept";
}

TEST_F(Evaluation, MatedPositionScoresByPly) {
    Position pos("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
    EXPECT_EQ(Evaluate(pos), -VALUE_MATE);
    pos.Ply = 7;
    EXPECT_EQ(Evaluate(pos), -(VALUE_MATE - 7));
    EXPECT_EQ(pos.Result, MATE);
}

TEST_F(Evaluation, DrawnPositionsScoreZero) {
    ContemptEval = Eval(25, 12); // a drawn position is 0, whatever the contempt
    Position stalemate("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    EXPECT_EQ(Evaluate(stalemate), 0);

    Position fiftyMoves("4k3/8/8/8/8/8/8/3QK3 w - - 101 1");
    EXPECT_EQ(Evaluate(fiftyMoves), 0);
    Position notYet("4k3/8/8/8/8/8/8/3QK3 w - - 100 1");
    EXPECT_GT(Evaluate(notYet), VALUE_KNOWN_WIN);

    // Capturing the last pawn leaves king and bishop against king: the move marks it drawn.
    Position parent("4k3/8/8/8/8/8/3p4/3BK3 w - - 0 1");
    Position child(&parent);
    ASSERT_TRUE(child.ApplyMove(CreateMove(E1, D2)));
    EXPECT_EQ(Evaluate(child), 0);
}

TEST_F(Evaluation, UnusualMaterialIsEvaluatedWithItsOwnFallbackEntry) {
    // Three white bishops; Black is in check and the test for an evasion tries Kxg7 on a child,
    // which refills the thread's fallback entry for the material without the white queen.
    Position pos("r4kr1/1pbq2Qp/1B3p2/pP6/2p4P/N2B4/P1P1K3/R2RB3 b - - 9 1");
    ASSERT_EQ(pos.MaterialKey, MATERIAL_KEY_UNUSUAL);
    const Value expected = Value(CombineTerms(ComputeEvalTerms(pos), pos) + Tempo(pos));
    EXPECT_EQ(Evaluate(pos), expected);
    EXPECT_LT(expected, -1000);
}

struct ScaleCase {
    const char* fen;
    int scale;
};

TEST_F(Evaluation, OppositeBishopScaleFactors) {
    const ScaleCase cases[] = {
        {"4k3/8/8/4b3/8/3B4/4P3/4K3 w - - 0 1", 18},    // no rooks, one pawn
        {"4k3/p7/8/4b3/8/3B4/4P3/4K3 w - - 0 1", 62},   // no rooks, two pawns
        {"r3k3/p7/8/4b3/8/3B4/4P3/R3K3 w - - 0 1", 92}, // rooks on the board
        {"4k3/8/8/3b4/8/3B4/4P3/4K3 w - - 0 1", 128},   // bishops of one colour
        {"4k3/8/8/4b3/8/3B4/4P3/4KN2 w - - 0 1", 128},  // a knight as well
        {"3qk3/8/8/4b3/8/3B4/4P3/3QK3 w - - 0 1", 128}, // queens as well
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 128},
    };
    for (const auto& c : cases) {
        Position pos(c.fen);
        EXPECT_EQ(ScaleFactor(pos), c.scale) << c.fen;
    }
}

TEST_F(Evaluation, CombineTermsScalesTheEndgameHalf) {
    EvalTerms terms{};
    terms.material = Eval(0, 1280);
    Position opposite("4k3/8/8/4b3/8/3B4/4P3/4K3 w - - 0 1"); // phase 235, scale 18
    ASSERT_EQ(opposite.MaterialEntry->phase, 235);
    EXPECT_EQ(CombineTerms(terms, opposite), 235 * (1280 * 18 / 128) / 256);
    Position oppositeBlack("4k3/8/8/4b3/8/3B4/4P3/4K3 b - - 0 1");
    EXPECT_EQ(CombineTerms(terms, oppositeBlack), -(235 * (1280 * 18 / 128) / 256));
    Position same("4k3/8/8/3b4/8/3B4/4P3/4K3 w - - 0 1"); // scale 128
    EXPECT_EQ(CombineTerms(terms, same), 235 * 1280 / 256);

    // Contempt joins both halves before the scaling: (100, 1280 + 0) at phase 235.
    terms.material = Eval(100, 1280);
    ContemptEval = Eval(-100, 0);
    EXPECT_EQ(CombineTerms(terms, same), 1175);
}

TEST_F(Evaluation, KnightWithEveryTargetGuardedByPawns) {
    // Na1 reaches b3 (guarded by c4) and c2 (guarded by d3): MOBILITY_N[0]. Black's two pawns can
    // each push: 2 x 10.
    Position pos("7k/8/8/8/2p5/3p4/8/N6K w - - 0 1");
    EXPECT_EQ(EvaluateMobility(pos), Parameters.MOBILITY_N[0] - Eval(20, 20));
    EXPECT_EQ(Parameters.MOBILITY_N[0], Eval(-29, -23));
}

TEST_F(Evaluation, KingSafetyShelterStormAndPhaseLimit) {
    struct {
        const char* fen;
        Eval expected;
    } cases[] = {
        // Phase 224: three shelter pawns on the second rank in front of g1.
        {"r3k3/8/8/8/8/8/5PPP/1N4K1 w - - 0 1", Eval(90, -30)},
        // A black pawn on g4 storms with an empty square before it.
        {"r3k3/8/8/8/6p1/8/5PPP/1N4K1 w - - 0 1", Eval(75, -30)},
        // Phase 235: no king safety at all.
        {"r3k3/8/8/8/8/8/5PPP/6K1 w - - 0 1", EVAL_ZERO},
    };
    for (const auto& c : cases) {
        Position pos(c.fen);
        EXPECT_EQ(EvaluateKingSafety(pos), c.expected) << c.fen;
    }
}

TEST_F(Evaluation, KingDangerFromAQueenAttack) {
    // Qf3 against Kg1: two squares next to the king are guarded by the king alone (2 x 200), one
    // attacker of weight 53, four zone squares hit (4 x 100) and a safe queen check on d1 (800):
    // danger 1653, 1653^2 >> 14 = 166, against the shelter of three pawns (90/-30).
    Position attacked("6k1/8/8/8/8/5q2/5PPP/6K1 w - - 0 1");
    EXPECT_EQ(EvaluateKingSafety(attacked), Eval(90 - 166, -30));
    Position mirrored("6k1/5ppp/5Q2/8/8/8/8/6K1 b - - 0 1");
    EXPECT_EQ(EvaluateKingSafety(mirrored), Eval(166 - 90, 30));
}

TEST_F(Evaluation, Threats) {
    struct {
        const char* fen;
        Color side;
        Eval expected;
    } cases[] = {
        // A knight attacks an undefended rook: weak by a minor (0/16) and hanging (16/13).
        {"4k3/8/8/3r4/8/4N3/8/4K3 w - - 0 1", WHITE, Eval(16, 29)},
        {"4k3/8/8/3r4/8/4N3/8/4K3 w - - 0 1", BLACK, EVAL_ZERO},
        // A pawn-defended knight attacked by a bishop (12/19) and by a rook (5/7).
        {"4k3/8/3p4/4n3/8/8/1B6/4R1K1 w - - 0 1", WHITE, Eval(17, 26)},
        // The king attacks one hanging pawn, then two.
        {"4k3/8/8/8/8/3p4/4K3/8 w - - 0 1", WHITE, Eval(17, 42)},
        {"4k3/8/8/8/8/3p1p2/4K3/8 w - - 0 1", WHITE, Eval(35, 89)},
    };
    for (const auto& c : cases) {
        Position pos(c.fen);
        EXPECT_EQ(EvaluateThreats(pos, c.side), c.expected) << c.fen;
    }
}

TEST_F(Evaluation, Pieces) {
    // Passed d7 with its stop square held by a black rook: (2 x 1 - 7) x 25 with the kings on g8 and
    // e1 in the endgame, and PASSED_BLOCKED[0]; the rook stands on a file half open for Black.
    Position blocked("3r2k1/3P4/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(EvaluatePieces(blocked, WHITE), Eval(-30, -55));
    EXPECT_EQ(EvaluatePieces(blocked, BLACK), Eval(10, 0));

    // Rooks on an open file (twice 10) and a half-open file (10); the black king on a rook file adds 5
    // midgame points. Black's passed e7 pawn: (2 x 5 - 2) x 1 endgame points.
    Position files("4k3/4p2p/8/8/8/8/7P/3RR1K1 w - - 0 1");
    EXPECT_EQ(EvaluatePieces(files, WHITE), Eval(35, 0));
    EXPECT_EQ(EvaluatePieces(files, BLACK), Eval(0, 8));
}

TEST_F(Evaluation, CastlingLostByAKingMove) {
    Position start;
    Position e4(&start);
    ASSERT_TRUE(e4.ApplyMove(CreateMove(E2, E4)));
    Position e5(&e4);
    ASSERT_TRUE(e5.ApplyMove(CreateMove(E7, E5)));
    Position ke2(&e5);
    ASSERT_TRUE(ke2.ApplyMove(CreateMove(E1, E2)));
    EXPECT_EQ(EvaluatePieces(ke2, WHITE), -Parameters.CASTLING_LOST);
    EXPECT_EQ(EvaluatePieces(ke2, BLACK), EVAL_ZERO);
    EXPECT_EQ(EvaluatePieces(e5, WHITE), EVAL_ZERO);
}

TEST_F(Evaluation, BreakdownOfTheStartPosition) {
    Position pos;
    EXPECT_EQ(EvaluationBreakdown(pos), "       Material:      0 :      0\n"
                                        "       Mobility:      0 :      0\n"
                                        "    King Safety:      0 :      0\n"
                                        " Pawn Structure:      0 :      0\n"
                                        "Threats (White):      0 :      0\n"
                                        "Threats (Black):      0 :      0\n"
                                        " Pieces (White):      0 :      0\n"
                                        " Pieces (Black):      0 :      0\n"
                                        "           PSQT:      0 :      0\n"
                                        "Total evaluation: 0 (white side)\n");
}

// The number of the closing "Total evaluation: N (white side)" line.
int BreakdownTotal(const std::string& text) {
    const std::string head = "Total evaluation: ", tail = " (white side)\n";
    const size_t at = text.rfind(head);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(tail)) << text;
    if (at == std::string::npos || !text.ends_with(tail)) return 0;
    const std::string number = text.substr(at + head.size(), text.size() - tail.size() - at - head.size());
    EXPECT_EQ(number, std::to_string(std::stoi(number))) << text;
    return std::stoi(number);
}

TEST_F(Evaluation, BreakdownLinesAndTotal) {
    const char* fens[] = {"r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 w - - 0 7",
                          "r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 b - - 0 7",
                          "8/5pk1/6p1/3R4/8/1r4P1/5PK1/8 w - - 0 40"};
    const char* labels[] = {"       Material: ", "       Mobility: ", "    King Safety: ",
                            " Pawn Structure: ", "Threats (White): ", "Threats (Black): ",
                            " Pieces (White): ", " Pieces (Black): ", "           PSQT: "};
    for (const char* fen : fens) {
        Position pos(fen);
        ASSERT_EQ(pos.MaterialEntry->evaluate, &EvaluateStandard);
        const std::string text = EvaluationBreakdown(pos);
        std::istringstream lines(text);
        std::string line;
        const EvalTerms terms = ComputeEvalTerms(pos);
        const Eval values[] = {terms.material,
                               terms.mobility,
                               terms.kingSafety,
                               terms.pawns,
                               EvaluateThreats(pos, WHITE),
                               EvaluateThreats(pos, BLACK),
                               EvaluatePieces(pos, WHITE),
                               EvaluatePieces(pos, BLACK),
                               terms.psqt};
        for (int i = 0; i < 9; ++i) {
            ASSERT_TRUE(std::getline(lines, line));
            char expected[64];
            std::snprintf(expected, sizeof expected, "%s%6d : %6d", labels[i], values[i].mg, values[i].eg);
            EXPECT_EQ(line, expected);
            EXPECT_EQ(line.size(), 17u + 6 + 3 + 6);
        }
        // The total leaves out the tempo bonus that Evaluate adds for the side to move.
        const int white = pos.SideToMove == WHITE ? Evaluate(pos) : -Evaluate(pos);
        const int tempo = Tempo(pos);
        EXPECT_EQ(BreakdownTotal(text), pos.SideToMove == WHITE ? white - tempo : white + tempo) << fen;
    }
}

TEST_F(Evaluation, BreakdownOfASpecialEvaluator) {
    Position pos("8/8/8/3k4/8/8/8/3QK3 b - - 0 1"); // king and queen against king
    ASSERT_NE(pos.MaterialEntry->evaluate, &EvaluateStandard);
    const std::string text = EvaluationBreakdown(pos);
    EXPECT_EQ(text.rfind("Special Evaluation Function used!\nTotal evaluation: ", 0), 0u) << text;
    EXPECT_EQ(BreakdownTotal(text), -Evaluate(pos));
    EXPECT_GT(BreakdownTotal(text), VALUE_KNOWN_WIN);
}

} // namespace
