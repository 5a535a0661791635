/*
 * Checks how a cutoff move changes the move ordering tables: histories, killers and counter moves.
 * The tests set up a position, sometimes with the moves that led to it, call UpdateStatistics and
 * compare single entries, then count the nonzero ones to show that nothing else was touched. The
 * index argument steers the update: -1 rewards the move only, 0 also stores it as a killer, and a
 * positive n further punishes quiet moves among the first n list entries. The remaining tests
 * cover construction, castling keys and the two resets, which differ in what they keep.
 */
#include "search/statistics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "board/initialize.h"
#include "board/position.h"

namespace {

constexpr Piece W_PAWN = MakePiece(PAWN, WHITE), B_PAWN = MakePiece(PAWN, BLACK);
constexpr Piece W_KNIGHT = MakePiece(KNIGHT, WHITE), B_KNIGHT = MakePiece(KNIGHT, BLACK);
constexpr Piece W_KING = MakePiece(KING, WHITE), B_KING = MakePiece(KING, BLACK);

// Reads the whole table as a flat run of 16-bit values, whatever its dimensions. One stored entry
// counts as one only while the entries are 16 bits wide, so a wider type would need another way of
// counting.
template <typename Table> int NonZeroEntries(const Table& table) {
    const auto* entry = reinterpret_cast<const int16_t*>(&table);
    int count = 0;
    for (size_t i = 0; i < sizeof(Table) / sizeof(int16_t); ++i) count += entry[i] != 0;
    return count;
}

// Replaces the generated list with a chosen order, so that an index has a known meaning. The
// terminator is included in MoveCount: two moves give a count of 3.
void SetMoveList(Position& pos, std::initializer_list<Move> moves) {
    int n = 0;
    for (Move m : moves) pos.Moves[n++] = {m, 0};
    pos.Moves[n++] = {MOVE_NONE, NO_SCORE};
    pos.MoveCount = n;
}

// The ~2.4 MB tables live on the heap, as in the engine.
class StatisticsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The static flag keeps the initialisation to one run per process, even if the suite is
        // set up again, as happens when GoogleTest repeats the tests.
        static bool initialized = false;
        if (!initialized) InitializeTables();
        initialized = true;
    }

    // A child of parent with m made on it.
    static std::unique_ptr<Position> Play(const Position& parent, Move m) {
        // The child keeps a pointer to parent, through which the follow-up tables find the move
        // before last. The parent must therefore outlive it, which is why the tests hold every
        // position of a line in its own variable.
        auto child = std::make_unique<Position>(&parent);
        // An ASSERT cannot be used in a function that returns a value, so an illegal move is
        // reported here but the test goes on.
        EXPECT_TRUE(child->ApplyMove(m));
        return child;
    }
    // Compares the raw bytes of all tables at once, so a stray write anywhere shows. It is
    // meaningful only after Snapshot, since before starts out as a separate, freshly constructed
    // object.
    bool Unchanged() const { return std::memcmp(stats.get(), before.get(), sizeof(OrderingStatistics)) == 0; }
    void Snapshot() { std::memcpy(before.get(), stats.get(), sizeof(OrderingStatistics)); }

    std::unique_ptr<OrderingStatistics> stats = std::make_unique<OrderingStatistics>();
    std::unique_ptr<OrderingStatistics> before = std::make_unique<OrderingStatistics>();
};

TEST_F(StatisticsTest, ConstructedTablesAreZero) {
    // Plain new without parentheses leaves zeroing to the class itself. make_unique would
    // value-initialise the object and could hide a member that lacks an initialiser.
    std::unique_ptr<OrderingStatistics> fresh(new OrderingStatistics); // default-initialised
    const auto* byte = reinterpret_cast<const unsigned char*>(fresh.get());
    size_t nonZero = 0;
    for (size_t i = 0; i < sizeof(OrderingStatistics); ++i) nonZero += byte[i] != 0;
    EXPECT_EQ(nonZero, 0u);
}

TEST_F(StatisticsTest, UpdateRuleStopsAtTheLimit) {
    struct Case {
        int start, depth, expected;
    };
    // The expected values follow start + depth * depth - start * depth / 64, with the division
    // truncating toward zero. For {100, 3} that is 100 + 9 - 4 = 105. Entries at 2000 or beyond,
    // on either side, stay as they are. The limit is tested on the old value and the result is not
    // clamped: {1999, 127} gives 1999 + 16129 - 3966 = 14162.
    const Case bonus[] = {
        {0, 1, 1},         {1999, 1, 1969},   {1, 1, 2},          {100, 3, 105},
        {-5, 1, -4},       {-1999, 1, -1967}, {1990, 2, 1932},    {2000, 5, 2000},
        {-2000, 5, -2000}, {32000, 9, 32000}, {1999, 127, 14162}, {-1999, 127, 18096},
    };
    // A malus subtracts the square but still pulls the entry toward zero: {100, 3} gives 100 - 9 -
    // 4 = 87, and {-1999, 1} gives -1999 - 1 + 31 = -1969.
    const Case malus[] = {
        {0, 1, -1}, {-1999, 1, -1969}, {100, 3, 87}, {1999, 1, 1967}, {2000, 3, 2000}, {-2000, 3, -2000},
    };
    Position pos; // no previous move: History and killers only
    const Move m = CreateMove(G1, F3), earlier = CreateMove(B1, C3);
    // The move to be punished stands first, so index 1 in the malus loop reaches it and nothing
    // else.
    SetMoveList(pos, {earlier, m});
    for (const Case& c : bonus) {
        stats->History[W_KNIGHT][G1][F3] = int16_t(c.start);
        UpdateStatistics(*stats, m, c.depth, pos, -1);
        EXPECT_EQ(stats->History[W_KNIGHT][G1][F3], c.expected) << c.start << " depth " << c.depth;
    }
    for (const Case& c : malus) {
        stats->History[W_KNIGHT][B1][C3] = int16_t(c.start);
        UpdateStatistics(*stats, m, c.depth, pos, 1);
        EXPECT_EQ(stats->History[W_KNIGHT][B1][C3], c.expected) << c.start << " depth " << c.depth;
    }
}

TEST_F(StatisticsTest, CapturesPromotionsAndEnPassantChangeNothing) {
    const Position parent("r3k3/1P1p4/8/4P2n/8/8/8/4K2R b K - 0 1");
    // The double step has to be played rather than set up, so that the position itself permits the
    // en passant capture among the cutoffs below.
    auto pos = Play(parent, CreateMove(D7, D5)); // allows e5xd6 en passant
    SetMoveList(*pos, {CreateMove(H1, H4), CreateMove(E1, D1), CreateMove(H1, H2)});
    // With a killer already in slot 0, an unwanted update would shift it to slot 1 and show up in
    // the byte comparison.
    stats->Killers[pos->Ply][WHITE][0] = CreateMove(E1, F1);
    Snapshot();
    const Move cutoffs[] = {
        CreateMove(H1, H5),              // capture
        CreatePromotion(B7, A8, QUEEN),  // capture and promotion
        CreatePromotion(B7, B8, QUEEN),  // promotion to an empty square
        CreatePromotion(B7, B8, KNIGHT), // underpromotion
        CreateMove(E5, D6, ENPASSANT),   // destination empty, but not quiet
    };
    for (Move m : cutoffs) {
        // Index 0 would expose a wrongly stored killer. 1 and 3 would also expose a malus, as the
        // list holds three quiet moves that could take one.
        for (int index : {0, 1, 3}) {
            UpdateStatistics(*stats, m, 4, *pos, index);
            EXPECT_TRUE(Unchanged()) << "move " << m << " index " << index;
        }
    }
}

TEST_F(StatisticsTest, KillersShiftPerPlyAndSide) {
    const Position root;
    auto afterE4 = Play(root, CreateMove(E2, E4));
    auto pos = Play(*afterE4, CreateMove(E7, E5));
    const int ply = pos->Ply;
    const Move nf3 = CreateMove(G1, F3), nc3 = CreateMove(B1, C3), d4 = CreateMove(D2, D4);

    UpdateStatistics(*stats, nf3, 2, *pos, 0);
    EXPECT_EQ(stats->Killers[ply][WHITE][0], nf3);
    EXPECT_EQ(stats->Killers[ply][WHITE][1], MOVE_NONE);
    // A new killer enters slot 0 and pushes the old one to slot 1, so the two slots hold the
    // latest two different moves.
    UpdateStatistics(*stats, nc3, 2, *pos, 0);
    EXPECT_EQ(stats->Killers[ply][WHITE][0], nc3);
    EXPECT_EQ(stats->Killers[ply][WHITE][1], nf3);

    // The move already in slot 0 leaves both slots as they are; a table cutoff touches neither.
    UpdateStatistics(*stats, nc3, 2, *pos, 0);
    UpdateStatistics(*stats, d4, 2, *pos, -1);
    EXPECT_EQ(stats->Killers[ply][WHITE][0], nc3);
    EXPECT_EQ(stats->Killers[ply][WHITE][1], nf3);

    // Black's slots of the same ply and the other plies are separate.
    const Move nf6 = CreateMove(G8, F6);
    UpdateStatistics(*stats, nf6, 2, *afterE4, 0);
    EXPECT_EQ(stats->Killers[afterE4->Ply][BLACK][0], nf6);
    EXPECT_EQ(stats->Killers[afterE4->Ply][WHITE][0], MOVE_NONE);
    EXPECT_EQ(stats->Killers[ply][BLACK][0], MOVE_NONE);
    int killers = 0;
    for (const auto& slots : stats->Killers)
        for (const auto& side : slots) killers += (side[0] != MOVE_NONE) + (side[1] != MOVE_NONE);
    // The three are nc3 and nf3 for White at the later ply, and nf6 for Black one ply earlier.
    EXPECT_EQ(killers, 3);
}

TEST_F(StatisticsTest, CounterTablesAreKeyedByThePieceOnThePreviousDestination) {
    const Position root;
    auto afterE4 = Play(root, CreateMove(E2, E4));
    auto afterD5 = Play(*afterE4, CreateMove(D7, D5));
    auto pos = Play(*afterD5, CreateMove(E4, D5)); // the pawn that captured stands on d5
    const Move nf6 = CreateMove(G8, F6);

    UpdateStatistics(*stats, nf6, 3, *pos, 0);
    EXPECT_EQ(stats->History[B_KNIGHT][G8][F6], 9);
    // The key is the piece now standing on the destination of the last move, here the white pawn
    // that captured on d5.
    EXPECT_EQ(stats->CounterMoves[W_PAWN][D5], nf6);
    EXPECT_EQ(stats->CounterMoveHistory[W_PAWN][D5][B_KNIGHT][F6], 9);
    // The follow-up key is Black's own previous move, d7-d5. That pawn has since been captured, so
    // the piece must be looked up in the position before the capture: the current board would give
    // the white pawn on d5.
    EXPECT_EQ(stats->FollowUpHistory[B_PAWN][D5][B_KNIGHT][F6], 9);
    EXPECT_EQ(NonZeroEntries(stats->History), 1);
    EXPECT_EQ(NonZeroEntries(stats->CounterMoveHistory), 1);
    EXPECT_EQ(NonZeroEntries(stats->FollowUpHistory), 1);
    EXPECT_EQ(NonZeroEntries(stats->CounterMoves), 1);
    EXPECT_EQ(CounterMoveFor(stats->CounterMoves, *pos), nf6);
    // The last move here also ended on d5, but with a black pawn. An entry stored for the white
    // pawn must not answer for it.
    EXPECT_EQ(CounterMoveFor(stats->CounterMoves, *afterD5), MOVE_NONE);

    // A helper thread keeps its own histories but records counter moves in the shared table.
    auto helper = std::make_unique<OrderingStatistics>();
    // The d7 pawn blocks this queen move. That does not matter here, as the update is given the
    // move directly and d5 is empty, which makes it count as quiet.
    const Move qd5 = CreateMove(D8, D5);
    // This overload takes the counter move table as a separate argument, so the helper's own
    // CounterMoves must stay empty while its histories take the reward.
    UpdateStatistics(*helper, stats->CounterMoves, qd5, 1, *afterE4, -1);
    EXPECT_EQ(stats->CounterMoves[W_PAWN][E4], qd5);
    EXPECT_EQ(NonZeroEntries(helper->CounterMoves), 0);
    EXPECT_EQ(helper->History[MakePiece(QUEEN, BLACK)][D8][D5], 1);
    EXPECT_EQ(stats->History[MakePiece(QUEEN, BLACK)][D8][D5], 0);
}

TEST_F(StatisticsTest, AfterANullMoveOnlyHistoryAndKillersChange) {
    const Position root;
    auto afterE4 = Play(root, CreateMove(E2, E4));
    auto afterE5 = Play(*afterE4, CreateMove(E7, E5));
    // The copy keeps its link to the position after e2-e4. The follow-up update must therefore
    // stop at the missing last move of this node instead of reaching through to the one before.
    Position pos = *afterE5; // Previous still has a last move, this node has none
    pos.ApplyNullMove(SQUARE_NONE, MOVE_NONE);
    const Move nf6 = CreateMove(G8, F6);

    UpdateStatistics(*stats, nf6, 2, pos, 0);
    EXPECT_EQ(stats->History[B_KNIGHT][G8][F6], 4);
    EXPECT_EQ(stats->Killers[pos.Ply][BLACK][0], nf6);
    EXPECT_EQ(NonZeroEntries(stats->CounterMoveHistory), 0);
    EXPECT_EQ(NonZeroEntries(stats->FollowUpHistory), 0);
    EXPECT_EQ(NonZeroEntries(stats->CounterMoves), 0);
    EXPECT_EQ(CounterMoveFor(stats->CounterMoves, pos), MOVE_NONE);
}

TEST_F(StatisticsTest, TableCutoffRewardsWithoutKillersOrMalus) {
    const Position root;
    auto afterE4 = Play(root, CreateMove(E2, E4));
    auto pos = Play(*afterE4, CreateMove(E7, E5));
    const Move nf3 = CreateMove(G1, F3), d4 = CreateMove(D2, D4);
    SetMoveList(*pos, {d4, CreateMove(B1, C3), nf3});

    // Index -1 stands for a cutoff without a place in the list, so d4 and Nc3 ahead of the move go
    // unpunished. The reward is 4 * 4 = 16 in each of the three histories.
    UpdateStatistics(*stats, nf3, 4, *pos, -1);
    EXPECT_EQ(stats->History[W_KNIGHT][G1][F3], 16);
    EXPECT_EQ(stats->CounterMoves[B_PAWN][E5], nf3);
    EXPECT_EQ(stats->CounterMoveHistory[B_PAWN][E5][W_KNIGHT][F3], 16);
    EXPECT_EQ(stats->FollowUpHistory[W_PAWN][E4][W_KNIGHT][F3], 16);
    EXPECT_EQ(NonZeroEntries(stats->History) + NonZeroEntries(stats->CounterMoveHistory) +
                  NonZeroEntries(stats->FollowUpHistory),
              3);
    EXPECT_EQ(NonZeroEntries(stats->Killers), 0);
}

TEST_F(StatisticsTest, MalusFallsOnEarlierQuietEntriesOfTheList) {
    const Position root;
    auto afterE4 = Play(root, CreateMove(E2, E4));
    auto afterD5 = Play(*afterE4, CreateMove(D7, D5));
    const Position& pos = *afterD5;
    const Move exd5 = CreateMove(E4, D5), d4 = CreateMove(D2, D4), nf3 = CreateMove(G1, F3),
               nc3 = CreateMove(B1, C3);
    // pos refers to the same object, so the list set through afterD5 is the one that the updates
    // below walk.
    SetMoveList(*afterD5, {exd5, d4, nf3, nc3});

    // Only the first three entries are walked: the capture and the cutoff move itself are skipped.
    UpdateStatistics(*stats, nf3, 3, pos, 3);
    EXPECT_EQ(stats->History[W_KNIGHT][G1][F3], 9);
    EXPECT_EQ(stats->History[W_PAWN][D2][D4], -9);
    EXPECT_EQ(stats->CounterMoveHistory[B_PAWN][D5][W_PAWN][D4], -9);
    EXPECT_EQ(stats->FollowUpHistory[W_PAWN][E4][W_PAWN][D4], -9);
    EXPECT_EQ(stats->History[W_KNIGHT][B1][C3], 0);
    EXPECT_EQ(stats->History[W_PAWN][E4][D5], 0);
    // The two entries are the reward for nf3 and the malus for d4. The same pair appears in each
    // history, since both moves share the same preceding moves.
    EXPECT_EQ(NonZeroEntries(stats->History), 2);
    EXPECT_EQ(NonZeroEntries(stats->CounterMoveHistory), 2);
    EXPECT_EQ(NonZeroEntries(stats->FollowUpHistory), 2);

    // The best move of a node without cutoff, with index 1: only the capture is walked.
    stats->NewGameReset();
    // nc3 stands fourth in the list, yet index 1 stops the walk after exd5. The index alone bounds
    // the malus, not the place of the rewarded move.
    UpdateStatistics(*stats, nc3, 1, pos, 1);
    EXPECT_EQ(NonZeroEntries(stats->History), 1);
    EXPECT_EQ(stats->History[W_KNIGHT][B1][C3], 1);
}

TEST_F(StatisticsTest, MalusStopsAtTheEndOfTheList) {
    // a1 is empty, so the terminator {MOVE_NONE} would look like a quiet move a1-a1.
    Position pos("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    const Move kd1 = CreateMove(E1, D1), kf1 = CreateMove(E1, F1);
    SetMoveList(pos, {kd1, kf1});
    // Index 10 lies far beyond the two moves, so the walk has to end at the terminator. Punishing
    // it as well would leave a third nonzero history entry.
    UpdateStatistics(*stats, kf1, 1, pos, 10);
    EXPECT_EQ(stats->History[W_KING][E1][F1], 1);
    EXPECT_EQ(stats->History[W_KING][E1][D1], -1);
    EXPECT_EQ(NonZeroEntries(stats->History), 2);
    EXPECT_EQ(stats->Killers[pos.Ply][WHITE][0], kf1);
    EXPECT_EQ(NonZeroEntries(stats->Killers), 1);
}

TEST_F(StatisticsTest, Chess960CastlingKeysUseTheKingsStandardDestination) {
    // Chess960 castlings (king takes rook), then standard ones (king to its destination).
    struct Case {
        Move move;
        Square key;
    };
    // The direction of the castling decides the key, not the square it names: a destination to the
    // right of the king gives the g-file, one to the left the c-file. b1-c1 shows the difference,
    // being a castling toward a rook on c1 that still puts the king on g1. Moves other than
    // castling keep their own destination.
    const Case cases[] = {
        {CreateMove(F1, H1, CASTLING), G1}, {CreateMove(B1, A1, CASTLING), C1},
        {CreateMove(B1, C1, CASTLING), G1}, {CreateMove(G8, H8, CASTLING), G8},
        {CreateMove(D8, A8, CASTLING), C8}, {CreateMove(E1, F3), F3},
        {CreateMove(E1, G1, CASTLING), G1}, {CreateMove(E8, C8, CASTLING), C8},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyDestination(c.move), c.key) << c.move;

    // After Chess960 castling f1-h1 the king stands on g1 and h1 is empty; the castling is the last
    // move of a position whose FEN has no rights left.
    Position pos("4k3/8/8/8/8/8/8/5RK1 b - - 0 1");
    // Set by hand, as no move was played to reach this position. A lookup on h1 would find an
    // empty square, so the king is found only through the converted key.
    pos.LastMove = CreateMove(F1, H1, CASTLING);
    const Move kd8 = CreateMove(E8, D8);
    UpdateStatistics(*stats, kd8, 2, pos, 0);
    EXPECT_EQ(stats->CounterMoves[W_KING][G1], kd8);
    EXPECT_EQ(stats->CounterMoveHistory[W_KING][G1][B_KING][D8], 4);
    EXPECT_EQ(CounterMoveFor(stats->CounterMoves, pos), kd8);
}

TEST_F(StatisticsTest, EndOfSearchHalvesHistoriesAndClearsKillers) {
    // Small odd values show the rounding: halving truncates toward zero, so -1 becomes 0 and -3
    // becomes -1. An arithmetic shift would give -1 and -2 and never bring a negative entry back
    // to zero.
    stats->History[W_PAWN][E2][E4] = -1;
    stats->History[W_PAWN][D2][D4] = 7;
    stats->History[W_PAWN][C2][C4] = -3;
    stats->History[W_PAWN][F2][F4] = 3;
    stats->CounterMoveHistory[B_PAWN][E5][W_KNIGHT][F3] = -1999;
    stats->FollowUpHistory[W_PAWN][E4][W_KNIGHT][F3] = 2000;
    stats->Killers[0][WHITE][0] = CreateMove(G1, F3);
    // Together with the entry at ply 0, this last slot of the last ply shows that the clearing
    // covers the table from end to end.
    stats->Killers[KILLER_PLIES - 1][BLACK][1] = CreateMove(G8, F6);
    stats->CounterMoves[B_PAWN][E5] = CreateMove(G1, F3);

    stats->EndOfSearchReset();
    EXPECT_EQ(stats->History[W_PAWN][E2][E4], 0);
    EXPECT_EQ(stats->History[W_PAWN][D2][D4], 3);
    EXPECT_EQ(stats->History[W_PAWN][C2][C4], -1);
    EXPECT_EQ(stats->History[W_PAWN][F2][F4], 1);
    EXPECT_EQ(stats->CounterMoveHistory[B_PAWN][E5][W_KNIGHT][F3], -999);
    EXPECT_EQ(stats->FollowUpHistory[W_PAWN][E4][W_KNIGHT][F3], 1000);
    EXPECT_EQ(NonZeroEntries(stats->Killers), 0);
    // Counter moves outlive the end of a search, unlike killers. Only the reset for a new game
    // below removes them.
    EXPECT_EQ(stats->CounterMoves[B_PAWN][E5], CreateMove(G1, F3));

    stats->NewGameReset();
    // Checks every byte instead of the entries used above, so a table left out of the reset would
    // be noticed if it still held anything.
    const auto* byte = reinterpret_cast<const unsigned char*>(stats.get());
    size_t nonZero = 0;
    for (size_t i = 0; i < sizeof(OrderingStatistics); ++i) nonZero += byte[i] != 0;
    EXPECT_EQ(nonZero, 0u);
}

} // namespace
