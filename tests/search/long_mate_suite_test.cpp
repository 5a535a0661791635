// The mate suite (tests/search/mate_suite/mates.epd): short forced mates from played games, each
// proven by an independent engine. Every position is searched from a clean slate on one thread
// to a fixed node count, so the result is the same on every run and every machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board/notation.h"
#include "board/position.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "search/search.h"
#include "search/transposition_table.h"

namespace {

constexpr int64_t NODE_LIMIT = 2000000;

struct MatePosition {
    std::string fen;
    int mateIn = 0;
    std::vector<std::string> matingMoves; // every first move that mates in mateIn
    std::string source;
};

// "FEN;mate N;moves m1 m2 ...;source ..." a line; '#' starts a comment line.
std::vector<MatePosition> ReadSuite(const std::string& path) {
    std::vector<MatePosition> suite;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ';');) fields.push_back(field);
        MatePosition p;
        for (size_t i = 1; i < fields.size(); ++i) {
            std::istringstream words(fields[i]);
            std::string key;
            words >> key;
            if (key == "mate") words >> p.mateIn;
            if (key == "moves")
                for (std::string m; words >> m;) p.matingMoves.push_back(m);
            if (key == "source") p.source = fields[i].substr(7);
        }
        p.fen = fields.empty() ? "" : fields[0];
        suite.push_back(p);
    }
    return suite;
}

// Moves to mate from a score: n when mating in n moves, 0 when the score is no mate in favour.
int MatingMoves(int score) { return score > 0 && IsMateScore(score) ? MateMoves(score) : 0; }

TEST(LongMateSuite, FindsTheShortestMateWithinTheNodeLimit) {
    const std::vector<MatePosition> suite =
        ReadSuite(OSTRAVIK_SOURCE_DIR "/tests/search/mate_suite/mates.epd");
    ASSERT_GE(suite.size(), 100u);

    TranspositionTable table(DEFAULT_HASH_MB);
    Search search{table};
    search.ReportCurrentMove = false;
    std::map<int, std::pair<int, int>> byDistance; // mate distance -> solved, positions
    std::string failures;
    int solved = 0;
    for (const MatePosition& p : suite) {
        ASSERT_TRUE(p.mateIn >= 1 && p.mateIn <= 5 && !p.matingMoves.empty()) << p.fen;
        const Position pos(p.fen);
        table.Clear();
        search.NewGameReset();
        search.Timer.Init(TM_NODES, 128, NODE_LIMIT, 0, 0, 0, NowMilliseconds(), false, 0);
        ValuatedMove result{};
        Thread engine([&] { result = search.Think(pos); });
        ASSERT_TRUE(engine.Join());

        const std::string played = MoveToText(result.move, *pos.Rules);
        const int found = MatingMoves(result.score);
        const bool mates =
            std::find(p.matingMoves.begin(), p.matingMoves.end(), played) != p.matingMoves.end();
        auto& [solvedAt, total] = byDistance[p.mateIn];
        ++total;
        if (found == p.mateIn && mates) {
            ++solved;
            ++solvedAt;
        } else {
            failures +=
                "  mate in " + std::to_string(p.mateIn) + ": played " + played +
                (found ? ", mate in " + std::to_string(found) : ", score " + std::to_string(result.score)) +
                "  " + p.fen + " (" + p.source + ")\n";
        }
    }

    std::string summary = "solved " + std::to_string(solved) + " of " + std::to_string(suite.size()) + " (";
    for (const auto& [distance, counts] : byDistance)
        summary += "mate in " + std::to_string(distance) + ": " + std::to_string(counts.first) + "/" +
                   std::to_string(counts.second) + (distance < byDistance.rbegin()->first ? ", " : ")");
    std::cout << summary << "\n" << failures;

    for (int distance = 1; distance <= 3; ++distance) {
        const auto& [solvedAt, total] = byDistance[distance];
        EXPECT_EQ(solvedAt, total) << "every mate in " << distance << " is found\n" << failures;
    }
    EXPECT_GE(solved * 100, int(suite.size()) * 95) << summary << "\n" << failures;
}

} // namespace
