// Writing pictures with libpng, movies through ffmpeg, and the final rename.
#include "render/output.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/cleanup.h"
#include "render/processes.h"

constexpr int progressWidth = 30;  // characters of the progress bar

static std::string describe(int error) { return std::strerror(error); }

// ---- The temporary file ---------------------------------------------------------------------

static std::string absolutePath(const std::string& path) {
    // With /data as the working directory, "out/a.png" becomes "/data/out/a.png"; "." and ".."
    // parts stay as they are. An absolute path comes back unchanged.
    if (!path.empty() && path[0] == '/') return path;
    char* here = getcwd(nullptr, 0);
    if (here == nullptr) fail("cannot name the working directory: " + describe(errno));
    std::string absolute = std::string(here) + "/" + path;
    std::free(here);
    return absolute;
}

// Must run before startEncoder or addFrame: they use the temporary file's path and descriptor,
// which are made here.
void prepareOutput(const RenderJob& job, int framesTotal, Output& output) {
    output.givenPath = job.outputPath;
    output.finalPath = absolutePath(job.outputPath);
    output.kind = job.kind;
    output.width = job.width;
    output.height = job.height;
    output.fps = job.fps;
    output.force = job.force;
    output.framesTotal = framesTotal;

    struct stat existing;
    // lstat looks at a symbolic link itself, so even a dangling one counts as existing. When lstat
    // fails, for a missing folder too, mkostemp below has the last word.
    if (lstat(output.finalPath.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) fail("'" + output.givenPath + "' is a directory");
        if (!job.force) fail("'" + output.givenPath + "' exists: give --force to replace it");
    }
    // An absolute path has at least one slash, so rfind finds one. For "/a.png" the folder is
    // empty and the pattern becomes "/.a.png.XXXXXX", still in the root.
    const std::size_t slash = output.finalPath.rfind('/');
    const std::string folder = output.finalPath.substr(0, slash);
    const std::string name = output.finalPath.substr(slash + 1);
    // The same folder, since rename cannot cross file systems. mkostemp overwrites the six X in
    // place, so after the call pattern holds the real name, which is what gets registered and
    // stored.
    std::string pattern = folder + "/." + name + ".XXXXXX";
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) fail("cannot write '" + output.givenPath + "': " + describe(errno));
    registerTemporaryFile(pattern);
    output.temporaryPath = pattern;
    output.temporaryFd = fd;
    // mkostemp makes the file private; the output gets the mode any new file would get.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so this second call puts it back.
    umask(mask);
    // With a mask of 022 this gives 0644.
    fchmod(fd, 0666 & ~mask);
}

// ---- Pictures -------------------------------------------------------------------------------

static char pngMessage[256];

// libpng's errors end the write through its jump buffer; the message is kept for ours.
static void pngError(png_structp png, png_const_charp message) {
    std::snprintf(pngMessage, sizeof pngMessage, "%s", message);
    // libpng does not allow an error handler to return; this lands in the setjmp of writePng.
    png_longjmp(png, 1);
}

static void pngWarning(png_structp, png_const_charp) {}

// No object with a destructor lives here: libpng leaves through longjmp.
static bool writePng(std::FILE* file, int width, int height, const unsigned char* rgbBottomUp) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 when first passed; an error in a later png call comes back here with 1, so
    // failed set-up and failed writing share one clean-up.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t stride = 3 * static_cast<std::size_t>(width);
    // PNG stores the top row first and the buffer holds the bottom row first: with a height of 3,
    // rows 2, 1, 0 are written.
    for (int y = height - 1; y >= 0; --y) png_write_row(png, rgbBottomUp + y * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

static void writePicture(Output& output, const unsigned char* rgbBottomUp) {
    std::FILE* file = fdopen(output.temporaryFd, "wb");
    if (file == nullptr) fail("cannot write '" + output.givenPath + "': " + describe(errno));
    // The stream owns the descriptor from here and fclose closes it, so an Output takes a single
    // picture.
    output.temporaryFd = -1;
    pngMessage[0] = '\0';
    const bool written = writePng(file, output.width, output.height, rgbBottomUp);
    // Saved before fclose can change errno.
    const int error = errno;
    // fclose comes first in the test so that it runs even after a failed write; it also flushes
    // the last buffered bytes, which can fail on its own.
    if (std::fclose(file) != 0 || !written) {
        fail("cannot write '" + output.givenPath +
             "': " + (pngMessage[0] != '\0' ? std::string(pngMessage) : describe(error)));
    }
}

// ---- Movies ---------------------------------------------------------------------------------

// The file is named with "file:" so that no name is read as another ffmpeg protocol, and it is
// an absolute path, so that it never starts with "-" either.
static std::vector<std::string> encoderArguments(const Output& output, const std::string& ffmpeg) {
    const std::string size = std::to_string(output.width) + "x" + std::to_string(output.height);
    // Raw video has no header, so size, pixel format and rate must be stated ahead of the input,
    // and must match the width x height x 3 bytes that writeMovieFrame sends per frame.
    std::vector<std::string> argv = {ffmpeg,
                                     "-nostdin",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-f",
                                     "rawvideo",
                                     "-pixel_format",
                                     "rgb24",
                                     "-video_size",
                                     size,
                                     "-framerate",
                                     std::to_string(output.fps),
                                     "-i",
                                     "pipe:0"};
    // Each branch names its format with -f, because the temporary name ends in random characters
    // from which ffmpeg could not tell it.
    if (output.kind == OutputKind::mp4) {
        // yuv420p is what players and slide software expect of H.264.
        argv.insert(argv.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "18",
                                 "-movflags", "+faststart", "-f", "mp4"});
    } else {
        // One palette made from all the frames keeps the scene's few colours exact.
        argv.insert(argv.end(), {"-filter_complex", "split[a][b];[a]palettegen[p];[b][p]paletteuse",
                                 "-loop", "0", "-f", "gif"});
    }
    argv.insert(argv.end(), {"-y", "file:" + output.temporaryPath});  // -y: the file is ours
    return argv;
}

void startEncoder(Output& output, const std::string& ffmpeg) {
    close(output.temporaryFd);  // ffmpeg opens the file itself
    output.temporaryFd = -1;
    int fds[2];
    // Without O_CLOEXEC ffmpeg would inherit the writing end too and never see its input end.
    if (pipe2(fds, O_CLOEXEC) != 0) fail("cannot make a pipe: " + describe(errno));
    ChildStreams streams;
    streams.input = fds[0];
    std::string error;
    output.encoder = startChild(encoderArguments(output, ffmpeg), streams, error);
    // Our copy of the reading end must go: while it is open, a write to a full pipe would block
    // for ever after ffmpeg has died, instead of failing.
    close(fds[0]);
    if (output.encoder < 0) fail(error);
    registerChild(output.encoder, SIGKILL);  // stopped only when its file is thrown away
    output.encoderInput = fds[1];
}

// Waits for the encoder and returns "" for success, else words that fit after "ffmpeg" or "it". It
// blocks until ffmpeg ends, so its input must be closed or ffmpeg already gone.
static std::string encoderStatus(pid_t encoder) {
    int status = 0;
    if (waitpid(encoder, &status, 0) != encoder) return "was lost";
    // Once reaped, the process id may be given to another process, so it must not stay registered
    // for killing.
    forgetChild(encoder);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    if (WIFEXITED(status)) return "failed with exit status " + std::to_string(WEXITSTATUS(status));
    return "was ended by signal " + std::to_string(WTERMSIG(status));
}

static void showProgress(int done, int total) {
    if (!isatty(2)) return;
    // Whole-number division rounds down: 50 of 200 frames fill 30 * 50 / 200 = 7 characters, and
    // the bar is full only at the last frame. total must not be 0.
    const int filled = progressWidth * done / total;
    std::fprintf(stderr, "\r%s: [%s%s] %d/%d frames", programName, std::string(filled, '#').c_str(),
                 std::string(progressWidth - filled, '-').c_str(), done, total);
    setProgressLineOpen(done < total);
    if (done == total) std::fputc('\n', stderr);
}

// A pipe may take only part of a frame, so the loop moves on by what was accepted until nothing is
// left.
static void writeAll(int fd, const unsigned char* bytes, std::size_t count, pid_t encoder) {
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (interrupted()) fail("");
            // The exit status tells why the pipe broke; after a clean exit it is empty and the
            // bracketed part is left out.
            const std::string status = encoderStatus(encoder);
            fail("ffmpeg stopped taking frames" + (status.empty() ? "" : " (it " + status + ")"));
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
}

static void writeMovieFrame(Output& output, const unsigned char* rgbBottomUp) {
    const std::size_t stride = 3 * static_cast<std::size_t>(output.width);
    // Kept between calls so that the frames of a movie reuse one allocation.
    static std::vector<unsigned char> topDown;
    topDown.resize(stride * output.height);
    for (int y = 0; y < output.height; ++y) {
        std::memcpy(&topDown[y * stride], rgbBottomUp + (output.height - 1 - y) * stride, stride);
    }
    writeAll(output.encoderInput, topDown.data(), topDown.size(), output.encoder);
}

// ---- Frames and the end ---------------------------------------------------------------------

void addFrame(Output& output, const unsigned char* rgbBottomUp) {
    if (output.kind == OutputKind::png) {
        writePicture(output, rgbBottomUp);
    } else {
        writeMovieFrame(output, rgbBottomUp);
    }
    ++output.framesDone;
    if (output.kind != OutputKind::png) showProgress(output.framesDone, output.framesTotal);
}

// Without --force the name is taken only if it is still free, atomically; where the file system
// cannot rename that way, a hard link does the same.
static bool placeWithoutReplacing(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // EINVAL and ENOSYS mean that the flag or the call is not supported. Any other error, EEXIST
    // among them, goes back with errno untouched for finishOutput to read.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // link refuses an existing name, which keeps the promise not to replace; the file then has
    // both names until the temporary one is removed.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    unlink(from.c_str());
    return true;
}

void finishOutput(Output& output) {
    if (output.encoder > 0) {
        // Closing the pipe is how ffmpeg learns that the frames are over; waiting first would
        // never end.
        close(output.encoderInput);
        output.encoderInput = -1;
        const std::string status = encoderStatus(output.encoder);
        if (!status.empty()) fail("ffmpeg " + status + "; no movie written");
    }
    const bool placed =
        output.force ? std::rename(output.temporaryPath.c_str(), output.finalPath.c_str()) == 0
                     : placeWithoutReplacing(output.temporaryPath, output.finalPath);
    if (!placed) {
        if (errno == EEXIST) {
            fail("'" + output.givenPath + "' appeared while rendering: give --force to replace it");
        }
        fail("cannot write '" + output.givenPath + "': " + describe(errno));
    }
    // Only after the rename: on each failure above, the temporary file is still registered.
    forgetTemporaryFile(output.temporaryPath);
}
