#pragma once
// Threads with an explicit stack size. The search copies whole positions into every frame
// (copy-make), so its threads need far more stack than the default; std::thread cannot set one.

#include <cstddef>
#include <functional>

#include <pthread.h>

// Stack of every search thread (the engine thread and the helpers).
//
// Measured with GCC 12 -O3 (-fstack-usage): a Position is 880 bytes, a move picker with its list
// 2.1 KB; an AlphaBeta frame takes 4.4 KB (its picker, its child and its IID/singular copy), a
// QSearch frame 3.1 KB, the root frame 1.2 KB. A chain of calls holds at most MAX_PLY (128) frames
// that advance the ply, plus the frames that IID, the singular test, the null move and its
// verification open at an unchanged ply; each of those lowers the remaining depth (at most 127,
// raised by 2 only by a pawn-ending extension), so fewer than 170 of them: under 300 frames, about
// 1.3 MB. Sanitizer builds grow frames several times, hence 32 MB; untouched stack pages cost no
// memory.
constexpr size_t SEARCH_STACK_SIZE = size_t(32) << 20;

class Thread {
  public:
    Thread() = default;
    // Starts body on a new thread with the given stack size. Check Joinable() to see if it started.
    explicit Thread(std::function<void()> body, size_t stackSize = SEARCH_STACK_SIZE);
    ~Thread(); // joins a thread still running
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool Joinable() const { return started; }
    // Waits for the thread to end; returns false when there was none to wait for or the join failed.
    bool Join();

  private:
    static void* Run(void* arg);

    pthread_t handle{};
    bool started = false;
};

// Number of hardware threads, at least 1.
int HardwareThreads();
