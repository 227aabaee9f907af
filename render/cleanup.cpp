// The undo list and the signal watcher. The watcher takes the list's lock and never gives it back,
// so nothing else can clean up, or exit normally, once a signal has been taken.
#include "render/cleanup.h"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

constexpr int lingerMs = 3000;  // a stopped child gets this long before SIGKILL
constexpr int pollMs = 5;

// Never destroyed: the signal watcher may still read them while the main thread is exiting.
static std::mutex& undoLock = *new std::mutex;
static std::vector<std::string>& temporaryFiles = *new std::vector<std::string>;
static std::vector<std::string>& temporaryDirectories = *new std::vector<std::string>;
static std::vector<std::pair<pid_t, int>>& children = *new std::vector<std::pair<pid_t, int>>;
static std::atomic<bool> signalTaken{false};
static bool progressLineOpen = false;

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

void registerTemporaryFile(const std::string& path) {
    std::lock_guard<std::mutex> hold(undoLock);
    temporaryFiles.push_back(path);
}

void registerTemporaryDirectory(const std::string& path) {
    std::lock_guard<std::mutex> hold(undoLock);
    temporaryDirectories.push_back(path);
}

void forgetTemporaryFile(const std::string& path) {
    std::lock_guard<std::mutex> hold(undoLock);
    removeEntry(temporaryFiles, path);
}

void forgetTemporaryDirectory(const std::string& path) {
    std::lock_guard<std::mutex> hold(undoLock);
    removeEntry(temporaryDirectories, path);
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

static void stopChild(pid_t pid, int stopSignal) {
    int status = 0;
    kill(pid, stopSignal);
    for (int waited = 0; waited < lingerMs; waited += pollMs) {
        if (waitpid(pid, &status, WNOHANG) != 0) return;  // reaped, or not ours any more
        const timespec step = {0, pollMs * 1000000L};
        nanosleep(&step, nullptr);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

// The children first: an encoder still writing would bring its file back.
static void undoHeld() {
    for (auto it = children.rbegin(); it != children.rend(); ++it) stopChild(it->first, it->second);
    children.clear();
    for (const std::string& path : temporaryFiles) unlink(path.c_str());
    temporaryFiles.clear();
    for (const std::string& path : temporaryDirectories) rmdir(path.c_str());
    temporaryDirectories.clear();
}

void undoAll() {
    std::lock_guard<std::mutex> hold(undoLock);
    undoHeld();
}

void setProgressLineOpen(bool open) { progressLineOpen = open; }

bool interrupted() { return signalTaken; }

[[noreturn]] static void waitForTheEnd() {
    for (;;) pause();
}

void fail(const std::string& message) {
    if (interrupted()) waitForTheEnd();
    std::fflush(stdout);
    if (progressLineOpen) std::fputc('\n', stderr);
    std::fprintf(stderr, "%s: %s\n", programName, message.c_str());
    std::exit(1);  // undoAll runs at exit
}

// ---- Signals --------------------------------------------------------------------------------

static sigset_t guardedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Cleans up, then ends the process by the same signal, so that a calling shell sees it.
static void* watchSignals(void*) {
    const sigset_t set = guardedSignals();
    int taken = 0;
    while (sigwait(&set, &taken) != 0) {
    }
    signalTaken = true;
    undoLock.lock();  // kept: nothing may run undoAll or finish the output after this
    undoHeld();
    signal(taken, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, taken);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(taken);
    _exit(128 + taken);  // not reached: the default action ends the process
}

static void undoAtExit() { undoAll(); }

void guardAgainstSignals() {
    const sigset_t set = guardedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_t watcher;
    if (pthread_create(&watcher, nullptr, watchSignals, nullptr) == 0) pthread_detach(watcher);
    signal(SIGPIPE, SIG_IGN);  // a dead encoder shows up as a failed write instead
    std::atexit(undoAtExit);
}
