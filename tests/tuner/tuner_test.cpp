/*
 * Checks the tuner from its list of adjustable values, through fitting and local search, to the
 * text it writes out. Each listed value is a handle whose Set changes the process-wide evaluation
 * parameters, so the tests read results back from there, and the fixture restores the defaults
 * afterwards. The fitting tests turn FEN lines with a game result into samples and compare the
 * mean squared error before and after.
 */
#include "tuner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "eval/evaluation.h"
#include "eval/material_table.h"
#include "eval/parameters.h"
#include "eval/pawns.h"

namespace {

class TunerTest : public ::testing::Test {
  protected:
    // Keeps a contempt value set elsewhere from shifting the evaluations that these tests compare.
    void SetUp() override { ContemptEval = EVAL_ZERO; }
    // The search changes the process-wide parameters: every other test expects the defaults.
    void TearDown() override {
        // The defaults go back first, because the material table is then rebuilt from them; cached
        // pawn entries could still hold scores made with the tuned values.
        Parameters = DefaultParameters();
        BuildMaterialTable();
        ClearPawnTable();
    }
};

// Returns a pointer into the given vector, so the vector must outlive its use, or nullptr if no
// value has that name.
const tuner::TunedValue* Find(const std::vector<tuner::TunedValue>& values, const std::string& name) {
    const auto it = std::find_if(values.begin(), values.end(),
                                 [&](const tuner::TunedValue& v) { return v.name == name; });
    return it == values.end() ? nullptr : &*it;
}

TEST_F(TunerTest, TunesEveryExportedOptionAndMirrorsThePieceSquareTables) {
    const std::vector<tuner::TunedValue> values = tuner::TunedValues();
    for (const TunableParameter& option : TunableParameters()) {
        // Values are matched by the address they change, not by name. The checks for null keep two
        // unset pointers from counting as a match.
        const bool tuned = std::any_of(values.begin(), values.end(), [&](const tuner::TunedValue& v) {
            return (option.whole && v.whole == option.whole) || (option.half && v.half == option.half);
        });
        EXPECT_TRUE(tuned) << option.name;
    }
    const tuner::TunedValue* knightE4 = Find(values, "KNIGHT_TABLE_MG_e4");
    ASSERT_NE(knightE4, nullptr);
    knightE4->Set(77);
    // Square 28 is e4, as 3 * 8 + 4. Flipping the rank with 28 ^ 56 gives 36, which is e5, where
    // Black's knight gets the negated value.
    EXPECT_EQ(Parameters.PSQT[MakePiece(KNIGHT, WHITE)][28].mg, 77);
    EXPECT_EQ(Parameters.PSQT[MakePiece(KNIGHT, BLACK)][28 ^ 56].mg, -77);
    // No pawn can stand on the first rank, so its squares are not offered for tuning.
    EXPECT_EQ(Find(values, "PAWN_TABLE_MG_a1"), nullptr);
}

TEST_F(TunerTest, FixedPrefixesLeaveTheirValuesOut) {
    const std::vector<tuner::TunedValue> values = tuner::TunedValues({"PIECEVAL", "KNIGHT_TABLE_EG"});
    for (const tuner::TunedValue& v : values) {
        EXPECT_FALSE(v.name.starts_with("PIECEVAL")) << v.name;
        EXPECT_FALSE(v.name.starts_with("KNIGHT_TABLE_EG")) << v.name;
    }
    // Only the prefix counts: names that merely share a word stay.
    for (const char* kept : {"KNIGHT_TABLE_MG_e4", "KNIGHT_CENTER_EG", "BISHOP_PAIR_MG"})
        EXPECT_NE(Find(values, kept), nullptr) << kept;
    // The exact difference of 74 catches a prefix that removes more than it should: 10 piece
    // values and the 64 squares of one table.
    EXPECT_EQ(values.size(), tuner::TunedValues().size() - 10 - 64);
}

// Positions whose results say which way one number must go: a knight more that only draws, a
// bishop pair against bishop and knight that always wins.
struct Case {
    const char* value;
    // The sign of the change that the results call for: -1 if the value must fall, 1 if it must
    // rise.
    int direction;
    // White's score whichever side is to move; in these positions White has the extra knight or
    // the bishop pair.
    float result;
    std::vector<std::string> fens;
};

const Case CASES[] = {
    {"PIECEVAL_EG_3",
     -1,
     0.5f,
     {"1r4k1/5ppp/8/8/8/5N2/5PPP/R5K1 w - - 0 1", "4k2r/3ppp2/8/8/3N4/8/3PPP2/4K2R b - - 0 1",
      "r5k1/pp3ppp/8/8/8/2N5/PP3PPP/R5K1 b - - 0 1", "3r2k1/6pp/8/8/8/8/1N4PP/3R2K1 w - - 0 1"}},
    {"BISHOP_PAIR_EG",
     1,
     1.0f,
     {"1r2n1k1/5ppp/8/8/8/8/5PPP/1R2BBK1 w - - 0 1", "1r2b1k1/5ppp/2n5/8/8/2B5/5PPP/1R2B1K1 b - - 0 1",
      "3r2k1/pb3ppp/1n6/8/8/1B6/PB3PPP/3R2K1 w - - 0 1"}},
};

TEST_F(TunerTest, LocalSearchLowersTheErrorAndMovesTheValueTheResultsAskFor) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.value);
        std::vector<std::string> lines;
        for (const std::string& fen : c.fens)
            lines.push_back(fen + " c9 " + (c.result == 0.5f ? "0.5" : c.result == 1.0f ? "1" : "0"));
        // Starting from -1 shows that the call itself sets the count to 0.
        int64_t skipped = -1;
        std::vector<tuner::Sample> samples = tuner::Resolve(lines, 2, skipped);
        EXPECT_EQ(skipped, 0);
        ASSERT_EQ(samples.size(), lines.size());

        const std::vector<tuner::TunedValue> all = tuner::TunedValues();
        const tuner::TunedValue* found = Find(all, c.value);
        ASSERT_NE(found, nullptr);
        // The copy gets its own step but still reads and writes the same engine parameter.
        tuner::TunedValue value = *found;
        value.step = 10;
        // Read inside the loop because the change made for the first case is still in force during
        // the second; the defaults return only after the whole test.
        const int before = value.Get();
        const double errorBefore = tuner::MeanSquaredError(samples, 1.13, 2);

        tuner::SearchLimits limits;
        limits.maxPasses = 2;
        limits.verbose = false;
        const tuner::SearchResult r = tuner::LocalSearch(samples, {value}, 1.13, 2, limits);
        EXPECT_LT(r.error, errorBefore);
        // Measuring again gives the reported error only if the search leaves the parameters at the
        // best values it found.
        EXPECT_DOUBLE_EQ(tuner::MeanSquaredError(samples, 1.13, 2), r.error);
        // A fall from 300 to 290 with direction -1 gives 10, which passes; an unchanged value
        // gives 0 and fails.
        EXPECT_EQ((value.Get() - before) * c.direction > 0, true) << before << " -> " << value.Get();
    }
}

TEST_F(TunerTest, FittedKMinimisesTheError) {
    // The better side mostly wins: the best K lies inside the searched range.
    std::vector<std::string> lines;
    // Every third line, starting with the second, is a draw: two of the seven positions, and the
    // other five are wins.
    int n = 0;
    for (const Case& c : CASES)
        for (const std::string& fen : c.fens) lines.push_back(fen + (n++ % 3 == 1 ? " c9 0.5" : " c9 1"));
    int64_t skipped = 0;
    std::vector<tuner::Sample> samples = tuner::Resolve(lines, 1, skipped);
    const double k = tuner::FitK(samples, 1);
    EXPECT_GT(k, 0.11);
    EXPECT_LT(k, 3.99);
    const double best = tuner::MeanSquaredError(samples, k, 1);
    // The error ten percent to either side must not be smaller, which is what makes k a minimum.
    EXPECT_LE(best, tuner::MeanSquaredError(samples, k * 0.9, 1));
    EXPECT_LE(best, tuner::MeanSquaredError(samples, k * 1.1, 1));
}

TEST_F(TunerTest, WritesTheTunedValuesAsParametersCppAndSetvalueLines) {
    const std::vector<tuner::TunedValue> values = tuner::TunedValues();
    Find(values, "PIECEVAL_MG_3")->Set(333);
    Find(values, "KING_DANGER_SCALE")->Set(13);
    Find(values, "ROOK_TABLE_EG_h1")->Set(-7);
    const Eval& queen = Parameters.PIECEVAL[QUEEN];
    const std::string text = tuner::DefaultsText();
    EXPECT_NE(text.find("Fill(p.PIECEVAL, {E(" + std::to_string(queen.mg) + ", " + std::to_string(queen.eg) +
                        "), "),
              std::string::npos)
        << text;
    // Index 3 is the knight: its middlegame number is the new 333, while the endgame number keeps
    // its current value.
    EXPECT_NE(text.find("E(333, " + std::to_string(Parameters.PIECEVAL[KNIGHT].eg) + ")"), std::string::npos);
    EXPECT_NE(text.find("p.KING_DANGER_SCALE = 13;\n"), std::string::npos);
    // h1 closes the table, the last square of rank 1.
    const size_t rook = text.find("constexpr Eval ROOK_TABLE[64] = {\n");
    ASSERT_NE(rook, std::string::npos);
    const std::string h1 =
        "E(" + std::to_string(Parameters.PSQT[MakePiece(ROOK, WHITE)][7].mg) + ", -7), // rank 1\n};";
    // The expected text ends with the closing "};" itself, so the first "};" after the table's
    // start lies two characters before the end of that text. Equality proves that h1 belongs to
    // this table and not to a later one.
    EXPECT_EQ(text.find(h1, rook), text.find("};", rook) - h1.size() + 2);

    const std::string setValues = tuner::SetValueText();
    EXPECT_NE(setValues.find("setvalue PIECEVAL_MG_3 333\n"), std::string::npos) << setValues;
    EXPECT_NE(setValues.find("setvalue KING_DANGER_SCALE 13\n"), std::string::npos);
    // The changed rook square appears only in the source text; the setvalue lines leave the square
    // tables out.
    EXPECT_EQ(setValues.find("ROOK_TABLE"), std::string::npos);
}

} // namespace
