// posix_spawn with its own process group, polls with bounded waits, libpng for reading back.
#include "render_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>  // PR_SET_CHILD_SUBREAPER
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

constexpr int runTimeoutMs = 60000;
constexpr int pollStepMs = 5;

long long elapsedClockMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

void pauseMs(int ms) {
    const timespec step = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&step, nullptr);
}

// ---- Files ----------------------------------------------------------------------------------

ScratchDirectory::ScratchDirectory() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/render-test-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDirectory::names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string fileContents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- Running --------------------------------------------------------------------------------

static std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=') + 1); }

// The test's environment with DISPLAY emptied, then the extra entries, each replacing any entry
// of the same name.
static std::vector<std::string> renderEnvironment(const std::vector<std::string>& extraEnv) {
    std::vector<std::string> overrides = {"DISPLAY="};
    for (const std::string& extra : extraEnv) {
        overrides.erase(
            std::remove_if(overrides.begin(), overrides.end(),
                           [&](const std::string& o) { return nameOf(o) == nameOf(extra); }),
            overrides.end());
        overrides.push_back(extra);
    }
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string current = *entry;
        bool replaced = false;
        for (const std::string& o : overrides) replaced = replaced || nameOf(o) == nameOf(current);
        if (!replaced) env.push_back(current);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

static std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// posix_spawn of argv (argv[0] looked up on PATH when lookUp) in a process group of its own.
static pid_t startProcess(std::vector<std::string> argv, const RenderCommand& command,
                          std::vector<std::string> env, const std::string& logDirectory,
                          bool lookUp) {
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(env);
    const std::string outPath = logDirectory + "/stdout.txt";
    const std::string errPath = logDirectory + "/stderr.txt";
    const auto isClosed = [&](int fd) {
        return std::find(command.closed.begin(), command.closed.end(), fd) != command.closed.end();
    };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (command.errorsFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, command.errorsFd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    for (const int fd : {0, 1, 2}) {
        if (isClosed(fd)) posix_spawn_file_actions_addclose(&actions, fd);
    }
    if (command.workingDirectoryFd >= 0) {
        posix_spawn_file_actions_addfchdir_np(&actions, command.workingDirectoryFd);
    } else if (!command.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, command.workingDirectory.c_str());
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int result = (lookUp ? posix_spawnp : posix_spawn)(
        &pid, argvPointers[0], &actions, &attributes, argvPointers.data(), envPointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

pid_t startRender(const RenderCommand& command, const std::string& logDirectory) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::vector<std::string> argv = command.prefix;
    argv.push_back(RENDER_PATH);
    argv.insert(argv.end(), command.args.begin(), command.args.end());
    return startProcess(argv, command, renderEnvironment(command.extraEnv), logDirectory,
                        !command.prefix.empty());
}

RenderRun finishRender(pid_t pid, const std::string& logDirectory, int timeoutMs) {
    RenderRun run;
    if (pid <= 0) return run;
    const long long deadline = elapsedClockMs() + timeoutMs;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (elapsedClockMs() >= deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        pauseMs(pollStepMs);
    }
    run.waitStatus = status;
    run.out = fileContents(logDirectory + "/stdout.txt");
    run.err = fileContents(logDirectory + "/stderr.txt");
    return run;
}

RenderRun runRender(const RenderCommand& command) {
    ScratchDirectory logs;
    return finishRender(startRender(command, logs.path()), logs.path(), runTimeoutMs);
}

pid_t startProgram(const std::vector<std::string>& argv, const std::string& logDirectory) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) env.push_back(*entry);
    return startProcess(argv, RenderCommand(), env, logDirectory, true);
}

RenderRun runTool(const std::vector<std::string>& argv) {
    ScratchDirectory logs;
    return finishRender(startProgram(argv, logs.path()), logs.path(), runTimeoutMs);
}

std::string findOnPath(const char* name) {
    const char* path = getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + name;
        if (!folder.empty() && folder[0] == '/' && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

// ---- Pictures -------------------------------------------------------------------------------

// No object with a destructor lives in here: libpng leaves through longjmp.
static bool decodePng(std::FILE* file, int* width, int* height, std::vector<unsigned char>* rgb,
                      const char** problem) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        *problem = "not a readable PNG";
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8) {
        *problem = "not 8-bit RGB";
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    *width = static_cast<int>(png_get_image_width(png, info));
    *height = static_cast<int>(png_get_image_height(png, info));
    rgb->resize(3 * static_cast<size_t>(*width) * *height);
    for (int y = 0; y < *height; ++y)
        png_read_row(png, &(*rgb)[3 * static_cast<size_t>(y) * *width], nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool readPng(const std::string& path, int* width, int* height, std::vector<unsigned char>* rgb,
             std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = "cannot open " + path;
        return false;
    }
    const char* problem = nullptr;
    const bool read = decodePng(file, width, height, rgb, &problem);
    std::fclose(file);
    if (!read) *error = path + ": " + problem;
    return read;
}

// ---- Processes ------------------------------------------------------------------------------

// Field 4 of /proc/PID/stat, after the command name in parentheses (which may hold spaces).
static pid_t parentOf(const std::string& stat) {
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
        const pid_t candidate = static_cast<pid_t>(std::atoi(entry->d_name));
        if (candidate <= 0) continue;
        const std::string base = std::string("/proc/") + entry->d_name;
        if (parentOf(fileContents(base + "/stat")) != pid) continue;
        std::string name = fileContents(base + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        children.emplace_back(candidate, name);
    }
    closedir(proc);
    return children;
}

std::vector<std::string> leftoversAfter(int timeoutMs) {
    const long long deadline = elapsedClockMs() + timeoutMs;
    while (elapsedClockMs() < deadline) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (childrenOf(getpid()).empty()) return {};
        pauseMs(pollStepMs);
    }
    return reapLeftovers();
}

std::vector<std::string> reapLeftovers() {
    std::vector<std::string> names;
    for (const auto& [pid, name] : childrenOf(getpid())) {
        names.push_back(name);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return names;
}

// ---- Results --------------------------------------------------------------------------------

bool isOneLine(const std::string& text) {
    return !text.empty() && text.back() == '\n' && std::count(text.begin(), text.end(), '\n') == 1;
}

int exitCode(const RenderRun& run) {
    return run.waitStatus != -1 && WIFEXITED(run.waitStatus) ? WEXITSTATUS(run.waitStatus) : -1;
}

std::string probeMovie(const std::string& movie) {
    const RenderRun run = runTool(
        {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=width,height,r_frame_rate,nb_read_frames", "-of", "csv=p=0", movie});
    std::string line = run.out;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}
