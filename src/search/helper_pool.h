#pragma once
// The helper threads of one Search. Starting a thread with a search stack and page-faulting in its
// 2.4 MB of ordering tables costs about a quarter of a millisecond per helper, as long as a whole
// fast search; so the threads are started once, wait between searches and keep their tables, which
// each clears right after its search, while the engine is reporting its move.
//
// Start and Wait are called by one thread at a time (Think, under the think mutex).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/thread.h"
#include "search/statistics.h"

class HelperPool {
  public:
    using Job = std::function<void(OrderingStatistics&)>;

    HelperPool() = default;
    ~HelperPool(); // waits for the running job, then ends and joins every thread
    HelperPool(const HelperPool&) = delete;
    HelperPool& operator=(const HelperPool&) = delete;

    // Runs job on count helpers, each with its own zeroed tables, after starting or ending threads
    // so that exactly count exist. Returns how many run it (fewer when a thread could not start).
    // The previous job must have been waited for.
    int Start(int count, Job job);
    // Returns once every helper of the last Start has come back from the job.
    void Wait();
    // Threads that exist, running or waiting.
    int Size() const { return int(workers.size()); }

  private:
    struct Worker {
        Thread thread;
        bool quit = false;
        uint64_t round = 0; // last round taken
    };
    void Run(Worker& worker);
    void Resize(int count);

    std::mutex mutex;
    std::condition_variable wake; // a new round or a quit
    std::condition_variable idle; // the last helper finished its job or its clearing
    uint64_t round = 0;           // number of Starts
    int searching = 0;            // helpers still in the current job
    int clearing = 0;             // helpers not yet ready for the next job
    Job job;
    std::vector<std::unique_ptr<Worker>> workers;
};
