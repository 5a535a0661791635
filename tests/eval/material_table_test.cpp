// The material table: scores with their imbalance terms, phases, flags, the evaluator chosen per
// configuration, the fixed overrides, the monotonic step and the fallback entry of unusual material.

#include "eval/material_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "board/position.h"
#include "eval/endgames.h"
#include "eval/evaluation.h"
#include "eval/parameters.h"

namespace {

using Evaluator = Value (*)(Position&);

// "KRBvKQ": White's men before the v, Black's after it.
uint32_t KeyOf(const std::string& configuration) {
    int count[10] = {};
    int colour = 0;
    for (char c : configuration) {
        const std::string letters = "QRBNP";
        if (c == 'v')
            colour = 1;
        else if (letters.find(c) != std::string::npos)
            ++count[2 * int(letters.find(c)) + colour];
    }
    return MaterialKeyOf(count[0], count[1], count[2], count[3], count[4], count[5], count[6], count[7],
                         count[8], count[9]);
}

const MaterialEntry& Entry(const std::string& configuration) { return MaterialTable[KeyOf(configuration)]; }

// Every test starts from the table of the default parameters without tablebases, and leaves the
// parameters and the tablebase size as it found them.
class MaterialTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        savedParameters_ = Parameters;
        savedTablebaseMen_ = TablebasePieceCount();
        Parameters = DefaultParameters();
        SetTablebasePieceCount(0);
        BuildMaterialTable();
    }
    void TearDown() override {
        Parameters = savedParameters_;
        SetTablebasePieceCount(savedTablebaseMen_);
        BuildMaterialTable();
    }

  private:
    EvalParameters savedParameters_;
    int savedTablebaseMen_ = 0;
};

TEST_F(MaterialTableTest, StartPosition) {
    const Position pos;
    ASSERT_EQ(pos.MaterialKey, 237490u);
    EXPECT_EQ(pos.MaterialEntry, &MaterialTable[237490]);
    const MaterialEntry& e = MaterialTable[237490];
    EXPECT_EQ(e.phase, 0);
    EXPECT_EQ(e.score, EVAL_ZERO);
    EXPECT_EQ(e.evaluate, &EvaluateStandard);
    EXPECT_EQ(e.strongest, 0);
    EXPECT_EQ(e.flags, 0);
}

TEST_F(MaterialTableTest, PhaseRunsFromFullMaterialToBareKings) {
    EXPECT_EQ(Entry("KQRRBBNNPPPPPPPPvKQRRBBNNPPPPPPPP").phase, 0);
    EXPECT_EQ(Entry("KQRvKQR").phase, 128); // half of the piece material
    EXPECT_EQ(Entry("KQvK").phase, 213);
    EXPECT_EQ(Entry("KPPPvKPP").phase, 256);
}

TEST_F(MaterialTableTest, UnreachedIndicesKeepTheirFill) {
    for (uint32_t key : {0u, MATERIAL_KEY_UNUSUAL}) {
        const MaterialEntry& e = MaterialTable[key];
        EXPECT_EQ(e.score, Eval(VALUE_UNKNOWN, VALUE_UNKNOWN));
        EXPECT_EQ(e.phase, 128);
        EXPECT_EQ(e.evaluate, nullptr);
        EXPECT_EQ(e.flags, 0);
    }
}

// Each configuration the table holds has an index of its own below the unusual key, and a position
// with those men has that key.
TEST_F(MaterialTableTest, EveryConfigurationHasAKeyOfItsOwn) {
    constexpr int MOST[5] = {1, 2, 2, 2, 8}; // men a side, by PieceType
    int expected = 1;
    for (int most : MOST) expected *= (most + 1) * (most + 1);
    std::vector<bool> taken(MATERIAL_TABLE_SIZE);
    int configurations = 0;
    for (int c[10] = {};;) { // counts indexed by Piece, run through like an odometer
        const uint32_t key = MaterialKeyOf(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]);
        ASSERT_GE(key, 1u);
        ASSERT_LT(key, MATERIAL_KEY_UNUSUAL);
        ASSERT_FALSE(taken[key]) << key;
        taken[key] = true;
        ++configurations;
        int i = 0;
        while (i < 10 && ++c[i] > MOST[i / 2]) c[i++] = 0;
        if (i == 10) break;
    }
    EXPECT_EQ(configurations, expected);

    const struct {
        const char* fen;
        const char* men;
    } positions[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "KQRRBBNNPPPPPPPPvKQRRBBNNPPPPPPPP"},
        {"4k3/1q6/2nn4/8/8/3P4/8/R1B1K3 w - - 0 1", "KRBPvKQNN"},
        {"4k3/pppppppp/8/8/8/8/1r6/4K3 b - - 0 1", "KvKRPPPPPPPP"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "KvK"},
    };
    for (const auto& p : positions) EXPECT_EQ(Position(p.fen).MaterialKey, KeyOf(p.men)) << p.fen;
}

TEST_F(MaterialTableTest, DrawOverrides) {
    const struct {
        const char* configuration;
        bool markedDrawn;
    } cases[] = {
        {"KvK", true},     {"KBvK", true},     {"KvKB", true},     {"KNvK", true},    {"KvKN", true},
        {"KNNvK", false},  {"KvKNN", false},   {"KQvKRR", false},  {"KRRvKQ", false}, {"KQvKRB", false},
        {"KRBvKQ", false}, {"KRBvKRR", false}, {"KRRvKRB", false}, {"KQvKQB", false}, {"KQBvKQ", false},
        {"KQvKQN", false}, {"KQNvKQ", false},  {"KQvKQ", false},   {"KRvKR", false},  {"KBvKB", false},
        {"KNvKN", false},
    };
    for (const auto& c : cases) {
        const MaterialEntry& e = Entry(c.configuration);
        EXPECT_EQ(e.evaluate, &EvaluateDraw) << c.configuration;
        EXPECT_EQ(e.score, EVAL_ZERO) << c.configuration;
        EXPECT_EQ((e.flags & MAT_DRAWN) != 0, c.markedDrawn) << c.configuration;
    }
    // Only those five carry the flag that makes the move maker call the position drawn.
    int drawn = 0;
    for (const MaterialEntry& e : MaterialTable) drawn += (e.flags & MAT_DRAWN) != 0;
    EXPECT_EQ(drawn, 5);
}

TEST_F(MaterialTableTest, ScoreOverridesInBothColours) {
    const struct {
        const char* configuration;
        int value;
    } cases[] = {{"KRBvKR", 20}, {"KRNvKR", 10}, {"KRvKB", 20},  {"KRvKN", 20}, {"KRRvKRN", 20},
                 {"KBNvKR", 25}, {"KQvKRN", 25}, {"KRvKNP", 10}, {"KRvKBP", 10}};
    for (const auto& c : cases) {
        const std::string white = c.configuration;
        const std::string black = white.substr(white.find('v') + 1) + "v" + white.substr(0, white.find('v'));
        EXPECT_EQ(Entry(white).score, Eval(c.value)) << white;
        EXPECT_EQ(Entry(black).score, Eval(-c.value)) << black;
        EXPECT_NE(Entry(white).evaluate, &EvaluateDraw) << white;
    }
}

TEST_F(MaterialTableTest, EvaluatorChoice) {
    const struct {
        const char* configuration;
        Evaluator evaluate;
    } cases[] = {
        {"KQvK", &EvaluateKXK<WHITE>},           {"KvKQ", &EvaluateKXK<BLACK>},
        {"KRvK", &EvaluateKXK<WHITE>},           {"KBBvK", &EvaluateKXK<WHITE>},
        {"KQvKR", &EvaluateKXK<WHITE>},          {"KRvKQ", &EvaluateKXK<BLACK>},
        {"KRPPvK", &EvaluateKXK<WHITE>},         {"KvKNNP", &EvaluateKXK<BLACK>},
        {"KBNvK", &EvaluateKBNK<WHITE>},         {"KvKBN", &EvaluateKBNK<BLACK>},
        {"KPvK", &EvaluateKPK<WHITE>},           {"KvKP", &EvaluateKPK<BLACK>},
        {"KBPvK", &EvaluateKBPK<WHITE>},         {"KvKBP", &EvaluateKBPK<BLACK>},
        {"KBPvKN", &EvaluateKBPX<WHITE>},        {"KRvKBP", &EvaluateKBPX<BLACK>},
        {"KBPvKBP", &EvaluateKBPX<WHITE>},       {"KQvKP", &EvaluateKQKP<WHITE>},
        {"KPvKQ", &EvaluateKQKP<BLACK>},         {"KRvKP", &EvaluateKRKP<WHITE>},
        {"KPvKR", &EvaluateKRKP<BLACK>},         {"KNvKP", &EvaluateKNKP<WHITE>},
        {"KPvKN", &EvaluateKNKP<BLACK>},         {"KBvKP", &EvaluateKBKP<WHITE>},
        {"KPvKB", &EvaluateKBKP<BLACK>},         {"KNvKPP", &EvaluateKNKPs<WHITE>},
        {"KPPPPPPPPvKN", &EvaluateKNKPs<BLACK>}, {"KBvKPPP", &EvaluateKBKPs<WHITE>},
        {"KPPvKB", &EvaluateKBKPs<BLACK>},       {"KQPvKQ", &EvaluateKQPKQ<WHITE>},
        {"KQvKQP", &EvaluateKQPKQ<BLACK>},       {"KQvKRP", &EvaluateKQKRP<WHITE>},
        {"KRPvKQ", &EvaluateKQKRP<BLACK>},       {"KPPvK", &EvaluatePawnEnding},
        {"KPPPvKPP", &EvaluatePawnEnding},       {"KNvKBPP", &EvaluateStandard},
        {"KBPPvKN", &EvaluateStandard},          {"KQRvKQR", &EvaluateStandard},
    };
    for (const auto& c : cases) EXPECT_EQ(Entry(c.configuration).evaluate, c.evaluate) << c.configuration;
}

TEST_F(MaterialTableTest, FlagsAndStrongestPieces) {
    const struct {
        const char* configuration;
        uint8_t flags;
        uint8_t strongest;
    } cases[] = {
        {"KQvKP", MAT_KQKP | MAT_BLACK_NO_PIECES, 0x40},
        {"KPvKQ", MAT_KQKP | MAT_WHITE_NO_PIECES, 0x04},
        {"KRBPPvKRBPP", MAT_BISHOPS_ONLY, 0x11},
        {"KBvKB", MAT_BISHOPS_ONLY, 0x22},
        {"KQBvKQB", 0, 0x00},
        {"KBNvKB", 0, 0x22},
        {"KNPPvKP", MAT_BLACK_NO_PIECES, 0x43},
        {"KvKR", MAT_WHITE_NO_PIECES, 0x15},
        {"KPPvKPP", MAT_WHITE_NO_PIECES | MAT_BLACK_NO_PIECES, 0x44},
        {"KvK", MAT_DRAWN | MAT_WHITE_NO_PIECES | MAT_BLACK_NO_PIECES, 0x55},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Entry(c.configuration).flags, c.flags) << c.configuration;
        EXPECT_EQ(Entry(c.configuration).strongest, c.strongest) << c.configuration;
    }
}

TEST_F(MaterialTableTest, BishopPair) {
    Parameters.BISHOP_PAIR = Eval(50, 60);
    Parameters.BISHOP_PAIR_PAWN_FACTOR = Eval(3, 4); // times 9 minus the pawns on the board
    Parameters.BISHOP_PAIR_NO_MINORS = Eval(10, 20);
    BuildMaterialTable();
    const Eval pair = Eval(50 + 3, 60 + 4); // eight pawns on the board
    const Eval bishop = Parameters.PIECEVAL[BISHOP], rook = Parameters.PIECEVAL[ROOK];
    // Both sides with the pair: no bonus.
    EXPECT_EQ(Entry("KRBBPPPPvKRBBPPPP").score, EVAL_ZERO);
    // Pair against one bishop (and a knight, so that the material balances).
    EXPECT_EQ(Entry("KRBBPPPPvKRBNPPPP").score, pair);
    EXPECT_EQ(Entry("KRBNPPPPvKRBBPPPP").score, -pair);
    // Pair against no minor piece at all.
    EXPECT_EQ(Entry("KRBBPPPPvKRRPPPP").score, bishop * 2 - rook + pair + Eval(10, 20));
    EXPECT_EQ(Entry("KRRPPPPvKRBBPPPP").score, rook - bishop * 2 - pair - Eval(10, 20));
    // With six pawns the pawn factor counts three times.
    EXPECT_EQ(Entry("KRBBPPPvKRRPPP").score, bishop * 2 - rook + Eval(50 + 9, 60 + 12) + Eval(10, 20));
}

TEST_F(MaterialTableTest, ExchangeAndQueenAgainstPieces) {
    Parameters.EXCHANGE_PAWN_FACTOR = Eval(1, 2);  // times 8 minus the pawns
    Parameters.EXCHANGE_MAJOR_FACTOR = Eval(3, 4); // times 3 minus the queens and rooks
    BuildMaterialTable();
    const Eval q = Parameters.PIECEVAL[QUEEN], r = Parameters.PIECEVAL[ROOK];
    const Eval b = Parameters.PIECEVAL[BISHOP], n = Parameters.PIECEVAL[KNIGHT];
    // Rook for bishop with six pawns and one rook: 2 * (1, 2) + 2 * (3, 4).
    EXPECT_EQ(Entry("KRPPPvKBPPP").score, r - b + Eval(8, 12));
    EXPECT_EQ(Entry("KBPPPvKRPPP").score, b - r - Eval(8, 12));
    // Queen against rook and knight (the knight's pawn term adds 2 * -1 * (6 - 8) = 4).
    EXPECT_EQ(Entry("KQPPPvKRNPPP").score, q - r - n + Eval(4) + Parameters.QUEEN_VS_ROOK_KNIGHT);
    EXPECT_EQ(Entry("KRNPPPvKQPPP").score, r + n - q - Eval(4) - Parameters.QUEEN_VS_ROOK_KNIGHT);
    EXPECT_EQ(Entry("KQPPPvKRBPPP").score, q - r - b + Parameters.QUEEN_VS_ROOK_BISHOP);
    EXPECT_EQ(Entry("KRBPPPvKQPPP").score, r + b - q - Parameters.QUEEN_VS_ROOK_BISHOP);
}

TEST_F(MaterialTableTest, MinorPieceEndgameDamping) {
    // Knight against bishop: N - B = 0, a knight's pawn term of 2 * (pawns - 8), the pawn up.
    EXPECT_EQ(Entry("KNvKBP").score, Eval(-80 - 14, (-100 - 14) / 3));
    EXPECT_EQ(Entry("KNPvKBPP").score, Eval(-80 - 10, (-100 - 10) / 2));
    EXPECT_EQ(Entry("KNPPvKBPPP").score, Eval(-80 - 6, -100 - 6)); // five pawns: not damped
    EXPECT_EQ(Entry("KBPPvKBP").score, Eval(80, 100 / 2));
    EXPECT_EQ(Entry("KBPPvKB").score, Eval(160, 200)); // two pawns up: not damped
}

// Every configuration in the table's range, as counts in key-factor order (white queens, black
// queens, white rooks, ... black pawns).
template <typename Visit> void ForEachConfiguration(Visit visit) {
    constexpr int LIMIT[10] = {1, 1, 2, 2, 2, 2, 2, 2, 8, 8};
    int c[10] = {};
    for (;;) {
        visit(c);
        int i = 9;
        while (i >= 0 && c[i] == LIMIT[i]) c[i--] = 0;
        if (i < 0) return;
        ++c[i];
    }
}

uint32_t KeyOf(const int (&c)[10]) {
    return MaterialKeyOf(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]);
}

// Configurations whose endgame score looks better for a side with fewer of its extra pieces of a
// kind (the first few are reported).
int MonotonicViolations() {
    int violations = 0, configurations = 0;
    ForEachConfiguration([&](const int(&c)[10]) {
        ++configurations;
        const int eg = MaterialTable[KeyOf(c)].score.eg;
        for (int type = 0; type < 5; ++type) {
            const int white = 2 * type, black = white + 1, d = c[white] - c[black];
            for (int i = 0; i < (d > 0 ? d : -d); ++i) {
                int fewer[10];
                std::copy(std::begin(c), std::end(c), fewer);
                fewer[d > 0 ? white : black] = i;
                const int other = MaterialTable[KeyOf(fewer)].score.eg;
                if ((d > 0 ? eg < other : eg > other) && ++violations <= 5)
                    ADD_FAILURE() << "key " << KeyOf(c) << " against key " << KeyOf(fewer);
            }
        }
    });
    EXPECT_EQ(configurations, 236196);
    return violations;
}

TEST_F(MaterialTableTest, EndgameScoresAreMonotonicInMaterial) {
    // With the default parameters the first pass replaces 86 scores and the second none.
    EXPECT_EQ(MonotonicReplacements(), (std::vector<int>{86, 0}));
    EXPECT_EQ(MonotonicViolations(), 0);
}

TEST_F(MaterialTableTest, MonotonicStepRepairsScoresThatFallWithMaterial) {
    // A knight worth less than nothing in the endgame, and pawns that lose the exchange's worth:
    // a great many scores fall with added material before the step.
    Parameters.PIECEVAL[KNIGHT].eg = -300;
    Parameters.EXCHANGE_PAWN_FACTOR = Eval(0, -40);
    BuildMaterialTable();
    const std::vector<int>& replaced = MonotonicReplacements();
    ASSERT_GE(replaced.size(), 2u);
    EXPECT_GT(replaced.front(), 10000);
    EXPECT_EQ(replaced.back(), 0);
    EXPECT_EQ(MonotonicViolations(), 0);
}

// The fields of every entry, to compare tables built at different times.
using Snapshot = std::vector<std::tuple<Eval, uint16_t, Evaluator, uint8_t, uint8_t>>;
Snapshot TakeSnapshot() {
    Snapshot snapshot;
    for (const MaterialEntry& e : MaterialTable)
        snapshot.emplace_back(e.score, e.phase, e.evaluate, e.flags, e.strongest);
    return snapshot;
}

TEST_F(MaterialTableTest, EveryInputRebuildsAndTheSameInputsGiveTheSameTable) {
    const Snapshot defaults = TakeSnapshot();
    Eval* const terms[] = {&Parameters.PIECEVAL[QUEEN],         &Parameters.PIECEVAL[ROOK],
                           &Parameters.PIECEVAL[BISHOP],        &Parameters.PIECEVAL[KNIGHT],
                           &Parameters.PIECEVAL[PAWN],          &Parameters.BISHOP_PAIR,
                           &Parameters.BISHOP_PAIR_PAWN_FACTOR, &Parameters.BISHOP_PAIR_NO_MINORS,
                           &Parameters.EXCHANGE_PAWN_FACTOR,    &Parameters.EXCHANGE_MAJOR_FACTOR,
                           &Parameters.QUEEN_VS_ROOK_KNIGHT,    &Parameters.QUEEN_VS_ROOK_BISHOP};
    for (size_t i = 0; i < std::size(terms); ++i) {
        const Eval saved = *terms[i];
        *terms[i] = saved + Eval(3, 7);
        BuildMaterialTable();
        EXPECT_NE(TakeSnapshot(), defaults) << "term " << i;
        *terms[i] = saved;
        BuildMaterialTable();
        EXPECT_EQ(TakeSnapshot(), defaults) << "term " << i;
    }
    SetTablebasePieceCount(3);
    BuildMaterialTable();
    EXPECT_NE(TakeSnapshot(), defaults);
    SetTablebasePieceCount(0);
    BuildMaterialTable();
    EXPECT_EQ(TakeSnapshot(), defaults);
}

TEST_F(MaterialTableTest, PieceValueChangeRebuildsTheTable) {
    const Eval before = Entry("KPPvK").score;
    const auto& list = TunableParameters();
    const auto pawn =
        std::find_if(list.begin(), list.end(), [](const auto& p) { return p.name == "PIECEVAL_MG_4"; });
    ASSERT_NE(pawn, list.end());
    pawn->Set(90);
    EXPECT_EQ(Entry("KPPvK").score, Eval(before.mg + 20, before.eg));
    EXPECT_EQ(Entry("KRvKPP").score.mg, Parameters.PIECEVAL[ROOK].mg - 180);
}

TEST_F(MaterialTableTest, TablebaseFlagFollowsTheLargestTablebase) {
    // Built without tablebases (by the fixture): no entry has the flag.
    for (const MaterialEntry& e : MaterialTable) ASSERT_FALSE(e.flags & MAT_TABLEBASE);
    SetTablebasePieceCount(4);
    BuildMaterialTable();
    EXPECT_TRUE(Entry("KvK").flags & MAT_TABLEBASE);
    EXPECT_TRUE(Entry("KRPvK").flags & MAT_TABLEBASE);
    EXPECT_TRUE(Entry("KQvKR").flags & MAT_TABLEBASE);
    EXPECT_FALSE(Entry("KRPvKP").flags & MAT_TABLEBASE);
    EXPECT_FALSE(Entry("KPPPvK").flags & MAT_TABLEBASE);
}

TEST_F(MaterialTableTest, UnusualMaterialUsesTheThreadsFallbackEntry) {
    Position pos("Q7/1k6/8/8/8/8/7Q/4K3 b - - 0 1");
    ASSERT_EQ(pos.MaterialKey, MATERIAL_KEY_UNUSUAL);
    EXPECT_EQ(pos.MaterialEntry, GetMaterialEntry(MATERIAL_KEY_UNUSUAL));
    const MaterialEntry& e = *pos.MaterialEntry;
    EXPECT_EQ(e.score, Parameters.PIECEVAL[QUEEN] * 2);
    EXPECT_EQ(e.phase, 128);
    EXPECT_EQ(e.evaluate, &EvaluateStandard);
    EXPECT_EQ(e.strongest, 0);
    EXPECT_EQ(e.flags, 0);

    // The king takes a queen: the material is usual again and the table takes over.
    Position child(&pos);
    ASSERT_TRUE(child.ApplyMove(CreateMove(B7, A8)));
    EXPECT_EQ(child.MaterialKey, KeyOf("KQvK"));
    EXPECT_EQ(child.MaterialEntry, &MaterialTable[KeyOf("KQvK")]);
    EXPECT_EQ(child.MaterialEntry->evaluate, &EvaluateKXK<WHITE>);
}

TEST_F(MaterialTableTest, FallbackEntryIsRefreshedAfterACapture) {
    SetTablebasePieceCount(4);
    BuildMaterialTable();
    Position pos("8/8/8/8/8/3k4/2r5/QQ2K3 w - - 0 1");
    ASSERT_EQ(pos.MaterialKey, MATERIAL_KEY_UNUSUAL);
    EXPECT_EQ(pos.MaterialEntry->score, Parameters.PIECEVAL[QUEEN] * 2 - Parameters.PIECEVAL[ROOK]);
    EXPECT_FALSE(pos.MaterialEntry->flags & MAT_TABLEBASE); // five men
    Position child(&pos);
    ASSERT_TRUE(child.ApplyMove(CreateMove(B1, C2)));
    EXPECT_EQ(child.MaterialKey, MATERIAL_KEY_UNUSUAL);
    EXPECT_EQ(child.MaterialEntry->score, Parameters.PIECEVAL[QUEEN] * 2);
    EXPECT_TRUE(child.MaterialEntry->flags & MAT_TABLEBASE); // four men
}

TEST_F(MaterialTableTest, FallbackEntriesArePerThread) {
    const Position pos("4k3/8/8/8/8/8/8/QQ2K3 w - - 0 1");
    MaterialEntry* mine = GetMaterialEntry(MATERIAL_KEY_UNUSUAL);
    MaterialEntry* other = nullptr;
    std::thread([&] { other = BuildFallbackEntry(pos); }).join();
    EXPECT_NE(mine, other);
    EXPECT_EQ(pos.MaterialEntry, mine);
}

} // namespace
