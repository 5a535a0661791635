#include "platform/crash_handler.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Everything the handler calls is async-signal-safe: no allocation, no stdio, no locale, no
// localtime. The folder is read from the environment when the handler is installed.

namespace platform {

namespace {

constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Enough for the handler, the unwinder and the symbol lookup, also in sanitizer builds.
constexpr size_t CRASH_STACK_SIZE = size_t(256) << 10;
constexpr int MAX_FRAMES = 64;

char ReportFolder[CRASH_DUMP_PATH_SIZE]; // cut like the path; empty: no report
bool ReportFolderWhole = false;          // not cut
std::atomic<long> ReportingThread{0};    // the thread writing the report, 0 before a crash

// Appends to a fixed buffer, cutting what does not fit; always terminated.
struct BoundedText {
    char* text;
    size_t capacity; // terminator included
    size_t length = 0;

    void Add(char c) {
        if (length + 1 < capacity) text[length++] = c;
        text[length] = '\0';
    }
    void Add(const char* s) {
        while (*s) Add(*s++);
    }
    // Decimal, padded on the left with pad to width characters.
    void Add(int64_t value, int width, char pad) {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        uint64_t magnitude = negative ? 0 - uint64_t(value) : uint64_t(value);
        do {
            digits[n++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (negative) digits[n++] = '-';
        for (int i = n; i < width; ++i) Add(pad);
        while (n) Add(digits[--n]);
    }
};

// Buffered writes to a descriptor, for the report.
class ReportWriter {
  public:
    explicit ReportWriter(int descriptor) : fd(descriptor) {}
    ~ReportWriter() { Flush(); }

    ReportWriter& operator<<(const char* s) {
        while (*s) Put(*s++);
        return *this;
    }
    ReportWriter& operator<<(int64_t value) {
        char digits[24];
        BoundedText text{digits, sizeof digits};
        text.Add(value, 0, ' ');
        return *this << digits;
    }
    ReportWriter& Hex(uint64_t value) {
        *this << "0x";
        for (int shift = 60; shift >= 0; shift -= 4) Put("0123456789abcdef"[(value >> shift) & 15]);
        return *this;
    }
    void Flush() {
        for (size_t done = 0; done < used;) {
            const ssize_t n = write(fd, buffer + done, used - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        used = 0;
    }

  private:
    void Put(char c) {
        if (used == sizeof buffer) Flush();
        buffer[used++] = c;
    }

    int fd;
    char buffer[512];
    size_t used = 0;
};

const char* SignalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// The meaning of the commonest fault codes; null for the rest.
const char* CodeMeaning(int signal, int code) {
    switch (signal) {
    case SIGSEGV:
        return code == SEGV_MAPERR ? "address not mapped" : code == SEGV_ACCERR ? "access denied" : nullptr;
    case SIGBUS:
        return code == BUS_ADRALN   ? "misaligned address"
               : code == BUS_ADRERR ? "no such physical address"
               : code == BUS_OBJERR ? "object error"
                                    : nullptr;
    case SIGILL:
        return code == ILL_ILLOPC ? "illegal opcode" : code == ILL_PRVOPC ? "privileged opcode" : nullptr;
    case SIGFPE:
        return code == FPE_INTDIV   ? "integer division by zero"
               : code == FPE_INTOVF ? "integer overflow"
                                    : nullptr;
    default:
        return nullptr;
    }
}

// Copies a whole file (a /proc file, whose size is unknown in advance) to the report.
void CopyFile(const char* path, ReportWriter& out) {
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    out.Flush();
    char chunk[512];
    for (ssize_t n; (n = read(in, chunk, sizeof chunk - 1)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        chunk[n] = '\0';
        out << chunk;
    }
    close(in);
}

// mkdir -p, ignoring failures: the open that follows reports them by failing.
void CreateFolders(const char* folder) {
    char path[CRASH_DUMP_PATH_SIZE];
    size_t n = 0;
    for (; folder[n] && n + 1 < sizeof path; ++n) {
        if (folder[n] == '/' && n > 0) {
            path[n] = '\0';
            mkdir(path, 0700);
        }
        path[n] = folder[n];
    }
    path[n] = '\0';
    mkdir(path, 0700);
}

void WriteDump(int signal, const siginfo_t* info, const void* context) {
    if (!ReportFolder[0]) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char path[CRASH_DUMP_PATH_SIZE];
    const size_t length = FormatCrashDumpPath(path, ReportFolder, now.tv_sec);
    // The folder is created as a whole only: a cut path names none of its own.
    if (ReportFolderWhole && strlen(ReportFolder) < length) CreateFolders(ReportFolder);
    const int fd = CreateCrashDumpFile(path, ReportFolder, now.tv_sec);
    if (fd < 0) return;
    WriteCrashReport(fd, signal, info, context);
    close(fd);
}

void OnCrash(int signal, siginfo_t* info, void* context) {
    const long self = syscall(SYS_gettid);
    long expected = 0;
    if (ReportingThread.compare_exchange_strong(expected, self)) {
        WriteDump(signal, info, context);
    } else if (expected != self) {
        // Another thread crashed first and ends the process once its report is written; give it
        // time, then die anyway.
        for (int i = 0; i < 1000; ++i) {
            timespec pause{0, 10'000'000};
            nanosleep(&pause, nullptr);
        }
    }
    // Die as without the handler. The signal stays blocked until the handler returns, so the raised
    // one is delivered right then, with the default action; a fault re-executed after the return
    // would do the same.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

void SetFolder(const std::string& folder) {
    const size_t n = std::min(folder.size(), sizeof ReportFolder - 1);
    memcpy(ReportFolder, folder.data(), n);
    ReportFolder[n] = '\0';
    ReportFolderWhole = n == folder.size();
}

// Each frame as its module and its offset from the module's load bias, the address addr2line takes
// for that file, then one addr2line command per module. A return address points past its call, which
// may be the end of the function, so it is taken back by one; the faulting instruction (the
// interrupted address of the signal frame) is taken as it is. dladdr1 is no less safe here than
// backtrace_symbols_fd, which makes the same lookup.
void WriteFrameOffsets(ReportWriter& out, void* const* frames, int count, const void* context,
                       const char* executable) {
    uintptr_t faultAddress = 0;
#if defined(__x86_64__)
    if (context)
        faultAddress = uintptr_t(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
    (void)context;
#endif
    const link_map* modules[MAX_FRAMES];
    uintptr_t offsets[MAX_FRAMES];
    out << "Frames (module +offset):\n";
    for (int i = 0; i < count; ++i) {
        const uintptr_t address = uintptr_t(frames[i]);
        const uintptr_t looked = address == faultAddress || address == 0 ? address : address - 1;
        Dl_info info{};
        void* extra = nullptr;
        modules[i] = nullptr;
        if (dladdr1(reinterpret_cast<void*>(looked), &info, &extra, RTLD_DL_LINKMAP) && extra)
            modules[i] = static_cast<const link_map*>(extra);
        offsets[i] = modules[i] ? looked - modules[i]->l_addr : looked;
        out << "#" << int64_t(i) << " ";
        // The executable's own entry has no name.
        const char* name = !modules[i] ? "?" : modules[i]->l_name[0] ? modules[i]->l_name : executable;
        out << name << " +";
        out.Hex(offsets[i]) << "\n";
    }
    for (int i = 0; i < count; ++i) {
        if (!modules[i] || std::find(modules, modules + i, modules[i]) != modules + i) continue;
        const char* name = modules[i]->l_name[0] ? modules[i]->l_name : executable;
        if (name[0] != '/') continue; // the kernel's virtual module has no file
        out << "addr2line -e " << name << " -f -C -i";
        for (int j = i; j < count; ++j)
            if (modules[j] == modules[i]) (out << " ").Hex(offsets[j]);
        out << "\n";
    }
}

} // namespace

std::string CrashDumpFolder() {
    // A relative folder is no valid setting, by the convention that defines the variable.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return data;
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share";
    return "";
}

size_t FormatCrashDumpPath(char (&path)[CRASH_DUMP_PATH_SIZE], const char* folder, int64_t utcSeconds,
                           int number) {
    // Days since 1970-01-01 to a civil date (proleptic Gregorian), eras of 400 years.
    const int64_t days = utcSeconds >= 0 ? utcSeconds / 86400 : -((-utcSeconds + 86399) / 86400);
    const int64_t secondOfDay = utcSeconds - days * 86400;
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153; // March = 0
    const int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2);

    BoundedText text{path, CRASH_DUMP_PATH_SIZE};
    text.Add(folder);
    text.Add("/CrashDump__");
    text.Add(year, 4, ' ');
    text.Add(month, 2, '0');
    text.Add(day, 2, '0');
    text.Add('_');
    text.Add(secondOfDay / 3600, 2, '0');
    text.Add(secondOfDay / 60 % 60, 2, '0');
    text.Add(secondOfDay % 60, 2, '0');
    if (number > 1) {
        text.Add('_');
        text.Add(number, 0, ' ');
    }
    text.Add(".dmp");
    return text.length;
}

int CreateCrashDumpFile(char (&path)[CRASH_DUMP_PATH_SIZE], const char* folder, int64_t utcSeconds) {
    for (int number = 1; number <= MAX_REPORTS_PER_SECOND; ++number) {
        const size_t length = FormatCrashDumpPath(path, folder, utcSeconds, number);
        // Exclusive: an earlier report, or a link planted at the name, is left alone.
        const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
        // A cut name has no room for the number.
        if (length == CRASH_DUMP_PATH_SIZE - 1) break;
    }
    return -1;
}

void WriteCrashReport(int fd, int signal, const siginfo_t* info, const void* context) {
    ReportWriter out(fd);
    out << "Crash report\n";
    out << "Signal: " << int64_t(signal) << " (" << SignalName(signal) << ")";
    if (info) {
        out << ", code " << int64_t(info->si_code);
        if (const char* meaning = info->si_code > 0 ? CodeMeaning(signal, info->si_code) : nullptr)
            out << " (" << meaning << ")";
    }
    out << "\n";
    if (info && info->si_code <= 0) {
        // Sent by kill, raise or abort: the address field holds the sender instead.
        out << "Sent by process: " << int64_t(info->si_pid) << "\n";
    } else if (info) {
        out << "Fault address: ";
        out.Hex(reinterpret_cast<uintptr_t>(info->si_addr)) << "\n";
    }
#if defined(__x86_64__)
    if (context) {
        const auto* registers = &static_cast<const ucontext_t*>(context)->uc_mcontext;
        out << "Instruction pointer: ";
        out.Hex(uint64_t(registers->gregs[REG_RIP])) << "\n";
        out << "Stack pointer: ";
        out.Hex(uint64_t(registers->gregs[REG_RSP])) << "\n";
    }
#else
    (void)context;
#endif
    out << "Process: " << int64_t(getpid()) << ", thread " << int64_t(syscall(SYS_gettid)) << "\n";
    char executable[CRASH_DUMP_PATH_SIZE];
    const ssize_t n = readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (n > 0) {
        executable[n] = '\0';
        out << "Executable: " << executable << "\n";
    }

    out << "Backtrace:\n";
    out.Flush();
    void* frames[MAX_FRAMES];
    const int count = backtrace(frames, MAX_FRAMES);
    backtrace_symbols_fd(frames, count, fd);
    WriteFrameOffsets(out, frames, count, context, n > 0 ? executable : "?");

    // The load addresses, to turn the backtrace's addresses into source lines.
    out << "Memory map:\n";
    CopyFile("/proc/self/maps", out);
}

void AttachCrashStack() {
    struct Stack {
        void* base = nullptr;
        ~Stack() {
            if (!base) return;
            stack_t none{};
            none.ss_flags = SS_DISABLE;
            sigaltstack(&none, nullptr);
            munmap(base, CRASH_STACK_SIZE);
        }
    };
    thread_local Stack stack;
    if (stack.base) return;
    void* base = mmap(nullptr, CRASH_STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return;
    stack_t alternate{};
    alternate.ss_sp = base;
    alternate.ss_size = CRASH_STACK_SIZE;
    if (sigaltstack(&alternate, nullptr) != 0) {
        munmap(base, CRASH_STACK_SIZE);
        return;
    }
    stack.base = base;
}

void InstallCrashHandler() {
    SetFolder(CrashDumpFolder());
    // The first backtrace loads the unwinder, which allocates: not something to do in a handler.
    void* frames[1];
    backtrace(frames, 1);
    AttachCrashStack();

    struct sigaction action {};
    action.sa_sigaction = OnCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A second fault while the report is written kills the process at once.
    sigemptyset(&action.sa_mask);
    for (int signal : CRASH_SIGNALS) sigaddset(&action.sa_mask, signal);
    for (int signal : CRASH_SIGNALS) sigaction(signal, &action, nullptr);
}

} // namespace platform
