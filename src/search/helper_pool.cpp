/*
 * Runs one job at a time on threads that persist between jobs. Start publishes the job and raises
 * the round; each worker whose own round differs runs it, counts itself out of searching, clears
 * its tables and counts itself out of clearing. Wait needs only the first counter at zero, the
 * next Start the second.
 */
#include "search/helper_pool.h"

HelperPool::~HelperPool() {
    Wait();
    Resize(0);
}

int HelperPool::Start(int count, Job newJob) {
    Resize(count);
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [this] { return clearing == 0; });
    job = std::move(newJob);
    ++round;
    searching = clearing = int(workers.size());
    lock.unlock();
    wake.notify_all();
    return int(workers.size());
}

void HelperPool::Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [this] { return searching == 0; });
}

void HelperPool::Resize(int count) {
    // Surplus threads end: with fewer Threads no idle helper is left behind. A thread still
    // clearing its tables finishes that first.
    if (int(workers.size()) > count) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (size_t i = size_t(count); i < workers.size(); ++i) workers[i]->quit = true;
        }
        wake.notify_all();
        // Each thread uses its Worker until it returns, so the join must precede the resize that
        // destroys it.
        for (size_t i = size_t(count); i < workers.size(); ++i) workers[i]->thread.Join();
        workers.resize(size_t(count));
    }
    while (int(workers.size()) < count) {
        auto worker = std::make_unique<Worker>();
        worker->round = round; // waits for the next one
        Worker* w = worker.get();
        worker->thread = Thread([this, w] { Run(*w); });
        if (!worker->thread.Joinable()) break;
        workers.push_back(std::move(worker));
    }
}

void HelperPool::Run(Worker& worker) {
    const auto tables = std::make_unique<OrderingStatistics>(); // zeroed, on this thread's memory
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [&] { return worker.quit || worker.round != round; });
        if (worker.quit) return;
        worker.round = round;
        lock.unlock();
        // Runs unlocked so that the helpers work in parallel; job cannot change meanwhile, because
        // Start replaces it only once clearing is zero.
        job(*tables);
        lock.lock();
        if (--searching == 0) idle.notify_all();
        lock.unlock();
        tables->NewGameReset();
        lock.lock();
        if (--clearing == 0) idle.notify_all();
    }
}
