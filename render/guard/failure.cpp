// The one-line messages of the render and how a failure ends it: escaped text, warnings, fail,
// and the last lines of a failure to get memory and of a crash. What the libraries write on
// descriptor 2 is held back, and passed on only when the render ends well.
#include "render/guard/failure.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>      // memfd_create: the held messages of the libraries
#include <sys/resource.h>  // getrlimit: the address-space limit, for a failure to get memory
#include <time.h>
#include <unistd.h>

#include <algorithm>  // std::max
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>  // std::set_new_handler

#include "render/guard/guard.h"

constexpr int crashWaitMs = 15000;  // for the thread that ends the process: it may stop two helpers

static std::atomic<bool> ending{false};
static std::atomic<pid_t> ender{0};       // the thread that claimed the end
static std::atomic<bool> endSaid{false};  // the last line is out
static std::atomic<bool> progressLineOpen{false};
static char activity[160] = "starting";  // for the line of a failure to get memory
static int messagesFd = 2;               // the render's own stderr, once descriptor 2 is held
static int heldFd = -1;                  // what the libraries wrote on descriptor 2
static off_t passedOn = 0;               // how much of it is out

// ---- Messages -------------------------------------------------------------------------------

std::size_t utf8SequenceLength(const std::string& text, std::size_t at) {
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

// All of text on the render's own stderr; a failure to write leaves nothing to say it with.
static void writeAll(const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(messagesFd, text, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void printMessage(const std::string& text) { writeAll(text.data(), text.size()); }

void printError(const std::string& message) {
    printMessage(std::string(progressLineOpen ? "\n" : "") + programName + ": " +
                 printable(message) + "\n");
}

void warn(const std::string& message) { printError("warning: " + message); }

void setProgressLineOpen(bool open) { progressLineOpen = open; }

bool interrupted() { return ending; }

[[noreturn]] void waitForTheEnd() {
    for (;;) pause();
}

// The first to come ends the process; whoever comes later waits for that end. Any thread may
// fail: the process ends with _exit once all is undone, so nothing runs on in another thread.
bool claimTheEnd() {
    if (ending.exchange(true)) return false;
    ender = gettid();
    return true;
}

void printLastLine(const std::string& message) {
    printError(message);
    endSaid = true;
}

void fail(const std::string& message) {
    if (!claimTheEnd()) waitForTheEnd();
    std::fflush(stdout);
    printLastLine(message);
    undoAll();
    _exit(1);
}

// ---- The libraries' messages ----------------------------------------------------------------

// Xlib, Mesa and LLVM print their own text before they abort or give up (the X connection's
// queue, a failed allocation), and text on a terminal cannot be taken back: descriptor 2 becomes
// a file in memory, and the render's own lines go to the stderr it was given.
void holdLibraryMessages() {
    const int own = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (own < 0) return;
    const int held = memfd_create("library messages", MFD_CLOEXEC);
    if (held < 0 || dup2(held, 2) != 2) {
        if (held >= 0) close(held);
        close(own);
        return;
    }
    messagesFd = own;
    heldFd = held;
}

void passOnLibraryMessages() {
    if (heldFd < 0) return;
    std::fflush(stderr);
    char chunk[4096];
    for (;;) {
        const ssize_t got = pread(heldFd, chunk, sizeof chunk, passedOn);
        if (got <= 0) return;
        writeAll(chunk, static_cast<std::size_t>(got));
        passedOn += got;
    }
}

bool messagesToTerminal() { return isatty(messagesFd) == 1; }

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

// A line on stderr with nothing but a system call, and the undoing still comes.
static void writeLine(const char* line) {
    writeAll(line, std::strlen(line));
    endSaid = true;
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

// A thread that crashes while another ends the process (a library that fails once the X server
// is stopped) leaves that one to end it with its line; it waits, for a while, for that end.
static void waitForTheEnder() {
    const timespec step = {0, 10000000L};
    for (int waited = 0; waited < crashWaitMs; waited += 10) nanosleep(&step, nullptr);
}

// A crash, most often in the GL driver short of memory, still ends in one line and leaves
// nothing: only calls that hold no lock a crashed thread may have held (no allocation, and the
// list only when it is free), then the process ends by the same signal.
static void crashed(int taken) {
    if (ending.exchange(true)) {
        if (ender != gettid()) waitForTheEnder();
    } else {
        ender = gettid();
    }
    if (!endSaid) {
        char note[96];
        addressSpaceNote(note, sizeof note);
        char line[384];
        std::snprintf(line, sizeof line, "%s%s: crashed with %s while %s%s\n",
                      progressLineOpen ? "\n" : "", programName, crashName(taken), activity, note);
        writeLine(line);
        undoUnlessHeld();
    }
    signal(taken, SIG_DFL);
    raise(taken);
}

void catchCrashesAndOutOfMemory() {
    std::set_new_handler(outOfMemory);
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
