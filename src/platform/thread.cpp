/*
 * Runs a std::function on a pthread with a chosen stack size. The constructor hands a heap copy of
 * the body to Run, which deletes it after the call. The started flag means a join is still owed;
 * Join clears it, and the destructor and move assignment both go through Join.
 */
#include "platform/thread.h"

#include <thread>
#include <utility>

#include "platform/crash_handler.h"

Thread::Thread(std::function<void()> body, size_t stackSize) {
    auto* owned = new std::function<void()>(std::move(body));
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete owned;
        return;
    }
    pthread_attr_setstacksize(&attr, stackSize);
    started = pthread_create(&handle, &attr, &Thread::Run, owned) == 0;
    pthread_attr_destroy(&attr);
    // Run never began, so the body still belongs to the constructor.
    if (!started) delete owned;
}

Thread::~Thread() { Join(); }

Thread::Thread(Thread&& other) noexcept
    : handle(other.handle), started(std::exchange(other.started, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        // Blocks until the old thread ends; overwriting its handle would leave it unjoinable.
        Join();
        handle = other.handle;
        started = std::exchange(other.started, false);
    }
    return *this;
}

bool Thread::Join() {
    if (!started) return false;
    started = false;
    return pthread_join(handle, nullptr) == 0;
}

void* Thread::Run(void* arg) {
    // A stack overflow in a search thread is reported too: the handler needs a stack of its own.
    platform::AttachCrashStack();
    auto* body = static_cast<std::function<void()>*>(arg);
    (*body)();
    delete body;
    return nullptr;
}

int HardwareThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    // The library returns 0 when the count is unknown.
    return n > 0 ? int(n) : 1;
}
