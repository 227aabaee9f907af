// Opening without blocking, so that a FIFO without a writer cannot hold the open itself; the
// wait for its first bytes and the reading then run under the deadline (guard.h). A FIFO is
// handed to the loader as a stream that ends where the data is complete, the line after the last
// sample row, so that a writer that keeps it open cannot hold the loader, which reads whole
// buffers.
#include "render/data_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>  // free
#include <cstring>

#include "data/platform.h"
#include "data/sample_file.h"  // sampleCount, the loader's line rules
#include "render/failure.h"
#include "render/guard.h"

constexpr int loadLimitMs = 10000;  // a file of 571 lines is read in well under a millisecond

static int dataFd = -1;       // until the loader takes it
static std::string dataPath;  // as given
static bool dataMissing = false;
static bool dataIsFifo = false;
static std::string dataShown;  // "the data file '<path>'", for a failure once the loader has it

// ---- A FIFO's stream ------------------------------------------------------------------------

// How far the bytes of a FIFO have come by the loader's rules: lines end at LF or CR, a line that
// is empty or starts with a NUL byte is blank and not counted, and a 0x1A byte ends the file.
struct FifoStream {
    int fd;
    int linesCounted = 0;  // lines ended that were not blank
    bool atLineStart = true;
    bool lineCounts = false;  // the line being read is not blank
    bool complete = false;    // nothing the loader reads comes after what has been read
};

static void takeByte(FifoStream& stream, unsigned char byte) {
    if (byte == 0x1a) {
        stream.complete = true;
    } else if (byte == '\n' || byte == '\r') {
        if (stream.lineCounts) ++stream.linesCounted;
        stream.complete = stream.linesCounted > sampleCount;  // the wrap phase's line has ended
        stream.atLineStart = true;
        stream.lineCounts = false;
    } else if (stream.atLineStart) {
        stream.lineCounts = byte != '\0';
        stream.atLineStart = false;
    }
}

// One read of what the FIFO holds, however little, up to where the data is complete; then the end.
static ssize_t readFifo(void* cookie, char* buffer, std::size_t size) {
    FifoStream& stream = *static_cast<FifoStream*>(cookie);
    if (stream.complete) return 0;
    ssize_t got;
    while ((got = read(stream.fd, buffer, size)) < 0 && errno == EINTR) {
    }
    ssize_t taken = 0;
    while (taken < got && !stream.complete) {
        takeByte(stream, static_cast<unsigned char>(buffer[taken++]));
    }
    return got < 0 ? got : taken;  // what follows the data's end is not the loader's
}

static int closeFifo(void* cookie) {
    FifoStream* stream = static_cast<FifoStream*>(cookie);
    const int closed = close(stream->fd);
    delete stream;
    return closed;
}

static std::FILE* openFifoStream(int fd) {
    cookie_io_functions_t functions = {readFifo, nullptr, nullptr, closeFifo};
    FifoStream* stream = new FifoStream{fd};
    std::FILE* file = fopencookie(stream, "r", functions);
    if (file == nullptr) fail("cannot read " + dataShown + ": " + std::strerror(errno));
    return file;
}

// ---- Opening --------------------------------------------------------------------------------

static std::string kindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

std::string shownDataPath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char* folder = getcwd(nullptr, 0);
    if (folder == nullptr) return path;
    std::string shown = folder;
    std::free(folder);
    return shown + (shown.back() == '/' ? "" : "/") +
           (path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

std::string dataFileFailure() {
    const std::string shown = "data file '" + printable(shownDataPath(dataPath)) + "'";
    if (dataMissing) {
        return "there is no " + shown + ": give --data FILE, or start in the folder of dat.dat";
    }
    return "the " + shown + " did not load: orbit-viewer-render --check --data FILE says why";
}

void openDataFile(const std::string& path) {
    const std::string shown = "the data file '" + path + "'";
    dataPath = path;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // The loader reports it missing in the viewer's words; the failure then names it.
        dataMissing = errno == ENOENT;
        if (dataMissing) return;
        if (errno == ENXIO) fail(shown + " is a socket: give a file or a FIFO");
        fail("cannot read " + shown + ": " + std::strerror(errno));
    }
    struct stat info;
    if (fstat(fd, &info) != 0) fail("cannot read " + shown + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
        fail(shown + " is " + kindOfFile(info.st_mode) + ": give a file or a FIFO");
    }
    if (S_ISFIFO(info.st_mode)) {
        // Until a writer has come, a read would find the end at once and load nothing.
        setDeadline(loadLimitMs, "no writer wrote to the FIFO '" + path + "'");
        pollfd ready = {fd, POLLIN, 0};
        while (poll(&ready, 1, -1) < 0) {
            if (errno != EINTR) fail("cannot read " + shown + ": " + std::strerror(errno));
        }
    }
    fcntl(fd, F_SETFL, 0);  // the loader reads as from any file
    setDeadline(loadLimitMs, shown + " was not read to its end");
    dataFd = fd;
    dataIsFifo = S_ISFIFO(info.st_mode);
    dataShown = shown;
}

void dataFileDone() { clearDeadline(); }

std::FILE* openDataFileAgain() {
    if (dataIsFifo || dataMissing) return nullptr;
    const int fd = open(dataPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat info;
    std::FILE* file = nullptr;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && fcntl(fd, F_SETFL, 0) == 0)
        file = fdopen(fd, "r");
    if (file == nullptr) close(fd);
    return file;
}

// The loader's way to its file, taken over: the file already open, whatever the name asked for.
std::FILE* openInWorkingDirectory(const char*) {
    if (dataFd < 0) return nullptr;
    std::FILE* file = dataIsFifo ? openFifoStream(dataFd) : fdopen(dataFd, "r");
    dataFd = -1;
    return file;
}
