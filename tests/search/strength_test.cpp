// A limited playing strength: the mapping from the setting, the random choice among the root lines,
// and searches through Think with the limit on, as the UCI driver runs them.

#include "search/strength.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/notation.h"
#include "board/position.h"
#include "e2e/process.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "protocol/search_report.h"
#include "search/search.h"
#include "search/transposition_table.h"

namespace {

// Checks the Elo mapping on plain values, then the random choice on fixed score arrays, then whole
// searches. The search tests set the limit first, run Think on an engine thread, and compare three
// things once it has joined: the returned move and score, the record from LastStrengthChoice, and
// the captured output. The state of a Search and its table carries over from one search to the
// next, so tests that need equal results reset both.
TEST(StrengthFor, MoreEloSearchesMoreAndChoosesCloserToTheBest) {
    for (int elo = STRENGTH_ELO_MIN; elo < STRENGTH_ELO_MAX; elo += 50) {
        const StrengthLimit lower = StrengthFor(elo);
        const StrengthLimit higher = StrengthFor(elo + 50);
        // Neighbouring settings may share a value, so these comparisons allow equality; only the
        // calibrated range below must change strictly.
        EXPECT_LE(lower.nodes, higher.nodes) << elo;
        EXPECT_GE(lower.margin, higher.margin) << elo;
        EXPECT_GE(lower.lines, higher.lines) << elo;
        EXPECT_LE(lower.preference, higher.preference) << elo;
        EXPECT_GE(lower.lines, STRENGTH_LINES) << elo;
        EXPECT_LE(lower.lines, STRENGTH_LINES_WIDEST) << elo;
        // Never two thirds of a minor piece, so that a move dropping one is never a candidate.
        EXPECT_LT(lower.margin, 2 * 325 / 3) << elo;
        // In integer arithmetic 2 * 325 / 3 is 216, so the margin must lie from 0 to 215.
        EXPECT_GE(lower.margin, 0) << elo;
    }
    // The calibrated middle of the range: each step of 200 searches more and chooses closer.
    for (int elo = 1800; elo < 2600; elo += 200) {
        EXPECT_LT(StrengthFor(elo).nodes, StrengthFor(elo + 200).nodes) << elo;
        EXPECT_GT(StrengthFor(elo).margin, StrengthFor(elo + 200).margin) << elo;
    }
    // The weakest settings widen the choice: more lines, the worse ones nearly as likely.
    EXPECT_GT(StrengthFor(STRENGTH_ELO_MIN).lines, 2 * STRENGTH_LINES);
    EXPECT_LT(StrengthFor(STRENGTH_ELO_MIN).preference, StrengthFor(STRENGTH_ELO_MAX).preference);
    // Outside the range, the nearest end.
    EXPECT_EQ(StrengthFor(STRENGTH_ELO_MIN - 500).nodes, StrengthFor(STRENGTH_ELO_MIN).nodes);
    EXPECT_EQ(StrengthFor(STRENGTH_ELO_MAX + 500).nodes, StrengthFor(STRENGTH_ELO_MAX).nodes);
}

TEST(StrengthChooser, PicksOnlyWithinTheMarginAndTheBetterMoreOften) {
    StrengthChooser chooser;
    // The gaps to the best score are 0, 30, 60, 101 and 340. With a margin of 100 the first three
    // are candidates, and the fourth misses by a single point.
    const Value scores[] = {40, 10, -20, -61, -300};
    std::vector<int> picked(5, 0);
    for (int i = 0; i < 4000; ++i) ++picked[chooser.Choose(scores, 5, 100, 2.0)];
    EXPECT_GT(picked[0], picked[1]);
    EXPECT_GT(picked[1], picked[2]);
    // The preference makes a worse candidate rarer but must not rule it out.
    EXPECT_GT(picked[2], 0);
    EXPECT_EQ(picked[3], 0) << "101 cp below the best";
    EXPECT_EQ(picked[4], 0);
}

TEST(StrengthChooser, WithoutAPreferencePicksAllWithinTheMarginAlike) {
    StrengthChooser chooser;
    // The gaps are 0, 30, 60, 100 and 201, so a margin of 200 admits four lines and the last one
    // misses by one.
    const Value scores[] = {40, 10, -20, -60, -161};
    std::vector<int> picked(5, 0);
    for (int i = 0; i < 4000; ++i) ++picked[chooser.Choose(scores, 5, 200, 0.0)];
    for (int i = 0; i < 4; ++i) {
        // An even choice gives each of the four lines about 1000 of the 4000 picks. The standard
        // deviation is about 27, so a band of 150 either way leaves room for chance but not for a
        // real bias.
        EXPECT_GT(picked[i], 850) << i;
        EXPECT_LT(picked[i], 1150) << i;
    }
    EXPECT_EQ(picked[4], 0) << "201 cp below the best";
}

TEST(StrengthChooser, KeepsTheBestWithoutAMarginOrWithAMateAhead) {
    struct Case {
        Value best;
        int margin;
    };
    // With margin 0 the other lines fall 1 and 2 short. In the other two cases they lie well
    // within the margin of 100, so only the size of the best score can keep the choice at index 0.
    // The win case sits exactly on VALUE_KNOWN_WIN, which must already count.
    for (const Case c : {Case{30, 0}, Case{VALUE_KNOWN_WIN, 100}, Case{Value(-VALUE_KNOWN_WIN - 5), 100}}) {
        StrengthChooser chooser;
        const Value scores[] = {c.best, Value(c.best - 1), Value(c.best - 2)};
        // A single pick could be 0 by luck; 200 in a row show that there is no random choice at
        // all.
        for (int i = 0; i < 200; ++i) ASSERT_EQ(chooser.Choose(scores, 3, c.margin, 2.0), 0) << c.best;
    }
}

TEST(StrengthChooser, ResetRepeatsTheSameChoices) {
    StrengthChooser chooser;
    // Equal scores keep all four indexes open whatever the preference, so the picks reflect the
    // random sequence alone.
    const Value scores[] = {0, 0, 0, 0};
    std::vector<int> first, second;
    for (int i = 0; i < 50; ++i) first.push_back(chooser.Choose(scores, 4, 80, 2.0));
    chooser.Reset();
    for (int i = 0; i < 50; ++i) second.push_back(chooser.Choose(scores, 4, 80, 2.0));
    EXPECT_EQ(first, second);
    // A chooser stuck on index 0 would pass the comparison above, so some other index must occur
    // too.
    EXPECT_GT(*std::max_element(first.begin(), first.end()), 0) << "equal moves are all played";
}

struct Searched {
    ValuatedMove result;
    int64_t nodes;
    std::string output;
};

// Searches on a single thread with the UCI listener, to a depth the node budget stops well before.
class StrengthSearchTest : public ::testing::Test {
  protected:
    // Runs once per test. Searches within one test share what the table holds unless the test
    // clears it.
    void SetUp() override { table.Clear(); }

    Searched Think(Search& s, const Position& pos, int depth = 64, int multiPV = 1) {
        s.EndOfSearchReset();
        s.SetListener(&uci);
        s.MultiPV = multiPV;
        // Depth is the only limit given to the timer: no node limit and no clock. A search that
        // ends before depth 64 was therefore ended by the strength limit.
        s.Timer.Init(TM_DEPTH, depth, INT64_MAX, 0, 0, 0, NowMilliseconds(), false, 0);
        Searched out{};
        ::testing::internal::CaptureStdout();
        Thread engine([&] { out.result = s.Think(pos); });
        // The engine thread writes the result, the node count and the output, so all three are
        // read only after the join. The lambda also refers to locals of this method.
        engine.Join();
        out.output = ::testing::internal::GetCapturedStdout();
        out.nodes = s.Nodes;
        return out;
    }

    void Limit(int elo) {
        search.LimitStrength = true;
        search.StrengthElo = elo;
    }

    UciReport uci;
    TranspositionTable table{4}; // small, as it is cleared before many short searches
    // Declared after the table it is built on and the listener it is given, so it is destroyed
    // before both.
    Search search{table};
};

// OffSearchesAsBefore picks the third entry by index, so keep the order.
const char* const POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQ1RK1 w - - 0 8",
    "8/5pk1/6p1/3R4/7P/6P1/r4PK1/8 b - - 0 40",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
};

std::vector<std::string> InfoLines(const std::string& text) {
    std::vector<std::string> info;
    for (const std::string& line : test_process::Lines(text))
        if (line.rfind("info depth ", 0) == 0 && line.find(" currmove ") == std::string::npos)
            info.push_back(line);
    return info;
}

// Compares whole words, so "multipv" is not mistaken for "pv": "info depth 5 multipv 1 pv e2e4
// e7e5" gives e2e4. The result is empty when no move follows.
std::string FirstPvMove(const std::string& line) {
    std::istringstream in(line);
    for (std::string word; in >> word;)
        if (word == "pv") return in >> word ? word : "";
    return "";
}

TEST_F(StrengthSearchTest, PlaysALineWithinTheMarginInsideTheBudget) {
    for (const int elo : {STRENGTH_ELO_MIN, 1400}) {
        Limit(elo);
        const StrengthLimit limit = StrengthFor(elo);
        for (const char* fen : POSITIONS) {
            const Position pos(fen);
            for (int repeat = 0; repeat < 4; ++repeat) {
                const Searched s = Think(search, pos);
                const StrengthChoice& c = search.LastStrengthChoice();
                SCOPED_TRACE(std::string(fen) + " at " + std::to_string(elo));
                // These four checks are assertions because the code below uses lines and chosen to
                // index the arrays.
                ASSERT_GE(c.depth, STRENGTH_MIN_DEPTH);
                ASSERT_EQ(c.lines, std::min(limit.lines, search.RootMoveCount));
                ASSERT_GE(c.chosen, 0);
                ASSERT_LT(c.chosen, c.lines);
                // Measures from the highest score of all the lines, without relying on the first
                // one being the best.
                EXPECT_LE(*std::max_element(c.scores, c.scores + c.lines) - c.scores[c.chosen], limit.margin);
                if (c.chosen > 0) {
                    EXPECT_EQ(s.result.move, c.pv[c.chosen][0]);
                    EXPECT_EQ(s.result.score, c.scores[c.chosen]);
                    // The line's reply, or the table's when the line stops at its first move.
                    if (c.pv[c.chosen][1] != MOVE_NONE) {
                        EXPECT_EQ(search.PonderMove, c.pv[c.chosen][1]);
                    }
                }
                // The node limit is checked every 1024 nodes, and only once the minimum depth is done.
                EXPECT_LE(s.nodes,
                          std::max(limit.nodes + 1023, search.IterationNodes[STRENGTH_MIN_DEPTH - 1]));
                // The GUI sees one line, and its last word on it is the move played.
                const std::vector<std::string> info = InfoLines(s.output);
                ASSERT_FALSE(info.empty());
                for (const std::string& line : info)
                    EXPECT_NE(line.find(" multipv 1 "), std::string::npos) << line;
                // Holds for a weaker choice too: the last line must then show that move and not
                // the search's best.
                EXPECT_EQ(FirstPvMove(info.back()), MoveToText(s.result.move, *pos.Rules));
                if (search.PonderMove != MOVE_NONE) {
                    // The ponder move is a reply, so it is written with the rules of the position
                    // after the move played.
                    Position child(&pos);
                    ASSERT_TRUE(child.ApplyMove(s.result.move));
                    EXPECT_NE(info.back().find(" pv " + MoveToText(s.result.move, *pos.Rules) + " " +
                                               MoveToText(search.PonderMove, *child.Rules)),
                              std::string::npos)
                        << info.back();
                }
            }
        }
    }
}

TEST_F(StrengthSearchTest, AGameReplaysTheSameAfterANewGame) {
    Limit(STRENGTH_ELO_MIN);
    std::vector<std::string> games[2];
    int weaker = 0;
    for (std::vector<std::string>& game : games) {
        // Both resets are needed for a replay: the first restarts the random choices, the second
        // removes the entries the previous game left in the table.
        search.NewGameReset();
        table.Clear();
        Position pos;
        std::vector<Position> history;
        for (int ply = 0; ply < 16; ++ply) {
            history.push_back(pos);
            const Searched s = Think(search, pos);
            if (search.LastStrengthChoice().chosen > 0) ++weaker;
            game.push_back(MoveToText(s.result.move, *pos.Rules));
            Position next(&history.back());
            ASSERT_TRUE(next.ApplyMove(s.result.move)) << game.back();
            pos = next;
            // Cuts the link to the earlier position, because history may reallocate at the next
            // push_back and move its elements.
            pos.Previous = nullptr;
        }
    }
    EXPECT_EQ(games[0], games[1]);
    // Without this, two games of best moves only would also compare equal and show nothing about
    // the random choice.
    EXPECT_GT(weaker, 0) << "some moves are not the search's best";
}

// The principal variation: the moves up to the first empty slot (what lies beyond is no part of it).
std::vector<Move> Variation(const Move* pv) {
    // When all PV_LENGTH slots are filled, find returns the end and the whole array is taken.
    return std::vector<Move>(pv, std::find(pv, pv + PV_LENGTH, MOVE_NONE));
}

TEST_F(StrengthSearchTest, OffSearchesAsBefore) {
    struct Case {
        const char* name;
        bool limitBefore; // one limited search first, then the limit off
        int elo;
    };
    const Position pos(POSITIONS[2]);
    Search fresh{table};
    const Searched reference = Think(fresh, pos, 7);
    const std::vector<Move> referencePv = Variation(fresh.RootPV);
    ASSERT_GE(referencePv.size(), 2u);
    // The second case shows that a low Elo alone has no effect, the third that a limited search
    // leaves nothing behind.
    for (const Case c : {Case{"defaults", false, STRENGTH_ELO_DEFAULT}, Case{"low Elo, off", false, 1000},
                         Case{"after a limited search", true, 1000}}) {
        Search s{table};
        s.StrengthElo = c.elo;
        if (c.limitBefore) {
            s.LimitStrength = true;
            Think(s, pos);
            s.LimitStrength = false;
        }
        s.NewGameReset();
        table.Clear();
        const Searched again = Think(s, pos, 7);
        // The node count is the most sensitive comparison: a slightly different tree can still end
        // in the same move and score.
        EXPECT_EQ(again.nodes, reference.nodes) << c.name;
        EXPECT_EQ(again.result.move, reference.result.move) << c.name;
        EXPECT_EQ(again.result.score, reference.result.score) << c.name;
        EXPECT_EQ(Variation(s.RootPV), referencePv) << c.name;
        EXPECT_EQ(s.LastStrengthChoice().lines, 0) << c.name;
        table.Clear();
    }
}

TEST_F(StrengthSearchTest, NeverHangsAPieceAndAlwaysTakesOne) {
    struct Case {
        const char* fen;
        std::string winning;              // the move to play, when one wins at least a piece
        std::vector<std::string> hanging; // moves that lose a piece at once
    };
    // The first two positions leave a queen to be taken; in the third the knight forks king and
    // queen from c7. The last two are quiet and list moves that give a piece away.
    const Case cases[] = {
        {"rnb1kbnr/pppp1ppp/8/4p3/4P2q/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", "f3h4", {}},
        {"rnbqkb1r/pppp1ppp/5n2/4p2Q/4P3/8/PPPP1PPP/RNB1KBNR b KQkq - 3 3", "f6h5", {}},
        {"q3k3/8/8/1N6/8/8/4PPP1/4K3 w - - 0 1", "b5c7", {}},
        {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
         "",
         {"f3e5", "f1a6", "f3g5", "f3d4", "f3h4"}},
        {"rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2", "", {"d8h4", "d8g5", "f8a3"}},
    };
    Limit(STRENGTH_ELO_MIN);
    for (const Case& c : cases) {
        const Position pos(c.fen);
        // With as many lines as moves, every move is a candidate the margin has to rule out.
        for (const int multiPV : {1, 64}) {
            std::vector<std::string> played;
            for (int i = 0; i < (multiPV == 1 ? 10 : 40); ++i) {
                // Entries from one run must not steer the next. The search gets no new-game reset
                // here, so its random choices go on and the runs can differ.
                table.Clear();
                played.push_back(MoveToText(Think(search, pos, 64, multiPV).result.move, *pos.Rules));
            }
            for (const std::string& move : played) {
                if (!c.winning.empty()) {
                    EXPECT_EQ(move, c.winning) << c.fen << " multipv " << multiPV;
                }
                EXPECT_EQ(std::count(c.hanging.begin(), c.hanging.end(), move), 0)
                    << c.fen << " played " << move << " multipv " << multiPV;
            }
            if (c.winning.empty()) {
                // Guards against passing by always playing one good move: the choice must really
                // vary here.
                EXPECT_GT(std::set<std::string>(played.begin(), played.end()).size(), 1u)
                    << c.fen << ": the quiet position has several good moves";
            }
        }
    }
}

} // namespace
