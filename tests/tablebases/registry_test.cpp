// Registration of the tablebase files along the path list, the registry and the lazy mapping.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "board/position.h"
#include "eval/material_table.h"
#include "protocol/output.h"
#include "syzygy_data.h"
#include "tablebases/index_tables.h"
#include "tablebases/registry.h"
#include "temp_tables.h"

namespace {

using namespace syzygy_test;

// Runs InitTablebases under UCI and returns what it printed.
std::string Init(const std::string& path) {
    const int protocol = Protocol;
    Protocol = UCI_PROTOCOL;
    ::testing::internal::CaptureStdout();
    InitTablebases(path);
    Protocol = protocol;
    return ::testing::internal::GetCapturedStdout();
}

class TablebaseRegistration : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveTables()) GTEST_SKIP() << "Syzygy tables not found: " << SyzygyDirectory();
    }
    void TearDown() override { InitTablebases(""); }
};

TEST_F(TablebaseRegistration, FindsEveryTableOfTheDataDirectory) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SyzygyDirectory()))
        files += entry.path().extension() == ".rtbw" || entry.path().extension() == ".rtbz";
    ASSERT_EQ(files, 70);

    EXPECT_EQ(Init(SyzygyDirectory()), "info string Found 35 tablebases\n");
    EXPECT_EQ(Tablebases.TBLargest, 4);
    EXPECT_EQ(TablebasePieceCount(), 4);
    ASSERT_EQ(Tablebases.WDLTables.size(), 35u);
    ASSERT_EQ(Tablebases.DTZTables.size(), 35u);

    // Both files of every table map and parse.
    for (auto* tables : {&Tablebases.WDLTables, &Tablebases.DTZTables})
        for (TablebaseRecord& record : *tables) EXPECT_NE(MapTable(record), nullptr) << record.code;
}

TEST_F(TablebaseRegistration, EmptyPathRegistersNothingSilently) {
    Init(SyzygyDirectory());
    for (const char* path : {"", "<empty>"}) {
        EXPECT_EQ(Init(path), "") << path;
        EXPECT_EQ(Tablebases.TBLargest, 0);
        EXPECT_TRUE(Tablebases.WDLTables.empty());
        EXPECT_EQ(TablebasePieceCount(), 0);
        EXPECT_EQ(LookupTable(Position("8/8/8/8/8/4k3/8/KQ6 w - - 0 1")).wdl, nullptr);
    }
}

TEST_F(TablebaseRegistration, SearchesEveryDirectoryOfThePathList) {
    const std::string missing = std::filesystem::temp_directory_path() / "ostravik-no-such-directory";
    EXPECT_EQ(Init(missing), "info string Found 0 tablebases\n");
    EXPECT_EQ(Tablebases.TBLargest, 0);
    for (const std::string& list : {missing + ";" + SyzygyDirectory(), missing + ":" + SyzygyDirectory(),
                                    SyzygyDirectory() + ";" + missing, ";" + SyzygyDirectory() + ";"}) {
        EXPECT_EQ(Init(list), "info string Found 35 tablebases\n") << list;
        EXPECT_EQ(Tablebases.TBLargest, 4);
    }
}

TEST_F(TablebaseRegistration, OneTableIsFoundUnderBothColours) {
    TempTables dir({"KQvK.rtbw", "KQvK.rtbz"});
    EXPECT_EQ(Init(dir.Path()), "info string Found 1 tablebases\n");
    EXPECT_EQ(Tablebases.TBLargest, 3);

    const TBRegistrySlot& white = LookupTable(Position("8/8/8/8/8/4k3/8/KQ6 w - - 0 1"));
    const TBRegistrySlot& black = LookupTable(Position("8/8/8/8/8/4K3/8/kq6 w - - 0 1"));
    ASSERT_NE(white.wdl, nullptr);
    EXPECT_EQ(white.wdl, black.wdl);
    EXPECT_EQ(white.dtz, black.dtz);
    EXPECT_EQ(white.wdl, &Tablebases.WDLTables.front());
    EXPECT_EQ(white.dtz, &Tablebases.DTZTables.front());
    EXPECT_NE(white.key, black.key);
    EXPECT_EQ(LookupTable(Position("8/8/8/8/8/4k3/8/KR6 w - - 0 1")).wdl, nullptr);

    int occupied = 0;
    for (const TBRegistrySlot& slot : Tablebases.TBRegistry) occupied += slot.wdl != nullptr;
    EXPECT_EQ(occupied, 2);
}

// Every material of three to six men, named the Syzygy way: the side with more men first, and of
// two sides with as many men the one whose men, strongest first, are stronger.
std::vector<std::string> AllMaterialCodes() {
    const std::string kinds = "QRBNP"; // strongest first
    std::vector<std::string> sides[5]; // by number of men, each strongest first
    sides[0] = {""};
    for (int n = 1; n <= 4; ++n)
        for (const std::string& shorter : sides[n - 1])
            for (char k : kinds)
                if (shorter.empty() || kinds.find(k) >= kinds.find(shorter.back()))
                    sides[n].push_back(shorter + k);
    auto stronger = [&](const std::string& a, const std::string& b) {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return kinds.find(a[i]) < kinds.find(b[i]);
        return true; // equal sides
    };
    std::vector<std::string> codes;
    for (int n1 = 1; n1 <= 4; ++n1)
        for (int n2 = 0; n2 <= std::min(n1, 4 - n1); ++n2)
            for (const std::string& a : sides[n1])
                for (const std::string& b : sides[n2])
                    if (n1 > n2 || stronger(a, b)) codes.push_back("K" + a + "vK" + b);
    return codes;
}

TEST_F(TablebaseRegistration, TriesEveryMaterialOfUpToSixMenOnce) {
    const std::vector<std::string> codes = AllMaterialCodes();
    ASSERT_EQ(codes.size(), 510u);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ostravik-all-codes-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const std::string& code : codes) std::ofstream(dir / (code + ".rtbw"));
    EXPECT_EQ(Init(dir.string()), "info string Found 510 tablebases\n");
    EXPECT_EQ(Tablebases.TBLargest, 6);
    int occupied = 0;
    for (const TBRegistrySlot& slot : Tablebases.TBRegistry) occupied += slot.wdl != nullptr;
    EXPECT_EQ(occupied, 1000); // both colourings, once for the 20 materials with equal sides
    const TBRegistrySlot& slot = LookupTable(Position("8/kq6/8/8/8/8/KRP5/8 w - - 0 10"));
    ASSERT_NE(slot.wdl, nullptr);
    EXPECT_EQ(slot.wdl->code, "KRPvKQ");
    std::filesystem::remove_all(dir);
}

TEST_F(TablebaseRegistration, TableKeyOfAPositionIsTheKeyOfItsMaterial) {
    struct Case {
        const char* fen;
        MaterialCounts counts; // men of each Piece: Q q R r B b N n P p K k
    };
    const Case cases[] = {
        {"8/8/8/8/8/4k3/8/KQ6 w - - 0 1", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
        {"8/kq6/8/8/8/8/KRP5/8 w - - 0 10", {0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1}},
        {"8/8/8/8/8/4k3/8/KQQ5 b - - 0 1",
         {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}}, // material too rich for its key
        {"8/8/8/8/8/5k2/8/KNNN4 w - - 0 1", {0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 1}},
    };
    std::set<uint64_t> keys;
    for (const Case& c : cases) {
        const Position pos(c.fen);
        EXPECT_EQ(TBKey(pos), TBKey(c.counts)) << c.fen;
        keys.insert(TBKey(pos));
    }
    EXPECT_EQ(keys.size(), std::size(cases));
}

TEST(TablebaseIndexTables, KingPairsAndPawnOrderFollowTheirDefinitions) {
    InitIndexTables();
    // 462 placements of two kings, each with its own number 0..461 (unused entries hold 0).
    std::set<int> codes;
    int numbered = 0;
    for (const auto& row : KingPairIndex)
        for (int code : row) codes.insert(code), numbered += code != 0;
    EXPECT_EQ(numbered, 461);
    EXPECT_EQ(codes.size(), 462u);
    EXPECT_EQ(*codes.rbegin(), 461);
    EXPECT_EQ(KingPairIndex[0][D1], 0); // king b1, the other king's first square not next to it

    EXPECT_EQ(PawnSquareOrder[A2], 47);
    EXPECT_EQ(PawnSquareOrder[H2], 46);
    EXPECT_EQ(PawnSquareOrder[A3], 45);
    EXPECT_EQ(PawnSquareOrder[D7], 1);
    EXPECT_EQ(PawnSquareOrder[E7], 0);
    EXPECT_EQ(BinomialTable[3][10], 120u);
    EXPECT_EQ(LeadPawnTableSize[1][0], 6u); // one leading pawn on a2..a7
}

} // namespace
