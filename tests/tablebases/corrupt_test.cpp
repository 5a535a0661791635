// Damaged table files: reported once as corrupt and treated as missing; no probe reads outside the
// mapping, whatever the bytes say.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>

#include "board/position.h"
#include "random_positions.h"
#include "syzygy_data.h"
#include "tablebases/decode.h"
#include "tablebases/probe.h"
#include "tablebases/registry.h"
#include "temp_tables.h"

namespace {

using namespace syzygy_test;

void InitQuietly(const std::string& path) {
    ::testing::internal::CaptureStdout();
    InitTablebases(path);
    ::testing::internal::GetCapturedStdout();
}

class CorruptTables : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveTables()) GTEST_SKIP() << "Syzygy tables not found: " << SyzygyDirectory();
    }
    void TearDown() override { InitTablebases(""); }
};

struct Damage {
    const char* what;
    std::function<void(const TempTables&, const std::string&)> apply;
};

void Overwrite(const TempTables& dir, const std::string& name, size_t offset, std::vector<uint8_t> bytes) {
    std::vector<char> data = dir.Read(name);
    for (size_t i = 0; i < bytes.size(); ++i) data.at(offset + i) = char(bytes[i]);
    dir.Write(name, data);
}

const Damage DAMAGES[] = {
    {"wrong magic number", [](const TempTables& d, const std::string& n) { Overwrite(d, n, 0, {0x72}); }},
    {"empty file", [](const TempTables& d, const std::string& n) { d.Truncate(n, 0); }},
    {"shorter than the magic number", [](const TempTables& d, const std::string& n) { d.Truncate(n, 3); }},
    {"header cut short", [](const TempTables& d, const std::string& n) { d.Truncate(n, 7); }},
    {"blocks cut off",
     [](const TempTables& d, const std::string& n) { d.Truncate(n, d.Read(n).size() / 2); }},
    // Every file ends with a 16-byte checksum, which the probes do not read; this cuts the last
    // byte of the last block as well.
    {"last block cut short",
     [](const TempTables& d, const std::string& n) { d.Truncate(n, d.Read(n).size() - 17); }},
    {"unknown piece code", [](const TempTables& d, const std::string& n) { Overwrite(d, n, 6, {0x77}); }},
    {"pieces of another material",
     [](const TempTables& d, const std::string& n) { Overwrite(d, n, 8, {0x44}); }},
    {"pawn flag on a pawnless table",
     [](const TempTables& d, const std::string& n) { Overwrite(d, n, 4, {0x33}); }},
    // The second section's block count.
    {"blocks past the end",
     [](const TempTables& d, const std::string& n) {
         Overwrite(d, n, 16, {0xFF, 0xFF, 0xFF, 0x7F});
     }},
};

TEST_F(CorruptTables, DamagedFileIsReportedOnceAndTreatedAsMissing) {
    // Black to move: the WDL value comes from the second section of KQvK.rtbw.
    const Position pos("8/8/8/8/8/4k3/8/KQ6 b - - 0 1");
    for (const Damage& damage : DAMAGES) {
        TempTables dir({"KQvK.rtbw", "KQvK.rtbz"});
        damage.apply(dir, "KQvK.rtbw");
        InitQuietly(dir.Path());
        ASSERT_EQ(Tablebases.WDLTables.size(), 1u) << damage.what; // registration only looks for the file

        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ProbeWDL(pos), std::nullopt) << damage.what;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Corrupted table in file " + dir.File("KQvK.rtbw") + "\n")
            << damage.what;

        // Not tried again.
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ProbeDTZ(pos), std::nullopt) << damage.what;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << damage.what;
    }
}

TEST_F(CorruptTables, DamagedDistanceTableLeavesTheWDLTable) {
    TempTables dir({"KQvK.rtbw", "KQvK.rtbz"});
    Overwrite(dir, "KQvK.rtbz", 0, {0x71, 0xE8, 0x23, 0x5D}); // the WDL magic number
    InitQuietly(dir.Path());
    const Position pos("8/8/8/8/8/4k3/8/KQ6 w - - 0 1");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ProbeDTZ(pos), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Corrupted table in file " + dir.File("KQvK.rtbz") + "\n");
    EXPECT_EQ(ProbeWDL(pos), (WDLResult{WDL_WIN, false}));
}

// A WDL table of K+Q v K whose sections pass every other check but have only 32-bit Huffman codes
// for a single symbol: read as they stand, most bit patterns name symbols the table lacks.
TEST_F(CorruptTables, HuffmanCodesBeyondTheSymbolsAreRejected) {
    const std::string crafted = std::string(OSTRAVIK_SOURCE_DIR) + "/tests/tablebases/hostile/symlen32";
    struct Case {
        std::string material, fen;
    };
    // Both sections of K+Q v K, either colour stronger, none with a capture.
    std::vector<Case> cases = {{"KQvK", "8/8/8/4k3/8/8/8/4K2Q w - - 0 1"},
                               {"KQvK", "8/8/8/4k3/8/8/8/4K2Q b - - 0 1"},
                               {"KQvK", "4k2q/8/8/8/4K3/8/8/8 b - - 0 1"},
                               {"KQvK", "4k2q/8/8/8/4K3/8/8/8 w - - 0 1"}};
    // Materials whose probes never reach K+Q v K.
    const std::vector<std::string> materials = {"KRvK", "KBNvK", "KRvKB", "KRvKN"};
    std::mt19937_64 random(32);
    for (int i = 0; i < 200; ++i) {
        const std::string& code = materials[i % materials.size()];
        cases.push_back({code, RandomPlacement(MenOfCode(code, i % 2), random).Fen()});
    }

    struct Answer {
        std::optional<WDLResult> wdl;
        std::optional<int> dtz;
        bool operator==(const Answer&) const = default;
    };
    auto probe = [](const Case& c) {
        const Position pos(c.fen);
        return Answer{ProbeWDL(pos), ProbeDTZ(pos)};
    };
    InitQuietly(SyzygyDirectory());
    std::vector<Answer> real;
    for (const Case& c : cases) real.push_back(probe(c));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(real[i].dtz.has_value()) << cases[i].fen;

    // Alone, and before the real tables, whose K+Q v K table it then hides.
    for (const std::string& path : {crafted, crafted + ":" + SyzygyDirectory()}) {
        InitQuietly(path);
        // Opened here, so that the probes' output (a sanitizer's report) is not captured.
        const TBRegistrySlot& slot = LookupTable(Position(cases[0].fen));
        ASSERT_NE(slot.wdl, nullptr) << path;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(MapTable(*slot.wdl), nullptr) << path;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Corrupted table in file " + crafted + "/KQvK.rtbw\n")
            << path;
        std::vector<Answer> answers;
        for (const Case& c : cases) answers.push_back(probe(c));
        for (size_t i = 0; i < cases.size(); ++i) {
            if (cases[i].material == "KQvK") {
                EXPECT_EQ(answers[i], (Answer{std::nullopt, std::nullopt})) << path << " " << cases[i].fen;
            } else if (path != crafted) {
                EXPECT_EQ(answers[i], real[i]) << cases[i].fen;
            }
        }
    }
}

// The decoder on a section as a header without the code check would leave it: one block whose
// first code names the value, each symbol a leaf of value 10 + its number.
TEST(TableDecoding, CodesOutsideTheSymbolsFailWithoutReadingOutside) {
    const struct {
        int codeLength, symbols;
        uint8_t bits; // every byte of the block
        bool decodes;
        int value;
    } cases[] = {
        {1, 2, 0x00, true, 10},  {1, 2, 0xFF, true, 11},  {1, 1, 0xFF, false, 0},
        {32, 1, 0x00, true, 10}, {32, 1, 0xFF, false, 0}, {32, 1, 0x80, false, 0},
    };
    for (const auto& c : cases) {
        TableSection d;
        d.span = 1;
        d.tableSize = d.sparseIndexSize = d.blockLengthSize = d.blocksNum = 1;
        d.blockSize = 32;
        d.minSymLen = d.maxSymLen = c.codeLength;
        d.lowestSym = {0};
        d.base64 = {0};
        d.symLen.assign(c.symbols, 0);
        std::vector<uint8_t> tree, block(d.blockSize, c.bits);
        for (int s = 0; s < c.symbols; ++s) tree.insert(tree.end(), {uint8_t(10 + s), 0xF0, 0xFF});
        const uint8_t sparseIndex[6] = {}, blockLength[2] = {};
        d.symTree = tree.data();
        d.sparseIndex = sparseIndex;
        d.blockLength = blockLength;
        d.data = block.data();
        int value = 0;
        EXPECT_EQ(DecompressValue(d, 0, value), c.decodes) << c.codeLength << " bits, " << int(c.bits);
        if (c.decodes) {
            EXPECT_EQ(value, c.value) << c.codeLength << " bits, " << int(c.bits);
        }
    }
}

// Random bytes written anywhere into real tables: the probes may fail or answer nonsense, but they
// end and stay inside the mapping (run under the address sanitizer to see the second part).
TEST_F(CorruptTables, RandomDamageNeverCrashes) {
    std::mt19937_64 random(77);
    const std::vector<std::string> files = {"KPvKP.rtbw", "KPvKP.rtbz", "KRvKB.rtbw", "KRvKB.rtbz",
                                            "KQvK.rtbw",  "KQvK.rtbz",  "KPvK.rtbw",  "KPvK.rtbz"};
    TempTables dir(files);
    std::vector<std::vector<char>> originals;
    for (const std::string& f : files) originals.push_back(dir.Read(f));
    const std::vector<std::string> materials = {"KPvKP", "KRvKB", "KQvK", "KPvK"};

    int probes = 0;
    for (int round = 0; round < 160; ++round) {
        const size_t target = round % files.size();
        std::vector<char> data = originals[target];
        const int changes = 1 + int(random() % 6);
        for (int c = 0; c < changes; ++c) {
            // Half of the damage goes into the first 256 bytes, where header and indices lie.
            const size_t limit = random() % 2 ? std::min<size_t>(256, data.size()) : data.size();
            data[random() % limit] = char(random());
        }
        dir.Write(files[target], data);
        InitQuietly(dir.Path());
        // Map every table now, so that the damage reports stay out of the output and a sanitizer
        // report from a probe does not.
        ::testing::internal::CaptureStderr();
        for (auto* tables : {&Tablebases.WDLTables, &Tablebases.DTZTables})
            for (TablebaseRecord& record : *tables) MapTable(record);
        ::testing::internal::GetCapturedStderr();
        for (int i = 0; i < 40; ++i) {
            const std::string& code = materials[random() % materials.size()];
            const Position pos(RandomPlacement(MenOfCode(code, random() % 2), random).Fen());
            if (const std::optional<WDLResult> result = ProbeWDL(pos)) {
                EXPECT_TRUE(result->wdl >= WDL_LOSS && result->wdl <= WDL_WIN);
            }
            ProbeDTZ(pos);
            ++probes;
        }
        dir.Write(files[target], originals[target]);
    }
    EXPECT_EQ(probes, 160 * 40);
}

} // namespace
