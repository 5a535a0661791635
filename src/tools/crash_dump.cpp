#include "tools/crash_dump.h"

#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "platform/thread.h"

namespace {

// Inline assembly where it exists: the compiler may neither fold the fault away as undefined
// behaviour nor let a sanitizer report it first.

// A load from a small address, as a member read through a null pointer does.
void ReadNullMember() {
#if defined(__x86_64__)
    asm volatile("movq 0x40, %%rax" ::: "rax", "memory");
#else
    raise(SIGSEGV);
#endif
}

// A read from a mapped page that lies beyond the end of its file.
void ReadPastMappedFile() {
#if defined(__linux__)
    const int fd = memfd_create("ostravik-crash-test", 0);
    if (fd >= 0) {
        void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
        if (page != MAP_FAILED) (void)*static_cast<volatile const char*>(page);
    }
#endif
    raise(SIGBUS);
}

void IllegalInstruction() {
#if defined(__x86_64__)
    asm volatile("ud2");
#endif
    raise(SIGILL);
}

void DivideByZero() {
#if defined(__x86_64__)
    asm volatile("xorl %%ecx, %%ecx\n\t"
                 "movl $1, %%eax\n\t"
                 "cltd\n\t"
                 "idivl %%ecx" ::
                     : "eax", "ecx", "edx");
#endif
    raise(SIGFPE);
}

volatile bool EndRecursion = false; // never set: keeps the compiler from proving the recursion endless

[[gnu::noinline]] int Recurse(volatile char* parent) {
    volatile char frame[1024];
    frame[0] = char(parent[0] + 1);
    if (EndRecursion) return frame[0];
    return Recurse(frame) + frame[1]; // not a tail call
}

void OverflowStack() {
    volatile char start[1] = {0};
    Recurse(start);
}

void FaultOnThread() {
    Thread thread(ReadNullMember);
    thread.Join();
}

} // namespace

int CrashOnPurpose(std::string_view kind) {
    if (kind == "segv")
        ReadNullMember();
    else if (kind == "bus")
        ReadPastMappedFile();
    else if (kind == "ill")
        IllegalInstruction();
    else if (kind == "fpe")
        DivideByZero();
    else if (kind == "abort")
        std::abort();
    else if (kind == "stack")
        OverflowStack();
    else if (kind == "thread")
        FaultOnThread();
    return 1;
}
