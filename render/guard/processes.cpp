// The kit starts and ends the helpers; the waits here are bounded by the render's deadlines
// (guard.h), and a started helper is registered at once, so that a signal stops it wherever the
// render is.
#include "render/guard/processes.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "kit/xvfb.h"  // readDisplayNumber, xvfbArguments, displayName
#include "render/guard/failure.h"
#include "render/guard/guard.h"

constexpr int xvfbReadyMs = 10000;  // for Xvfb to report its display number
constexpr int displayAnswerMs = 10000;
constexpr std::size_t keptErrorBytes = 4096;  // the end of what a child says on stderr

// ownerMayWrite: Xvfb reads back the files it writes, whatever the umask.
ChildOptions helperOptions(std::vector<std::string> argv) {
    ChildOptions options;
    options.argv = std::move(argv);
    options.ownProcessGroup = true;
    options.dieWithParent = true;
    options.ownerMayWrite = true;
    return options;
}

// ---- X servers ------------------------------------------------------------------------------

// A server that accepts the connection and never answers would hold XOpenDisplay for ever.
bool displayGiven() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0') return false;
    setDeadline(displayAnswerMs, "the X display '" + std::string(name) + "' did not answer");
    errno = 0;
    Display* connection = XOpenDisplay(name);
    // Xlib leaves the socket's reason in errno; a name it cannot parse or resolve leaves none.
    const std::string reason =
        errno != 0 ? std::strerror(errno) : "no such display, or it refused this user";
    clearDeadline();
    if (connection == nullptr) {
        fail("cannot open the X display '" + std::string(name) + "': " + reason +
             "; unset DISPLAY to render on a private screen");
    }
    XCloseDisplay(connection);
    return true;
}

// ---- What a child said ----------------------------------------------------------------------

std::string lastMeaningfulLine(const std::string& text) {
    std::string line;
    std::string withReason;  // the last line that ends in "...: <reason>"
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string candidate = text.substr(start, end - start);
        // The X server's markers, and ffmpeg's "[muxer @ 0x55...]" shortened to "muxer:".
        for (std::size_t at; (at = candidate.find("(EE)")) != std::string::npos;) {
            candidate.erase(at, 4);
        }
        const std::size_t address = candidate.find(" @ 0x");
        const std::size_t close = candidate.find("] ");
        if (!candidate.empty() && candidate[0] == '[' && address != std::string::npos &&
            close != std::string::npos && address < close) {
            candidate = candidate.substr(1, address - 1) + ": " + candidate.substr(close + 2);
        }
        const std::size_t first = candidate.find_first_not_of(" \t");
        const std::size_t last = candidate.find_last_not_of(" \t");
        if (first != std::string::npos) {
            line = candidate.substr(first, last + 1 - first);
            const std::size_t colon = line.rfind(": ");
            if (colon != std::string::npos && colon + 2 < line.size()) withReason = line;
        }
        start = end + 1;
    }
    return withReason.empty() ? line : withReason;
}

// Reads a child's stderr to its end, keeping the last of it, so that the child never waits on it.
struct KeptErrors {
    int fd = -1;
    std::mutex lock;
    std::string text;
};

static void* keepErrors(void* argument) {
    KeptErrors& kept = *static_cast<KeptErrors*>(argument);
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(kept.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard<std::mutex> hold(kept.lock);
        kept.text.append(buffer, static_cast<std::size_t>(n));
        if (kept.text.size() > keptErrorBytes)
            kept.text.erase(0, kept.text.size() - keptErrorBytes);
    }
    close(kept.fd);
    return nullptr;
}

std::string startVirtualScreen(const std::string& xvfb, int width, int height) {
    int ready[2];
    int errors[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0) {
        fail(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    ChildOptions options = helperOptions(xvfbArguments(xvfb, width, height));
    options.errorsFd = errors[1];
    options.passed = {{ready[1], xvfbReadyFd}};
    std::string error;
    const pid_t pid = startChild(options, &error);
    close(ready[1]);
    close(errors[1]);
    if (pid < 0) fail("Xvfb did not start: " + error);
    registerChild(pid, SIGTERM);
    static KeptErrors& kept = *new KeptErrors;  // read for as long as the server lives
    kept.fd = errors[0];
    pthread_t reader;
    const int started = pthread_create(&reader, nullptr, keepErrors, &kept);
    if (started != 0) failThreadStart("a thread to read Xvfb's messages", started);

    setDeadline(xvfbReadyMs, "Xvfb did not start");
    const int number = readDisplayNumber(ready[0], -1);  // bounded by the deadline
    close(ready[0]);
    if (number < 0) {  // it has ended: what it said is complete once its whole group is gone
        int status = 0;
        childEnded(pid, -1);
        if (!endGroup(pid, &status))
            fail("Xvfb did not start, and a process it started did not end");
        forgetChild(pid);
        pthread_join(reader, nullptr);
        const std::string said = lastMeaningfulLine(kept.text);
        fail("Xvfb did not start: it " + describeExit(status) + (said.empty() ? "" : ": " + said));
    }
    clearDeadline();
    pthread_detach(reader);
    return displayName(number);
}
