/*
 * Exercises the search's hash table against its public calls: sizing, clearing, replacement,
 * storing, counters, score and key conversion, and dump files. Nearly all tests fill a table
 * through one helper that probes for the key and passes the slot from that probe to the store, so
 * a store is itself a probe and can refresh or count. Checks that depend on how key words are
 * written are templates, run once for the single-thread and once for the lock-free discipline. A
 * new search only advances the table's generation; entries keep their old one until a probe hits
 * them. The dump tests add a fixture with a temporary directory for each test.
 */
#include "search/transposition_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "board/position.h"
#include "search/search.h"

namespace {

// 1 MB divided by 64-byte clusters, each of four 16-byte entries: 1048576 / 64 = 16384.
constexpr int64_t CLUSTERS_1MB = 16384;

// Keys that all fall into cluster c of a table with n clusters.
uint64_t KeyIn(int64_t c, int64_t n, int k) { return uint64_t(c) + uint64_t(n) * uint64_t(k + 1); }

// Store does not look for a slot itself, so the probe must come first and be made under the same
// discipline. In the single-thread discipline that probe raises the probe counter, which tests
// reading the counters have to include.
template <TTDiscipline D>
void StoreEntry(TranspositionTable& tt, uint64_t key, Value value, Bound bound, int depth, Move move,
                Value eval = 0) {
    tt.Store<D>(tt.Probe<D>(key).slot, key, value, bound, depth, move, eval);
}

// Not a passive check: a hit moves the entry to the current generation. The copy is written on a
// miss too, and then holds whatever entry the probe returned, so read it only after a true result.
template <TTDiscipline D> bool Found(TranspositionTable& tt, uint64_t key, TTEntry* copyOut = nullptr) {
    const TTProbe probe = tt.Probe<D>(key);
    if (copyOut) *copyOut = probe.entry;
    return probe.found;
}

// The cluster count is rounded down to a power of two, since keys are mapped to clusters by
// masking: 3 MB would hold 49152 clusters and gets 32768. Zero and negative sizes give the minimum
// of 1024. SizeMB still reports the number requested, even -7.
TEST(TranspositionTable, ClusterCountsFollowTheHashSize) {
    struct Case {
        int64_t megabytes;
        int64_t clusters;
    };
    const Case cases[] = {{1, 16384}, {3, 32768}, {32, 524288}, {0, 1024}, {-7, 1024}};
    for (const Case& c : cases) {
        TranspositionTable tt;
        EXPECT_TRUE(tt.Resize(c.megabytes));
        EXPECT_EQ(tt.ClusterCount(), c.clusters) << c.megabytes << " MB";
        EXPECT_EQ(tt.SizeMB(), c.megabytes);
        // With 64-byte clusters, this alignment keeps a cluster from straddling a 64-byte
        // boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(tt.Clusters()) % 64, 0u);
    }
    EXPECT_EQ(TranspositionTable(DEFAULT_HASH_MB).ClusterCount(), 524288);
}

// A large table is cleared in one slice per search thread, whatever their number; every slot is
// empty afterwards, the slices' borders and the last, longer slice included.
TEST(TranspositionTable, ClearOfALargeTableEmptiesEverySlotWithAnyThreadCount) {
    TranspositionTable tt;
    ASSERT_TRUE(tt.Resize(int64_t(CLEAR_SPLIT_BYTES >> 20)));
    const size_t bytes = size_t(tt.ClusterCount()) * sizeof(TTCluster);
    // Guards the setup: had the size been rounded down to a smaller power of two, the table would
    // fall short of the split size and the loop would test something else.
    ASSERT_EQ(bytes, CLEAR_SPLIT_BYTES);
    // 3 and 5 do not divide the power-of-two table evenly, so they produce the longer last slice.
    for (const int threads : {1, 2, 3, 5, 128}) {
        // The fill makes each 64-bit word nonzero, so a word skipped at any slice border shows up
        // in the count below. Clusters() gives read-only access, hence the cast.
        std::memset(const_cast<TTCluster*>(tt.Clusters()), 0x5A, bytes);
        // Puts a real move over the fill, so that the lookup after the clear has something to
        // lose.
        StoreEntry<TT_SINGLE_THREAD>(tt, 0x1234, 50, BOUND_EXACT, 6, CreateMove(E2, E4));
        tt.Clear(threads);
        const auto* words = reinterpret_cast<const uint64_t*>(tt.Clusters());
        size_t used = 0;
        // Counts the leftovers instead of expecting on each word, which would flood the output if
        // a whole slice were missed.
        for (size_t i = 0; i < bytes / sizeof(uint64_t); ++i) used += words[i] != 0;
        EXPECT_EQ(used, 0u) << threads << " threads";
        EXPECT_EQ(tt.HashFull(), 0);
        EXPECT_EQ(tt.LookupMove(0x1234), MOVE_NONE);
    }
}

TEST(TranspositionTable, ResizeToTheSameSizeKeepsContentsAndCounters) {
    TranspositionTable tt;
    tt.Resize(1);
    StoreEntry<TT_SINGLE_THREAD>(tt, 0x1234, 50, BOUND_EXACT, 6, CreateMove(E2, E4));
    // The store above has already made a probe, so an unwanted reset to zero would be noticed.
    const uint64_t probes = tt.Probes();
    EXPECT_TRUE(tt.Resize(1));
    EXPECT_EQ(tt.Probes(), probes);
    EXPECT_EQ(tt.LookupMove(0x1234), CreateMove(E2, E4));

    // A different size takes the other path: entries are not carried over, and the counters start
    // again from zero.
    EXPECT_TRUE(tt.Resize(2));
    EXPECT_EQ(tt.ClusterCount(), 2 * CLUSTERS_1MB);
    EXPECT_EQ(tt.LookupMove(0x1234), MOVE_NONE);
    EXPECT_EQ(tt.Probes(), 0u);
    EXPECT_EQ(tt.Hits(), 0u);
    EXPECT_EQ(tt.HashFull(), 0);
}

TEST(TranspositionTable, FailedAllocationKeepsThePreviousTable) {
    TranspositionTable tt;
    tt.Resize(1);
    StoreEntry<TT_SINGLE_THREAD>(tt, 0x77, 10, BOUND_LOWER, 3, CreateMove(G1, F3));
    // The failure is announced on standard output as well as by the return value, so the text is
    // captured and checked.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(tt.Resize(INT_MAX)); // 2 PB
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("2147483647 MB cannot be allocated, keeping 1 MB"), std::string::npos) << said;
    EXPECT_EQ(tt.ClusterCount(), CLUSTERS_1MB);
    // The failed request must not be recorded as the current size. Otherwise the Resize(1) below
    // would count as a change and drop the entry.
    EXPECT_EQ(tt.SizeMB(), 1);
    EXPECT_EQ(tt.LookupMove(0x77), CreateMove(G1, F3));
    EXPECT_TRUE(tt.Resize(1)); // still the current size: nothing happens
    EXPECT_EQ(tt.LookupMove(0x77), CreateMove(G1, F3));
}

TEST(TranspositionTable, FailedFirstAllocationGivesTheMinimumTable) {
    TranspositionTable tt;
    testing::internal::CaptureStdout();
    // This many megabytes does not even fit in 64 bits once converted to bytes, so the request has
    // to fail without a wrapped product passing for a small size.
    EXPECT_FALSE(tt.Resize(INT64_MAX / 2));
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("cannot be allocated, using 64 KB"), std::string::npos) << said;
    EXPECT_EQ(tt.ClusterCount(), MIN_CLUSTERS);
    StoreEntry<TT_SINGLE_THREAD>(tt, 0x99, 10, BOUND_LOWER, 3, CreateMove(B1, C3));
    EXPECT_EQ(tt.LookupMove(0x99), CreateMove(B1, C3));
    // The minimum table does not stand for any requested size: the next request is carried out.
    EXPECT_TRUE(tt.Resize(0));
    // The count is the same as before, so only the lost entry below shows that the request was
    // carried out.
    EXPECT_EQ(tt.ClusterCount(), MIN_CLUSTERS);
    EXPECT_EQ(tt.LookupMove(0x99), MOVE_NONE);
}

// Slot of a full cluster, described by whether the latest search wrote it, its bound and its depth.
struct SlotSetup {
    bool current;
    Bound bound;
    int depth;
};

// Finds the victim by filling one cluster, starting a new search, and probing for a fifth key that
// maps to the same cluster. The slot returned by that miss is where a store would go. Its index is
// meaningful because stores into an empty cluster occupy slots 0 to 3 in order.
template <TTDiscipline D> int ReplacedSlot(const SlotSetup (&slots)[4]) {
    TranspositionTable tt;
    tt.Resize(1);
    tt.SetDiscipline(D);
    const int64_t n = tt.ClusterCount(), c = 77;
    for (int i = 0; i < 4; ++i)
        StoreEntry<D>(tt, KeyIn(c, n, i), 0, slots[i].bound, slots[i].depth, CreateMove(A2, A3));
    // Must come between the fill and the hits: it makes all four entries old, and the loop below
    // brings back just those marked current.
    tt.NewSearch();
    for (int i = 0; i < 4; ++i) {
        if (slots[i].current) {
            EXPECT_TRUE(Found<D>(tt, KeyIn(c, n, i))); // a hit refreshes the generation
        }
    }
    const TTProbe probe = tt.Probe<D>(KeyIn(c, n, 4));
    EXPECT_FALSE(probe.found);
    EXPECT_EQ(probe.entry.key, 0u) << "a miss in a full cluster hands back an entry";
    EXPECT_EQ(probe.entry.data, 0u) << "a miss in a full cluster hands back an entry";
    const TTEntry* slot = probe.slot;
    const TTEntry* first = tt.Clusters()[c].entry;
    EXPECT_TRUE(slot >= first && slot < first + 4) << "a slot outside the key's cluster";
    // Subtracting entry pointers gives the index within the cluster, 0 to 3.
    return int(slot - first);
}

TEST(TranspositionTable, ReplacementChoice) {
    struct Case {
        const char* what;
        SlotSetup slots[4];
        int expected;
    };
    // Expected slots follow from age first, then depth. In the first row all are current with
    // depths 5, 3, 7, 3, so slot 1 wins over the equal slot 3. In the second, -2 is the smallest;
    // read as an unsigned byte it would be 254 and slot 0 would win. In the last, slot 1 is
    // shallower (3 against 5), but being exact it counts as current, so the old bound in slot 0
    // goes.
    const Case cases[] = {
        {"all current: the shallowest, the first of equals",
         {{true, BOUND_LOWER, 5}, {true, BOUND_UPPER, 3}, {true, BOUND_EXACT, 7}, {true, BOUND_LOWER, 3}},
         1},
        {"quiescence depths compare as signed",
         {{true, BOUND_LOWER, 0}, {true, BOUND_UPPER, -2}, {true, BOUND_LOWER, -1}, {true, BOUND_LOWER, 3}},
         1},
        {"an older entry goes before deeper current ones",
         {{true, BOUND_LOWER, 5}, {true, BOUND_LOWER, 5}, {false, BOUND_LOWER, 9}, {true, BOUND_LOWER, 5}},
         2},
        {"an older exact entry counts as current, an older bound does not",
         {{true, BOUND_LOWER, 5}, {false, BOUND_EXACT, 5}, {true, BOUND_LOWER, 5}, {false, BOUND_UPPER, 5}},
         3},
        {"all older: the shallowest",
         {{false, BOUND_LOWER, 4}, {false, BOUND_LOWER, 6}, {false, BOUND_UPPER, 2}, {false, BOUND_LOWER, 2}},
         2},
        {"a shallower older exact candidate does not displace an older incumbent",
         {{false, BOUND_LOWER, 5}, {false, BOUND_EXACT, 3}, {true, BOUND_LOWER, 9}, {true, BOUND_LOWER, 9}},
         0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplacedSlot<TT_SINGLE_THREAD>(c.slots), c.expected) << c.what;
        EXPECT_EQ(ReplacedSlot<TT_LOCK_FREE>(c.slots), c.expected) << c.what << " (lock-free)";
    }
}

// Sends three stores through one slot: a full entry, the same position without a move, then
// another position without a move. Whether the old move survives depends on the key already in the
// slot.
template <TTDiscipline D> void CheckStoreRule() {
    TranspositionTable tt;
    tt.Resize(1);
    tt.SetDiscipline(D);
    // Moves the generation off zero, so the generation check below cannot pass on a field that was
    // never written.
    tt.NewSearch();
    // The keys differ only in bit 32, while a 1 MB table picks the cluster from the low 14 bits.
    const uint64_t key = 0xABCDEF0123456789ull, other = key ^ 0x100000000ull; // same cluster
    const Move move = CreateMove(D2, D4);
    StoreEntry<D>(tt, key, -120, BOUND_UPPER, 7, move, 33);

    TTEntry e;
    ASSERT_TRUE(Found<D>(tt, key, &e));
    EXPECT_EQ(e.StoredKey(D), key);
    // In the lock-free discipline the key word holds the key XORed with the data word; StoredKey
    // reverses this, which is why the check above is the same for both.
    EXPECT_EQ(e.key, D == TT_LOCK_FREE ? key ^ e.data : key);
    EXPECT_EQ(e.GetMove(), move);
    EXPECT_EQ(e.GetValue(), -120);
    EXPECT_EQ(e.GetEval(), 33);
    EXPECT_EQ(e.GetBound(), BOUND_UPPER);
    EXPECT_EQ(e.GetDepth(), 7);
    EXPECT_EQ(e.GetGeneration(), tt.Generation());

    // Move 0 for the same position keeps the move; everything else is overwritten.
    StoreEntry<D>(tt, key, 45, BOUND_LOWER, -2, MOVE_NONE, VALUE_UNKNOWN);
    ASSERT_TRUE(Found<D>(tt, key, &e));
    EXPECT_EQ(e.GetMove(), move);
    EXPECT_EQ(e.GetValue(), 45);
    EXPECT_EQ(e.GetEval(), VALUE_UNKNOWN);
    EXPECT_EQ(e.GetBound(), BOUND_LOWER);
    EXPECT_EQ(e.GetDepth(), -2);

    // Move 0 into the slot of another position clears the move.
    tt.Store<D>(tt.Probe<D>(key).slot, other, 5, BOUND_EXACT, 127, MOVE_NONE, 0);
    // Here the store was given the slot found for key, which forces the other position into it.
    // StoreEntry would have probed for the other key and used the slot from that probe instead.
    EXPECT_FALSE(Found<D>(tt, key));
    ASSERT_TRUE(Found<D>(tt, other, &e));
    EXPECT_EQ(e.GetMove(), MOVE_NONE);
    EXPECT_EQ(e.GetDepth(), 127);
}

TEST(TranspositionTable, StoreRule) {
    CheckStoreRule<TT_SINGLE_THREAD>();
    CheckStoreRule<TT_LOCK_FREE>();
}

// Stores at generation 0 and hits two searches later. The copy returned by the hit must already
// carry the new generation, with every other field as it was stored.
template <TTDiscipline D> void CheckHitRefresh() {
    TranspositionTable tt;
    tt.Resize(1);
    StoreEntry<D>(tt, 0x5555, 300, BOUND_LOWER, 9, CreateMove(C2, C4), -40);
    tt.NewSearch();
    tt.NewSearch();
    TTEntry e;
    ASSERT_TRUE(Found<D>(tt, 0x5555, &e));
    // Each new search adds 4, so two of them give 8.
    EXPECT_EQ(e.GetGeneration(), 8);
    EXPECT_EQ(e.GetBound(), BOUND_LOWER);
    EXPECT_EQ(e.GetMove(), CreateMove(C2, C4));
    EXPECT_EQ(e.GetValue(), 300);
    EXPECT_EQ(e.GetEval(), -40);
    EXPECT_EQ(e.GetDepth(), 9);
    // The refreshed entry still decodes to its key (in the lock-free discipline the key word follows).
    TTEntry again;
    // Had the refresh changed the data word alone, the lock-free key word would no longer decode
    // to 0x5555 and this probe would miss. Equal data also shows that a second hit in the same
    // search changes nothing.
    ASSERT_TRUE(Found<D>(tt, 0x5555, &again));
    EXPECT_EQ(again.data, e.data);
}

TEST(TranspositionTable, HitRefreshesTheGenerationOnly) {
    CheckHitRefresh<TT_SINGLE_THREAD>();
    CheckHitRefresh<TT_LOCK_FREE>();
}

TEST(TranspositionTable, GenerationWrapsModulo256) {
    TranspositionTable tt;
    // The step is 4: 63 * 4 = 252, and the 64th search reaches 256, which wraps to 0.
    for (int i = 0; i < 63; ++i) tt.NewSearch();
    EXPECT_EQ(tt.Generation(), 252);
    tt.NewSearch();
    EXPECT_EQ(tt.Generation(), 0);
}

TEST(TranspositionTable, LockFreeTornEntryReadsAsMiss) {
    TranspositionTable tt;
    tt.Resize(1);
    tt.SetDiscipline(TT_LOCK_FREE);
    const uint64_t key = 0x0123456789ABCDEFull;
    StoreEntry<TT_LOCK_FREE>(tt, key, 10, BOUND_EXACT, 4, CreateMove(E7, E5));
    EXPECT_EQ(tt.LookupMove(key), CreateMove(E7, E5));
    // Another writer's data word beside this key word.
    TTEntry* slot = const_cast<TTEntry*>(&tt.Clusters()[key & (CLUSTERS_1MB - 1)].entry[0]);
    // The key word still holds the key XORed with the old data. XORed with this new data it yields
    // some other key, so the entry is rejected. With a plain key word the mixed entry would have
    // matched.
    slot->data = TTEntry::Pack(CreateMove(D7, D5), -3, 0, BOUND_LOWER, 2);
    EXPECT_FALSE(Found<TT_LOCK_FREE>(tt, key));
    EXPECT_EQ(tt.LookupMove(key), MOVE_NONE);
}

TEST(TranspositionTable, LookupMoveFollowsTheDisciplineAndNeitherCountsNorRefreshes) {
    TranspositionTable tt;
    tt.Resize(1);
    StoreEntry<TT_SINGLE_THREAD>(tt, 0xFEED, 0, BOUND_EXACT, 1, CreateMove(F2, F4));
    const uint64_t probes = tt.Probes();
    // Separates the table's generation from the entry's 0, so that a refresh by the lookup would
    // be visible in the slot.
    tt.NewSearch();
    EXPECT_EQ(tt.LookupMove(0xFEED), CreateMove(F2, F4));
    EXPECT_EQ(tt.LookupMove(0xBEEF), MOVE_NONE);
    EXPECT_EQ(tt.Probes(), probes);
    EXPECT_EQ(tt.Clusters()[0xFEED & (CLUSTERS_1MB - 1)].entry[0].GetGeneration(), 0);
    tt.SetDiscipline(TT_LOCK_FREE);
    EXPECT_EQ(tt.LookupMove(0xFEED), MOVE_NONE); // a single-thread key word does not decode here
}

TEST(TranspositionTable, SingleThreadCounters) {
    TranspositionTable tt;
    tt.Resize(1);
    StoreEntry<TT_SINGLE_THREAD>(tt, 0x42, 0, BOUND_EXACT, 1, MOVE_NONE);
    EXPECT_TRUE(Found<TT_SINGLE_THREAD>(tt, 0x42));
    EXPECT_FALSE(Found<TT_SINGLE_THREAD>(tt, 0x43));
    // One probe comes from the store and two from the checks; of these, only the one for 0x42
    // after the store is a hit.
    EXPECT_EQ(tt.Probes(), 3u);
    EXPECT_EQ(tt.Hits(), 1u);
    EXPECT_EQ(tt.Filled(), 1u);
    // The lock-free discipline writes nothing but slots.
    StoreEntry<TT_LOCK_FREE>(tt, 0x44, 0, BOUND_EXACT, 1, MOVE_NONE);
    // The store just above also probed and took a slot, yet the counters stay where the
    // single-thread calls left them.
    EXPECT_EQ(tt.Probes(), 3u);
    EXPECT_EQ(tt.Filled(), 1u);
}

TEST(TranspositionTable, MateScoreConversion) {
    struct Case {
        int value, ply;
        Value toTT, fromTT;
    };
    // Mate scores move away from zero by the ply on the way into the table, and towards zero on
    // the way out: 31995 at ply 3 is stored as 31998, and a stored 31995 reads as 31992. The limit
    // is exclusive: 31001 is shifted, while 31000 and ordinary scores such as 250 pass unchanged.
    const Case cases[] = {
        {31995, 3, 31998, 31992},     {-31995, 3, -31998, -31992},  {31001, 10, 31011, 30991},
        {31000, 10, 31000, 31000},    {-31000, 10, -31000, -31000}, {250, 30, 250, 250},
        {31872 - 4, 4, 31872, 31864},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ValueToTT(c.value, c.ply), c.toTT) << c.value << " at ply " << c.ply;
        EXPECT_EQ(ValueFromTT(c.value, c.ply), c.fromTT) << c.value << " at ply " << c.ply;
    }
    // Mate 5 plies from the root, found at ply 3, read back at ply 7 of a later search: mate in 9.
    TranspositionTable tt;
    tt.Resize(1);
    // What goes into the table is VALUE_MATE - 2, the distance from the node at ply 3 and not from
    // the root. Reading at ply 7 adds 7 to that distance, giving 9.
    StoreEntry<TT_SINGLE_THREAD>(tt, 0x31, ValueToTT(VALUE_MATE - 5, 3), BOUND_EXACT, 4, MOVE_NONE);
    tt.NewSearch();
    TTEntry e;
    ASSERT_TRUE(Found<TT_SINGLE_THREAD>(tt, 0x31, &e));
    EXPECT_EQ(ValueFromTT(e.GetValue(), 7), VALUE_MATE - 9);
}

// Without a move the key is unchanged; with key 0 the result is the move times a 64-bit constant,
// as the row for move 1 shows.
TEST(TranspositionTable, ExclusionKey) {
    EXPECT_EQ(ExclusionKey(0x1234, MOVE_NONE), 0x1234u);
    EXPECT_EQ(ExclusionKey(0, 1), 0xCBF29CE484222325ull);
    EXPECT_EQ(ExclusionKey(0, 0xFFFF), 0xD0F1E73D9F02DCDBull); // the product wraps in 64 bits
    TranspositionTable tt;
    tt.Resize(1);
    const uint64_t key = 0x9999, excluded = ExclusionKey(key, CreateMove(E2, E4));
    StoreEntry<TT_SINGLE_THREAD>(tt, key, 1, BOUND_EXACT, 8, CreateMove(E2, E4));
    // The two keys must not meet: a result obtained under the derived key would otherwise replace,
    // or be taken for, the entry of the plain position. The lookups below confirm that both live
    // side by side.
    EXPECT_FALSE(Found<TT_SINGLE_THREAD>(tt, excluded));
    StoreEntry<TT_SINGLE_THREAD>(tt, excluded, 2, BOUND_LOWER, 4, CreateMove(D2, D4));
    EXPECT_EQ(tt.LookupMove(key), CreateMove(E2, E4));
    EXPECT_EQ(tt.LookupMove(excluded), CreateMove(D2, D4));
}

TEST(TranspositionTable, HashFullSingleThreadCountsFilledSlots) {
    TranspositionTable tt;
    tt.Resize(0); // 1024 clusters, 4096 slots
    const int64_t n = tt.ClusterCount();
    EXPECT_EQ(tt.HashFull(), 0);
    struct Step {
        int slots;
        int perMille;
    };
    // The result is filled * 1000 / 4096, rounded down: 4 slots give 0.98 and so 0, 5 give 1.2 and
    // so 1, and 4095 give 999.8 and so 999. Only a completely full table reports 1000.
    const Step steps[] = {{4, 0}, {5, 1}, {410, 100}, {4095, 999}, {4096, 1000}};
    int stored = 0;
    for (const Step& s : steps) {
        // Goes round all clusters before using a second key in any: store 1024 is cluster 0 with
        // key number 1. No key repeats and no cluster gets more than four, so each store finds an
        // empty slot.
        for (; stored < s.slots; ++stored)
            StoreEntry<TT_SINGLE_THREAD>(tt, KeyIn(stored % n, n, stored / n), 0, BOUND_EXACT, 1, MOVE_NONE);
        EXPECT_EQ(tt.HashFull(), s.perMille) << s.slots << " slots";
    }
    // Overwriting an occupied slot does not count again.
    StoreEntry<TT_SINGLE_THREAD>(tt, KeyIn(0, n, 0), 9, BOUND_EXACT, 2, MOVE_NONE);
    // The key was the very first one stored, so its slot was reused and the count stays at 4 *
    // 1024.
    EXPECT_EQ(tt.Filled(), 4096u);
    tt.Clear();
    EXPECT_EQ(tt.HashFull(), 0);
    EXPECT_FALSE(Found<TT_SINGLE_THREAD>(tt, KeyIn(0, n, 0)));
}

// The lock-free discipline keeps no filled counter, so the figure comes from looking at slots. The
// first 1000 slots are clusters 0 to 249, and the number occupied there is directly the per mille
// value.
TEST(TranspositionTable, HashFullLockFreeSamplesTheFirstThousandSlots) {
    TranspositionTable tt;
    tt.Resize(1);
    tt.SetDiscipline(TT_LOCK_FREE);
    const int64_t n = tt.ClusterCount();
    for (int k = 0; k < 4; ++k) StoreEntry<TT_LOCK_FREE>(tt, KeyIn(300, n, k), 0, BOUND_EXACT, 1, MOVE_NONE);
    EXPECT_EQ(tt.HashFull(), 0); // cluster 300 is outside the sample
    for (int k = 0; k < 3; ++k) StoreEntry<TT_LOCK_FREE>(tt, KeyIn(0, n, k), 0, BOUND_EXACT, 1, MOVE_NONE);
    StoreEntry<TT_LOCK_FREE>(tt, KeyIn(249, n, 0), 0, BOUND_EXACT, 1, MOVE_NONE);
    StoreEntry<TT_LOCK_FREE>(tt, KeyIn(250, n, 0), 0, BOUND_EXACT, 1, MOVE_NONE);
    // Three entries in cluster 0 plus one in 249, the last cluster sampled; the one in 250 is just
    // outside.
    EXPECT_EQ(tt.HashFull(), 4);
}

class TranspositionTableDump : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's name is part of the path, so tests of this fixture do not share files.
        dir = std::filesystem::temp_directory_path() /
              ("ostravik_tt_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    static std::vector<unsigned char> Read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        // The iterator pair selects the range constructor despite the braces. A file that cannot
        // be opened gives an empty vector, so callers check the size before indexing.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::filesystem::path dir;
};

// Only entries of the current generation are written, whether stored or merely hit in the latest
// search. Of the three entries here, the first is left behind at the old generation and must be
// missing from the file.
TEST_F(TranspositionTableDump, HeaderAndEntriesOfTheLatestSearch) {
    TranspositionTable tt;
    tt.Resize(1);
    const int64_t n = tt.ClusterCount();
    const std::string fen = "8/8/4k3/8/8/4K3/4P3/8 w - - 0 1";
    StoreEntry<TT_SINGLE_THREAD>(tt, KeyIn(900, n, 0), 11, BOUND_EXACT, 3, CreateMove(E2, E3)); // older
    StoreEntry<TT_SINGLE_THREAD>(tt, KeyIn(5, n, 0), 12, BOUND_LOWER, 4, CreateMove(E3, D4));   // refreshed
    tt.NewSearch();
    StoreEntry<TT_SINGLE_THREAD>(tt, KeyIn(900, n, 1), 13, BOUND_UPPER, 5, CreateMove(E3, F4));
    // Needed for its side effect: this hit brings the cluster 5 entry into the latest search.
    EXPECT_TRUE(Found<TT_SINGLE_THREAD>(tt, KeyIn(5, n, 0)));

    const auto file = dir / "dump.dat";
    tt.Dump(file.string(), fen);
    const std::vector<unsigned char> bytes = Read(file);
    ASSERT_EQ(bytes.size(), 96u + 2 * 16u);
    // Building the string from a bare pointer stops at the first zero byte, so this relies on the
    // FEN being zero-terminated inside the 96-byte header.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), fen);
    for (size_t i = fen.size(); i < 95; ++i) EXPECT_EQ(bytes[i], 0) << "header byte " << i;
    // The last header byte gives the cluster count as a power of two.
    EXPECT_EQ(bytes[95], 14); // log2(16384)
    // Cluster order: cluster 5 before cluster 900; raw little-endian words as in the table.
    const TTEntry* expected[] = {&tt.Clusters()[5].entry[0], &tt.Clusters()[900].entry[1]};
    for (int i = 0; i < 2; ++i) {
        uint64_t key = 0, data = 0;
        // Goes from the highest byte down to assemble little-endian words; the key takes bytes 0
        // to 7 of an entry and the data bytes 8 to 15.
        for (int b = 7; b >= 0; --b) {
            key = key << 8 | bytes[96 + 16 * i + b];
            data = data << 8 | bytes[96 + 16 * i + 8 + b];
        }
        EXPECT_EQ(key, expected[i]->key);
        EXPECT_EQ(data, expected[i]->data);
    }
    // Makes sure slot 1 of cluster 900 really is the new entry, so the comparison above was made
    // with the right slot.
    EXPECT_EQ(expected[1]->GetMove(), CreateMove(E3, F4));
}

TEST_F(TranspositionTableDump, ClearedTableWritesTheHeaderAlone) {
    TranspositionTable tt;
    tt.Resize(0);
    StoreEntry<TT_SINGLE_THREAD>(tt, 0x1, 0, BOUND_EXACT, 1, MOVE_NONE);
    tt.Clear();
    const auto file = dir / "cleared.dat";
    tt.Dump(file.string(), Position());
    const std::vector<unsigned char> bytes = Read(file);
    ASSERT_EQ(bytes.size(), 96u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), Position().Fen());
    // The minimum table has 1024 clusters, and log2(1024) = 10.
    EXPECT_EQ(bytes[95], 10);
}

TEST_F(TranspositionTableDump, AFileThatCannotBeCreatedIsReportedNotPrinted) {
    TranspositionTable tt;
    tt.Resize(0);
    // The parent folder does not exist, and Dump is expected not to create it. The error is the
    // return value; an empty string means success.
    const auto file = dir / "missing" / "dump.dat";
    testing::internal::CaptureStdout();
    EXPECT_EQ(tt.Dump(file.string(), "8/8/8/8/8/8/8/8 w - - 0 1"),
              "dumpTT: " + file.string() + " cannot be written");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Only a dump replaces a file: a dump of an earlier run is overwritten, anything else is left as
// it was, a link even when it points to a dump.
TEST_F(TranspositionTableDump, OverwritesOnlyADumpItWrote) {
    namespace fs = std::filesystem;
    TranspositionTable tt;
    tt.Resize(1);
    StoreEntry<TT_SINGLE_THREAD>(tt, KeyIn(7, tt.ClusterCount(), 0), 1, BOUND_EXACT, 2, CreateMove(E2, E4));
    const std::string fen = Position().Fen();
    const auto earlier = dir / "earlier.dat";
    // Uses a different FEN from the later dump, so the header tells whether the file was really
    // replaced.
    ASSERT_EQ(tt.Dump(earlier.string(), "8/8/4k3/8/8/4K3/4P3/8 w - - 0 1"), "");
    ASSERT_TRUE(IsDumpFile(earlier.string()));
    const auto write = [&](const std::string& name, const std::string& bytes) {
        // The temporary stream is destroyed at the end of this statement, so the bytes are on file
        // before the path is used.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    };
    // Has exactly the length of a dump with one entry, 112 bytes, so a check of the size alone
    // would accept it. The text put in is 11 characters for 11, which keeps that length.
    std::string notFen(96 + 16, '\0');
    notFen.replace(0, 11, "Hash=64 x y");
    fs::create_directory(dir / "folder");
    fs::create_symlink(earlier, dir / "link.dat");
    struct Case {
        fs::path file;
        bool overwritten;
    };
    // The link comes after its target has been overwritten with a fresh dump, so what it points to
    // is still valid and the refusal can only be due to the link. The 160 bytes of notes.txt would
    // fit a dump of four entries.
    const Case cases[] = {
        {earlier, true},
        {write("ostravik.ini", "Hash=64\nOwnBook=true\n"), false},
        {write("empty.dat", ""), false},
        {write("notes.txt", std::string(96 + 16 * 4, 'x')), false},
        {write("not_fen.dat", notFen), false},
        {dir / "folder", false},
        {dir / "link.dat", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        const bool isFolder = fs::is_directory(c.file);
        // Must be read before the dump. For the link this reads the target, so the later
        // comparison also shows that the file behind it was not touched.
        const std::vector<unsigned char> before = isFolder ? std::vector<unsigned char>() : Read(c.file);
        const std::string error = tt.Dump(c.file.string(), fen);
        if (c.overwritten) {
            EXPECT_EQ(error, "");
            const std::vector<unsigned char> after = Read(c.file);
            // The single entry stored at the start is still of the current generation, as no new
            // search was begun.
            ASSERT_EQ(after.size(), 96u + 16u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.data())), fen);
        } else {
            EXPECT_EQ(error,
                      "dumpTT: " + c.file.string() + " exists and is not a table dump; not overwritten");
            if (!isFolder) {
                EXPECT_EQ(Read(c.file), before);
            }
        }
    }
    // The link must not have been swapped for a regular file, which comparing contents alone would
    // not reveal.
    EXPECT_TRUE(fs::is_symlink(dir / "link.dat"));
}

} // namespace
