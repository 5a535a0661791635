// Differential test of the tablebase probes against an independent prober, Debian's fathom: the
// WDL value and distance to zeroing of thousands of random positions of every 3- and 4-man table,
// and the win/draw/loss class of every legal move in them.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "board/notation.h"
#include "board/position.h"
#include "random_positions.h"
#include "syzygy_data.h"
#include "tablebases/probe.h"

namespace {

using namespace syzygy_test;

// A FEN goes to an external process run by AskFathom, and the tags it prints come back as a WDL
// name, a distance and three move lists. Compare probes the same position in-process, then plays
// each legal move on a child position and checks that the class it computes is the list fathom put
// the move in. FromAlgebraic resolves fathom's move texts against the legal moves, so both sides
// are compared as Move values. The fixture's counters gather the outcome over the whole run, and
// the test body checks them at the end.
const char* const FATHOM = "/usr/games/fathom";

struct FathomAnswer {
    bool ok = false;
    std::string wdl;                              // "Win", "Draw", "Loss", "CursedWin", "BlessedLoss"
    int dtz = 0;                                  // plies, unsigned
    std::map<std::string, std::string> moveLists; // "WinningMoves" etc. -> comma-separated moves
};

// Returns the text between the opening quote and the closing quote and bracket, the two characters
// subtracted from the length: [WDL "Win"] has 11 characters, 6 before the value, leaving 3. An
// absent tag and an empty value both give an empty string.
std::string Tag(const std::string& line, const std::string& name) {
    const std::string open = "[" + name + " \"";
    if (line.rfind(open, 0) != 0) return {};
    return line.substr(open.size(), line.size() - open.size() - 2);
}

FathomAnswer AskFathom(const std::string& fen) {
    FathomAnswer answer;
    // The quotes keep the spaces of the FEN inside one shell argument.
    const std::string command =
        std::string(FATHOM) + " --path='" + SyzygyDirectory() + "' '" + fen + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return answer;
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    pclose(pipe);
    std::istringstream lines(output);
    bool sawWdl = false, sawDtz = false;
    for (std::string line; std::getline(lines, line);) {
        if (auto v = Tag(line, "WDL"); !v.empty()) answer.wdl = v, sawWdl = true;
        if (auto v = Tag(line, "DTZ"); !v.empty()) answer.dtz = std::stoi(v), sawDtz = true;
        // An empty list is a normal answer, for instance no winning moves. Tag returns an empty
        // string for that too, so the prefix is tested separately and the empty list is still
        // stored, as the count of three below requires.
        for (const char* list : {"WinningMoves", "DrawingMoves", "LosingMoves"})
            if (line.rfind(std::string("[") + list + " \"", 0) == 0) answer.moveLists[list] = Tag(line, list);
    }
    answer.ok = sawWdl && sawDtz && answer.moveLists.size() == 3;
    return answer;
}

// Finds the legal move of pos that a move of fathom's lists names (standard algebraic notation
// with any disambiguation); MOVE_NONE when none or several match.
Move FromAlgebraic(std::string text, Position& pos) {
    // Capture, check and mate marks carry no information needed for matching: "exd8=Q+" becomes
    // "ed8=Q".
    std::erase(text, 'x');
    std::erase(text, '+');
    std::erase(text, '#');
    PieceType promoted = NO_TYPE;
    if (const auto eq = text.find('='); eq != std::string::npos) {
        // The index in "QRBN" is cast straight to PieceType, which relies on queen, rook, bishop
        // and knight being numbered 0 to 3 in that order.
        promoted = PieceType(std::string("QRBN").find(text[eq + 1]));
        text.resize(eq);
    }
    PieceType type = PAWN;
    // Only upper-case letters name pieces, so a pawn move starting on the b-file is not taken for
    // a bishop.
    if (!text.empty() && std::string("QRBNK").find(text[0]) != std::string::npos) {
        type = text[0] == 'K' ? KING : PieceType(std::string("QRBN").find(text[0]));
        text.erase(0, 1);
    }
    if (text.size() < 2) return MOVE_NONE;
    // The last two characters are the target and whatever precedes them narrows the origin: "Nbd2"
    // has lost its N by now, leaving target d2 and hint "b".
    const Square to = MakeSquare(text[text.size() - 2] - 'a', text.back() - '1');
    const std::string hints = text.substr(0, text.size() - 2);
    Move found = MOVE_NONE;
    int matches = 0;
    const MoveList legal = pos.LegalMoves();
    for (int i = 0; i < legal.Size(); ++i) {
        const Move m = legal.moves[i].move;
        const Square from = From(m);
        if (To(m) != to || TypeOf(pos.Board[from]) != type) continue;
        // Both directions matter: a promotion without a suffix must not match, nor a suffix on an
        // ordinary move.
        if ((TypeOfMove(m) == PROMOTION) != (promoted != NO_TYPE)) continue;
        if (promoted != NO_TYPE && PromotionType(m) != promoted) continue;
        bool fits = true;
        for (char h : hints)
            fits = fits && ((h >= 'a' && h <= 'h') ? FileOf(from) == h - 'a' : RankOf(from) == h - '1');
        if (fits) found = m, ++matches;
    }
    return matches == 1 ? found : MOVE_NONE;
}

// Counts in unreadable the entries that match no single legal move, and leaves them out of the
// set. An empty list yields an empty set.
std::set<Move> MovesOfList(const std::string& list, Position& pos, int& unreadable) {
    std::set<Move> moves;
    std::istringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
        item.erase(0, item.find_first_not_of(' '));
        if (item.empty()) continue;
        const Move m = FromAlgebraic(item, pos);
        if (m == MOVE_NONE)
            ++unreadable;
        else
            moves.insert(m);
    }
    return moves;
}

// Shifts a score of -2 to 2 onto index 0 to 4. The spelling must equal fathom's, since the names
// are compared as strings.
std::string WDLName(int wdl) {
    static const char* const NAMES[5] = {"Loss", "BlessedLoss", "Draw", "CursedWin", "Win"};
    return NAMES[wdl + 2];
}

std::vector<std::string> TableCodes() {
    std::vector<std::string> codes;
    for (const auto& entry : std::filesystem::directory_iterator(SyzygyDirectory()))
        if (entry.path().extension() == ".rtbw") codes.push_back(entry.path().stem().string());
    // Directory order is unspecified. Sorting makes the fixed seed give each table the same
    // positions on every run.
    std::sort(codes.begin(), codes.end());
    return codes;
}

class LongSyzygyFathom : public LoadedTables {
  protected:
    void SetUp() override {
        LoadedTables::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked for
        // here.
        if (IsSkipped()) return;
        if (!std::filesystem::exists(FATHOM)) GTEST_SKIP() << "fathom not installed: " << FATHOM;
    }

    int positions = 0, disagreements = 0, unanswered = 0, unreadable = 0;

    // Compares one position; records and prints the first few disagreements.
    void Compare(const std::string& fen) {
        Position pos(fen);
        // Guards against comparing a different position from the one fathom is given. A failure
        // leaves Compare only, and the test goes on with the next position.
        ASSERT_EQ(pos.Fen().substr(0, pos.Fen().find(' ')), fen.substr(0, fen.find(' '))) << fen;
        const MoveList legal = pos.LegalMoves();
        if (legal.Size() == 0 && pos.Checked()) return; // fathom reports mates in its own way
        const FathomAnswer answer = AskFathom(fen);
        if (!answer.ok) {
            ++unanswered;
            ADD_FAILURE() << "fathom gave no answer for " << fen;
            return;
        }
        ++positions;
        std::ostringstream problems;

        const std::optional<WDLResult> wdlProbe = ProbeWDL(pos);
        const std::optional<int> dtzProbe = ProbeDTZ(pos);
        if (!wdlProbe || !dtzProbe) problems << " probe failed;";
        const int wdl = wdlProbe ? wdlProbe->wdl : WDL_DRAW;
        const int dtz = dtzProbe.value_or(0);
        if (WDLName(wdl) != answer.wdl) problems << " wdl " << WDLName(wdl) << " vs " << answer.wdl << ";";
        if (std::abs(dtz) != answer.dtz) problems << " dtz " << dtz << " vs " << answer.dtz << ";";
        // Fathom's distance has no sign, so the sign of ours is checked against the WDL value
        // instead.
        if ((dtz > 0) != (wdl > 0) || (dtz < 0) != (wdl < 0))
            problems << " dtz sign " << dtz << " wdl " << wdl << ";";

        // Every legal move, classed the way a root ranking sees it: by the distance after the move.
        std::set<Move> lists[3];
        // The order is that of cls below: 0 loses, 1 draws, 2 wins for the side to move in pos.
        const char* const LIST_NAMES[3] = {"LosingMoves", "DrawingMoves", "WinningMoves"};
        for (int k = 0; k < 3; ++k)
            lists[k] = MovesOfList(answer.moveLists.at(LIST_NAMES[k]), pos, unreadable);
        const int count = legal.Size();
        std::vector<Move> moves;
        for (int i = 0; i < count; ++i) moves.push_back(legal.moves[i].move);
        for (Move m : moves) {
            Position child(&pos);
            child.ApplyMove(m);
            bool failed;
            int v;
            // After a capture or pawn move the child's own distance would run to the next zeroing
            // move, not to this one. So its WDL value is negated to the mover's view and turned
            // into a distance.
            if (child.DrawPlyCount == 0) {
                const std::optional<WDLResult> after = ProbeWDL(child);
                failed = !after;
                v = DTZBeforeZeroing(WDLScore(after ? -after->wdl : WDL_DRAW));
            } else {
                const std::optional<int> after = ProbeDTZ(child);
                failed = !after;
                v = -after.value_or(0);
                // Adds the ply of the move itself, away from zero: a child at -18 becomes 18, then
                // 19, while a draw stays 0.
                v += (v > 0) - (v < 0);
            }
            const int cls = v > 0 ? 2 : v < 0 ? 0 : 1;
            if (failed) problems << " " << MoveToText(m, *pos.Rules) << " failed;";
            if (std::abs(v) > 100)
                problems << " " << MoveToText(m, *pos.Rules) << " beyond the fifty-move rule;";
            if (!lists[cls].count(m))
                problems << " " << MoveToText(m, *pos.Rules) << " classed " << LIST_NAMES[cls] << ";";
        }
        // Each move was looked up in its own class above. Equal totals also rule out a move listed
        // under two classes or an extra one.
        size_t listed = lists[0].size() + lists[1].size() + lists[2].size();
        if (listed != moves.size())
            problems << " fathom lists " << listed << " of " << moves.size() << " moves;";

        if (!problems.str().empty()) {
            // Every disagreement is counted, but only the first 20 are printed.
            if (++disagreements <= 20) ADD_FAILURE() << fen << ":" << problems.str();
        }
    }
};

TEST_F(LongSyzygyFathom, RandomPositionsAgree) {
    std::mt19937_64 random(20240601);
    const std::vector<std::string> codes = TableCodes();
    // Five tables with three men and thirty with four.
    ASSERT_EQ(codes.size(), 35u);
    for (int round = 0; round < 75; ++round)
        for (const std::string& code : codes)
            for (bool swapColours : {false, true})
                Compare(RandomPlacement(MenOfCode(code, swapColours), random).Fen());
    for (int i = 0; i < 100; ++i) Compare(RandomEnPassantPlacement(random).Fen());

    EXPECT_EQ(disagreements, 0) << "of " << positions << " positions";
    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(unreadable, 0) << "moves of fathom's lists that name no legal move";
    // 75 rounds of 35 tables in both colourings make 5250 positions, and the en-passant ones bring
    // 5350. Checkmates are not counted, so the bound leaves room for 350 of them.
    EXPECT_GE(positions, 5000);
}

} // namespace
