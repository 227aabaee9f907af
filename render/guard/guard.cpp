// The undo list, the standard descriptors and the watcher of signals and deadlines. The watcher
// takes the list's lock and never gives it back, so nothing else can clean up, or exit normally,
// once it has begun to end the process.
#include "render/guard/guard.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>  // PR_SET_CHILD_SUBREAPER
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

#include "kit/child.h"  // stopGroup
#include "kit/clock.h"  // monotonicMs
#include "render/guard/failure.h"

constexpr int lingerMs = 3000;           // a stopped child gets this long before SIGKILL
constexpr long watchTickNs = 20000000L;  // how often the watcher looks at the deadline

// Built in place before main, where a failure to get memory has no handler and nobody to say it
// (so without allocating: empty lists and names take none), and never destroyed: the watcher may
// still read them while the main thread is exiting.
template <typename T>
union Lasting {
    Lasting() : value() {}
    ~Lasting() {}
    T value;
};

static Lasting<std::mutex> undoLockPlace;
static std::mutex& undoLock = undoLockPlace.value;
static Lasting<std::vector<std::pair<int, std::string>>> temporaryNamesPlace;
static std::vector<std::pair<int, std::string>>& temporaryNames = temporaryNamesPlace.value;
static Lasting<std::vector<std::pair<pid_t, int>>> childrenPlace;
static std::vector<std::pair<pid_t, int>>& children = childrenPlace.value;
static Lasting<std::mutex> deadlineLockPlace;
static std::mutex& deadlineLock = deadlineLockPlace.value;
static Lasting<std::string> deadlineWhatPlace;
static std::string& deadlineWhat = deadlineWhatPlace.value;
static long long deadlineAtMs = 0;  // on the running clock; 0: no wait is timed
static int deadlineLimitMs = 0;
static Lasting<std::mutex> workLockPlace;
static std::mutex& workLock = workLockPlace.value;
static Lasting<std::string> workPlace;
static std::string& work = workPlace.value;  // empty: no render is under way
static bool inputWasClosed = false;          // standard input, on /dev/null since the start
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

void undoUnlessHeld() {
    if (undoLock.try_lock()) undoEntries();
}

void undoAll() {
    std::lock_guard<std::mutex> hold(undoLock);
    undoHeld();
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
    printLastLine(message + addressSpaceLimit());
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
        if (fd == STDIN_FILENO) inputWasClosed = true;
    }
}

bool standardInputWasClosed() { return inputWasClosed; }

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
    passOnLibraryMessages();
}

void checkExitFirst() {
    if (on_exit(undoAtExit, nullptr) != 0) fail("cannot register its exit-time cleanup");
}

void guardProcess() {
    openClosedStandardDescriptors();
    holdLibraryMessages();
    prctl(PR_SET_CHILD_SUBREAPER, 1);  // a helper's orphans become ours, to be ended with it
    catchCrashesAndOutOfMemory();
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
