/*
 * Checks the start-up values of the evaluation parameters, the blending of a middlegame and an
 * endgame score, and the setting and listing of parameters as engine options. A test sends a name
 * and a value through one shared option table, which writes to the global Parameters record, and
 * then compares that record with DefaultParameters() or reads what was printed to stdout. Because
 * Parameters outlives a test, the fixture puts the defaults back before and after each of its
 * tests, and loops over cases do so between cases. The expected numbers depend on the defaults, so
 * a changed default has to be followed in the value, range and listing tests.
 */
#include "eval/parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/evaluation.h"
#include "eval/score.h"
#include "protocol/engine.h"
#include "protocol/output.h"

namespace {

// The tunable parameters are options of the engine: set and listed through its option table.
settings::OptionTable& Table() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and the tests share one option table.
    static Engine engine;
    return engine.Options();
}

void SetParameter(const std::string& name, const std::string& value) {
    // Name and value are each passed as a single token, so a trailing space in a name or leading
    // blanks in a value such as "  42xyz" reach the table unchanged.
    Table().ApplySetoption({"setoption", "name", name, "value", value});
}

void PrintTuningOptions() { Table().PrintTuningOptions(); }

// Every test starts from and leaves behind the start-up record.
class ParametersTest : public ::testing::Test {
  protected:
    // Restoring here as well as in TearDown protects a test from changes made outside this
    // fixture. GoogleTest runs TearDown even when an ASSERT has ended the test body early.
    void SetUp() override { Restore(); }
    void TearDown() override { Restore(); }
    static void Restore() {
        // Piece values go back through SetParameter so that the material table follows them.
        const EvalParameters& defaults = DefaultParameters();
        // Indices 0 to 4 run from the queen to the pawn. The king at index 5 has no option, so it
        // is only covered by the assignment of the whole record below.
        for (int i = 0; i < 5; ++i) {
            // Only values that differ are set, because setting a piece value rebuilds the whole
            // material table and Restore runs before each case of several loops.
            if (Parameters.PIECEVAL[i].mg != defaults.PIECEVAL[i].mg)
                SetParameter("PIECEVAL_MG_" + std::to_string(i), std::to_string(defaults.PIECEVAL[i].mg));
            if (Parameters.PIECEVAL[i].eg != defaults.PIECEVAL[i].eg)
                SetParameter("PIECEVAL_EG_" + std::to_string(i), std::to_string(defaults.PIECEVAL[i].eg));
        }
        // This has to follow the loop. Done first, it would make all piece values equal to the
        // defaults, the loop would set nothing, and the material table would keep scores from the
        // changed values.
        Parameters = defaults;
    }
};

// Returns the printed option list, one string per option without its newline. GoogleTest allows
// one stdout capture at a time, so this must not be called while another capture is open.
std::vector<std::string> CaptureTuningOptions() {
    testing::internal::CaptureStdout();
    PrintTuningOptions();
    std::istringstream text(testing::internal::GetCapturedStdout());
    std::vector<std::string> lines;
    // A final newline yields no extra empty line, so the number of strings equals the number of
    // printed lines.
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

TEST_F(ParametersTest, DefaultsHoldFromStaticInitialisation) {
    const EvalParameters& p = Parameters;
    EXPECT_EQ(p.PIECEVAL[QUEEN], Eval(1025, 1025));
    EXPECT_EQ(p.PIECEVAL[ROOK], Eval(490, 550));
    EXPECT_EQ(p.PIECEVAL[PAWN], Eval(80, 100));
    EXPECT_EQ(p.PIECEVAL[KING], Eval(10000, 10000));
    EXPECT_EQ(p.PIECEVAL[NO_TYPE], Eval(0, 0));
    EXPECT_EQ(p.MOBILITY_N[0], Eval(-29, -23));
    EXPECT_EQ(p.MOBILITY_B[13], Eval(40, 37));
    EXPECT_EQ(p.MOBILITY_R[14], Eval(16, 58));
    EXPECT_EQ(p.MOBILITY_Q[12], Eval(9, 19));
    // A queen reaches at most 27 squares, so the array has 28 entries, 0 to 27; the entries from
    // 13 on share one value.
    for (int i = 13; i < 28; ++i) EXPECT_EQ(p.MOBILITY_Q[i], Eval(11, 19)) << i;
    EXPECT_EQ(p.THREAT_MINOR_WEAK[ROOK], Eval(0, 16));
    EXPECT_EQ(p.THREAT_MAJOR_WEAK[PAWN], Eval(0, 22));
    EXPECT_EQ(p.PASSED_PAWN[5], Eval(101, 101));
    EXPECT_EQ(p.PASSED_BLOCKED[0], Eval(30, 30));
    EXPECT_EQ(p.PAWN_SHELTER[2], Eval(8, -4));
    EXPECT_EQ(p.CASTLING_LOST, Eval(50, -50));
    EXPECT_EQ(p.ATTACK_WEIGHT[1], 82);
    EXPECT_EQ(p.SAFE_CHECK[2], 450);
    EXPECT_EQ(p.KING_DANGER_SCALE, 14);
    EXPECT_EQ(p.Contempt, 10);
    EXPECT_EQ(p.CaptureOrder[KING][QUEEN], 30);
    EXPECT_EQ(p.CaptureOrder[PAWN][NO_TYPE], 11);
    EXPECT_EQ(p.CaptureOrder[QUEEN][PAWN], 0);
    EXPECT_EQ(p.CaptureOrder[KNIGHT][ROOK], 17);
}

TEST_F(ParametersTest, PieceSquareTablesMatchTheBoardAndMirrorForBlack) {
    struct Case {
        PieceType type;
        Square square;
        Eval white;
    };
    const Case cases[] = {
        {QUEEN, A1, Eval(-10, -8)},  {QUEEN, D4, Eval(8, 8)},    {ROOK, A7, Eval(3, 0)},
        {ROOK, D7, Eval(6, 0)},      {ROOK, D8, Eval(1, 0)},     {ROOK, A1, Eval(-1, 0)},
        {BISHOP, B2, Eval(3, -2)},   {BISHOP, B5, Eval(5, 2)},   {BISHOP, B4, Eval(3, 2)},
        {BISHOP, A1, Eval(-12, -8)}, {KNIGHT, D6, Eval(36, 16)}, {KNIGHT, C5, Eval(26, 16)},
        {PAWN, A2, Eval(-17, -11)},  {PAWN, E4, Eval(6, -6)},    {PAWN, D5, Eval(9, -3)},
        {PAWN, H7, Eval(22, 20)},    {PAWN, A8, Eval(0, 0)},     {KING, B1, Eval(17, -15)},
        {KING, G1, Eval(17, -15)},   {KING, E5, Eval(-7, 28)},   {KING, H8, Eval(-18, -20)},
    };
    // XOR with 56 flips the three rank bits and keeps the file, so D4 becomes D5. A white queen on
    // D4 has (8, 8), hence a black queen on D5 must have (-8, -8): Black's table holds negated
    // scores.
    for (const Case& c : cases) {
        EXPECT_EQ(Parameters.PSQT[MakePiece(c.type, WHITE)][c.square], c.white) << c.type << " " << c.square;
        EXPECT_EQ(Parameters.PSQT[MakePiece(c.type, BLACK)][c.square ^ 56], -c.white)
            << c.type << " " << c.square;
    }
    // The samples above pin the actual numbers; this loop checks the mirror rule for all six piece
    // types on all 64 squares.
    for (int type = QUEEN; type <= KING; ++type)
        for (Square s = 0; s < 64; ++s)
            EXPECT_EQ(Parameters.PSQT[MakePiece(PieceType(type), BLACK)][s],
                      -Parameters.PSQT[MakePiece(PieceType(type), WHITE)][s ^ 56])
                << type << " " << s;
}

TEST(Blend, WeighsByPhaseAndTruncatesTowardZero) {
    // The expected values are (mg * (256 - phase) + eg * phase) / 256. Here that is (12800 - 6400)
    // / 256 = 25; phase 0 gives the pure middlegame score and phase 256 the pure endgame score.
    EXPECT_EQ(Eval(100, -50).Blend(128), 25);
    EXPECT_EQ(Eval(100, -50).Blend(0), 100);
    EXPECT_EQ(Eval(100, -50).Blend(256), -50);
    EXPECT_EQ(Eval(-3, -3).Blend(128), -3);
    // The sum is -128, and -128 / 256 truncates to 0, whereas an arithmetic shift right by 8 would
    // round down to -1.
    EXPECT_EQ(Eval(-1, 0).Blend(128), 0);
    EXPECT_EQ(Eval(32000, 32000).Blend(200), 32000); // the products need 32 bits
}

TEST_F(ParametersTest, SetParameterMatchesNamesInOrder) {
    struct Case {
        const char* name;
        const char* value;
        std::function<void(EvalParameters&)> expect; // applied to the defaults; empty: nothing changes
    };
    // An accepted case needs a value other than the default, since otherwise an unrecognised name
    // would pass as well. The cases with nullptr cover unknown names, wrong indices, values out of
    // range and values without digits.
    const Case cases[] = {
        {"KING_DANGER_SCALE", "12", [](EvalParameters& p) { p.KING_DANGER_SCALE = 12; }},
        {"KING_RING_ATTACK_FACTOR", "-7", [](EvalParameters& p) { p.KING_RING_ATTACK_FACTOR = -7; }},
        {"WEAK_SQUARES_FACTOR", "0", [](EvalParameters& p) { p.WEAK_SQUARES_FACTOR = 0; }},
        {"PINNED_FACTOR", "150", [](EvalParameters& p) { p.PINNED_FACTOR = 150; }},
        {"ATTACK_WITH_QUEEN", "1000", [](EvalParameters& p) { p.ATTACK_WITH_QUEEN = 1000; }},
        {"KING_DANGER_SCALEX", "12", nullptr},
        {"KING_DANGER_SCALE ", "12", nullptr},
        {"king_danger_scale", "12", nullptr},
        {"SAFE_CHECK_3", "777", [](EvalParameters& p) { p.SAFE_CHECK[3] = 777; }},
        {"SAFE_CHECK_0x", "5", nullptr}, // names are matched whole
        {"SAFE_CHECK_4", "5", nullptr},
        {"SAFE_CHECK_-1", "5", nullptr},
        {"SAFE_CHECK_99999999999999999999", "5", nullptr},
        {"SAFE_CHECK_", "5", nullptr},
        {"SAFE_CHECK_Q", "5", nullptr},
        {"ATTACK_WEIGHT_0", "-5", [](EvalParameters& p) { p.ATTACK_WEIGHT[0] = -5; }},
        {"ATTACK_WEIGHT_3", "40", [](EvalParameters& p) { p.ATTACK_WEIGHT[3] = 40; }},
        {"ATTACK_WEIGHT_4", "40", nullptr},
        {"PIECEVAL_MG_4", "90", [](EvalParameters& p) { p.PIECEVAL[PAWN].mg = 90; }},
        {"PIECEVAL_EG_0", "1000", [](EvalParameters& p) { p.PIECEVAL[QUEEN].eg = 1000; }},
        {"PIECEVAL_MG_5", "900", nullptr}, // the king's value is not tunable
        {"PIECEVAL_EG_6", "1", nullptr},
        {"PIECEVAL_XG_1", "1", nullptr},
        {"HANGING_MG", "20", [](EvalParameters& p) { p.HANGING.mg = 20; }},
        {"HANGING_EG", "7", [](EvalParameters& p) { p.HANGING.eg = 7; }},
        {"HANGING_MG", "70000", nullptr}, // out of range
        {"HANGING", "1", nullptr},
        {"MOBILITY_Q_EG_27", "33", [](EvalParameters& p) { p.MOBILITY_Q[27].eg = 33; }},
        {"MOBILITY_Q_MG_0", "-1", [](EvalParameters& p) { p.MOBILITY_Q[0].mg = -1; }},
        {"MOBILITY_R_MG_14", "17", [](EvalParameters& p) { p.MOBILITY_R[14].mg = 17; }},
        {"MOBILITY_B_EG_13", "38", [](EvalParameters& p) { p.MOBILITY_B[13].eg = 38; }},
        {"MOBILITY_N_MG_8", "22", [](EvalParameters& p) { p.MOBILITY_N[8].mg = 22; }},
        {"MOBILITY_B_XX_3", "1", nullptr},
        {"MOBILITY_N.M..2", "1", nullptr},
        {"MOBILITY_N_MG_02", "1", nullptr},
        {"MOBILITY_K_MG_0", "5", nullptr},
        {"MOBILITY_Q_MG_28", "5", nullptr},
        {"MOBILITY_N_EG_9", "5", nullptr},
        {"MOBILITY_R_MG_", "5", nullptr},
        {"MOBILITY_R", "5", nullptr},
        {"MOBILITY_", "5", nullptr},
        {"BISHOP_PAIR", "5", nullptr},
        {"", "5", nullptr},
        // Values: leading white space, sign and digits are read, the rest is ignored.
        {"PINNED_FACTOR", "  42xyz", [](EvalParameters& p) { p.PINNED_FACTOR = 42; }},
        {"PINNED_FACTOR", "+8", [](EvalParameters& p) { p.PINNED_FACTOR = 8; }},
        {"PINNED_FACTOR", "abc", nullptr},
        {"PINNED_FACTOR", "", nullptr},
        {"MOBILITY_Q_MG_3", "-", nullptr},
    };
    for (const Case& c : cases) {
        Restore();
        EvalParameters expected = DefaultParameters();
        // A std::function made from nullptr is empty and tests false; calling it would throw.
        if (c.expect) c.expect(expected);
        SetParameter(c.name, c.value);
        // Comparing the whole record also catches a value written to a neighbouring entry or to
        // the wrong half of a score.
        EXPECT_TRUE(Parameters == expected) << "'" << c.name << "' = '" << c.value << "'";
    }
}

// Each parameter moves in a range around its default; a value outside it is refused with one
// message and the parameter keeps its value.
TEST_F(ParametersTest, ValuesOutsideTheRangeAreRefusedWithOneMessage) {
    struct Case {
        const char* name;
        const char* value;
        const char* range; // "" = accepted
    };
    // Most ranges reach ten times the default, and at least 100: ATTACK_WITH_QUEEN has default 900
    // and so -9000 to 9000, while MOBILITY_Q_MG_3 has default 0 and so -100 to 100. Piece values
    // start at 0 instead, so 80 for the pawn gives 0 to 800. KING_DANGER_SCALE has a range of its
    // own, 0 to 30. Both ends are accepted.
    const Case cases[] = {
        {"KING_DANGER_SCALE", "0", ""},
        {"KING_DANGER_SCALE", "30", ""},
        {"KING_DANGER_SCALE", "31", "0 to 30"},
        {"KING_DANGER_SCALE", "-1", "0 to 30"},
        {"KING_DANGER_SCALE", "2147483647", "0 to 30"},
        {"ATTACK_WITH_QUEEN", "-9000", ""},
        {"ATTACK_WITH_QUEEN", "9001", "-9000 to 9000"},
        {"ATTACK_WITH_QUEEN", "-2147483648", "-9000 to 9000"},
        {"SAFE_CHECK_1", "9000", ""},
        {"SAFE_CHECK_1", "9001", "-9000 to 9000"},
        {"ATTACK_WEIGHT_3", "-170", ""},
        {"ATTACK_WEIGHT_3", "-171", "-170 to 170"},
        {"WEAK_SQUARES_FACTOR", "99999999999999999999", "-2000 to 2000"},
        {"KING_RING_ATTACK_FACTOR", "1001", "-1000 to 1000"},
        {"PINNED_FACTOR", "abc", "-1000 to 1000"},
        {"PIECEVAL_MG_4", "0", ""},
        {"PIECEVAL_MG_4", "-1", "0 to 800"},
        {"PIECEVAL_EG_0", "10250", ""},
        {"PIECEVAL_EG_0", "10251", "0 to 10250"},
        {"HANGING_MG", "70000", "-160 to 160"},
        {"MOBILITY_Q_MG_3", "100", ""}, // default 0
        {"MOBILITY_Q_MG_3", "-101", "-100 to 100"},
        {"MOBILITY_R_EG_14", "581", "-580 to 580"},
    };
    const int protocol = Protocol;
    // The message expected below has the "info string" form of UCI, so the protocol is fixed for
    // the loop.
    Protocol = UCI_PROTOCOL;
    for (const Case& c : cases) {
        // Done before the capture starts, so that nothing printed while restoring can mix with the
        // output under test.
        Restore();
        testing::internal::CaptureStdout();
        SetParameter(c.name, c.value);
        const std::string output = testing::internal::GetCapturedStdout();
        const bool accepted = *c.range == 0;
        // This tells acceptance from refusal only because no accepted case uses its parameter's
        // default value; a new case has to keep to that.
        EXPECT_EQ(Parameters == DefaultParameters(), !accepted) << c.name << " " << c.value;
        // The value is quoted as it was given, so "abc" and a number too long for an integer get
        // the same wording as one just past the end.
        const std::string message = std::string("info string ") + c.name + " value \"" + c.value +
                                    "\" refused: not an integer from " + c.range + "\n";
        EXPECT_EQ(output, accepted ? "" : message);
    }
    // The fixture does not restore Protocol. The loop uses EXPECT, which carries on after a
    // failure; an ASSERT there could leave the test before this line.
    Protocol = protocol;
}

// At the ends of their ranges the king-safety terms stay inside 32 bits (the sanitizer build
// checks every operation of the evaluation).
TEST_F(ParametersTest, KingSafetyAtTheEndsOfItsRangesEvaluates) {
    // Crowds of queens with other pieces near a king make the attack terms add up. The third
    // position turns the attack against White's king, so both colours are exercised.
    const char* const attacks[] = {
        "6k1/5ppp/8/8/8/8/QQQQQQQQ/RRBBNNK1 w - - 0 1",
        "r1b2rk1/ppp2ppp/2n5/3qN3/3P4/2PB1Q2/P4PPP/R3R1K1 w - - 0 1", "7K/8/8/8/8/8/qqqqqqqq/k7 w - - 0 1",
        "6k1/5ppp/4N3/3B4/8/8/RR6/6K1 w - - 0 1", // no queen: the attack counts less
    };
    const char* const names[] = {"KING_RING_ATTACK_FACTOR",
                                 "WEAK_SQUARES_FACTOR",
                                 "PINNED_FACTOR",
                                 "ATTACK_WITH_QUEEN",
                                 "SAFE_CHECK_0",
                                 "SAFE_CHECK_1",
                                 "SAFE_CHECK_2",
                                 "SAFE_CHECK_3",
                                 "ATTACK_WEIGHT_0",
                                 "ATTACK_WEIGHT_1",
                                 "ATTACK_WEIGHT_2",
                                 "ATTACK_WEIGHT_3"};
    const EvalParameters& d = DefaultParameters();
    // Must stay in the same order and of the same length as names, because the loop below pairs
    // them by index.
    const int defaults[] = {d.KING_RING_ATTACK_FACTOR, d.WEAK_SQUARES_FACTOR, d.PINNED_FACTOR,
                            d.ATTACK_WITH_QUEEN,       d.SAFE_CHECK[0],       d.SAFE_CHECK[1],
                            d.SAFE_CHECK[2],           d.SAFE_CHECK[3],       d.ATTACK_WEIGHT[0],
                            d.ATTACK_WEIGHT[1],        d.ATTACK_WEIGHT[2],    d.ATTACK_WEIGHT[3]};
    for (const int sign : {1, -1}) {
        for (const int shift : {0, 30}) {
            Restore();
            testing::internal::CaptureStdout();
            SetParameter("KING_DANGER_SCALE", std::to_string(shift));
            // The end of each range is worked out as ten times the default but at least 100: 900
            // gives 9000 and 17 gives 170. This takes the listed defaults to be non-negative, as
            // std::max would turn a negative one into 100.
            for (size_t i = 0; i < std::size(names); ++i)
                SetParameter(names[i], std::to_string(sign * std::max(100, 10 * defaults[i])));
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "every end is accepted";
            EXPECT_EQ(Parameters.KING_DANGER_SCALE, shift);
            EXPECT_EQ(Parameters.ATTACK_WITH_QUEEN, sign * 9000);
            EXPECT_EQ(Parameters.SAFE_CHECK[1], sign * 9000);
            // No score is fixed here. The positions only have to be evaluated at these extremes
            // and give the same result again after StaticEval is cleared.
            for (const char* fen : attacks) {
                Position pos(fen);
                const Value first = Evaluate(pos);
                pos.StaticEval = VALUE_UNKNOWN;
                EXPECT_EQ(Evaluate(pos), first) << fen;
            }
        }
    }
}

TEST_F(ParametersTest, TuningOptionsAreListedInOrder) {
    const std::vector<std::string> lines = CaptureTuningOptions();
    // The groups add up to 25 options before the mobility tables, then a middlegame and an endgame
    // option for each of 66 entries, 157 in all. ASSERT is needed because the checks below index
    // into the list.
    ASSERT_EQ(lines.size(), 1u + 4 + 4 + 4 + 10 + 2 + 2 * (28 + 15 + 14 + 9));
    EXPECT_EQ(lines.front(), "option name KING_DANGER_SCALE type spin default 14");
    EXPECT_EQ(lines[1], "option name SAFE_CHECK_0 type spin default 800");
    EXPECT_EQ(lines[5], "option name ATTACK_WEIGHT_0 type spin default 53");
    EXPECT_EQ(lines[9], "option name KING_RING_ATTACK_FACTOR type spin default 100");
    EXPECT_EQ(lines[12], "option name ATTACK_WITH_QUEEN type spin default 900");
    EXPECT_EQ(lines[13], "option name PIECEVAL_MG_0 type spin default 1025");
    EXPECT_EQ(lines[20], "option name PIECEVAL_EG_3 type spin default 325");
    EXPECT_EQ(lines[22], "option name PIECEVAL_EG_4 type spin default 100");
    EXPECT_EQ(lines[23], "option name HANGING_MG type spin default 16");
    EXPECT_EQ(lines[24], "option name HANGING_EG type spin default 13");
    EXPECT_EQ(lines[25], "option name MOBILITY_Q_MG_0 type spin default -19");
    EXPECT_EQ(lines[26], "option name MOBILITY_Q_EG_0 type spin default -18");
    // Each mobility table takes two lines per entry: 56 for the queen, 30 for the rook and 28 for
    // the bishop, so the knight's lines start at 25 + 56 + 30 + 28 = 139.
    EXPECT_EQ(lines[25 + 56], "option name MOBILITY_R_MG_0 type spin default -22");
    EXPECT_EQ(lines[25 + 56 + 30], "option name MOBILITY_B_MG_0 type spin default -23");
    EXPECT_EQ(lines[25 + 56 + 30 + 28], "option name MOBILITY_N_MG_0 type spin default -29");
    EXPECT_EQ(lines.back(), "option name MOBILITY_N_EG_8 type spin default 15");
}

TEST_F(ParametersTest, EveryListedOptionCanBeSetByItsName) {
    const std::string prefix = "option name ";
    const std::string middle = " type spin default ";
    const std::vector<std::string> before = CaptureTuningOptions();
    for (size_t i = 0; i < before.size(); ++i) {
        const size_t split = before[i].find(middle);
        ASSERT_EQ(before[i].rfind(prefix, 0), 0u) << before[i];
        ASSERT_NE(split, std::string::npos) << before[i];
        // The name is what stands between the two fixed texts: "option name PIECEVAL_EG_3 type
        // spin default 325" gives PIECEVAL_EG_3 and the value 325.
        const std::string name = before[i].substr(prefix.size(), split - prefix.size());
        const int value = std::stoi(before[i].substr(split + middle.size()));

        // One above the default lies inside each range, so the setting is accepted and differs
        // from the old value.
        SetParameter(name, std::to_string(value + 1));
        const std::vector<std::string> after = CaptureTuningOptions();
        ASSERT_EQ(after.size(), before.size());
        // The list prints current values as defaults, so exactly line i may change; any other
        // difference means that the name reached a second parameter.
        for (size_t j = 0; j < after.size(); ++j) {
            if (j == i)
                EXPECT_EQ(after[j], prefix + name + middle + std::to_string(value + 1));
            else
                EXPECT_EQ(after[j], before[j]) << "setting " << name;
        }
        // Without this the parameter would still be one higher in the next round, and its line
        // would no longer match the list taken at the start.
        Restore();
    }
}

} // namespace
