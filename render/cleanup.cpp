// The undo list, the standard descriptors and the watcher of signals and deadlines. The watcher
// takes the list's lock and never gives it back, so nothing else can clean up, or exit normally,
// once it has begun to end the process.
#include "render/cleanup.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>     // PR_SET_CHILD_SUBREAPER
#include <sys/resource.h>  // getrlimit: the address-space limit, for a failure to get memory
#include <time.h>
#include <unistd.h>

#include <algorithm>  // std::max
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>  // std::set_new_handler
#include <utility>
#include <vector>

#include "kit/child.h"  // stopGroup
#include "kit/clock.h"  // monotonicMs

constexpr int lingerMs = 3000;           // a stopped child gets this long before SIGKILL
constexpr long watchTickNs = 20000000L;  // how often the watcher looks at the deadline

// Never destroyed: the watcher may still read them while the main thread is exiting.
static std::mutex& undoLock = *new std::mutex;
static std::vector<std::pair<int, std::string>>& temporaryNames =
    *new std::vector<std::pair<int, std::string>>;
static std::vector<std::pair<pid_t, int>>& children = *new std::vector<std::pair<pid_t, int>>;
static std::mutex& deadlineLock = *new std::mutex;
static std::string& deadlineWhat = *new std::string;
static long long deadlineAtMs = 0;  // on the running clock; 0: no wait is timed
static int deadlineLimitMs = 0;
static std::atomic<bool> ending{false};
static std::atomic<bool> progressLineOpen{false};
static std::mutex& workLock = *new std::mutex;
static std::string& work = *new std::string;  // empty: no render is under way
static char activity[160] = "starting";       // for the line of a failure to get memory
// Milliseconds the process has run, advanced by the watcher: time stopped (Ctrl-Z, SIGSTOP) is
// not counted, as no clock of the system leaves it out.
static std::atomic<long long> runningClockMs{0};

// ---- The list -------------------------------------------------------------------------------

template <typename T>
static void removeEntry(std::vector<T>& list, const T& entry) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == entry) {
            list.erase(it);
            return;
        }
    }
}

void registerTemporaryName(int folderFd, const std::string& name) {
    std::pair<int, std::string> entry(folderFd, name);  // the copy is made before the list is held
    std::lock_guard<std::mutex> hold(undoLock);
    temporaryNames.push_back(std::move(entry));
}

void forgetTemporaryName(int folderFd, const std::string& name) {
    std::lock_guard<std::mutex> hold(undoLock);
    removeEntry(temporaryNames, std::make_pair(folderFd, name));
}

void registerChild(pid_t pid, int stopSignal) {
    std::lock_guard<std::mutex> hold(undoLock);
    children.emplace_back(pid, stopSignal);
}

void forgetChild(pid_t pid) {
    std::lock_guard<std::mutex> hold(undoLock);
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (it->first == pid) {
            children.erase(it);
            return;
        }
    }
}

// ---- Undoing --------------------------------------------------------------------------------

// The children first, each with its whole process group, so that nothing a child started lives
// on (or writes on) without it: an encoder still writing would bring its file back. Nothing is
// freed, so that a crash may undo the list too.
static void undoEntries() {
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        stopGroup(it->first, it->second, lingerMs);
    }
    for (const auto& [folder, name] : temporaryNames) unlinkat(folder, name.c_str(), 0);
}

static void undoHeld() {
    undoEntries();
    children.clear();
    temporaryNames.clear();
}

void undoAll() {
    std::lock_guard<std::mutex> hold(undoLock);
    undoHeld();
}

// ---- Messages -------------------------------------------------------------------------------

// The length of the valid UTF-8 sequence of two to four bytes that starts at text[at], or 0.
static std::size_t utf8SequenceLength(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;  // the second byte's range, narrower after some leads
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;   // no overlong forms
        if (lead == 0xed) high = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
    }
    return length;
}

// C0 controls, DEL and C1 controls, whether a C1 control comes as its raw byte or in UTF-8
// (U+0080 to U+009F, 0xc2 then 0x80 to 0x9f): a terminal may act on any of them.
static bool isControl(const std::string& text, std::size_t at) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7f || (byte >= 0x80 && byte <= 0x9f)) return true;
    return byte == 0xc2 && utf8SequenceLength(text, at) == 2 &&
           static_cast<unsigned char>(text[at + 1]) <= 0x9f;
}

std::string printable(const std::string& text) {
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = std::max<std::size_t>(utf8SequenceLength(text, at), 1);
        if (text[at] == '\n') {
            shown += "\\n";
        } else if (text[at] == '\t') {
            shown += "\\t";
        } else if (isControl(text, at)) {
            for (std::size_t i = at; i < at + length; ++i) {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02x",
                              static_cast<unsigned char>(text[i]));
                shown += escaped;
            }
        } else {
            shown.append(text, at, length);  // a character, or a byte that starts none: as it is
        }
        at += length;
    }
    return shown;
}

static void printError(const std::string& message) {
    if (progressLineOpen) std::fputc('\n', stderr);
    std::fprintf(stderr, "%s: %s\n", programName, printable(message).c_str());
    std::fflush(stderr);
}

void warn(const std::string& message) { printError("warning: " + message); }

void setProgressLineOpen(bool open) { progressLineOpen = open; }

bool interrupted() { return ending; }

[[noreturn]] static void waitForTheEnd() {
    for (;;) pause();
}

// The first to come ends the process; whoever comes later waits for that end. Any thread may
// fail: the process ends with _exit once all is undone, so nothing runs on in another thread.
static bool claimTheEnd() { return !ending.exchange(true); }

void fail(const std::string& message) {
    if (!claimTheEnd()) waitForTheEnd();
    std::fflush(stdout);
    printError(message);
    undoAll();
    _exit(1);
}

// ---- Out of memory --------------------------------------------------------------------------

void setActivity(const std::string& what) {
    std::snprintf(activity, sizeof activity, "%s", what.c_str());
}

// "; the address-space limit (ulimit -v) is N MiB" when one is set, into text; else nothing.
static void addressSpaceNote(char* text, std::size_t size) {
    rlimit limit;
    text[0] = '\0';
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    std::snprintf(text, size, "; the address-space limit (ulimit -v) is %llu MiB",
                  static_cast<unsigned long long>(limit.rlim_cur >> 20));
}

std::string addressSpaceLimit() {
    char note[96];
    addressSpaceNote(note, sizeof note);
    return note;
}

// A line on stderr with nothing but a system call; a failure to write it leaves nothing to say
// it with, and the undoing still comes.
static void writeLine(const char* line) {
    if (write(2, line, std::strlen(line)) < 0) return;
}

// The new-handler: with no memory to build a message in, the line is put together in place.
[[noreturn]] static void outOfMemory() {
    if (!claimTheEnd()) waitForTheEnd();
    char note[96];
    addressSpaceNote(note, sizeof note);
    char line[384];
    std::snprintf(line, sizeof line, "%s%s: out of memory while %s%s\n",
                  progressLineOpen ? "\n" : "", programName, activity, note);
    std::fflush(stdout);
    writeLine(line);
    undoAll();
    _exit(1);
}

// ---- Crashes --------------------------------------------------------------------------------

static const char* crashName(int taken) {
    switch (taken) {
    case SIGSEGV: return "a segmentation fault";
    case SIGBUS: return "a bus error";
    case SIGABRT: return "an abort";
    case SIGILL: return "an illegal instruction";
    default: return "an arithmetic fault";
    }
}

// A crash, most often in the GL driver short of memory, still ends in one line and leaves
// nothing: only calls that hold no lock a crashed thread may have held (no allocation, and the
// list only when it is free), then the process ends by the same signal.
static void crashed(int taken) {
    if (!ending.exchange(true)) {
        char note[96];
        addressSpaceNote(note, sizeof note);
        char line[384];
        std::snprintf(line, sizeof line, "%s%s: crashed with %s while %s%s\n",
                      progressLineOpen ? "\n" : "", programName, crashName(taken), activity, note);
        writeLine(line);
        if (undoLock.try_lock()) undoEntries();
    }
    signal(taken, SIG_DFL);
    raise(taken);
}

static void catchCrashes() {
    static char crashStack[64 * 1024];  // a stack that overflowed cannot run the handler
    stack_t alternate = {};
    alternate.ss_sp = crashStack;
    alternate.ss_size = sizeof crashStack;
    sigaltstack(&alternate, nullptr);
    struct sigaction action = {};
    action.sa_handler = crashed;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int s : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE}) sigaction(s, &action, nullptr);
}

void failThreadStart(const std::string& thread, int error) {
    char note[96];
    addressSpaceNote(note, sizeof note);
    fail("cannot start " + thread + ": " + std::strerror(error) + note);
}

// ---- Deadlines ------------------------------------------------------------------------------

long long runningMs() { return runningClockMs; }

void setDeadline(int ms, const std::string& what) {
    std::lock_guard<std::mutex> hold(deadlineLock);
    deadlineWhat = what;
    deadlineLimitMs = ms;
    deadlineAtMs = runningMs() + ms;
}

void clearDeadline() {
    std::lock_guard<std::mutex> hold(deadlineLock);
    deadlineAtMs = 0;
}

// The message of a deadline that has passed; empty while none has.
static std::string missedDeadline() {
    std::lock_guard<std::mutex> hold(deadlineLock);
    if (deadlineAtMs == 0 || runningMs() < deadlineAtMs) return "";
    return deadlineWhat + " within " + std::to_string(deadlineLimitMs / 1000) + " s";
}

// ---- The watcher ----------------------------------------------------------------------------

static sigset_t guardedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
    return set;
}

// Takes the list for good and undoes it, whatever the main thread is doing meanwhile; false when
// a failure is ending the process already.
static bool beginTheEnd() {
    if (!claimTheEnd()) return false;
    undoLock.lock();
    undoHeld();
    return true;
}

// Cleans up, then ends the process by the same signal, so that a calling shell sees it.
[[noreturn]] static void endBySignal(int taken) {
    if (!beginTheEnd()) waitForTheEnd();
    signal(taken, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, taken);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(taken);
    _exit(128 + taken);  // not reached: the default action ends the process
}

// Under an address-space limit a helper or a GL driver short of memory can hang as well.
[[noreturn]] static void endByDeadline(const std::string& message) {
    if (!beginTheEnd()) waitForTheEnd();
    printError(message + addressSpaceLimit());
    _exit(1);
}

// Whether a SIGCONT has come that the watcher has not taken yet.
static bool continuePending() {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
}

// A stop shows as the SIGCONT that ends it (blocked in every thread, it waits here to be taken):
// the time since the last look is then left off the running clock. The clock is read before the
// pending signal is looked at, so that a stop in between is never counted.
static void* watch(void*) {
    sigset_t set = guardedSignals();
    sigaddset(&set, SIGCONT);
    long long lastLookMs = monotonicMs();
    for (;;) {
        const timespec tick = {0, watchTickNs};
        const int taken = sigtimedwait(&set, nullptr, &tick);
        if (taken > 0 && taken != SIGCONT) endBySignal(taken);
        const long long now = monotonicMs();
        if (taken != SIGCONT && !continuePending()) runningClockMs += now - lastLookMs;
        lastLookMs = now;
        const std::string missed = missedDeadline();
        if (!missed.empty()) endByDeadline(missed);
    }
}

// ---- Start ----------------------------------------------------------------------------------

// A closed 0, 1 or 2 would be taken by the next file opened, and whatever is written there (a
// library's warning, a child's output) would land in it.
static void openClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (open("/dev/null", O_RDWR) != fd) _exit(1);  // lowest free number: this one
    }
}

void expectRender(const std::string& what) {
    std::lock_guard<std::mutex> hold(workLock);
    work = what;
}

void renderFinished() { expectRender(""); }

std::string workInProgress() {
    std::lock_guard<std::mutex> hold(workLock);
    return work;
}

// Whoever calls exit() while a render is under way, the file is not finished.
static void undoAtExit(int status, void*) {
    const std::string unfinished = workInProgress();
    if (!unfinished.empty()) {
        fail("the render was ended (exit status " + std::to_string(status) +
             ", from the viewer or a library it uses) before " + unfinished +
             " was written; please report this");
    }
    undoAll();
}

void checkExitFirst() {
    if (on_exit(undoAtExit, nullptr) != 0) fail("cannot register its exit-time cleanup");
}

void guardProcess() {
    openClosedStandardDescriptors();
    prctl(PR_SET_CHILD_SUBREAPER, 1);  // a helper's orphans become ours, to be ended with it
    std::set_new_handler(outOfMemory);
    catchCrashes();
    // Room for every entry beforehand: a failure to get memory cannot come while the list is held.
    temporaryNames.reserve(16);
    children.reserve(16);
    sigset_t set = guardedSignals();
    sigaddset(&set, SIGCONT);  // taken by the watcher, to leave stopped time off its clock
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_t watcher;
    const int started = pthread_create(&watcher, nullptr, watch, nullptr);
    if (started != 0) failThreadStart("its watcher thread", started);
    pthread_detach(watcher);
    signal(SIGPIPE, SIG_IGN);  // a dead encoder shows up as a failed write instead
    signal(SIGXFSZ, SIG_IGN);  // a file-size limit shows up as a failed write, with its reason
    checkExitFirst();
}
