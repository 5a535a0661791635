#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/attacks_of.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/zobrist.h"

namespace {

const std::string START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Applies moves given as from-to squares (normal moves only) along a heap chain.
struct Game {
    std::vector<std::unique_ptr<Position>> chain;
    explicit Game(const std::string& fen) { chain.push_back(std::make_unique<Position>(fen)); }
    Position& Play(Square from, Square to, MoveType type = NORMAL) {
        auto child = std::make_unique<Position>(chain.back().get());
        EXPECT_TRUE(child->ApplyMove(CreateMove(from, to, type)));
        chain.push_back(std::move(child));
        return *chain.back();
    }
};

TEST(Position, StartPositionKeysAndFen) {
    Position pos;
    EXPECT_EQ(pos.Hash, 0x463B96181691FC9Cull);
    EXPECT_EQ(pos.Fen(), START);
    EXPECT_EQ(pos.MaterialKey, 237490u);
    EXPECT_EQ(pos.Rules, &STANDARD_CASTLING);
    EXPECT_EQ(pos.PsqScore, EVAL_ZERO);
    EXPECT_EQ(pos.EPSquare, SQUARE_NONE);
}

TEST(Position, PolyglotKeysOfPublishedPositions) {
    struct Case {
        const char* fen;
        uint64_t key;
    };
    const Case cases[] = {
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 0x823C9B50FD114196ull},
        {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", 0x0756B94461C50FB0ull},
        {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2", 0x662FAFB965DB29D4ull},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", 0x22A48B5A8E47FF78ull},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR b kq - 0 3", 0x652A607CA3F242C1ull},
        {"rnbq1bnr/ppp1pkpp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR w - - 0 4", 0x00FDD303C946BDD9ull},
    };
    for (const Case& c : cases) EXPECT_EQ(Position(c.fen).Hash, c.key) << c.fen;
    // An en-passant square that no pawn can use is dropped, as book keys require.
    EXPECT_EQ(Position(cases[0].fen).EPSquare, SQUARE_NONE);
    EXPECT_EQ(Position(cases[3].fen).EPSquare, F6);
}

TEST(Position, IncrementalKeysMatchFreshlyReadPositions) {
    Game game(START);
    game.Play(E2, E4);
    game.Play(D7, D5);
    game.Play(E4, E5);
    Position& pos = game.Play(F7, F5);
    EXPECT_EQ(pos.EPSquare, F6);
    EXPECT_EQ(pos.Hash, 0x22A48B5A8E47FF78ull);
    Position fresh(pos.Fen());
    EXPECT_EQ(fresh.Hash, pos.Hash);
    EXPECT_EQ(fresh.PawnKey, pos.PawnKey);
    EXPECT_EQ(fresh.MaterialKey, pos.MaterialKey);
    EXPECT_EQ(fresh.PsqScore, pos.PsqScore);
}

TEST(Position, FenFieldsAndCounters) {
    EXPECT_EQ(Position("4k3/8/8/8/8/8/8/4K3 w - - 12 35").Fen(), "4k3/8/8/8/8/8/8/4K3 w - - 12 1");
    Position noCounters("4k3/8/8/8/8/8/8/4K3 b - -");
    EXPECT_EQ(noCounters.DrawPlyCount, 0);
    EXPECT_EQ(noCounters.SideToMove, BLACK);
    EXPECT_EQ(noCounters.Fen(), "4k3/8/8/8/8/8/8/4K3 b - - 0 1");
}

TEST(Position, MaterialKeyAndUnusualMaterial) {
    EXPECT_EQ(Position("4k3/8/8/8/8/8/8/4K3 w - - 0 1").MaterialKey, 1839u);
    EXPECT_EQ(Position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNQ w Qkq - 0 1").MaterialKey,
              MATERIAL_KEY_UNUSUAL);
    EXPECT_EQ(Position("4k3/8/8/8/8/8/8/NNN1K3 w - - 0 1").MaterialKey, MATERIAL_KEY_UNUSUAL);
    EXPECT_EQ(Position("4k3/8/8/8/8/8/8/NN2K3 w - - 0 1").MaterialKey, 1839u + 2 * 246);
}

TEST(Position, RejectsFenTheEngineCannotHandle) {
    struct Case {
        const char* fen;
        const char* reason;
    };
    const Case rejected[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR1 w KQkq - 0 1", "a rank of more than eight squares"},
        {"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "a rank of more than eight squares"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w KQkq - 0 1", "more than eight ranks"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1", "fewer than eight ranks"},
        {"rnbqkbnr/ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "a rank of fewer than eight squares"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1", "a rank of fewer than eight squares"},
        {"rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1", "not one king a side"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBKKBNR w kq - 0 1", "not one king a side"},
        {"4k3/8/8/8/8/8/8/P3K3 w - - 0 1", "a pawn on the first or last rank"},
        {"P3k3/8/8/8/8/8/8/4K3 w - - 0 1", "a pawn on the first or last rank"},
        {"4k3/8/8/8/8/8/4R3/4K3 w - - 0 1", "the side that has just moved stands in check"},
        {"QQQQkQQQ/QQQQQQQQ/Q7/8/8/8/8/4K3 b - - 0 1", "more than 16 pieces a side"},
        {"4k3/8/8/8/8/P7/PPPPPPPP/4K3 w - - 0 1", "more than 8 pawns a side"},
        {"", "fewer than eight ranks"},
    };
    for (const Case& c : rejected) {
        Position pos("8/8/8/3k4/8/8/8/3K4 w - - 0 1");
        const uint64_t key = pos.Hash;
        const FenResult read = pos.LoadFen(c.fen);
        EXPECT_FALSE(read) << c.fen;
        EXPECT_EQ(read.reason, c.reason) << c.fen;
        EXPECT_EQ(pos.Hash, key) << c.fen;
        EXPECT_EQ(pos.Fen(), "8/8/8/3k4/8/8/8/3K4 w - - 0 1");
    }
    const FenResult read = Position().LoadFen(START);
    EXPECT_TRUE(read);
    EXPECT_EQ(read.reason, "");
}

// Every field of two rules objects, as one list of numbers.
std::vector<uint64_t> Fields(const CastlingRules& rules) {
    std::vector<uint64_t> fields = {rules.chess960, uint64_t(rules.kingSquare[WHITE]),
                                    uint64_t(rules.kingSquare[BLACK]), rules.kingBB[WHITE],
                                    rules.kingBB[BLACK]};
    for (int i = 0; i < 4; ++i)
        fields.insert(fields.end(), {uint64_t(rules.rookSquare[i]), rules.rookMask[i], rules.emptyMask[i],
                                     rules.kingPath[i]});
    return fields;
}

// The castling moves GenerateAll gives in pos.
std::vector<Move> Castlings(Position pos) {
    pos.GenerateAll();
    std::vector<Move> castlings;
    for (int i = 0; i < pos.MoveCount - 1; ++i)
        if (TypeOfMove(pos.Moves[i].move) == CASTLING) castlings.push_back(pos.Moves[i].move);
    return castlings;
}

// The text below is read up to the final check test, which fails (the black king stands in check
// from d2), after its castling field has given other rules than those of either game.
TEST(Position, RejectedFenLeavesThePositionAndItsRulesAlone) {
    const char* const rejected = "nrbkqbnr/ppp1pppp/8/8/8/8/PPPRPPPP/N1BKQBNR w KQkq - 0 1";
    for (const char* fen : {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1",
                            "1rk2r2/pppppppp/8/8/8/8/PPPPPPPP/1RK2R2 w KQkq - 0 1"}) {
        Position pos(fen);
        const CastlingRules* rules = pos.Rules;
        const std::vector<uint64_t> fields = Fields(*rules);
        const std::vector<Move> castlings = Castlings(pos);
        ASSERT_EQ(castlings.size(), 2u) << fen;
        const uint64_t key = pos.Hash;
        EXPECT_EQ(pos.LoadFen(rejected).reason, "the side that has just moved stands in check");
        EXPECT_EQ(pos.Rules, rules) << fen;
        EXPECT_EQ(Fields(*rules), fields) << fen;
        EXPECT_EQ(pos.Fen(), fen);
        EXPECT_EQ(pos.Hash, key) << fen;
        EXPECT_EQ(Castlings(pos), castlings) << fen;
    }
}

TEST(Position, Chess960CastlingFields) {
    Position pos("rn2k1r1/ppp1pp1p/3p2p1/5bn1/P7/2N2B2/1PPPPP2/2BNK1RR w Gkq - 4 11");
    EXPECT_TRUE(pos.Rules->chess960);
    EXPECT_EQ(pos.Rules->rookSquare[W0_0], G1);
    EXPECT_EQ(pos.Rules->rookSquare[B0_0], G8);
    EXPECT_EQ(pos.Rules->rookSquare[B0_0_0], A8);
    EXPECT_EQ(pos.CastlingRights & 15, 1 | 4 | 8);
    // Another white rook beside the castling rook needs the file letter.
    EXPECT_EQ(pos.Fen(), "rn2k1r1/ppp1pp1p/3p2p1/5bn1/P7/2N2B2/1PPPPP2/2BNK1RR w Gkq - 4 1");
    // The outermost rook is named by K or Q, another rook between it and the king notwithstanding, so
    // that the text reads back the same under the standard rules once the king off e1 has moved.
    Position outermost("rnbqkbrr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RQBNBKNR w KQkq f6 0 3");
    EXPECT_EQ(outermost.Fen(), "rnbqkbrr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RQBNBKNR w KQkq f6 0 1");

    Position shredder("nrbkqbnr/pppppppp/8/8/8/8/PPPPPPPP/NRBKQBNR w BHbh - 0 1");
    const CastlingRules& rules = *shredder.Rules;
    EXPECT_EQ(rules.rookSquare[W0_0], H1);
    EXPECT_EQ(rules.rookSquare[W0_0_0], B1);
    EXPECT_EQ(rules.kingSquare[WHITE], D1);
    EXPECT_EQ(shredder.Fen(), "nrbkqbnr/pppppppp/8/8/8/8/PPPPPPPP/NRBKQBNR w KQkq - 0 1");
    EXPECT_EQ(rules.kingPath[W0_0], (1ull << D1) | (1ull << E1) | (1ull << F1) | (1ull << G1));
    EXPECT_EQ(rules.emptyMask[W0_0_0], (1ull << C1));
    // The first position's rules were not touched by the later readings.
    EXPECT_EQ(pos.Rules->rookSquare[W0_0], G1);
    EXPECT_EQ(pos.Rules->kingSquare[WHITE], E1);
}

TEST(Position, CastlingLettersNameTheOutermostRook) {
    Position pos("r2r3k/p7/3p4/8/8/P6P/8/R2RK2R b KQq - 0 1");
    EXPECT_EQ(pos.Rules->rookSquare[W0_0_0], A1);
    EXPECT_EQ(pos.Rules->rookSquare[B0_0_0], A8);
    EXPECT_TRUE(pos.Rules->chess960); // a black king castling from h8
    pos.GenerateAll();
    int castlings = 0;
    for (int i = 0; i < pos.MoveCount - 1; ++i) castlings += TypeOfMove(pos.Moves[i].move) == CASTLING;
    EXPECT_EQ(castlings, 0); // the king on h8 has no castling; the d8 rook is not the castling rook
}

TEST(Position, BlackChess960CastlingSwitchesChess960On) {
    Position pos("6kr/8/8/8/8/8/8/4K3 b k - 0 1");
    EXPECT_TRUE(pos.Rules->chess960);
    EXPECT_TRUE(pos.IsPseudoLegal(CreateMove(G8, H8, CASTLING)));
    Position standard("r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1");
    EXPECT_FALSE(standard.Rules->chess960);
}

TEST(Position, StandardCastlingKeepsChess960Off) {
    Position pos("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    EXPECT_EQ(pos.Rules, &STANDARD_CASTLING);
    EXPECT_FALSE(pos.Rules->chess960);
    EXPECT_EQ(pos.Rules->emptyMask[W0_0_0], (1ull << B1) | (1ull << C1) | (1ull << D1));
    EXPECT_EQ(pos.Rules->kingPath[B0_0], (1ull << E8) | (1ull << F8) | (1ull << G8));
}

// Each FEN sets the castling rules of its own game: nothing is left from the one read before, and
// games of the same geometry share one rules object.
TEST(Position, CastlingRulesComeFromTheFenAlone) {
    struct Case {
        const char* fen;
        bool chess960;
    };
    const Case cases[] = {
        {START.c_str(), false},
        {"r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1", false}, // White holds no right
        {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", false},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", false},
        {"6kr/8/8/8/8/8/8/4K3 b k - 0 1", true},
        {"4k3/8/8/8/8/8/8/1R2K3 w Q - 0 1", true}, // the long rook off the a-file
    };
    const char* before[] = {
        START.c_str(),
        "nrbkqbnr/pppppppp/8/8/8/8/PPPPPPPP/NRBKQBNR w KQkq - 0 1",
        "rk5r/8/8/8/8/8/8/RK4R1 w GAha - 0 1",
        "1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w KQkq - 0 1",
    };
    for (const Case& c : cases) {
        const Position first(c.fen);
        EXPECT_EQ(first.Rules->chess960, c.chess960) << c.fen;
        EXPECT_EQ(first.Rules == &STANDARD_CASTLING, !c.chess960) << c.fen;
        const std::vector<uint64_t> fields = Fields(*first.Rules);
        for (const char* earlier : before) {
            Position reread(earlier);
            ASSERT_TRUE(reread.LoadFen(c.fen)) << c.fen;
            EXPECT_EQ(reread.Rules, first.Rules) << c.fen << " after " << earlier;
            EXPECT_EQ(Fields(*first.Rules), fields) << c.fen << " after " << earlier;
        }
    }
}

// Two games of different rules side by side: each generates, makes, reads and writes its own
// castlings, and a castling of one is no move of the other.
TEST(Position, GamesOfDifferentRulesCoexist) {
    // The standard start and the Chess960 start NRKBQRBN, the pieces between king and rooks gone.
    Position standard("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1");
    Position chess960("1rk2r2/pppppppp/8/8/8/8/PPPPPPPP/1RK2R2 w KQkq - 0 1");
    ASSERT_FALSE(standard.Rules->chess960);
    ASSERT_TRUE(chess960.Rules->chess960);
    struct Side {
        Position& pos;
        Move shortCastling, longCastling;
        const char* shortText;
        const char* longText;
        const char* shortKingTakesRook; // in Chess960Notation
        const char* longKingTakesRook;
        const char* afterShort;
        const char* afterLong;
    };
    const Side sides[] = {
        {standard, CreateMove(E1, G1, CASTLING), CreateMove(E1, C1, CASTLING), "e1g1", "e1c1", "e1h1", "e1a1",
         "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R4RK1 b kq - 1 1",
         "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/2KR3R b kq - 1 1"},
        {chess960, CreateMove(C1, F1, CASTLING), CreateMove(C1, B1, CASTLING), "c1g1", "c1b1", "c1f1", "c1b1",
         "1rk2r2/pppppppp/8/8/8/8/PPPPPPPP/1R3RK1 b kq - 1 1",
         "1rk2r2/pppppppp/8/8/8/8/PPPPPPPP/2KR1R2 b kq - 1 1"},
    };
    for (const Side& side : sides) {
        EXPECT_EQ(Castlings(side.pos), (std::vector<Move>{side.shortCastling, side.longCastling}))
            << side.pos.Fen();
        for (const Side& other : sides)
            if (&other != &side) {
                EXPECT_FALSE(side.pos.IsPseudoLegal(other.shortCastling)) << side.pos.Fen();
                EXPECT_FALSE(side.pos.IsPseudoLegal(other.longCastling)) << side.pos.Fen();
            }
        EXPECT_EQ(MoveToText(side.shortCastling, *side.pos.Rules), side.shortText);
        EXPECT_EQ(MoveToText(side.longCastling, *side.pos.Rules), side.longText);
        EXPECT_EQ(ParseMove(side.shortText, side.pos), side.shortCastling);
        EXPECT_EQ(ParseMove(side.longText, side.pos), side.longCastling);
        Chess960Notation = true;
        EXPECT_EQ(MoveToText(side.shortCastling, *side.pos.Rules), side.shortKingTakesRook);
        EXPECT_EQ(MoveToText(side.longCastling, *side.pos.Rules), side.longKingTakesRook);
        Chess960Notation = false;
        EXPECT_EQ(ParseMove(side.shortKingTakesRook, side.pos), side.shortCastling);
        EXPECT_EQ(ParseMove(side.longKingTakesRook, side.pos), side.longCastling);
        Position afterShort(&side.pos), afterLong(&side.pos);
        ASSERT_TRUE(afterShort.ApplyMove(side.shortCastling));
        ASSERT_TRUE(afterLong.ApplyMove(side.longCastling));
        EXPECT_EQ(afterShort.Fen(), side.afterShort);
        EXPECT_EQ(afterLong.Fen(), side.afterLong);
        EXPECT_EQ(afterShort.Rules, side.pos.Rules);
        EXPECT_EQ(afterShort.Hash, Position(side.afterShort).Hash) << side.afterShort;
        EXPECT_EQ(afterLong.Hash, Position(side.afterLong).Hash) << side.afterLong;
    }
}

// A right whose rook is not on its square, or whose king is off its back rank, is not read: it is
// neither written back nor part of the key.
TEST(Position, CastlingRightsWithoutTheirRookOrKingAreDropped) {
    struct Case {
        const char* fen;
        const char* read;
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/2R1K3 w K - 0 1", "4k3/8/8/8/8/8/8/2R1K3 w - - 0 1"},
        {"r3k3/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "r3k3/8/8/8/8/8/8/R3K2R w KQq - 0 1"},
        {"4k3/8/8/8/8/8/8/R3K3 w AH - 0 1", "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1"},
        {"4k3/8/8/8/8/8/8/4K1Nr w K - 0 1", "4k3/8/8/8/8/8/8/4K1Nr w - - 0 1"}, // a black rook
        {"4k2R/8/8/8/8/8/8/4K3 b k - 0 1", "4k2R/8/8/8/8/8/8/4K3 b - - 0 1"},   // a white rook
        {"r3k2r/8/8/8/8/8/4K3/R6R w KQkq - 0 1", "r3k2r/8/8/8/8/8/4K3/R6R w kq - 0 1"},
    };
    for (const Case& c : cases) {
        const Position pos(c.fen);
        EXPECT_EQ(pos.Fen(), c.read) << c.fen;
        EXPECT_EQ(pos.Hash, Position(c.read).Hash) << c.fen;
    }
    // Nor does the right come back after a move.
    Game game("4k3/8/8/8/8/8/8/2R1K3 w K - 0 1");
    EXPECT_EQ(game.Play(C1, C2).Fen(), "4k3/8/8/8/8/8/2R5/4K3 b - - 1 1");
}

TEST(Position, BlockersAndKingSliders) {
    // The knight on e4 shields the white king from the rook; the bishop on b4 has a free line.
    Position pos("4r2k/8/8/8/1b2N3/8/8/4K3 w - - 0 1");
    EXPECT_EQ(pos.Blockers[WHITE], 1ull << E4);
    EXPECT_EQ(pos.KingSliders[WHITE], (1ull << E8) | (1ull << B4));
    EXPECT_TRUE(pos.Checked());
}

// The attack maps of a position against a count of the attackers of every square.
void ExpectAttackMaps(const Position& pos) {
    const std::string fen = pos.Fen();
    for (Color c : {WHITE, BLACK}) {
        int attackers[64] = {};
        Bitboard all = 0, byPiece[12] = {};
        for (Bitboard b = pos.OccupiedByColor[c]; b; b &= b - 1) {
            const Square s = lsb(b);
            const Bitboard attacks = AttacksOf(pos.Board[s], s, pos.Occupied());
            if (TypeOf(pos.Board[s]) != PAWN) {
                EXPECT_EQ(pos.AttacksFrom[s], attacks) << fen << " square " << s;
            }
            byPiece[pos.Board[s]] |= attacks;
            all |= attacks;
            for (Bitboard t = attacks; t; t &= t - 1) ++attackers[lsb(t)];
        }
        Bitboard twice = 0;
        for (Square s = 0; s < 64; ++s)
            if (attackers[s] >= 2) twice |= 1ull << s;
        EXPECT_EQ(pos.DoubleAttacks[c], twice) << fen << " colour " << c;
        EXPECT_EQ(c == pos.Side() ? pos.AttackedByUs : pos.AttackedByThem, all) << fen << " colour " << c;
        for (PieceType t : {QUEEN, ROOK, BISHOP, KNIGHT, PAWN, KING})
            EXPECT_EQ(pos.AttacksByPiece[MakePiece(t, c)], byPiece[MakePiece(t, c)]) << fen << " piece " << t;
    }
}

void WalkAttackMaps(Position& pos, int depth) {
    ExpectAttackMaps(pos);
    if (depth == 0) return;
    pos.GenerateAll();
    std::vector<Move> moves;
    for (const ValuatedMove* entry = pos.Moves; entry->move != MOVE_NONE; ++entry)
        moves.push_back(entry->move);
    for (Move m : moves) {
        Position child(&pos);
        if (child.ApplyMove(m)) WalkAttackMaps(child, depth - 1);
    }
}

TEST(Position, AttackMapsAfterSetUpAndEveryMove) {
    // Pawns on the edge files, side by side and doubled (squares attacked by two pawns, or by a pawn
    // and a piece), promotions, castling and en passant.
    for (const char* fen :
         {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
          "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
          "4k3/pp4pp/1P1p2P1/P2P3P/8/2PP4/P7/4K3 w - - 0 1", "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
          "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"}) {
        Position pos(fen);
        ASSERT_EQ(pos.Fen().substr(0, 10), std::string(fen).substr(0, 10)) << fen;
        WalkAttackMaps(pos, 2);
    }
}

} // namespace
