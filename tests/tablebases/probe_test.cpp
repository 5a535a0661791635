// WDL and distance-to-zeroing probes of positions with known values.

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "board/position.h"
#include "syzygy_data.h"
#include "tablebases/probe.h"
#include "tablebases/registry.h"
#include "temp_tables.h"

namespace {

using namespace syzygy_test;

// Checks the probes on fixed FENs, through small helpers that split a WDL result into its score
// and its zeroing flag while passing a failed probe on as an empty optional. Most tests run on
// this fixture. The last two initialise the tables themselves, one from a directory holding a
// single ending and one to have several threads make the first probe together. The loaded tables
// are global state, so those two clear them again when they finish.
class TablebaseProbe : public LoadedTables {};

// The WDL value alone; none when the probe failed.
std::optional<WDLScore> WDLOf(const Position& pos) {
    const std::optional<WDLResult> result = ProbeWDL(pos);
    if (!result) return std::nullopt;
    return result->wdl;
}

// Whether the capture search found a zeroing move best; none when the probe failed.
std::optional<bool> ZeroingBest(const Position& pos) {
    const std::optional<WDLResult> result = ProbeWDL(pos);
    if (!result) return std::nullopt;
    return result->zeroingBest;
}

// Both values are from the side to move: positive when it wins, negative when it loses, 0 for a
// draw. The distance is in plies.
struct Known {
    const char* fen;
    WDLScore wdl;
    int dtz;
    const char* why;
};

// Values confirmed with an independent prober.
const Known KNOWN[] = {
    {"8/8/8/8/8/4k3/8/KQ6 w - - 0 1", WDL_WIN, 13, "KQvK, White to move"},
    {"8/8/8/8/8/4k3/8/KQ6 b - - 0 1", WDL_LOSS, -18, "KQvK, Black to move: the table stores the other side"},
    {"8/8/8/8/8/4K3/8/kq6 b - - 0 1", WDL_WIN, 13, "KQvK with the colours exchanged"},
    {"8/8/8/8/8/8/2k5/K2Q4 b - - 0 1", WDL_DRAW, 0, "KQvK, the king takes the undefended queen"},
    {"8/8/8/4k3/8/8/8/KR6 w - - 0 1", WDL_WIN, 29, "KRvK"},
    {"8/8/8/8/8/2k5/8/KBN5 w - - 0 1", WDL_WIN, 58, "KBNvK"},
    {"8/8/8/4k3/8/8/8/KB6 w - - 0 1", WDL_DRAW, 0, "KBvK"},
    {"8/8/8/4k3/8/8/8/KNN5 w - - 0 1", WDL_DRAW, 0, "KNNvK"},
    {"4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", WDL_WIN, 3, "KPvK, king in front on the sixth"},
    {"4k3/8/4K3/4P3/8/8/8/8 b - - 0 1", WDL_LOSS, -4, "KPvK, the same with Black to move"},
    {"8/8/3k4/8/8/3K4/3P4/8 w - - 0 1", WDL_WIN, 5, "KPvK, White has the opposition"},
    {"8/8/3k4/8/8/3K4/3P4/8 b - - 0 1", WDL_DRAW, 0, "KPvK, Black has the opposition"},
    {"7k/8/6K1/7P/8/8/8/8 w - - 0 1", WDL_DRAW, 0, "KPvK, rook pawn"},
    {"4k3/4P3/4K3/8/8/8/8/8 b - - 0 1", WDL_DRAW, 0, "KPvK, stalemate"},
    {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", WDL_LOSS, -1, "KQvK, checkmated"},
    {"1k6/8/1K6/8/8/8/8/7Q w - - 0 1", WDL_WIN, 1, "KQvK, mate in one"},
    {"k7/8/1K6/8/8/8/8/7Q b - - 0 1", WDL_LOSS, -2, "KQvK, mated next move"},
    {"4k3/8/8/8/8/8/r7/4K2R b - - 0 1", WDL_WIN, 3, "KRvKR, Black to move wins the rook"},
    {"8/8/8/2k5/8/8/1R5r/K7 b - - 0 1", WDL_DRAW, 0, "KRvKR, Black to move"},
    {"8/8/8/8/8/3k4/7q/3K3Q b - - 0 1", WDL_WIN, 1, "KQvKQ, a queen capture"},
    {"4k3/8/8/8/8/8/4q3/KQ6 w - - 0 1", WDL_DRAW, 0, "KQvKQ"},
    {"8/6k1/8/8/8/8/P6p/K7 b - - 0 1", WDL_WIN, 1, "KPvKP, Black promotes"},
    {"8/6k1/8/8/8/8/P6p/K7 w - - 0 1", WDL_LOSS, -1, "KPvKP, every move lets Black promote"},
    {"8/8/1k6/8/8/8/1p4P1/1K6 b - - 0 1", WDL_DRAW, 0, "KPvKP"},
    {"8/4k3/8/3pP3/8/8/8/4K3 w - d6 0 1", WDL_DRAW, 0, "KPvKP with an en-passant capture"},
};

TEST_F(TablebaseProbe, KnownPositions) {
    for (const Known& k : KNOWN) {
        const Position pos(k.fen);
        // Comparing the start of the FEN catches a mistyped or misread placement before its values
        // are blamed on the probe.
        ASSERT_EQ(pos.Fen().substr(0, 20), std::string(k.fen).substr(0, 20)) << k.why;
        EXPECT_EQ(WDLOf(pos), k.wdl) << k.why << ": " << k.fen;
        EXPECT_EQ(ProbeDTZ(pos), k.dtz) << k.why << ": " << k.fen;
    }
}

TEST_F(TablebaseProbe, CaptureSearchSaysWhenTheBestMoveZeroes) {
    // Black's only legal move takes the queen.
    EXPECT_EQ(WDLOf(Position("k7/1Q6/8/8/8/8/8/K7 b - - 0 1")), WDL_DRAW);
    // The capture leaves bare kings, a draw, and no quiet move competes with it.
    EXPECT_EQ(ZeroingBest(Position("k7/1Q6/8/8/8/8/8/K7 b - - 0 1")), true);
    // Winning by a capture.
    EXPECT_EQ(WDLOf(Position("4k3/8/8/8/8/8/r7/4K2R b - - 0 1")), WDL_WIN);
    // The rook falls only after a quiet check: Ra1+, a king move, then Rxh1, which are the three
    // plies of the distance. The best move now is therefore not a zeroing one.
    EXPECT_EQ(ZeroingBest(Position("4k3/8/8/8/8/8/r7/4K2R b - - 0 1")), false);
    EXPECT_EQ(WDLOf(Position("8/8/8/8/8/3k4/7q/3K3Q b - - 0 1")), WDL_WIN);
    // Here the queen on h1 can be taken at once, so the winning move itself zeroes.
    EXPECT_EQ(ZeroingBest(Position("8/8/8/8/8/3k4/7q/3K3Q b - - 0 1")), true);
    // The table's value, no capture involved.
    EXPECT_EQ(WDLOf(Position("8/8/8/8/8/4k3/8/KQ6 w - - 0 1")), WDL_WIN);
    EXPECT_EQ(ZeroingBest(Position("8/8/8/8/8/4k3/8/KQ6 w - - 0 1")), false);
}

TEST_F(TablebaseProbe, FailsWithoutTablesAndWithCastlingRights) {
    // The control for the next two checks: the same placement without the castling right is
    // answered, so their failure comes from the right alone.
    EXPECT_EQ(WDLOf(Position("4k3/8/8/8/8/8/8/R3K3 w - - 0 1")), WDL_WIN);
    // The tables know nothing of castling.
    EXPECT_EQ(WDLOf(Position("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1")), std::nullopt);
    EXPECT_EQ(ProbeDTZ(Position("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1")), std::nullopt);
    // Five men: no table.
    EXPECT_EQ(WDLOf(Position("4k3/8/8/8/8/8/6r1/KRQ5 w - - 0 1")), std::nullopt);
    EXPECT_EQ(ProbeDTZ(Position("4k3/8/8/8/8/8/6r1/KRQ5 w - - 0 1")), std::nullopt);
    // K v K needs no table.
    EXPECT_EQ(ProbeWDLTable(Position("4k3/8/8/8/8/8/8/K7 w - - 0 1")), WDL_DRAW);
}

TEST_F(TablebaseProbe, LeavesThePositionUntouched) {
    Position pos("8/8/8/8/8/4k3/8/KQ6 b - - 0 1");
    // The move list is filled before probing, so a probe that generated its own moves into this
    // position would change the size or the first entry compared below.
    pos.GenerateLegalMoves();
    const int moves = pos.MoveListSize();
    const Move first = pos.Moves[0].move;
    EXPECT_TRUE(ProbeWDL(pos).has_value());
    EXPECT_TRUE(ProbeDTZ(pos).has_value());
    EXPECT_EQ(pos.MoveListSize(), moves);
    EXPECT_EQ(pos.Moves[0].move, first);
    EXPECT_EQ(pos.Fen(), "8/8/8/8/8/4k3/8/KQ6 b - - 0 1");
}

TEST(TablebaseProbeAlone, AllCaptureNodeNeedsNoTable) {
    if (!HaveTables()) GTEST_SKIP() << "Syzygy tables not found: " << SyzygyDirectory();
    // Only KRvK is present, so any lookup of KQvK has to fail.
    TempTables dir({"KRvK.rtbw", "KRvK.rtbz"});
    ::testing::internal::CaptureStdout();
    InitTablebases(dir.Path());
    ::testing::internal::GetCapturedStdout();
    // Kxb7 is the only move: K v K, though KQvK is not loaded.
    EXPECT_EQ(WDLOf(Position("k7/1Q6/8/8/8/8/8/K7 b - - 0 1")), WDL_DRAW);
    // The flag is still set, since it comes from the capture search and not from a table.
    EXPECT_EQ(ZeroingBest(Position("k7/1Q6/8/8/8/8/8/K7 b - - 0 1")), true);
    // With a quiet move as well the table is needed, and it is missing.
    EXPECT_EQ(ProbeWDL(Position("8/8/8/8/8/8/2k5/K2Q4 b - - 0 1")), std::nullopt);
    InitTablebases("");
}

// Eight threads probe right after initialisation, so they may all reach the still unmapped KQvK
// files together. Each must get the full answer, whichever of them does the mapping.
TEST(TablebaseProbeAlone, ThreadsMapAFreshTableOnce) {
    if (!HaveTables()) GTEST_SKIP() << "Syzygy tables not found: " << SyzygyDirectory();
    ::testing::internal::CaptureStdout();
    InitTablebases(SyzygyDirectory());
    ::testing::internal::GetCapturedStdout();
    const Position pos("8/8/8/8/8/4k3/8/KQ6 b - - 0 1");
    // 99 marks a slot no thread wrote, and a failed probe stores 0. Neither equals the expected
    // -18.
    std::vector<int> results(8, 99);
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so the vector needs no lock. The index is captured
    // by value because the loop goes on changing it.
    for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { results[t] = ProbeDTZ(pos).value_or(0); });
    for (auto& thread : threads) thread.join();
    for (int r : results) EXPECT_EQ(r, -18);
    // Must come after the joins, as the threads use the global tables until they end.
    InitTablebases("");
}

} // namespace
