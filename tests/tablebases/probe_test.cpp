// WDL and distance-to-zeroing probes of positions with known values.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "board/position.h"
#include "syzygy_data.h"
#include "tablebases/probe.h"
#include "tablebases/registry.h"
#include "temp_tables.h"

namespace {

using namespace syzygy_test;

class TablebaseProbe : public LoadedTables {};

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
        ASSERT_EQ(pos.Fen().substr(0, 20), std::string(k.fen).substr(0, 20)) << k.why;
        ProbeState wdlState = PROBE_OK, dtzState = PROBE_OK;
        EXPECT_EQ(ProbeWDL(pos, wdlState), k.wdl) << k.why << ": " << k.fen;
        EXPECT_NE(wdlState, PROBE_FAIL) << k.why;
        EXPECT_EQ(ProbeDTZ(pos, dtzState), k.dtz) << k.why << ": " << k.fen;
        EXPECT_NE(dtzState, PROBE_FAIL) << k.why;
    }
}

TEST_F(TablebaseProbe, CaptureSearchSaysWhenTheBestMoveZeroes) {
    ProbeState state = PROBE_OK;
    // Black's only legal move takes the queen.
    EXPECT_EQ(ProbeWDL(Position("k7/1Q6/8/8/8/8/8/K7 b - - 0 1"), state), WDL_DRAW);
    EXPECT_EQ(state, PROBE_ZEROING_BEST);
    // Winning by a capture.
    EXPECT_EQ(ProbeWDL(Position("4k3/8/8/8/8/8/r7/4K2R b - - 0 1"), state), WDL_WIN);
    EXPECT_EQ(state, PROBE_OK);
    EXPECT_EQ(ProbeWDL(Position("8/8/8/8/8/3k4/7q/3K3Q b - - 0 1"), state), WDL_WIN);
    EXPECT_EQ(state, PROBE_ZEROING_BEST);
    // The table's value, no capture involved.
    EXPECT_EQ(ProbeWDL(Position("8/8/8/8/8/4k3/8/KQ6 w - - 0 1"), state), WDL_WIN);
    EXPECT_EQ(state, PROBE_OK);
}

TEST_F(TablebaseProbe, FailsWithoutTablesAndWithCastlingRights) {
    ProbeState state = PROBE_OK;
    EXPECT_EQ(ProbeWDL(Position("4k3/8/8/8/8/8/8/R3K3 w - - 0 1"), state), WDL_WIN);
    EXPECT_EQ(state, PROBE_OK);
    // The tables know nothing of castling.
    EXPECT_EQ(ProbeWDL(Position("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1"), state), WDL_DRAW);
    EXPECT_EQ(state, PROBE_FAIL);
    state = PROBE_OK;
    EXPECT_EQ(ProbeDTZ(Position("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1"), state), 0);
    EXPECT_EQ(state, PROBE_FAIL);
    // Five men: no table.
    state = PROBE_OK;
    EXPECT_EQ(ProbeWDL(Position("4k3/8/8/8/8/8/6r1/KRQ5 w - - 0 1"), state), WDL_DRAW);
    EXPECT_EQ(state, PROBE_FAIL);
    state = PROBE_OK;
    EXPECT_EQ(ProbeDTZ(Position("4k3/8/8/8/8/8/6r1/KRQ5 w - - 0 1"), state), 0);
    EXPECT_EQ(state, PROBE_FAIL);
    // K v K needs no table.
    state = PROBE_OK;
    EXPECT_EQ(ProbeWDLTable(Position("4k3/8/8/8/8/8/8/K7 w - - 0 1"), state), WDL_DRAW);
    EXPECT_EQ(state, PROBE_OK);
}

TEST_F(TablebaseProbe, LeavesThePositionUntouched) {
    Position pos("8/8/8/8/8/4k3/8/KQ6 b - - 0 1");
    const MoveList legal = pos.LegalMoves();
    const int moves = legal.Size();
    const Move first = legal.moves[0].move;
    ProbeState state;
    ProbeWDL(pos, state);
    ProbeDTZ(pos, state);
    const MoveList after = pos.LegalMoves(); // from the attack maps and pins the probe leaves
    EXPECT_EQ(after.Size(), moves);
    EXPECT_EQ(after.moves[0].move, first);
    EXPECT_EQ(pos.Fen(), "8/8/8/8/8/4k3/8/KQ6 b - - 0 1");
}

TEST(TablebaseProbeAlone, AllCaptureNodeNeedsNoTable) {
    if (!HaveTables()) GTEST_SKIP() << "Syzygy tables not found: " << SyzygyDirectory();
    TempTables dir({"KRvK.rtbw", "KRvK.rtbz"});
    ::testing::internal::CaptureStdout();
    InitTablebases(dir.Path());
    ::testing::internal::GetCapturedStdout();
    ProbeState state = PROBE_OK;
    // Kxb7 is the only move: K v K, though KQvK is not loaded.
    EXPECT_EQ(ProbeWDL(Position("k7/1Q6/8/8/8/8/8/K7 b - - 0 1"), state), WDL_DRAW);
    EXPECT_EQ(state, PROBE_ZEROING_BEST);
    // With a quiet move as well the table is needed, and it is missing.
    state = PROBE_OK;
    ProbeWDL(Position("8/8/8/8/8/8/2k5/K2Q4 b - - 0 1"), state);
    EXPECT_EQ(state, PROBE_FAIL);
    InitTablebases("");
}

TEST(TablebaseProbeAlone, ThreadsMapAFreshTableOnce) {
    if (!HaveTables()) GTEST_SKIP() << "Syzygy tables not found: " << SyzygyDirectory();
    ::testing::internal::CaptureStdout();
    InitTablebases(SyzygyDirectory());
    ::testing::internal::GetCapturedStdout();
    const Position pos("8/8/8/8/8/4k3/8/KQ6 b - - 0 1");
    std::vector<int> results(8, 99);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            ProbeState state;
            results[t] = ProbeDTZ(pos, state) * (state == PROBE_FAIL ? 0 : 1);
        });
    for (auto& thread : threads) thread.join();
    for (int r : results) EXPECT_EQ(r, -18);
    InitTablebases("");
}

} // namespace
