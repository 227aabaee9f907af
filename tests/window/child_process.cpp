// posix_spawn with file actions: stdin from /dev/null, stdout and stderr to files, a working
// directory; waiting and stopping by pid with bounded polls.
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

constexpr int pollStepMs = 5;

// The test's environment with the extra entries replacing any of the same name.
static std::vector<std::string> childEnvironment(const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string current = *entry;
        const std::string name = current.substr(0, current.find('='));
        bool replaced = false;
        for (const std::string& extra : extraEnv) {
            // The "=" is part of the comparison, so only a full name matches: an extra
            // "DISPLAY=:5" replaces the inherited DISPLAY, while "DISPLAYS=1" leaves it alone.
            if (extra.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
        }
        if (!replaced) env.push_back(current);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return env;
}

// The pointers lead into the strings' own buffers, so the vector passed in must outlive the result
// and stay unchanged while it is used. The null at the end is how posix_spawn finds the end of
// each list.
static std::vector<char*> pointerVector(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

static const char* orDevNull(const std::string& path) {
    return path.empty() ? "/dev/null" : path.c_str();
}

pid_t spawnProcess(const SpawnOptions& options, std::string* error) {
    // Local copies, because the argument list needs writable char pointers and options is const.
    std::vector<std::string> argv = options.argv;
    std::vector<std::string> env = childEnvironment(options.extraEnv);
    std::vector<char*> argvPointers = pointerVector(argv);
    std::vector<char*> envPointers = pointerVector(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, orDevNull(options.stdoutPath),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, orDevNull(options.stderrPath),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!options.workingDirectory.empty()) {
        // File actions run in the child in the order they were added. With the directory change
        // last, relative output paths are still resolved against the test's own directory.
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }
    pid_t pid = -1;
    // posix_spawnp returns the error number instead of setting errno, so the message is built from
    // result.
    const int result = posix_spawnp(&pid, argvPointers[0], &actions, nullptr, argvPointers.data(),
                                    envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        *error = "cannot start " + options.argv[0] + ": " + std::strerror(result);
        return -1;
    }
    return pid;
}

bool waitForExit(pid_t pid, int timeoutMs, int* status) {
    // A fixed end time, so the time spent in polls and sleeps counts towards the limit.
    const long long deadline = monotonicMs() + timeoutMs;
    for (;;) {
        // WNOHANG makes waitpid return 0 at once while the child runs. Polling comes before the
        // deadline check, so even a timeout of 0 looks once.
        const pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) {
            *status = -1;  // not our child any more: no status to report
            return true;
        }
        if (monotonicMs() >= deadline) return false;
        const timespec step = {0, pollStepMs * 1000000L};
        nanosleep(&step, nullptr);
    }
}

void stopProcess(pid_t pid, int graceMs) {
    // kill treats 0 and negative numbers as process groups, or as every process it may signal for
    // -1, which is what spawnProcess returns on failure.
    if (pid <= 0) return;
    int status = 0;
    kill(pid, SIGTERM);
    if (waitForExit(pid, graceMs, &status)) return;
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this wait needs no time limit; it also reaps the
    // child.
    waitpid(pid, &status, 0);
}

long long monotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 3 s and 250000000 ns give 3250.
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
