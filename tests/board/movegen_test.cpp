#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "board/position.h"

namespace {

std::string Text(Move m) {
    static const char* promo = "qrbn";
    std::string s;
    for (Square sq : {From(m), To(m)}) s += char('a' + FileOf(sq)), s += char('1' + RankOf(sq));
    if (TypeOfMove(m) == PROMOTION) s += promo[PromotionType(m)];
    return s;
}

std::vector<std::string> List(const ValuatedMove* first, const Position& pos) {
    std::vector<std::string> moves;
    for (const ValuatedMove* m = first; m < pos.Moves + pos.MoveCount - 1; ++m)
        moves.push_back(Text(m->move));
    EXPECT_EQ(pos.Moves[pos.MoveCount - 1].move, MOVE_NONE) << "list is closed by a terminator";
    return moves;
}

std::vector<std::string> Generated(const std::string& fen, ValuatedMove* (Position::*generator)()) {
    Position pos(fen);
    ValuatedMove* first = (pos.*generator)();
    return List(first, pos);
}

using Strings = std::vector<std::string>;

TEST(MoveGeneration, StartPositionQuietsInTheirOrder) {
    Strings expected = {"b1a3", "b1c3", "g1f3", "g1h3", "a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3",
                        "g2g3", "h2h3", "a2a4", "b2b4", "c2c4", "d2d4", "e2e4", "f2f4", "g2g4", "h2h4"};
    const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    EXPECT_EQ(Generated(start, &Position::GenerateQuiets), expected);
    EXPECT_EQ(Generated(start, &Position::GenerateAll).size(), 20u);
    EXPECT_TRUE(Generated(start, &Position::GenerateGoodCaptures).empty());
}

TEST(MoveGeneration, PromotionPushIsAGoodCaptureAndUnderpromotionsFollow) {
    Position pos("8/4P3/8/8/8/2k5/8/K7 w - - 0 1");
    pos.GenerateGoodCaptures();
    EXPECT_EQ(List(pos.Moves, pos), (Strings{"e7e8q"}));
    EXPECT_TRUE(pos.HasPromotions);
    pos.AddUnderpromotions();
    EXPECT_EQ(List(pos.Moves, pos), (Strings{"e7e8q", "e7e8n", "e7e8r", "e7e8b"}));
}

TEST(MoveGeneration, GoodAndBadCapturesBySafety) {
    // Pawn captures are always good, a knight may take a defended bishop, a queen taking a pawn
    // that a pawn defends is a bad capture.
    const std::string fen = "4k3/2p5/1p6/2r1b3/3P4/1Q3N2/8/4K3 w - - 0 1";
    EXPECT_EQ(Generated(fen, &Position::GenerateGoodCaptures), (Strings{"d4c5", "d4e5", "f3e5"}));
    EXPECT_EQ(Generated(fen, &Position::GenerateBadCaptures), (Strings{"b3b6"}));
    // The undefended pawn is a good capture for the queen.
    EXPECT_EQ(Generated("4k3/8/1p6/8/8/1Q6/8/4K3 w - - 0 1", &Position::GenerateGoodCaptures),
              (Strings{"b3b6"}));
}

TEST(MoveGeneration, DoubleCheckGivesKingMovesOnly) {
    // Rook e8 and knight f3 both check the king on e1.
    const std::string fen = "4r2k/8/8/8/8/5n2/3P4/R3K3 w Q - 0 1";
    Strings evasions = Generated(fen, &Position::GenerateEvasions);
    ASSERT_FALSE(evasions.empty());
    for (const std::string& m : evasions) EXPECT_EQ(m.substr(0, 2), "e1") << m;
}

TEST(MoveGeneration, SingleCheckEvasionsInterposeOrCapture) {
    // The rook on e8 checks: the king steps aside, the knight interposes on e2, nothing else moves.
    Strings evasions = Generated("4r2k/8/8/8/8/8/3P4/R3K1N1 w Q - 0 1", &Position::GenerateEvasions);
    EXPECT_EQ((std::set<std::string>(evasions.begin(), evasions.end())),
              (std::set<std::string>{"e1d1", "e1f1", "e1f2", "g1e2"}));
    // A checker that can be taken: the knight captures the rook on e4.
    Strings capture = Generated("7k/8/8/8/4r3/8/3P1N2/R3K3 w Q - 0 1", &Position::GenerateEvasions);
    EXPECT_NE(std::find(capture.begin(), capture.end(), "f2e4"), capture.end());
    EXPECT_EQ(std::find(capture.begin(), capture.end(), "d2d3"), capture.end());
    // Without a check there is nothing to interpose.
    Strings quiet = Generated("4r2k/8/8/8/8/8/3PN3/R3K3 w Q - 0 1", &Position::GenerateEvasions);
    for (const std::string& m : quiet) EXPECT_EQ(m.substr(0, 2), "e1") << m;
}

TEST(MoveGeneration, CastlingConditions) {
    struct Case {
        const char* fen;
        bool shortCastle, longCastle;
    } cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, true},
        {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", false, false},    // no rights
        {"r3k2r/8/8/8/8/8/4r3/R3K2R w KQ - 0 1", false, false}, // in check (king path includes e1)
        {"r3k2r/8/8/8/8/8/5r2/R3K2R w KQ - 0 1", false, true},  // f1 attacked
        {"r3k2r/8/8/8/8/8/1r6/R3K2R w KQ - 0 1", true, true},   // b1 attacked: long castling still fine
        {"r3k2r/8/8/8/8/8/8/RN2K1NR w KQ - 0 1", false, false}, // squares occupied
        {"r3k2r/8/8/8/8/8/8/R3K3 w KQ - 0 1", false, true},     // rook gone from h1 despite the right
    };
    for (const Case& c : cases) {
        Strings quiets = Generated(c.fen, &Position::GenerateQuiets);
        EXPECT_EQ(std::count(quiets.begin(), quiets.end(), "e1g1"), c.shortCastle ? 1 : 0) << c.fen;
        EXPECT_EQ(std::count(quiets.begin(), quiets.end(), "e1c1"), c.longCastle ? 1 : 0) << c.fen;
        Strings all = Generated(c.fen, &Position::GenerateAll);
        EXPECT_EQ(std::count(all.begin(), all.end(), "e1g1"), c.shortCastle ? 1 : 0) << c.fen;
    }
}

TEST(MoveGeneration, Chess960CastlingIsKingTakesRook) {
    Position pos("4k2r/8/8/8/8/8/8/RK3R2 w AFh - 0 1");
    ASSERT_TRUE(pos.Rules->chess960);
    pos.GenerateQuiets();
    Strings quiets = List(pos.Moves, pos);
    EXPECT_EQ(std::count(quiets.begin(), quiets.end(), "b1a1"), 1);
    EXPECT_EQ(std::count(quiets.begin(), quiets.end(), "b1f1"), 1);
    Position child(&pos);
    ASSERT_TRUE(child.ApplyMove(CreateMove(B1, A1, CASTLING)));
    EXPECT_EQ(child.Fen(), "4k2r/8/8/8/8/8/8/2KR1R2 b k - 1 1");
}

TEST(MoveGeneration, QuietChecksAreExactlyTheQuietCheckingMoves) {
    // Discovered checks (the knight on c5 shields the king from the queen), direct checks by every
    // kind of piece, pawn pushes, and castlings whose rook lands on an open file.
    const char* fens[] = {
        "5k2/8/8/2N1P3/8/Q7/6P1/4K2R w K - 0 1",
        "4k3/8/8/8/8/8/3PP3/R3K2R w KQ - 0 1",
        "8/8/8/2k5/8/8/3P4/1Q1K1R2 w - - 0 1",
        "r3k2r/8/8/8/8/8/8/5K2 b kq - 0 1",
    };
    for (const char* fen : fens) {
        Position pos(fen);
        ASSERT_EQ(pos.Fen().substr(0, 10), std::string(fen).substr(0, 10));
        pos.GenerateQuietChecks();
        Strings checks = List(pos.Moves, pos);
        std::multiset<std::string> listed(checks.begin(), checks.end());
        Position all(fen);
        all.GenerateAll();
        std::multiset<std::string> expected;
        for (int i = 0; i < all.MoveCount - 1; ++i) {
            Move m = all.Moves[i].move;
            bool quiet = TypeOfMove(m) == CASTLING || (all.Board[To(m)] == BLANK && TypeOfMove(m) == NORMAL);
            if (quiet && all.GivesCheck(m)) expected.insert(Text(m));
        }
        EXPECT_EQ(listed, expected) << fen;
        EXPECT_FALSE(expected.empty()) << fen;
    }
}

TEST(MoveGeneration, IsPseudoLegalOfMovesFromElsewhere) {
    Position pos;
    EXPECT_TRUE(pos.IsPseudoLegal(CreateMove(E2, E4)));
    EXPECT_TRUE(pos.IsPseudoLegal(CreateMove(G1, F3)));
    EXPECT_FALSE(pos.IsPseudoLegal(CreateMove(E3, E4))); // empty from-square
    EXPECT_FALSE(pos.IsPseudoLegal(CreateMove(E7, E5))); // enemy piece
    EXPECT_FALSE(pos.IsPseudoLegal(CreateMove(D1, D2))); // own piece on the to-square
    EXPECT_FALSE(pos.IsPseudoLegal(CreateMove(G1, G3))); // not a knight move
    EXPECT_FALSE(pos.IsPseudoLegal(MOVE_NONE));
    Position later("4k3/8/8/8/8/4P3/8/4K3 w - - 0 1");
    EXPECT_FALSE(later.IsPseudoLegal(CreateMove(E3, E5))); // double push from the third rank
    EXPECT_TRUE(later.IsPseudoLegal(CreateMove(E3, E4)));
    // Pawn captures: onto an enemy piece on a capture square only, never across the board edge.
    Position captures("4k3/8/8/n2p3b/P3P3/8/8/4K3 w - - 0 1");
    EXPECT_TRUE(captures.IsPseudoLegal(CreateMove(E4, D5)));
    EXPECT_FALSE(captures.IsPseudoLegal(CreateMove(E4, F5))); // nothing to capture
    EXPECT_FALSE(captures.IsPseudoLegal(CreateMove(A4, H5))); // wraps around the edge
    EXPECT_FALSE(captures.IsPseudoLegal(CreateMove(A4, A5))); // a push onto a piece
    Position castle("r3k2r/8/8/8/8/8/5r2/R3K2R w KQ - 0 1");
    EXPECT_FALSE(castle.IsPseudoLegal(CreateMove(E1, G1, CASTLING))); // through the attacked f1
    EXPECT_TRUE(castle.IsPseudoLegal(CreateMove(E1, C1, CASTLING)));
    EXPECT_FALSE(castle.IsPseudoLegal(CreateMove(E1, G1))); // a king step of two squares
}

TEST(MoveGeneration, Chess960CastlingFromElsewhereChecksTheWholePath) {
    // King b1, rook f1 short castling: the king passes c1..g1, and e1 is attacked by the rook e8.
    Position pos("4r1k1/8/8/8/8/8/8/1K3R2 w F - 0 1");
    ASSERT_TRUE(pos.Rules->chess960);
    EXPECT_FALSE(pos.IsPseudoLegal(CreateMove(B1, F1, CASTLING)));
    Position free("6k1/8/8/8/8/8/8/1K3R2 w F - 0 1");
    EXPECT_TRUE(free.IsPseudoLegal(CreateMove(B1, F1, CASTLING)));
    Position blocked("6k1/8/8/8/8/8/8/1K1N1R2 w F - 0 1");
    EXPECT_FALSE(blocked.IsPseudoLegal(CreateMove(B1, F1, CASTLING)));
}

TEST(MoveGeneration, LegalMovesDropThoseLeavingTheKingInCheck) {
    // The pinned knight has pseudo-legal moves only.
    Position pos("4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1");
    pos.GenerateLegalMoves();
    Strings legal = List(pos.Moves, pos);
    EXPECT_EQ((std::set<std::string>(legal.begin(), legal.end())),
              (std::set<std::string>{"e1d1", "e1f1", "e1d2", "e1f2"}));
    EXPECT_EQ(legal.size(), 4u);
}

} // namespace
