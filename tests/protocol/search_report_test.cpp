// The protocol text of a search's reports: scores, UCI info lines and XBoard thinking lines.

#include "protocol/search_report.h"

#include <gtest/gtest.h>

#include <string>

#include "board/notation.h"
#include "board/position.h"
#include "eval/win_rate.h"
#include "protocol/score_text.h"
#include "search/search.h"

namespace {

// Pins down the exact text a search result turns into. The score test compares raw values with
// their UCI and XBoard forms; the report tests fill an Info, mostly through LineOf, and compare
// what UciInfoText and XBoardThinkingText make of it. A distance in plies from VALUE_MATE becomes
// moves, rounded up: VALUE_MATE - 5 gives (5 + 1) / 2 = 3, which XBoard adds to 100000.
TEST(ScoreText, EachProtocolShowsMatesAndTablebaseResultsItsWay) {
    const struct {
        Value score;
        const char* uci;
        int xboard;
    } cases[] = {
        {0, "cp 0", 0},
        {-35, "cp -35", -35},
        {VALUE_MATE_THRESHOLD, "cp 31000", 31000},
        {VALUE_MATE - 1, "mate 1", 100001},    // mates with the move
        {VALUE_MATE - 5, "mate 3", 100003},    // in three moves
        {-VALUE_MATE + 2, "mate -1", -100001}, // mated after one move
        {-VALUE_MATE + 4, "mate -2", -100002},
        {VALUE_TB_WIN - 3, "cp 19997", 19997}, // a tablebase win is no mate
        {-(VALUE_TB_WIN - 3), "cp -19997", -19997},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UciScore(c.score), c.uci) << c.score;
        EXPECT_EQ(XBoardScore(c.score), c.xboard) << c.score;
    }
    EXPECT_EQ(UciEvaluationScore(-120), "cp -120");
}

// The numbers differ from one another at depth 6 (seldepth is then 9), so two swapped fields would
// show in the expected line. ParseMove reads a move against a position; the default one serves for
// e2e4.
Info LineOf(ReportKind kind, int depth) {
    Info info;
    info.kind = kind;
    info.depth = depth;
    info.selDepth = depth + 3;
    info.multiPv = 2;
    info.score = 27;
    info.nodes = 12345;
    info.nps = 98765;
    info.tbHits = 4;
    info.hashFull = 17;
    info.time = 125;
    Position pos;
    info.pv[0] = ParseMove("e2e4", pos);
    info.pvLength = 1;
    return info;
}

TEST(SearchReportText, UciShowsEveryReport) {
    const struct {
        ReportKind kind;
        std::string bound;
    } cases[] = {{REPORT_EXACT, ""},
                 {REPORT_UPPER_BOUND, " upperbound"},
                 {REPORT_LOWER_BOUND, " lowerbound"},
                 {REPORT_TABLEBASE, ""},
                 {REPORT_BOOK, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(UciInfoText(LineOf(c.kind, 6)),
                  "info depth 6 seldepth 9 multipv 2 score cp 27" + c.bound +
                      " nodes 12345 nps 98765 hashfull 17 tbhits 4 time 125 pv e2e4")
            << c.kind;
    // Without a legal move the line shrinks to depth and score, and inCheck alone turns cp 0 into
    // mate 0.
    Info none;
    none.kind = REPORT_NO_MOVE;
    EXPECT_EQ(UciInfoText(none), "info depth 0 score cp 0");
    none.inCheck = true;
    EXPECT_EQ(UciInfoText(none), "info depth 0 score mate 0");
}

// With UCI_ShowWDL the model's odds follow the score, before any bound; a game that is over is certain.
TEST(SearchReportText, UciCarriesTheWinDrawLossOddsWhenAsked) {
    Info line = LineOf(REPORT_LOWER_BOUND, 6);
    line.material = 40;
    // The odds are taken from the model, so the test fixes their place in the line and not their
    // size.
    const WinDrawLoss odds = WinDrawLossOf(line.score, line.material);
    const std::string wdl = " wdl " + std::to_string(odds.win) + " " + std::to_string(odds.draw) + " " +
                            std::to_string(odds.loss);
    EXPECT_EQ(UciInfoText(line, true),
              "info depth 6 seldepth 9 multipv 2 score cp 27" + wdl +
                  " lowerbound nodes 12345 nps 98765 hashfull 17 tbhits 4 time 125 pv e2e4");
    EXPECT_EQ(UciInfoText(line, false).find(" wdl "), std::string::npos);
    Info none;
    none.kind = REPORT_NO_MOVE;
    // The odds are in thousandths for the side to move: stalemate is a sure draw, being mated a
    // sure loss.
    EXPECT_EQ(UciInfoText(none, true), "info depth 0 score cp 0 wdl 0 1000 0");
    none.inCheck = true;
    EXPECT_EQ(UciInfoText(none, true), "info depth 0 score mate 0 wdl 0 0 1000");
}

// Time is written in hundredths of a second, so 125 ms becomes 12 with the rest cut off. Bounds
// carry no mark here, and a report that is not shown yields an empty string.
TEST(SearchReportText, XBoardShowsSearchedLinesFromDepthFive) {
    const struct {
        ReportKind kind;
        int depth;
        std::string text;
    } cases[] = {
        {REPORT_EXACT, 5, "5 27 12 12345 e2e4"},
        {REPORT_UPPER_BOUND, 6, "6 27 12 12345 e2e4"},
        {REPORT_LOWER_BOUND, 7, "7 27 12 12345 e2e4"},
        {REPORT_EXACT, 4, ""},
        {REPORT_TABLEBASE, 6, ""},
        {REPORT_BOOK, 6, ""},
        {REPORT_NO_MOVE, 6, ""},
        {REPORT_EVALUATION, 6, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XBoardThinkingText(LineOf(c.kind, c.depth)), c.text) << c.kind << " depth " << c.depth;
}

TEST(SearchReportText, MovesAreWrittenInTheRulesOfTheSearchedGame) {
    // Chess960: the king on f1 castles short with the rook on g1, not h1.
    const Position pos("1r3kr1/pppppppp/8/8/8/8/PPPPPPPP/1R3KR1 w GBgb - 0 1");
    ASSERT_TRUE(pos.Rules->chess960);
    Info info = LineOf(REPORT_EXACT, 5);
    // The writers are handed only the Info, so the game's rules must travel in it.
    info.rules = pos.Rules;
    info.pv[0] = ParseMove("f1g1", pos);
    // A plain king step would read f1g1 as well, so the text alone would not prove castling.
    ASSERT_EQ(TypeOfMove(info.pv[0]), CASTLING);
    EXPECT_TRUE(UciInfoText(info).ends_with(" pv f1g1")) << UciInfoText(info);
    EXPECT_EQ(XBoardThinkingText(info), "5 27 12 12345 f1g1");
}

} // namespace
