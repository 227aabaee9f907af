// Opening without blocking, so that a FIFO without a writer cannot hold the open itself; the
// wait for its first bytes and the reading then run under the deadline (cleanup.h).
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
#include "render/cleanup.h"

constexpr int loadLimitMs = 10000;  // a file of 571 lines is read in well under a millisecond

static int dataFd = -1;       // until the loader takes it
static std::string dataPath;  // as given
static bool dataMissing = false;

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
}

void dataFileDone() { clearDeadline(); }

// The loader's way to its file, taken over: the file already open, whatever the name asked for.
std::FILE* openInWorkingDirectory(const char*) {
    if (dataFd < 0) return nullptr;
    std::FILE* file = fdopen(dataFd, "r");
    dataFd = -1;
    return file;
}
