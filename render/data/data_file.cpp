// Opening without blocking, so that a FIFO without a writer cannot hold the open itself; the
// wait for its first bytes and the reading then run under the deadline (guard.h). A FIFO is
// read as a stream that ends where the data is complete, the line after the last sample row, so
// that a writer that keeps it open cannot hold the reader, which reads whole buffers; what it
// gives is kept for the readers after the first. Standard input ("-") is taken as it is: a pipe or
// a socket is read as a FIFO, a file from where it stands.
#include "render/data/data_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>  // std::min
#include <cerrno>
#include <cstdio>
#include <cstdlib>  // free
#include <cstring>

#include "data/platform.h"
#include "data/sample_file.h"        // sampleCount, the loader's line rules
#include "render/data/frame_rows.h"  // numberSampleLines
#include "render/guard/failure.h"
#include "render/guard/guard.h"

constexpr int loadLimitMs = 10000;  // a file of 571 lines is read in well under a millisecond
// A FIFO's bytes kept for the readers after the first: 571 lines of data are some 30 KB, and
// only a writer that sends far more before its data is complete is refused.
constexpr std::size_t fifoKeptLimit = 64 << 20;
constexpr char standardInputPath[] = "-";
// What ends a refusal of standard input: how to give it data.
constexpr char standardInputGiven[] =
    ": give the data on it (--data - < FILE, or through a pipe), or give --data FILE";

static int dataFd = -1;       // until dataFileDone; a FIFO's until its first reader closes it
static std::string dataPath;  // as given
static bool dataMissing = false;
static bool dataIsFifo = false;
static off_t dataStart = 0;  // where a file's data starts: standard input may stand anywhere in it
static std::string dataShown;    // "the data file '<path>'", for a failure once the loader has it
static bool fifoOpened = false;  // its first reader has had it: the others read fifoBytes
static std::string fifoBytes;    // what the FIFO gave its first reader
static bool fifoOverflowed = false;
static bool served = false;  // serveData has put other bytes in fifoBytes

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
    while ((got = read(stream.fd, buffer, size)) < 0 && (errno == EINTR || errno == EAGAIN)) {
        // Standard input may come non-blocking from whoever started the render.
        pollfd ready = {stream.fd, POLLIN, 0};
        if (errno == EAGAIN) poll(&ready, 1, -1);
    }
    ssize_t taken = 0;
    while (taken < got && !stream.complete) {
        takeByte(stream, static_cast<unsigned char>(buffer[taken++]));
    }
    if (got < 0) return got;
    if (fifoBytes.size() + static_cast<std::size_t>(taken) > fifoKeptLimit) fifoOverflowed = true;
    if (!fifoOverflowed) fifoBytes.append(buffer, static_cast<std::size_t>(taken));
    return taken;  // what follows the data's end is not the loader's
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

// ---- The FIFO's bytes again -----------------------------------------------------------------

static ssize_t readKept(void* cookie, char* buffer, std::size_t size) {
    std::size_t& at = *static_cast<std::size_t*>(cookie);
    const std::size_t taken = std::min(size, fifoBytes.size() - at);
    std::memcpy(buffer, fifoBytes.data() + at, taken);
    at += taken;
    return static_cast<ssize_t>(taken);
}

static int closeKept(void* cookie) {
    delete static_cast<std::size_t*>(cookie);
    return 0;
}

static std::FILE* openKeptStream() {
    if (fifoOverflowed) {
        fail(dataShown + " gave more than " + std::to_string(fifoKeptLimit >> 20) +
             " MiB before its data was complete: give it as a file");
    }
    cookie_io_functions_t functions = {readKept, nullptr, nullptr, closeKept};
    std::FILE* file = fopencookie(new std::size_t(0), "r", functions);
    if (file == nullptr) fail("cannot read " + dataShown + ": " + std::strerror(errno));
    return file;
}

// A file from its start, through a descriptor of its own that the reader closes.
static std::FILE* openFileAgain() {
    const int copy = fcntl(dataFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0 || lseek(copy, dataStart, SEEK_SET) != dataStart) {
        fail("cannot read " + dataShown + ": " + std::strerror(errno));
    }
    std::FILE* file = fdopen(copy, "r");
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
    if (path == standardInputPath) return "standard input";
    if (path.empty() || path[0] == '/') return path;
    char* folder = getcwd(nullptr, 0);
    if (folder == nullptr) return path;
    std::string shown = folder;
    std::free(folder);
    return shown + (shown.back() == '/' ? "" : "/") +
           (path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

std::string dataFileName(const std::string& path) {
    if (path.empty()) return inputFileName;
    if (path == standardInputPath) return "standard input";
    return path.substr(path.rfind('/') + 1);
}

std::string dataFileFailure() {
    if (dataPath == standardInputPath) {
        return "the data on standard input did not load: orbit-viewer-render --check --data - "
               "says why";
    }
    const std::string shown = "data file '" + printable(shownDataPath(dataPath)) + "'";
    if (dataMissing) {
        return "there is no " + shown + ": give --data FILE, or start in the folder of dat.dat";
    }
    return "the " + shown + " did not load: orbit-viewer-render --check --data FILE says why";
}

// Standard input, as a descriptor of its own that the loader may close; refused where it holds
// no data a user can have meant.
static int openStandardInput() {
    if (standardInputWasClosed())
        fail(std::string("standard input is closed") + standardInputGiven);
    const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) fail(std::string("cannot read standard input: ") + std::strerror(errno));
    if (isatty(fd)) fail(std::string("standard input is a terminal") + standardInputGiven);
    return fd;
}

void openDataFile(const std::string& path) {
    const bool standardInput = path == standardInputPath;
    const std::string shown = standardInput ? "standard input" : "the data file '" + path + "'";
    dataPath = path;
    const int fd = standardInput ? openStandardInput()
                                 : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // The loader reports it missing in the viewer's words; the failure then names it.
        dataMissing = errno == ENOENT;
        if (dataMissing) return;
        if (errno == ENXIO) fail(shown + " is a socket: give a file or a FIFO");
        fail("cannot read " + shown + ": " + std::strerror(errno));
    }
    struct stat info;
    if (fstat(fd, &info) != 0) fail("cannot read " + shown + ": " + std::strerror(errno));
    // A pipe or a socket on standard input is read as a FIFO with a writer.
    const bool fifo = S_ISFIFO(info.st_mode) || (standardInput && S_ISSOCK(info.st_mode));
    if (!S_ISREG(info.st_mode) && !fifo) {
        fail(shown + " is " + kindOfFile(info.st_mode) +
             (standardInput ? standardInputGiven : ": give a file or a FIFO"));
    }
    if (fifo) {
        // Until a writer has come, a read would find the end at once and load nothing.
        setDeadline(loadLimitMs, standardInput ? "nothing came on standard input"
                                               : "no writer wrote to the FIFO '" + path + "'");
        pollfd ready = {fd, POLLIN, 0};
        while (poll(&ready, 1, -1) < 0) {
            if (errno != EINTR) fail("cannot read " + shown + ": " + std::strerror(errno));
        }
    }
    // The loader reads as from any file; standard input's flags are shared with whoever gave it.
    if (!standardInput) fcntl(fd, F_SETFL, 0);
    dataStart = fifo ? 0 : lseek(fd, 0, SEEK_CUR);
    if (dataStart < 0) fail("cannot read " + shown + ": " + std::strerror(errno));
    dataFd = fd;
    dataIsFifo = fifo;
    dataShown = shown;
    startLoad();
}

bool dataFileIsFifo() { return dataIsFifo; }

void startLoad() {
    if (!dataMissing) setDeadline(loadLimitMs, dataShown + " was not read to its end");
}

void numberDataLines(long long lineOfRow[sampleCount]) {
    std::FILE* stream = openInWorkingDirectory(inputFileName);
    if (stream == nullptr) return;  // missing: the loader says so
    numberSampleLines(stream, lineOfRow);
    std::fclose(stream);
}

std::FILE* openDataFileAgain() {
    if (served) return openKeptStream();
    if (dataIsFifo) return fifoOpened ? openKeptStream() : nullptr;
    if (dataMissing) return nullptr;
    if (dataFd >= 0) return openFileAgain();
    if (dataPath == standardInputPath) return nullptr;  // given once, and closed
    const int fd = open(dataPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat info;
    std::FILE* file = nullptr;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && fcntl(fd, F_SETFL, 0) == 0)
        file = fdopen(fd, "r");
    if (file == nullptr) close(fd);
    return file;
}

// All that fd gives, to its end, into bytes; fails beyond fifoKeptLimit.
static void readToTheEnd(int fd, std::string& bytes) {
    static char buffer[readBufferSize];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) return;
        if (got < 0 && errno == EAGAIN) {
            pollfd ready = {fd, POLLIN, 0};  // standard input may come non-blocking
            poll(&ready, 1, -1);
        }
        if (got < 0 && errno != EINTR && errno != EAGAIN) {
            fail("cannot read " + dataShown + ": " + std::strerror(errno));
        }
        if (got <= 0) continue;
        if (bytes.size() + static_cast<std::size_t>(got) > fifoKeptLimit) {
            fail(dataShown + " holds more than " + std::to_string(fifoKeptLimit >> 20) +
                 " MiB: too much for the data of " + std::to_string(sampleCount) + " rows");
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

bool readWholeData(std::string& bytes) {
    bytes.clear();
    if (dataMissing || dataFd < 0) return false;
    if (dataIsFifo) {
        readToTheEnd(dataFd, bytes);
        close(dataFd);
        dataFd = -1;
    } else {
        std::FILE* file = openFileAgain();
        readToTheEnd(fileno(file), bytes);
        std::fclose(file);
    }
    serveData(bytes);
    return true;
}

void serveData(const std::string& bytes) {
    fifoBytes = bytes;
    fifoOverflowed = false;
    served = true;
}

void dataFileDone() {
    clearDeadline();
    if (dataFd >= 0 && !dataIsFifo) close(dataFd);
    dataFd = -1;
}

// The loader's way to its file, taken over: the file already open, whatever the name asked for,
// from its start at every open.
std::FILE* openInWorkingDirectory(const char*) {
    if (served || (dataIsFifo && fifoOpened)) return openKeptStream();
    if (dataFd < 0) return nullptr;
    if (!dataIsFifo) return openFileAgain();
    fifoOpened = true;
    std::FILE* file = openFifoStream(dataFd);
    dataFd = -1;  // the stream closes it
    return file;
}
