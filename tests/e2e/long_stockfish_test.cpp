// Differential perft against Stockfish, an independent move generator: positions reached by random
// play from the standard and the Chess960 start positions, and the tricky positions of the reference
// data, counted by both programs.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/initialize.h"
#include "board/notation.h"
#include "board/position.h"
#include "e2e/process.h"
#include "tools/perft.h"
#include "tools/perft_fault.h"

namespace {

constexpr int DEPTH = 4;
constexpr int STANDARD_GAMES = 260;
constexpr int CHESS960_GAMES = 260;

using MoveCounts = std::map<std::string, uint64_t>;

struct Probe {
    std::string Fen;
    bool Chess960 = false; // Chess960 rules and notation in both programs
    int Depth = DEPTH;
};

struct Answer {
    uint64_t Total = 0;
    MoveCounts PerMove;
};

std::string StockfishPath() { return test_process::FindProgram("stockfish"); }

// The back rank of Chess960 start position n (0..959) in the usual numbering; n = 518 is the
// standard arrangement RNBQKBNR.
std::string Chess960BackRank(int n) {
    std::string rank(8, ' ');
    rank[2 * (n % 4) + 1] = 'B';
    n /= 4;
    rank[2 * (n % 4)] = 'B';
    n /= 4;
    auto placeOnFree = [&rank](int index, char piece) {
        for (char& square : rank)
            if (square == ' ' && index-- == 0) {
                square = piece;
                return;
            }
    };
    placeOnFree(n % 6, 'Q');
    n /= 6;
    static constexpr int KNIGHTS[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2},
                                           {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    // The second knight's index counts the free squares left after the first is placed.
    placeOnFree(KNIGHTS[n][0], 'N');
    placeOnFree(KNIGHTS[n][1] - 1, 'N');
    placeOnFree(0, 'R');
    placeOnFree(0, 'K');
    placeOnFree(0, 'R');
    return rank;
}

std::string Chess960StartFen(int n) {
    const std::string white = Chess960BackRank(n);
    std::string black = white;
    for (char& c : black) c = char(c + 32);
    return black + "/pppppppp/8/8/8/8/PPPPPPPP/" + white + " w KQkq - 0 1";
}

std::vector<std::string> Fields(const std::string& fen) {
    std::vector<std::string> fields;
    std::istringstream stream(fen);
    for (std::string field; stream >> field;) fields.push_back(field);
    return fields;
}

// The position's FEN with the castling field written for Stockfish: in Chess960 the rook's file
// letter (Shredder-FEN), which names the rook without depending on where the other rooks stand.
// Whether a Chess960 position is needed is decided here too: any castling right whose king or rook
// is off its standard square needs it.
Probe ProbeOf(const Position& pos) {
    Probe probe;
    const CastlingRules& rules = *pos.Rules;
    probe.Chess960 = rules.chess960;
    static constexpr Square STANDARD_ROOK[4] = {H1, A1, H8, A8};
    for (int i = 0; i < 4; ++i)
        if ((pos.CastlingRights & (1 << i)) &&
            (rules.rookSquare[i] != STANDARD_ROOK[i] || rules.kingSquare[i / 2] != (i < 2 ? E1 : E8)))
            probe.Chess960 = true;
    std::string castling;
    for (int i = 0; i < 4; ++i) {
        if (!(pos.CastlingRights & (1 << i))) continue;
        const Color color = i < 2 ? WHITE : BLACK;
        if (probe.Chess960)
            castling += char((color == WHITE ? 'A' : 'a') + FileOf(rules.rookSquare[i]));
        else
            castling += "KQkq"[i];
    }
    std::vector<std::string> fields = Fields(pos.Fen());
    fields[2] = castling.empty() ? "-" : castling;
    for (const std::string& field : fields) probe.Fen += (probe.Fen.empty() ? "" : " ") + field;
    return probe;
}

// Runs all probes in one Stockfish process; one answer per probe, in order.
std::vector<Answer> AskStockfish(const std::vector<Probe>& probes) {
    std::string commands = "uci\n";
    bool chess960 = false;
    for (const Probe& probe : probes) {
        if (probe.Chess960 != chess960 || &probe == &probes.front()) {
            chess960 = probe.Chess960;
            commands +=
                std::string("setoption name UCI_Chess960 value ") + (chess960 ? "true" : "false") + "\n";
        }
        commands += "position fen " + probe.Fen + "\ngo perft " + std::to_string(probe.Depth) + "\n";
    }
    commands += "quit\n";
    const std::string program = StockfishPath();
    const test_process::Outcome outcome =
        test_process::Run(std::string("'").append(program).append("'"), commands);
    EXPECT_EQ(outcome.ExitStatus, 0);

    std::vector<Answer> answers;
    Answer current;
    for (const std::string& line : test_process::Lines(outcome.Output)) {
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) continue;
        if (key == "Nodes searched") {
            current.Total = std::stoull(value);
            answers.push_back(current);
            current = Answer();
        } else if ((key.size() == 4 || key.size() == 5) &&
                   key.find_first_not_of("abcdefgh12345678qrbn") == std::string::npos) {
            current.PerMove[key] = std::stoull(value);
        }
    }
    return answers;
}

// Our count of the probe, per move when a mismatch needs explaining.
MoveCounts OurDivide(Position& pos, int depth) {
    MoveCounts counts;
    const MoveList legal = pos.LegalMoves();
    std::vector<Move> moves;
    for (int i = 0; i < legal.Size(); ++i) moves.push_back(legal.moves[i].move);
    for (Move move : moves) {
        Position child(&pos);
        if (child.ApplyMove(move)) counts[MoveToText(move, *pos.Rules)] = Perft(child, depth - 1);
    }
    return counts;
}

std::string DescribeDifference(const MoveCounts& ours, const MoveCounts& theirs) {
    std::ostringstream text;
    std::set<std::string> moves;
    for (const auto& [move, count] : ours) moves.insert(move);
    for (const auto& [move, count] : theirs) moves.insert(move);
    for (const std::string& move : moves) {
        const auto a = ours.find(move), b = theirs.find(move);
        const std::string x = a == ours.end() ? "missing" : std::to_string(a->second);
        const std::string y = b == theirs.end() ? "missing" : std::to_string(b->second);
        if (x != y) text << "  " << move << ": ours " << x << ", stockfish " << y << "\n";
    }
    return text.str();
}

// Counts every probe here, with the move generator and with the move picker, and in Stockfish;
// returns the number of mismatches, each reported.
int CompareWithStockfish(const std::vector<Probe>& probes) {
    const std::vector<Answer> answers = AskStockfish(probes);
    EXPECT_EQ(answers.size(), probes.size()) << "stockfish did not answer every probe";
    int mismatches = 0;
    for (size_t i = 0; i < std::min(answers.size(), probes.size()); ++i) {
        Position pos(probes[i].Fen);
        const uint64_t ours = Perft(pos, probes[i].Depth);
        const uint64_t staged = PerftStaged(pos, probes[i].Depth);
        if (ours == answers[i].Total && staged == answers[i].Total) continue;
        ++mismatches;
        ADD_FAILURE() << "perft " << probes[i].Depth << " of " << probes[i].Fen
                      << (probes[i].Chess960 ? " (Chess960)" : "") << ": ours " << ours << " (move picker "
                      << staged << "), stockfish " << answers[i].Total << "\n"
                      << DescribeDifference(OurDivide(pos, probes[i].Depth), answers[i].PerMove)
                      << (staged != ours ? perft_fault::LocatePickerFault(pos, probes[i].Depth) : "");
    }
    return mismatches;
}

// Plays random legal moves from the start FEN and returns the probe of the last position reached.
Probe RandomPosition(const std::string& startFen, int plies, std::mt19937& random) {
    std::vector<std::unique_ptr<Position>> game;
    game.push_back(std::make_unique<Position>(startFen));
    for (int ply = 0; ply < plies; ++ply) {
        Position& current = *game.back();
        const MoveList legalCurrent = current.LegalMoves();
        if (legalCurrent.Size() == 0) break;
        const Move move = legalCurrent.moves[random() % legalCurrent.Size()].move;
        auto child = std::make_unique<Position>(&current);
        EXPECT_TRUE(child->ApplyMove(move)) << MoveToText(move, *current.Rules) << " in " << current.Fen();
        game.push_back(std::move(child));
    }
    return ProbeOf(*game.back());
}

class LongStockfish : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { InitializeTables(); }
    void SetUp() override {
        if (StockfishPath().empty()) GTEST_SKIP() << "stockfish not installed (apt-get install stockfish)";
    }
};

TEST_F(LongStockfish, Chess960StartPositionsAreTheNineHundredSixtyArrangements) {
    std::set<std::string> ranks;
    for (int n = 0; n < 960; ++n) {
        const std::string rank = Chess960BackRank(n);
        ranks.insert(rank);
        const size_t king = rank.find('K'), bishop1 = rank.find('B'), bishop2 = rank.rfind('B');
        EXPECT_TRUE(rank.find('R') < king && king < rank.rfind('R')) << rank;
        EXPECT_NE(bishop1 % 2, bishop2 % 2) << rank;
    }
    EXPECT_EQ(ranks.size(), 960u);
    EXPECT_EQ(Chess960BackRank(518), "RNBQKBNR");
}

// Game lengths up to 160 plies reach openings, middlegames with many captures, and endings with
// promotions; positions are kept only once.
TEST_F(LongStockfish, RandomPlayPositionsAgreeToDepthFour) {
    std::mt19937 random(20240607);
    std::vector<Probe> probes;
    std::set<std::string> seen;
    auto collect = [&](bool chess960, int games) {
        for (int found = 0; found < games;) {
            const std::string start = chess960 ? Chess960StartFen(int(random() % 960))
                                               : "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
            const Probe probe = RandomPosition(start, int(random() % 161), random);
            if (!seen.insert(probe.Fen).second) continue;
            probes.push_back(probe);
            ++found;
        }
    };
    collect(false, STANDARD_GAMES);
    collect(true, CHESS960_GAMES);

    int withCastling = 0, chess960 = 0, promoting = 0;
    for (const Probe& probe : probes) {
        withCastling += Fields(probe.Fen)[2] != "-";
        chess960 += probe.Chess960;
        const Position pos(probe.Fen);
        promoting += (pos.Pieces(PAWN, WHITE) & RankMask[6]) || (pos.Pieces(PAWN, BLACK) & RankMask[1]);
    }
    EXPECT_EQ(probes.size(), size_t(STANDARD_GAMES + CHESS960_GAMES));
    EXPECT_GE(withCastling, 50); // enough positions where castling can still happen
    EXPECT_GE(promoting, 20);    // and where a pawn stands on its seventh rank
    // A Chess960 start with the king on e and the rooks on a and h is read under the standard rules.
    EXPECT_GE(chess960, CHESS960_GAMES * 9 / 10);
    EXPECT_EQ(CompareWithStockfish(probes), 0);
}

struct TrickyPosition {
    std::string Id, Fen;
    std::vector<std::pair<int, uint64_t>> Counts; // depth, expected
    bool Impossible = false;                      // from a section of positions no game can reach
};

std::vector<TrickyPosition> ReadTrickyFile(const std::filesystem::path& path) {
    std::vector<TrickyPosition> positions;
    std::ifstream file(path);
    bool impossible = false;
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with("# ") && line.size() > 2)
            impossible = line.find("Impossible") != std::string::npos;
        if (line.starts_with("id ")) {
            positions.push_back({line.substr(3), "", {}, impossible});
        } else if (line.starts_with("epd ") && !positions.empty()) {
            positions.back().Fen = line.substr(4);
        } else if (line.starts_with("perft ") && !positions.empty()) {
            std::istringstream fields(line.substr(6));
            int depth = 0;
            uint64_t count = 0;
            if (fields >> depth >> count) positions.back().Counts.emplace_back(depth, count);
        }
    }
    return positions;
}

TEST_F(LongStockfish, TrickyPositionsAgreeWithTheirCountsAndWithStockfish) {
    const auto path = test_process::TestDataDir() / "perft" / "tricky.perft";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "reference data missing: " << path;
    const std::vector<TrickyPosition> positions = ReadTrickyFile(path);
    ASSERT_GE(positions.size(), 19u);

    std::vector<Probe> probes;
    for (const TrickyPosition& tricky : positions) {
        ASSERT_FALSE(tricky.Fen.empty() || tricky.Counts.empty()) << tricky.Id;
        Position pos(tricky.Fen);
        EXPECT_EQ(Fields(pos.Fen())[0], Fields(tricky.Fen)[0]) << tricky.Id << " rejected";
        for (const auto& [depth, expected] : tricky.Counts) {
            EXPECT_EQ(Perft(pos, depth), expected) << tricky.Id << " depth " << depth;
            EXPECT_EQ(PerftStaged(pos, depth), expected) << tricky.Id << " depth " << depth;
        }
        // Unreachable positions are checked against their published counts only: a referee engine
        // may rightly assume reachable positions (Stockfish miscounts and then crashes on one).
        if (tricky.Impossible) continue;
        Probe probe = ProbeOf(pos);
        probe.Depth = std::max_element(tricky.Counts.begin(), tricky.Counts.end())->first;
        probes.push_back(probe);
    }
    EXPECT_GE(probes.size(), 12u);
    EXPECT_EQ(CompareWithStockfish(probes), 0);
}

} // namespace
