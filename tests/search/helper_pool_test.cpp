// The waiting helper threads: every job runs once per helper, on tables that start zeroed even
// though the previous job filled them, and Wait returns only when every helper is back.
// Also run under the thread sanitizer (OSTRAVIK_SANITIZE=thread).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "search/helper_pool.h"

namespace {

bool AllZero(const OrderingStatistics& t) {
    // Taking the table by reference keeps its array type, so sizeof covers the whole table and not
    // just a pointer.
    const auto zero = [](const auto& table) {
        const auto* first = &table[0];
        const auto* bytes = reinterpret_cast<const unsigned char*>(first);
        return std::all_of(bytes, bytes + sizeof(table), [](unsigned char b) { return b == 0; });
    };
    return zero(t.CounterMoveHistory) && zero(t.FollowUpHistory) && zero(t.History) && zero(t.Killers) &&
           zero(t.CounterMoves);
}

// Both large histories are filled end to end, 12 * 64 * 12 * 64 = 589,824 entries each; the other
// tables get one entry at high indices, so clearing only their start would leave a non-zero byte
// for AllZero to find.
void Fill(OrderingStatistics& t) {
    std::fill_n(&t.CounterMoveHistory[0][0][0][0], 12 * 64 * 12 * 64, int16_t(7));
    std::fill_n(&t.FollowUpHistory[0][0][0][0], 12 * 64 * 12 * 64, int16_t(-7));
    t.History[11][63][63] = 1;
    t.Killers[KILLER_PLIES - 1][1][1] = Move(77);
    t.CounterMoves[11][63] = Move(77);
}

TEST(HelperPool, EveryJobRunsOncePerHelperOnZeroedTables) {
    HelperPool pool;
    for (int round = 0; round < 4; ++round) {
        std::mutex mutex;
        std::set<const OrderingStatistics*> seen;
        std::atomic<int> runs{0}, dirty{0};
        const int started = pool.Start(3, [&](OrderingStatistics& own) {
            // This must come before Fill, or the job would see its own values instead of what the
            // previous round left.
            if (!AllZero(own)) ++dirty;
            Fill(own);
            // The delay keeps jobs unfinished for a while, so a Wait that returned early would
            // show up as fewer than 3 runs.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // std::set does not allow concurrent inserts, and the helpers share this one.
            std::lock_guard<std::mutex> lock(mutex);
            seen.insert(&own);
            ++runs;
        });
        pool.Wait();
        EXPECT_EQ(started, 3);
        EXPECT_EQ(runs.load(), 3) << "round " << round; // all back before Wait returned
        EXPECT_EQ(seen.size(), 3u) << "each helper has tables of its own";
        EXPECT_EQ(dirty.load(), 0) << "round " << round;
    }
}

TEST(HelperPool, StartsAndEndsThreadsToMatchTheCount) {
    HelperPool pool;
    std::atomic<int> runs{0};
    const auto count = [&](OrderingStatistics&) { ++runs; };
    // The pool grows from 2 to 5, shrinks to 1 and then to none, and grows again from empty.
    for (int helpers : {2, 5, 1, 0, 3}) {
        runs = 0;
        EXPECT_EQ(pool.Start(helpers, count), helpers);
        pool.Wait();
        EXPECT_EQ(pool.Size(), helpers);
        EXPECT_EQ(runs.load(), helpers);
    }
}

TEST(HelperPool, WaitWithoutAJobReturnsAtOnce) {
    HelperPool pool;
    pool.Wait();
    EXPECT_EQ(pool.Size(), 0);
}

} // namespace
