// The generated bitbases: known positions, the bits of impossible positions, and a comparison of
// every position they cover with the Syzygy tables as probed by Debian's fathom library.

#include "eval/bitbases.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "board/bitboards.h"
#include "board/position.h"
#include "tablebases/syzygy_data.h"

namespace {

Bitboard Bit(Square s) { return Bitboard(1) << s; }

// The fathom library (package libfathom1, which fathom and libfathom-dev pull in), loaded at run
// time so that the test binary links nothing but the engine and GoogleTest.
class Fathom {
  public:
    static constexpr unsigned FAILED = 0xFFFFFFFF;
    static constexpr unsigned CURSED_WIN = 3, BLESSED_LOSS = 1;

    // Empty when loaded; otherwise what is missing.
    std::string Load(const std::string& syzygy) {
        if (!std::filesystem::exists(syzygy + "/KQvKP.rtbw")) return "Syzygy tables not found: " + syzygy;
        for (const char* name : {"libfathom.so.1", "libfathom.so"})
            if ((library_ = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
        if (!library_) return "fathom library not found (apt-get install fathom)";
        init_ = reinterpret_cast<Init>(dlsym(library_, "tb_init"));
        probe_ = reinterpret_cast<ProbeWdl>(dlsym(library_, "tb_probe_wdl_impl"));
        largest_ = static_cast<const unsigned*>(dlsym(library_, "TB_LARGEST"));
        if (!init_ || !probe_ || !largest_) return "fathom library lacks tb_init / tb_probe_wdl_impl";
        if (!init_(syzygy.c_str()) || *largest_ < 4) return "fathom found no 4-man tables in " + syzygy;
        return "";
    }

    // Win/draw/loss (0..4) for the side to move.
    unsigned Probe(Bitboard white, Bitboard black, Bitboard kings, Bitboard queens, Bitboard pawns,
                   bool whiteToMove) const {
        return probe_(white, black, kings, queens, 0, 0, 0, pawns, 0, whiteToMove);
    }

  private:
    using Init = bool (*)(const char*);
    using ProbeWdl = unsigned (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                                  uint64_t, unsigned, bool);
    void* library_ = nullptr;
    Init init_ = nullptr;
    ProbeWdl probe_ = nullptr;
    const unsigned* largest_ = nullptr;
};

const Fathom* LoadFathom(std::string& missing) {
    static Fathom fathom;
    static const std::string problem = fathom.Load(syzygy_test::SyzygyDirectory());
    missing = problem;
    return problem.empty() ? &fathom : nullptr;
}

// A win for the strong side, whichever side is to move; a win spoilt by the fifty-move rule counts.
bool StrongSideWins(unsigned wdl, bool strongToMove) {
    return strongToMove ? wdl >= Fathom::CURSED_WIN : wdl <= Fathom::BLESSED_LOSS;
}

TEST(Bitbases, KPKAgreesWithSyzygyOnEveryLegalPosition) {
    std::string missing;
    const Fathom* fathom = LoadFathom(missing);
    if (!fathom) GTEST_SKIP() << missing;
    int positions = 0, disagreements = 0;
    for (Square pawn = A2; pawn <= H7; ++pawn)
        for (Square wk = 0; wk < 64; ++wk)
            for (Square bk = 0; bk < 64; ++bk)
                for (Color stm : {WHITE, BLACK}) {
                    if (wk == pawn || bk == pawn || Distance[wk][bk] <= 1) continue;
                    if (stm == WHITE && (PawnAttacks[WHITE][pawn] & Bit(bk))) continue; // Black in check
                    const unsigned wdl = fathom->Probe(Bit(wk) | Bit(pawn), Bit(bk), Bit(wk) | Bit(bk), 0,
                                                       Bit(pawn), stm == WHITE);
                    ASSERT_NE(wdl, Fathom::FAILED);
                    ++positions;
                    if (StrongSideWins(wdl, stm == WHITE) != KPKWon(wk, pawn, bk, stm) &&
                        ++disagreements <= 5)
                        ADD_FAILURE() << "white king " << wk << ", pawn " << pawn << ", black king " << bk
                                      << (stm == WHITE ? ", White" : ", Black") << " to move";
                }
    EXPECT_EQ(disagreements, 0);
    EXPECT_EQ(positions, 331352);
}

// The queen side's wins in the table must all be real; the wins it misses (it scores some
// promotions conservatively) are counted and reported, and must stay rare.
TEST(Bitbases, KQKPAgreesWithSyzygyOnTheSeventhRank) {
    std::string missing;
    const Fathom* fathom = LoadFathom(missing);
    if (!fathom) GTEST_SKIP() << missing;
    int positions = 0, wins = 0, falseWins = 0, missedWins = 0;
    for (Square pawn : {A2, C2, F2, H2})
        for (Square wk = 0; wk < 64; ++wk)
            for (Square queen = 0; queen < 64; ++queen)
                for (Square bk = 0; bk < 64; ++bk)
                    for (Color stm : {WHITE, BLACK}) {
                        const Bitboard occupied = Bit(wk) | Bit(queen) | Bit(bk) | Bit(pawn);
                        if (popcount(occupied) < 4 || Distance[wk][bk] <= 1) continue;
                        if (stm == WHITE && (QueenTargets(queen, occupied) & Bit(bk))) continue;
                        if (stm == BLACK && (PawnAttacks[BLACK][pawn] & Bit(wk))) continue;
                        const unsigned wdl =
                            fathom->Probe(Bit(wk) | Bit(queen), Bit(bk) | Bit(pawn), Bit(wk) | Bit(bk),
                                          Bit(queen), Bit(pawn), stm == WHITE);
                        ASSERT_NE(wdl, Fathom::FAILED);
                        ++positions;
                        const bool truth = StrongSideWins(wdl, stm == WHITE);
                        const bool verdict = KQKPWon(wk, queen, bk, pawn, stm);
                        wins += truth;
                        if (verdict && !truth && ++falseWins <= 5)
                            ADD_FAILURE() << "false win: white king " << wk << ", queen " << queen
                                          << ", black king " << bk << ", pawn " << pawn
                                          << (stm == WHITE ? ", White" : ", Black") << " to move";
                        missedWins += truth && !verdict;
                    }
    std::cout << "KQKP: " << positions << " positions, " << wins << " won, " << missedWins
              << " of the wins marked not won, " << falseWins << " false wins\n";
    RecordProperty("MissedWins", missedWins);
    EXPECT_EQ(falseWins, 0);
    EXPECT_EQ(positions, 1389384);
    EXPECT_LT(missedWins, wins / 100);
}

struct KnownPosition {
    const char* fen;
    bool won;
};

Color SideOf(const Position& pos) { return Color(pos.SideToMove); }

TEST(Bitbases, KPKKnownPositions) {
    const KnownPosition cases[] = {
        {"8/3k4/8/3K4/3P4/8/8/8 w - - 0 1", false}, // Black keeps the opposition
        {"8/3k4/8/3K4/3P4/8/8/8 b - - 0 1", true},
        {"8/4k3/8/4K3/4P3/8/8/8 w - - 0 1", false}, // the same on the e-file (mirrored look-up)
        {"8/4k3/8/4K3/4P3/8/8/8 b - - 0 1", true},
        {"k7/8/1K6/P7/8/8/8/8 w - - 0 1", false}, // rook pawn, king in the corner
        {"8/8/8/8/8/8/k3P3/4K3 b - - 0 1", true}, // the king cannot catch the pawn
        {"8/8/8/8/8/8/4P3/4K2k w - - 0 1", true},
        {"7k/4P3/4K3/8/8/8/8/8 w - - 0 1", true}, // promotes at once
    };
    for (const KnownPosition& c : cases) {
        const Position pos(c.fen);
        EXPECT_EQ(
            KPKWon(pos.KingSquare[WHITE], lsb(pos.Pieces(PAWN, WHITE)), pos.KingSquare[BLACK], SideOf(pos)),
            c.won)
            << c.fen;
    }
}

TEST(Bitbases, KQKPKnownPositions) {
    const KnownPosition cases[] = {
        {"8/8/8/8/1K6/8/pk6/7Q w - - 0 1", true},   // the king is near: mate follows
        {"8/8/8/8/8/8/pk6/6KQ w - - 0 1", false},   // a-pawn, king too far
        {"8/8/8/8/3K4/8/2pk4/6Q1 w - - 0 1", true}, // c-pawn: only with White to move
        {"8/8/8/8/3K4/8/2pk4/6Q1 b - - 0 1", false},
        {"8/8/8/8/8/4K3/5pk1/Q7 w - - 0 1", true}, // f-pawn (mirrored onto the c-pawn table)
        {"8/8/8/8/8/4K3/5pk1/Q7 b - - 0 1", false},
    };
    for (const KnownPosition& c : cases) {
        const Position pos(c.fen);
        EXPECT_EQ(KQKPWon(pos.KingSquare[WHITE], lsb(pos.Pieces(QUEEN, WHITE)), pos.KingSquare[BLACK],
                          lsb(pos.Pieces(PAWN, BLACK)), SideOf(pos)),
                  c.won)
            << c.fen;
    }
}

// Men on one square, adjacent kings and a side not to move in check have their bits clear.
TEST(Bitbases, ImpossiblePositionsAreNeverWon) {
    int impossible = 0;
    for (int table = 0; table < 2; ++table) {
        const Square pawn = table == 0 ? A2 : C2;
        for (Square wk = 0; wk < 64; ++wk)
            for (Square queen = 0; queen < 64; ++queen)
                for (Color stm : {WHITE, BLACK})
                    for (Square bk = 0; bk < 64; ++bk) {
                        const Bitboard occupied = Bit(wk) | Bit(queen) | Bit(bk) | Bit(pawn);
                        const bool possible = popcount(occupied) == 4 && Distance[wk][bk] > 1 &&
                                              !(stm == WHITE && (QueenTargets(queen, occupied) & Bit(bk))) &&
                                              !(stm == BLACK && (PawnAttacks[BLACK][pawn] & Bit(wk)));
                        if (possible) continue;
                        ++impossible;
                        EXPECT_FALSE(ProbeKQKPBitbase(table, wk, queen, bk, stm))
                            << table << " " << wk << " " << queen << " " << bk << " " << stm;
                    }
    }
    for (Square pawn = A2; pawn <= D7; pawn += (FileOf(pawn) == 3 ? 5 : 1))
        for (Square wk = 0; wk < 64; ++wk)
            for (Square bk = 0; bk < 64; ++bk)
                for (Color stm : {WHITE, BLACK}) {
                    const bool possible = wk != pawn && bk != pawn && Distance[wk][bk] > 1 &&
                                          !(stm == WHITE && (PawnAttacks[WHITE][pawn] & Bit(bk)));
                    if (possible) continue;
                    ++impossible;
                    EXPECT_FALSE(ProbeKPKBitbase(wk, pawn, bk, stm))
                        << pawn << " " << wk << " " << bk << " " << stm;
                }
    EXPECT_GT(impossible, 0);
}

} // namespace
