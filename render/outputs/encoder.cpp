// The encoder's three pipes are served together with poll, so that neither side can stall the
// other: frames go out while whatever ffmpeg prints comes in. Waits are bounded by the caller's
// deadline (guard.h), which holds inside poll and waitpid too.
#include "render/outputs/encoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "render/guard/failure.h"
#include "render/guard/guard.h"
#include "render/guard/output.h"  // fileSizeLimitMet
#include "render/guard/processes.h"

constexpr std::size_t keptErrorBytes = 4096;      // the end of ffmpeg's stderr
constexpr std::size_t keptOutputBytes = 1 << 20;  // a palette image takes well under 1 KiB
constexpr std::size_t readChunk = 65536;
constexpr int servingStepMs = 10;  // between looks at whether it has ended
// A pipe of the default 64 KiB hands a frame over in dozens of writes, each waking the encoder on
// another core; at 1 MiB a frame takes a few, and the render keeps up with a busy machine better.
constexpr int framesPipeBytes = 1 << 20;
constexpr int smallestPipeBytes = 65536;

static void makePipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0)
        fail(std::string("cannot make a pipe: ") + std::strerror(errno));
}

// As large as the system grants an unprivileged process (fs.pipe-max-size), up to the wish; a
// refusal leaves the pipe as it was, which works as well, only slower.
static void widenPipe(int fd) {
    for (int bytes = framesPipeBytes; bytes > smallestPipeBytes; bytes /= 2) {
        if (fcntl(fd, F_SETPIPE_SZ, bytes) >= 0) return;
    }
}

void startEncoder(Encoder& encoder, const std::string& ffmpeg, const std::vector<std::string>& args,
                  const std::vector<int>& extra, bool keepOutput) {
    int in[2];
    int out[2] = {-1, -1};
    int err[2];
    makePipe(in);
    widenPipe(in[1]);
    if (keepOutput) makePipe(out);
    makePipe(err);
    std::vector<std::string> argv = {ffmpeg};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options = helperOptions(argv);
    options.inputFd = in[0];
    options.outputFd = out[1];
    options.errorsFd = err[1];
    for (const int fd : extra)
        options.passed.emplace_back(fd, 3 + static_cast<int>(options.passed.size()));
    std::string error;
    encoder.pid = startChild(options, &error);
    for (const int fd : {in[0], out[1], err[1]}) {
        if (fd >= 0) close(fd);
    }
    if (encoder.pid < 0) fail(encoder.context + ": " + error);
    registerChild(encoder.pid, SIGKILL);  // stopped only when its file is thrown away
    encoder.frames = in[1];
    encoder.produced = out[0];
    encoder.messages = err[0];
    encoder.output.clear();
    encoder.errors.clear();
    fcntl(encoder.frames, F_SETFL, O_NONBLOCK);  // a full pipe must not stop us reading stderr
}

// ---- Taking in what it prints ---------------------------------------------------------------

// Reads what is there; at the end of the stream closes it and sets fd to -1.
static void takeIn(int& fd, std::string& kept, std::size_t limit, bool keepEnd) {
    char buffer[readChunk];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        close(fd);
        fd = -1;
        return;
    }
    kept.append(buffer, static_cast<std::size_t>(n));
    if (kept.size() <= limit) return;
    if (!keepEnd) fail("ffmpeg wrote more than " + std::to_string(limit) + " bytes on its output");
    kept.erase(0, kept.size() - limit);
}

// Waits until the frames pipe takes more (when wantWrite) or something can be read, and reads it;
// up to limitMs (-1: for as long as it takes).
static void serve(Encoder& encoder, bool wantWrite, int limitMs = -1) {
    pollfd fds[3] = {{wantWrite ? encoder.frames : -1, POLLOUT, 0},
                     {encoder.produced, POLLIN, 0},
                     {encoder.messages, POLLIN, 0}};
    if (poll(fds, 3, limitMs) < 0) {
        if (errno == EINTR) return;
        fail(std::string("cannot wait for ffmpeg: ") + std::strerror(errno));
    }
    if (fds[1].revents != 0) takeIn(encoder.produced, encoder.output, keptOutputBytes, false);
    if (fds[2].revents != 0) takeIn(encoder.messages, encoder.errors, keptErrorBytes, true);
}

// ---- Its end --------------------------------------------------------------------------------

// Takes in what it prints until it ends, then ends its whole process group, so that nothing it
// started writes into the file any more, and reads its output to the end; "" when it ended well
// and said nothing on stderr, else what went wrong.
static std::string encoderVerdict(Encoder& encoder) {
    while (!childEnded(encoder.pid, 0)) {
        if (encoder.produced < 0 && encoder.messages < 0) {
            childEnded(encoder.pid, -1);
        } else {
            serve(encoder, false, servingStepMs);
        }
    }
    int status = 0;
    if (!endGroup(encoder.pid, &status))
        fail(encoder.context + ": a process of ffmpeg's did not end");
    if (status == -1) fail(encoder.context + ": ffmpeg is no child of this process any more");
    forgetChild(encoder.pid);
    encoder.pid = -1;
    while (encoder.produced >= 0 || encoder.messages >= 0) serve(encoder, false);
    const std::string said = lastMeaningfulLine(encoder.errors);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return said.empty() ? "" : "ffmpeg reported an error: " + said;
    }
    const bool tooLarge = WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
    return "ffmpeg " + describeExit(status) + (said.empty() ? "" : ": " + said) +
           (tooLarge ? fileSizeLimitMet() : "");
}

void sendFrames(Encoder& encoder, const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        serve(encoder, true);
        const ssize_t n = write(encoder.frames, bytes, count);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) {
            if (interrupted()) fail("");
            close(encoder.frames);
            encoder.frames = -1;
            const std::string verdict = encoderVerdict(encoder);
            fail(encoder.context + ": " +
                 (verdict.empty() ? "ffmpeg stopped taking frames" : verdict));
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
}

void finishEncoder(Encoder& encoder) {
    close(encoder.frames);
    encoder.frames = -1;
    const std::string verdict = encoderVerdict(encoder);
    if (!verdict.empty()) fail(encoder.context + ": " + verdict);
}
