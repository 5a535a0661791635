#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "board/makemove.h"
#include "board/position.h"

namespace {

// A game as a chain of positions, the way a protocol driver keeps it.
class Chain {
  public:
    explicit Chain(const std::string& fen) { positions.push_back(std::make_unique<Position>(fen)); }
    Position& Play(Move m, bool legal = true) {
        auto child = std::make_unique<Position>(positions.back().get());
        EXPECT_EQ(child->ApplyMove(m), legal);
        positions.push_back(std::move(child));
        return *positions.back();
    }
    Position& Last() { return *positions.back(); }

  private:
    std::vector<std::unique_ptr<Position>> positions;
};

TEST(MakeMove, KingMoveLosesBothRightsAndSetsTheFlag) {
    Chain game("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    Position& pos = game.Play(CreateMove(E1, E2));
    EXPECT_EQ(pos.CastlingRights, 4 | 8 | CASTLING_LOST_WHITE);
    EXPECT_EQ(pos.Fen(), "r3k2r/8/8/8/8/8/4K3/R6R b kq - 1 1");
    EXPECT_EQ(pos.Hash, Position(pos.Fen()).Hash);
}

TEST(MakeMove, RookMoveLosesOneRight) {
    Chain game("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    Position& pos = game.Play(CreateMove(H1, H5));
    EXPECT_EQ(pos.CastlingRights, 2 | 4 | 8);
    Position& after = game.Play(CreateMove(A8, B8));
    EXPECT_EQ(after.CastlingRights, 2 | 4);
}

TEST(MakeMove, CastlingLosesBothRightsWithoutTheFlag) {
    Chain game("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    Position& pos = game.Play(CreateMove(E1, G1, CASTLING));
    EXPECT_EQ(pos.CastlingRights, 4 | 8);
    EXPECT_EQ(pos.Fen(), "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1");
    Position& black = game.Play(CreateMove(E8, C8, CASTLING));
    EXPECT_EQ(black.Fen(), "2kr3r/8/8/8/8/8/8/R4RK1 w - - 2 1");
    EXPECT_EQ(black.Hash, Position(black.Fen()).Hash);
    EXPECT_EQ(black.KingSquare[BLACK], C8);
}

TEST(MakeMove, CapturingACastlingRookRemovesTheOwnersRight) {
    Chain game("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    Position& pos = game.Play(CreateMove(H1, H8));
    EXPECT_EQ(pos.Fen(), "r3k2R/8/8/8/8/8/8/R3K3 b Qq - 0 1");
    EXPECT_EQ(pos.Hash, Position(pos.Fen()).Hash);
    // Black has not moved king or rook, so its lost-castling flag stays clear.
    EXPECT_FALSE(pos.CastlingRights & CASTLING_LOST_BLACK);
}

TEST(MakeMove, EnPassantCaptureAndKeys) {
    Chain game("4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1");
    Position& pushed = game.Play(CreateMove(E2, E4));
    EXPECT_EQ(pushed.EPSquare, E3);
    Position& taken = game.Play(CreateMove(D4, E3, ENPASSANT));
    EXPECT_EQ(taken.Fen(), "4k3/8/8/8/8/4p3/8/4K3 w - - 0 1");
    EXPECT_EQ(taken.CapturedPiece, MakePiece(PAWN, WHITE));
    Position fresh(taken.Fen());
    EXPECT_EQ(taken.Hash, fresh.Hash);
    EXPECT_EQ(taken.PawnKey, fresh.PawnKey);
    EXPECT_EQ(taken.MaterialKey, fresh.MaterialKey);
    EXPECT_EQ(taken.PsqScore, fresh.PsqScore);
}

TEST(MakeMove, PromotionUpdatesMaterialAndKeys) {
    Chain game("1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1");
    Position& pos = game.Play(CreatePromotion(A7, B8, KNIGHT));
    Position fresh("1N2k3/8/8/8/8/8/8/4K3 b - - 0 1");
    EXPECT_EQ(pos.Fen(), fresh.Fen());
    EXPECT_EQ(pos.Hash, fresh.Hash);
    EXPECT_EQ(pos.PawnKey, fresh.PawnKey);
    EXPECT_EQ(pos.MaterialKey, fresh.MaterialKey);
    EXPECT_EQ(pos.PsqScore, fresh.PsqScore);
    // A second queen makes the material unusual; capturing it hands back a table entry.
    Chain q2("8/1kP5/8/8/8/8/8/Q3K3 w - - 0 1");
    Position& unusual = q2.Play(CreatePromotion(C7, C8, QUEEN));
    EXPECT_EQ(unusual.MaterialKey, MATERIAL_KEY_UNUSUAL);
    Position& back = q2.Play(CreateMove(B7, C8));
    EXPECT_EQ(back.MaterialKey, Position(back.Fen()).MaterialKey);
    EXPECT_NE(back.MaterialKey, MATERIAL_KEY_UNUSUAL);
}

TEST(MakeMove, IllegalMovesAreReported) {
    Chain game("4k3/8/8/8/8/8/4r3/4K3 w - - 0 1");
    game.Play(CreateMove(E1, F2), false); // into the rook's rank
    Chain pinned("4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1");
    pinned.Play(CreateMove(E2, C3), false);
}

// Positions rich in the special cases of move making: castling on both sides with attacked and
// blocked paths, en passant that uncovers the own king along the rank, promotions with and without
// capture (some to unusual material), pins, checks and double checks, and Chess960 castling.
const char* const LEAF_POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "8/8/8/K2Pp2q/8/8/8/7k w - e6 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    "4k3/1P6/8/8/8/8/8/QQ2K3 w - - 0 1",
    "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
    "4k3/8/8/8/1b6/8/3N4/r3K2R w K - 0 1",
    "4k3/8/5n2/8/8/8/8/4K2r w - - 0 1",
    "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1",
};

// What a leaf move must set as the full move does: the placement, the hash, the rights, the
// en-passant square and the side to move.
void ExpectSameBoard(const Position& leaf, const Position& full, const std::string& what) {
    for (int c = 0; c < 2; ++c) EXPECT_EQ(leaf.OccupiedByColor[c], full.OccupiedByColor[c]) << what;
    for (int t = 0; t < 6; ++t) EXPECT_EQ(leaf.PieceBB[t], full.PieceBB[t]) << what;
    EXPECT_TRUE(std::equal(std::begin(leaf.Board), std::end(leaf.Board), std::begin(full.Board))) << what;
    EXPECT_EQ(leaf.Hash, full.Hash) << what;
    EXPECT_EQ(leaf.EPSquare, full.EPSquare) << what;
    EXPECT_EQ(leaf.CastlingRights, full.CastlingRights) << what;
    EXPECT_EQ(leaf.SideToMove, full.SideToMove) << what;
    EXPECT_EQ(leaf.KingSquare[WHITE], full.KingSquare[WHITE]) << what;
    EXPECT_EQ(leaf.KingSquare[BLACK], full.KingSquare[BLACK]) << what;
}

// Every pseudo-legal move of every node up to `depth` plies below pos, made both ways; counts the
// legal and the illegal ones.
void CompareLeafMoves(Position& pos, int depth, int& legal, int& illegal) {
    MoveList list;
    pos.GenerateAll(list);
    std::vector<Move> moves;
    for (const ValuatedMove& entry : list) moves.push_back(entry.move);
    for (Move m : moves) {
        Position full(&pos), leaf(&pos);
        const bool fullLegal = full.ApplyMove(m);
        const std::string what = pos.Fen() + " " + std::to_string(From(m)) + "-" + std::to_string(To(m));
        EXPECT_EQ(leaf.ApplyLeafMove(m), fullLegal) << what;
        ExpectSameBoard(leaf, full, what);
        ++(fullLegal ? legal : illegal);
        if (fullLegal && depth > 1) CompareLeafMoves(full, depth - 1, legal, illegal);
    }
}

TEST(MakeMove, LeafMoveJudgesAndPlacesLikeTheFullMove) {
    int legal = 0, illegal = 0;
    for (const char* fen : LEAF_POSITIONS) {
        Position pos(fen);
        ASSERT_EQ(pos.Fen().substr(0, 12), std::string(fen).substr(0, 12)) << fen;
        CompareLeafMoves(pos, 2, legal, illegal);
    }
    EXPECT_GT(legal, 5000);
    EXPECT_GT(illegal, 100);
}

// Every legal move of every node up to `depth` plies below pos, made as one ply above the leaves and
// in full: the same legality, board, generated moves and the maps its leaf moves are judged from, and
// its leaf moves judged and placed as those made from the full child.
void CompareMovesBeforeLeaves(Position& pos, int depth, int& legal) {
    MoveList list;
    pos.GenerateAll(list);
    std::vector<Move> moves;
    for (const ValuatedMove& entry : list) moves.push_back(entry.move);
    for (Move m : moves) {
        Position full(&pos), beforeLeaves(&pos);
        const bool fullLegal = full.ApplyMove(m);
        const std::string what = pos.Fen() + " " + std::to_string(From(m)) + "-" + std::to_string(To(m));
        EXPECT_EQ(beforeLeaves.ApplyMoveBeforeLeaves(m), fullLegal) << what;
        if (!fullLegal) continue;
        ++legal;
        ExpectSameBoard(beforeLeaves, full, what);
        EXPECT_EQ(beforeLeaves.Checked(), full.Checked()) << what;
        EXPECT_EQ(beforeLeaves.AttackedByThem, full.AttackedByThem) << what;
        EXPECT_EQ(beforeLeaves.Blockers[full.Side()], full.Blockers[full.Side()]) << what;
        MoveList generated, expected;
        beforeLeaves.GenerateAll(generated);
        full.GenerateAll(expected);
        ASSERT_EQ(generated.Size(), expected.Size()) << what;
        for (int i = 0; i < expected.Size(); ++i) {
            const Move leafMove = expected.moves[i].move;
            EXPECT_EQ(generated.moves[i].move, leafMove) << what;
            Position leaf(&beforeLeaves), fullLeaf(&full);
            EXPECT_EQ(leaf.ApplyLeafMove(leafMove), fullLeaf.ApplyMove(leafMove)) << what << " " << leafMove;
            ExpectSameBoard(leaf, fullLeaf, what);
        }
        if (depth > 1) CompareMovesBeforeLeaves(full, depth - 1, legal);
    }
}

TEST(MakeMove, MoveBeforeLeavesGeneratesAndJudgesLikeTheFullMove) {
    int legal = 0;
    for (const char* fen : LEAF_POSITIONS) {
        Position pos(fen);
        CompareMovesBeforeLeaves(pos, 2, legal);
    }
    EXPECT_GT(legal, 5000);
}

TEST(MakeMove, NullMoveTwiceRestoresThePosition) {
    Position pos("r3k2r/8/8/3pP3/8/8/8/R3K2R w KQkq d6 0 1");
    ASSERT_EQ(pos.EPSquare, D6);
    const Position before = pos;
    const Square ep = pos.EPSquare;
    const Move last = pos.LastMove;
    pos.ApplyNullMove(SQUARE_NONE, MOVE_NONE);
    EXPECT_EQ(pos.EPSquare, SQUARE_NONE);
    EXPECT_EQ(pos.SideToMove, BLACK);
    EXPECT_NE(pos.Hash, before.Hash);
    pos.ApplyNullMove(ep, last);
    EXPECT_EQ(pos.Hash, before.Hash);
    EXPECT_EQ(pos.EPSquare, before.EPSquare);
    EXPECT_EQ(pos.LastMove, before.LastMove);
    EXPECT_EQ(pos.AttackedByUs, before.AttackedByUs);
    EXPECT_EQ(pos.AttackedByThem, before.AttackedByThem);
}

TEST(MakeMove, GivesCheck) {
    struct Case {
        const char* fen;
        Move move;
        bool check;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", CreateMove(A1, A8), true},
        {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", CreateMove(A1, A7), false},
        {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", CreateMove(E1, C1, CASTLING), false},
        {"3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", CreateMove(E1, C1, CASTLING), true},
        {"4k3/8/8/8/8/8/8/4KB2 w - - 0 1", CreateMove(F1, B5), true},
        {"4k3/8/8/8/8/5N2/8/4K3 w - - 0 1", CreateMove(F3, D6), true},
        {"4k3/8/8/8/8/5N2/8/4K3 w - - 0 1", CreateMove(F3, D4), false},
        {"4k3/2P5/8/8/8/8/8/4K3 w - - 0 1", CreatePromotion(C7, C8, QUEEN), true},
        {"4k3/2P5/8/8/8/8/8/4K3 w - - 0 1", CreatePromotion(C7, C8, KNIGHT), false},
        {"4k3/8/8/8/8/8/4N3/4R1K1 w - - 0 1", CreateMove(E2, C3), true}, // discovered
        {"6k1/8/8/3pP3/8/1B6/8/4K3 w - d6 0 1", CreateMove(E5, D6, ENPASSANT),
         true}, // captured pawn uncovers
        {"6k1/8/8/3pP3/8/8/8/4K3 w - d6 0 1", CreateMove(E5, D6, ENPASSANT), false},
        // The new queen checks down the file its pawn leaves; the castled rook checks across the
        // square the king has left.
        {"8/6PK/8/8/8/8/8/6k1 w - - 0 1", CreatePromotion(G7, G8, QUEEN), true},
        {"8/6PK/8/8/8/8/8/6k1 w - - 0 1", CreatePromotion(G7, G8, BISHOP), false},
        {"8/8/8/8/8/8/8/k3K2R w K - 0 1", CreateMove(E1, G1, CASTLING), true},
        {"8/8/8/8/8/8/8/1k2K2R w K - 0 1", CreateMove(E1, G1, CASTLING), true},
        {"8/8/8/8/8/8/8/R3K2k w Q - 0 1", CreateMove(E1, C1, CASTLING), true},
        {"1k6/8/8/8/8/8/8/R3K3 w Q - 0 1", CreateMove(E1, C1, CASTLING), false},
    };
    for (const Case& c : cases) {
        Position pos(c.fen);
        ASSERT_EQ(pos.Fen().substr(0, 8), std::string(c.fen).substr(0, 8)) << c.fen;
        EXPECT_EQ(pos.GivesCheck(c.move), c.check) << c.fen;
    }
}

TEST(Rules, FiftyMoveRuleAndRepetition) {
    EXPECT_EQ(Position("4k3/8/8/8/8/8/8/R3K3 w - - 100 1").GetResult(), OPEN);
    EXPECT_EQ(Position("4k3/8/8/8/8/8/8/R3K3 w - - 101 1").GetResult(), DRAW);

    Chain game("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    game.Play(CreateMove(A1, A2));
    game.Play(CreateMove(E8, D8));
    game.Play(CreateMove(A2, A1));
    EXPECT_EQ(game.Last().GetResult(), OPEN);
    Position& repeated = game.Play(CreateMove(D8, E8));
    EXPECT_TRUE(repeated.IsRepetition());
    EXPECT_EQ(repeated.GetResult(), DRAW);
}

TEST(Rules, RepetitionNeedsReversibleMoves) {
    Chain game("4k3/8/8/8/8/8/P7/R3K3 w - - 0 1");
    game.Play(CreateMove(A1, B1));
    game.Play(CreateMove(E8, D8));
    game.Play(CreateMove(B1, A1));
    game.Play(CreateMove(D8, E8));
    ASSERT_TRUE(game.Last().IsRepetition());
    game.Play(CreateMove(A2, A3)); // a pawn move resets the counter
    EXPECT_FALSE(game.Last().IsRepetition());
}

TEST(Rules, MateStalemateAndEvasions) {
    struct Case {
        const char* fen;
        Result result;
    } cases[] = {
        {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", MATE}, // back-rank mate
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", DRAW},    // stalemate
        {"7k/8/6K1/8/8/8/8/6Q1 b - - 0 1", OPEN},
        {"k7/8/1K6/8/8/8/8/7R b - - 0 1", OPEN},      // king escapes
        {"3qk3/3p4/8/1B6/8/8/8/4K3 b - - 0 1", OPEN}, // the pawn blocks the bishop
        {"4k3/8/8/8/8/8/3q4/4K2R w K - 0 1", OPEN},   // the king takes the queen
        {"8/8/8/2k5/3Pp3/8/8/3K4 b - d3 0 1", OPEN},  // en passant captures the checker
        {"1k6/8/8/8/8/8/8/1K5r w - - 0 1", OPEN},
        {"k7/1R6/1K6/8/8/8/8/8 b - - 0 1", DRAW}, // stalemate with the king in a corner
        {"7k/6pp/8/8/8/8/1B6/K5R1 b - - 0 1", OPEN},
        {"6rk/6pp/8/6N1/8/8/8/K7 b - - 0 1", OPEN},
        {"6rk/5Npp/8/8/8/8/8/K7 b - - 0 1", MATE}, // smothered mate
    };
    for (const Case& c : cases) {
        Position pos(c.fen);
        ASSERT_EQ(pos.Fen().substr(0, 6), std::string(c.fen).substr(0, 6)) << c.fen;
        EXPECT_EQ(pos.GetResult(), c.result) << c.fen;
        // The quick tests agree with the full legal move list.
        EXPECT_EQ(pos.LegalMoves().Size() > 0, c.result == OPEN) << c.fen;
    }
}

TEST(Rules, FewFlightSquares) {
    // Black king on h8 with pawns g7/h7: only g8, covered by nobody, so fewer than two flights.
    Position pos("6rk/6pp/8/8/8/8/8/K6R w - - 0 1");
    EXPECT_TRUE(pos.FewFlightSquares());
    Position open("8/8/8/4k3/8/8/8/K6R w - - 0 1");
    EXPECT_FALSE(open.FewFlightSquares());
}

} // namespace
