// Children through the kit, in process groups of their own; polls with bounded waits; libpng for
// reading back.
#include "render_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>  // PR_SET_CHILD_SUBREAPER
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

// Starts programs as child processes with their output sent to log files, waits for them and hands
// back wait status and text, so tests can judge a run from outside. Starting and finishing are
// separate steps joined by a pid and a log directory, which lets a test act on a running child in
// between; the one-call forms do both with a temporary folder. The process helpers read /proc to
// find children by name and to reap orphans, which reach the test because starting a render makes
// it their subreaper. The rest decodes PNG files and checks exit codes and messages.
constexpr int runTimeoutMs = 60000;
constexpr int pollStepMs = 5;
constexpr int helpersStartMs = 20000;  // until a render's helpers are running

// ---- Running --------------------------------------------------------------------------------

// A child of its own process group (as a shell runs a foreground job), stdout and stderr into
// files in logDirectory unless stderr is given.
static ChildOptions childOptions(std::vector<std::string> argv, const RenderCommand& command,
                                 const std::string& logDirectory) {
    ChildOptions options;
    options.argv = std::move(argv);
    options.workingDirectory = command.workingDirectory;
    options.workingDirectoryFd = command.workingDirectoryFd;
    options.outputPath = logDirectory + "/stdout.txt";
    options.errorsPath = logDirectory + "/stderr.txt";
    options.errorsFd = command.errorsFd;
    options.closed = command.closed;
    options.inputFd = command.inputFd;
    options.ownProcessGroup = true;
    return options;
}

pid_t startRender(const RenderCommand& command, const std::string& logDirectory) {
    // Set before the child exists, so that no helper can be orphaned past the test. The setting
    // belongs to the whole test process and stays on, so repeating it for each render changes
    // nothing.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The prefix comes first, then the program, then its arguments: {"prlimit", "--fsize=4096",
    // "--"} gives prlimit --fsize=4096 -- RENDER_PATH --table and so on. prlimit and setpriv exec
    // what follows them, so the pid returned stays that of the render itself.
    std::vector<std::string> argv = command.prefix;
    argv.push_back(command.program.empty() ? RENDER_PATH : command.program);
    argv.insert(argv.end(), command.args.begin(), command.args.end());
    ChildOptions options = childOptions(argv, command, logDirectory);
    // DISPLAY emptied unless the test names one, so that it starts its own Xvfb.
    options.environment = {"DISPLAY="};
    // The test's entries follow the empty DISPLAY, so a DISPLAY of its own is the later of the
    // two.
    options.environment.insert(options.environment.end(), command.extraEnv.begin(),
                               command.extraEnv.end());
    std::string error;
    return startChild(options, &error);
}

RenderRun finishRender(pid_t pid, const std::string& logDirectory, int timeoutMs) {
    RenderRun run;
    // A failed start arrives here as a pid of -1 and leaves as waitStatus -1 with empty texts, so
    // callers need no check between start and finish.
    if (pid <= 0) return run;
    finishChild(pid, timeoutMs, true, &run.waitStatus);
    // Read only once finishChild has returned, since a child still running could add to the files.
    run.out = readFile(logDirectory + "/stdout.txt");
    run.err = readFile(logDirectory + "/stderr.txt");
    return run;
}

RenderRun runRender(const RenderCommand& command) {
    // Lives across both calls: the child writes its logs here and finishRender copies them into
    // strings before the folder goes out of scope.
    TemporaryFolder logs;
    return finishRender(startRender(command, logs.path()), logs.path(), runTimeoutMs);
}

const std::vector<std::string> asNobody = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                           "--clear-groups"};

RenderForNobody::RenderForNobody() {
    std::error_code failed;
    const std::string copy = folder_ / "orbit-viewer-render";
    // Mode 0755 is needed twice: on the folder so that another user can enter it, and on the copy
    // so that he can run it. The steps stop at the first that fails.
    if (folder_.path().empty() || chmod(folder_.path().c_str(), 0755) != 0 ||
        !std::filesystem::copy_file(RENDER_PATH, copy, failed) || chmod(copy.c_str(), 0755) != 0) {
        // copy_file reports through failed and chmod through errno, so errno is used only when
        // failed is unset.
        error_ = "cannot copy " + std::string(RENDER_PATH) +
                 " for nobody: " + (failed ? failed.message() : std::strerror(errno));
    }
}

void RenderForNobody::runAsNobody(RenderCommand& command) const {
    // Replaces any prefix the command already had. The program path lies in folder_, so this
    // object has to be kept until the run is over.
    command.prefix = asNobody;
    command.program = folder_ / "orbit-viewer-render";
}

pid_t startProgram(const std::vector<std::string>& argv, const std::string& logDirectory) {
    std::string error;
    // A default RenderCommand adds no prefix, descriptors or folder, and unlike startRender this
    // leaves DISPLAY and the subreaper setting alone.
    return startChild(childOptions(argv, RenderCommand(), logDirectory), &error);
}

RenderRun runTool(const std::vector<std::string>& argv) {
    TemporaryFolder logs;
    return finishRender(startProgram(argv, logs.path()), logs.path(), runTimeoutMs);
}

// ---- Pictures -------------------------------------------------------------------------------

// No object with a destructor lives in here: libpng leaves through longjmp. With withAlpha, RGB
// and RGBA files are read as RGBA (RGB ones opaque); without, only RGB files are read.
static bool decodePng(std::FILE* file, bool withAlpha, PngImage* image, const char** problem) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Any libpng error in the calls below jumps back to this setjmp, which then returns non-zero,
    // so one branch cleans up for all of them. It also covers a failed creation, where info is
    // null.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        *problem = "not a readable PNG";
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const int type = png_get_color_type(png, info);
    const bool rgb = type == PNG_COLOR_TYPE_RGB || (withAlpha && type == PNG_COLOR_TYPE_RGBA);
    if (!rgb || png_get_bit_depth(png, info) != 8) {
        *problem = withAlpha ? "not 8-bit RGB or RGBA" : "not 8-bit RGB";
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Must be requested before the first row is read: it turns each 3-byte pixel into 4 bytes,
    // which the row size below counts on.
    if (withAlpha && type == PNG_COLOR_TYPE_RGB) png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    image->hasAlpha = type == PNG_COLOR_TYPE_RGBA;
    image->dotsPerMetre = 0;
    png_uint_32 x = 0;
    png_uint_32 y = 0;
    int unit = 0;
    // Without a usable pHYs chunk the value stays 0. A picture at 300 dots per inch gives 11811.
    if (png_get_pHYs(png, info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER && x == y) {
        image->dotsPerMetre = static_cast<int>(x);
    }
    image->width = static_cast<int>(png_get_image_width(png, info));
    image->height = static_cast<int>(png_get_image_height(png, info));
    const size_t channels = withAlpha ? 4 : 3;
    // The buffer belongs to the caller's image, so a longjmp skips no destructor. channels is a
    // size_t and stands first, so the product is not computed in int. With 4 channels and width
    // 10, row 2 starts at byte 80.
    image->pixels.resize(channels * image->width * image->height);
    for (int row = 0; row < image->height; ++row)
        png_read_row(png, &image->pixels[channels * row * image->width], nullptr);
    // Reads on to the end of the file, so one cut off after its last row still fails, through the
    // setjmp above. By then image is already filled, so its contents count only when true is
    // returned.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

static bool readPngFile(const std::string& path, bool withAlpha, PngImage* image,
                        std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = "cannot open " + path;
        return false;
    }
    const char* problem = nullptr;
    const bool read = decodePng(file, withAlpha, image, &problem);
    std::fclose(file);
    // decodePng sets problem on each path that returns false, so it is not null here.
    if (!read) *error = path + ": " + problem;
    return read;
}

bool readPng(const std::string& path, int* width, int* height, std::vector<unsigned char>* rgb,
             std::string* error) {
    PngImage image;
    // The outputs are written only after a successful read; on failure the caller's values stay as
    // they were.
    if (!readPngFile(path, false, &image, error)) return false;
    *width = image.width;
    *height = image.height;
    *rgb = std::move(image.pixels);
    return true;
}

testing::AssertionResult isPng(const std::string& path) {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    std::string error;
    if (readPng(path, &width, &height, &rgb, &error)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << error;
}

bool readPngWithAlpha(const std::string& path, PngImage* image, std::string* error) {
    return readPngFile(path, true, image, error);
}

// ---- Processes ------------------------------------------------------------------------------

// Field 4 of /proc/PID/stat, after the command name in parentheses (which may hold spaces).
static pid_t parentOf(const std::string& stat) {
    // The last parenthesis is sought because the name may contain some itself: "12 (a) b) S 7"
    // leaves " S 7" and gives 7. An empty text, as from a process that has just gone, gives -1.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    char state = 0;
    int parent = -1;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) return -1;
    return parent;
}

std::vector<std::pair<pid_t, std::string>> childrenOf(pid_t pid) {
    std::vector<std::pair<pid_t, std::string>> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return children;
    while (dirent* entry = readdir(proc)) {
        // Entries that are not processes, such as "self", convert to 0 and are skipped.
        const pid_t candidate = static_cast<pid_t>(std::atoi(entry->d_name));
        if (candidate <= 0) continue;
        const std::string base = std::string("/proc/") + entry->d_name;
        if (parentOf(readFile(base + "/stat")) != pid) continue;
        // The kernel cuts comm to 15 characters, so longer program names have to be compared in
        // their cut form. Zombies are listed too, until they are reaped.
        std::string name = readFile(base + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        children.emplace_back(candidate, name);
    }
    closedir(proc);
    return children;
}

bool waitForHelpers(pid_t render, const std::vector<std::string>& names) {
    const long long deadline = monotonicMs() + helpersStartMs;
    while (monotonicMs() < deadline) {
        // A fresh list each round, as helpers come and go. One child satisfies a name given twice,
        // and an empty list of names succeeds at once.
        const auto children = childrenOf(render);
        const auto running = [&](const std::string& name) {
            return std::any_of(children.begin(), children.end(),
                               [&](const auto& child) { return child.second == name; });
        };
        if (std::all_of(names.begin(), names.end(), running)) return true;
        sleepMs(10);
    }
    return false;
}

std::vector<std::string> leftoversAfter(int timeoutMs) {
    const long long deadline = monotonicMs() + timeoutMs;
    while (monotonicMs() < deadline) {
        // Reaps what has already ended, since zombies would otherwise still count as children
        // below. It takes the status of any child, so finish a render before calling this, or its
        // status is lost.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (childrenOf(getpid()).empty()) return {};
        sleepMs(pollStepMs);
    }
    // Reached when time runs out, or at once with a timeout of 0.
    return reapLeftovers();
}

std::vector<std::string> reapLeftovers() {
    std::vector<std::string> names;
    for (const auto& [pid, name] : childrenOf(getpid())) {
        names.push_back(name);
        kill(pid, SIGKILL);
        // The wait can block because SIGKILL cannot be ignored; for a child already dead the
        // signal does nothing and this just collects it.
        waitpid(pid, nullptr, 0);
    }
    return names;
}

// ---- Results --------------------------------------------------------------------------------

bool isOneLine(const std::string& text) {
    // "a\n" passes; "a" and "a\nb\n" do not. A lone line end passes as well.
    return !text.empty() && text.back() == '\n' && std::count(text.begin(), text.end(), '\n') == 1;
}

testing::AssertionResult failedInOneLine(const RenderRun& run, int status,
                                         const std::string& says) {
    // The status is checked first, and its message carries stderr, which usually tells why the run
    // ended differently.
    if (exitCode(run) != status) {
        return testing::AssertionFailure()
               << "wait status " << run.waitStatus << ", not exit status " << status
               << "; stderr: " << run.err;
    }
    if (!isOneLine(run.err)) return testing::AssertionFailure() << "not one line: " << run.err;
    if (run.err.find(says) == std::string::npos) {
        return testing::AssertionFailure() << "'" << says << "' not in: " << run.err;
    }
    return testing::AssertionSuccess();
}

int exitCode(const RenderRun& run) {
    // -1 is finishRender's mark for no status, so it is ruled out before the macros. A raw status
    // of 512 gives 2; 9, a death by SIGKILL, gives -1.
    return run.waitStatus != -1 && WIFEXITED(run.waitStatus) ? WEXITSTATUS(run.waitStatus) : -1;
}

std::string probeMovie(const std::string& movie) {
    const RenderRun run = runTool(
        {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=width,height,r_frame_rate,nb_read_frames", "-of", "csv=p=0", movie});
    // Only stdout is used and the exit status is not looked at, so a probe that prints nothing
    // gives an empty string.
    std::string line = run.out;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}
