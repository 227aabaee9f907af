// The output's folder, its unnamed file, PNG writing through checked writes, and the naming.
#include "render/guard/output.h"

#include <fcntl.h>
#include <png.h>
#include <sys/random.h>    // getrandom, for hidden names
#include <sys/resource.h>  // getrlimit: the file-size limit
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "render/guard/failure.h"
#include "render/guard/guard.h"

constexpr int hiddenNameTries = 100;

[[noreturn]] void failWriting(const Output& output, int error) {
    fail("cannot write '" + output.givenPath + "': " + std::strerror(error) +
         (error == EFBIG ? fileSizeLimitMet() : ""));
}

unsigned long long fileSizeLimit() {
    rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return limit.rlim_cur;
}

std::string fileSizeLimitMet() {
    return ": the file-size limit (ulimit -f) of " + std::to_string(fileSizeLimit()) +
           " bytes is below what it writes: raise it";
}

// What stands at a name, for refusals: "a directory", "a FIFO", ...
static const char* kindOfEntry(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "not a file";
}

// ---- The folder and the file ----------------------------------------------------------------

// A free name of the form ".orbit-viewer-render-XXXXXX" in the folder, linked or created by make;
// short, so that it fits beside an output name of any length.
template <typename Make>
static std::string takeHiddenName(const Output& output, Make make) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < hiddenNameTries; ++attempt) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != sizeof random) failWriting(output, errno);
        std::string name = ".orbit-viewer-render-";
        for (const unsigned char r : random) name += letters[r % (sizeof letters - 1)];
        if (make(name)) {
            registerTemporaryName(output.folderFd, name);
            return name;
        }
        if (errno != EEXIST) failWriting(output, errno);
    }
    failWriting(output, EEXIST);
}

// Refuses what may not be replaced; true when something stands at the name.
static bool checkExisting(const Output& output, struct stat& existing) {
    if (fstatat(output.folderFd, output.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return false;
        failWriting(output, errno);
    }
    if (S_ISDIR(existing.st_mode)) fail("'" + output.givenPath + "' is a directory");
    if (!output.force) fail("'" + output.givenPath + "' exists: give --force to replace it");
    if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
        fail("'" + output.givenPath + "' is " + kindOfEntry(existing.st_mode) +
             ": --force replaces only files and symbolic links");
    }
    return true;
}

// Opens the folder of path and checks what stands at its name.
static void openFolder(const std::string& path, bool force, Output& output) {
    output.givenPath = path;
    output.force = force;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    output.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    output.folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (output.folderFd < 0) failWriting(output, errno);
    struct stat existing;
    checkExisting(output, existing);
}

void checkOutputName(const std::string& path, bool force) {
    Output output;
    openFolder(path, force, output);
    close(output.folderFd);
}

// ffmpeg reopens the file through /proc for writing, which its mode must allow: under a umask
// such as 0277 the owner may write it until it is named, and it then gets the mode it was made
// with, as any new file would.
static void letTheOwnerWrite(Output& output) {
    struct stat made;
    if (fstat(output.fd, &made) != 0) failWriting(output, errno);
    output.mode = made.st_mode & 07777;
    if ((output.mode & 0600) != 0600 && fchmod(output.fd, output.mode | 0600) != 0) {
        failWriting(output, errno);
    }
}

void prepareOutput(const std::string& path, bool force, Output& output) {
    openFolder(path, force, output);
    // The mode is what any new file gets: 0666 less the umask.
    output.fd = openat(output.folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (output.fd < 0) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) failWriting(output, errno);
        output.hiddenName = takeHiddenName(output, [&](const std::string& name) {
            output.fd = openat(output.folderFd, name.c_str(),
                               O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0666);
            return output.fd >= 0;
        });
    }
    letTheOwnerWrite(output);
}

void prepareTheOutput(const std::string& path, bool force, Output& output) {
    prepareOutput(path, force, output);
    expectRender("'" + path + "'");
}

// ---- Pictures -------------------------------------------------------------------------------

int writeAll(int fd, const void* bytes, std::size_t count) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t n = write(fd, next, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        next += n;
        count -= static_cast<std::size_t>(n);
    }
    return 0;
}

struct PngSink {
    int fd;
    int error;  // errno of the write that failed; 0 for libpng's own errors
    char message[200];
};

// Every write is checked, so a full disk or a file-size limit fails with the system's reason.
static void pngWrite(png_structp png, png_bytep bytes, png_size_t count) {
    PngSink* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->error = writeAll(sink->fd, bytes, count);
    if (sink->error != 0) png_error(png, "write failed");
}

static void pngFlush(png_structp) {}

static void pngError(png_structp png, png_const_charp message) {
    PngSink* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message);
    png_longjmp(png, 1);
}

static void pngWarning(png_structp, png_const_charp) {}

constexpr double metresPerInch = 0.0254;

// No object with a destructor lives here: libpng leaves through longjmp. Its structures are the
// only thing it fails to make without calling pngError, and only for want of memory.
static bool encodePng(PngSink* sink, const Picture& picture, int dpi) {
    std::snprintf(sink->message, sizeof sink->message, "%s", std::strerror(ENOMEM));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, pngError, pngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, sink, pngWrite, pngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8,
                 picture.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (dpi > 0) {
        const auto perMetre = static_cast<png_uint_32>(dpi / metresPerInch + 0.5);
        png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    for (int y = picture.height - 1; y >= 0; --y) {
        png_write_row(png, picture.bottomUp + y * picture.stride);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

void writePicture(Output& output, const Picture& picture, int dpi) {
    PngSink sink = {output.fd, 0, ""};
    if (encodePng(&sink, picture, dpi)) return;
    if (sink.error != 0) failWriting(output, sink.error);
    fail("cannot write '" + output.givenPath + "': " + sink.message);
}

// ---- Naming ---------------------------------------------------------------------------------

// A link to the unnamed file, made through /proc (AT_EMPTY_PATH needs a capability).
static bool linkUnnamed(const Output& output, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(output.fd);
    if (linkat(AT_FDCWD, self.c_str(), output.folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno != ENOENT) return false;
    return linkat(output.fd, "", output.folderFd, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Whether the name stands for this very file, not for something put in its place meanwhile (in a
// folder where others may rename, a hidden name can be replaced by another user's link).
static bool namesOurFile(const Output& output, const std::string& name) {
    struct stat ours;
    struct stat there;
    return fstat(output.fd, &ours) == 0 &&
           fstatat(output.folderFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           ours.st_dev == there.st_dev && ours.st_ino == there.st_ino;
}

[[noreturn]] static void failReplacedMeanwhile(const Output& output) {
    fail("cannot write '" + output.givenPath +
         "': its file was replaced by someone else while it was written");
}

// Without --force the name is taken only while it is still free, atomically.
static void placeWithoutReplacing(const Output& output) {
    bool placed;
    if (output.hiddenName.empty()) {
        placed = linkUnnamed(output, output.name);
    } else {
        placed = renameat2(output.folderFd, output.hiddenName.c_str(), output.folderFd,
                           output.name.c_str(), RENAME_NOREPLACE) == 0;
        if (!placed && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without that kind of rename: a hard link does the same.
            placed = linkat(output.folderFd, output.hiddenName.c_str(), output.folderFd,
                            output.name.c_str(), 0) == 0;
            if (placed) unlinkat(output.folderFd, output.hiddenName.c_str(), 0);
        }
        if (placed && !namesOurFile(output, output.name)) {
            unlinkat(output.folderFd, output.name.c_str(), 0);  // what was moved is not ours
            failReplacedMeanwhile(output);
        }
    }
    if (placed) return;
    if (errno == EEXIST) {
        fail("'" + output.givenPath + "' appeared while rendering: give --force to replace it");
    }
    failWriting(output, errno);
}

// The replaced file's mode, owner and group go to the new one before it takes the name. The two
// names are exchanged atomically where the file system can, so that the old file is back in its
// place should what took it turn out not to be the new one.
static void placeReplacing(Output& output) {
    struct stat existing;
    const bool exists = checkExisting(output, existing);
    if (exists && S_ISREG(existing.st_mode)) {
        if (fchown(output.fd, existing.st_uid, existing.st_gid) != 0 &&
            fchown(output.fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
            // Not this user's to give away: the new file stays this user's.
        }
        if (fchmod(output.fd, existing.st_mode & 07777) != 0) failWriting(output, errno);
    }
    if (output.hiddenName.empty()) {
        output.hiddenName = takeHiddenName(
            output, [&](const std::string& name) { return linkUnnamed(output, name); });
    }
    const char* hidden = output.hiddenName.c_str();
    const char* name = output.name.c_str();
    const int folder = output.folderFd;
    bool exchanged = exists && renameat2(folder, hidden, folder, name, RENAME_EXCHANGE) == 0;
    if (!exchanged && renameat(folder, hidden, folder, name) != 0) failWriting(output, errno);
    if (!namesOurFile(output, output.name)) {
        if (exchanged) {
            renameat2(folder, hidden, folder, name, RENAME_EXCHANGE);
        } else {
            unlinkat(folder, name, 0);  // what was moved is not ours
        }
        failReplacedMeanwhile(output);
    }
    if (exchanged) unlinkat(folder, hidden, 0);  // the replaced file, now under the hidden name
}

void placeOutput(Output& output) {
    if ((output.mode & 0600) != 0600 && fchmod(output.fd, output.mode) != 0) {
        failWriting(output, errno);
    }
    if (fsync(output.fd) != 0) failWriting(output, errno);
    if (output.force) {
        placeReplacing(output);
    } else {
        placeWithoutReplacing(output);
    }
    if (!output.hiddenName.empty()) forgetTemporaryName(output.folderFd, output.hiddenName);
    output.hiddenName.clear();
    fsync(output.folderFd);  // the new name lasts a crash; some file systems cannot, and need not
    close(output.fd);
    close(output.folderFd);
    output.fd = -1;
    output.folderFd = -1;
}
