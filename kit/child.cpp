// fork and exec, with everything prepared before the fork (the path looked up, the files opened,
// the environment built), so that the child makes only async-signal-safe calls. A pipe closed on
// exec tells the parent whether the child got as far as exec, and if not, why.
#include "kit/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>  // PR_SET_PDEATHSIG
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kit/clock.h"

extern char** environ;

constexpr int pollStepMs = 5;

// ---- Environment ----------------------------------------------------------------------------

static std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=') + 1); }

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& own,
                                           const std::vector<std::string>& dropped) {
    std::vector<std::string> added;
    for (const std::string& entry : own) {
        added.erase(
            std::remove_if(added.begin(), added.end(),
                           [&](const std::string& a) { return nameOf(a) == nameOf(entry); }),
            added.end());
        added.push_back(entry);
    }
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string current = *entry;
        const std::string name = nameOf(current);
        bool replaced = false;
        for (const std::string& a : added) replaced = replaced || nameOf(a) == name;
        for (const std::string& d : dropped) replaced = replaced || nameOf(d) == name;
        if (!replaced) env.push_back(current);
    }
    env.insert(env.end(), added.begin(), added.end());
    return env;
}

// ---- Starting -------------------------------------------------------------------------------

std::string findOnPath(const std::string& name) {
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

static std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// What the child is to become, all of it made before the fork.
struct Plan {
    std::vector<std::pair<int, int>> placed;  // source descriptor, number in the child
    int spareFrom = 3;                        // above every number in the child
    const ChildOptions* options = nullptr;
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    pid_t parent = 0;
    int report = -1;  // the pipe's write end, closed on exec
};

[[noreturn]] static void failInChild(int report) {
    const int why = errno;
    ssize_t ignored = write(report, &why, sizeof why);
    (void)ignored;
    _exit(127);
}

// Descriptors are moved above every number in the child first, so that placing one cannot
// overwrite another still to be placed; dup2 leaves the placed ones open on exec.
[[noreturn]] static void becomeChild(const Plan& plan) {
    const ChildOptions& o = *plan.options;
    if (o.ownProcessGroup) setpgid(0, 0);
    if (o.dieWithParent) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != plan.parent) _exit(1);  // the parent died before the request took effect
    }
    int spare[64];
    const std::size_t count = plan.placed.size();
    for (std::size_t i = 0; i < count; ++i) {
        spare[i] = fcntl(plan.placed[i].first, F_DUPFD_CLOEXEC, plan.spareFrom);
        if (spare[i] < 0) failInChild(plan.report);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (dup2(spare[i], plan.placed[i].second) < 0) failInChild(plan.report);
    }
    for (const int fd : o.closed) close(fd);
    if (o.workingDirectoryFd >= 0 && fchdir(o.workingDirectoryFd) != 0) failInChild(plan.report);
    if (o.workingDirectoryFd < 0 && !o.workingDirectory.empty() &&
        chdir(o.workingDirectory.c_str()) != 0) {
        failInChild(plan.report);
    }
    execve(plan.path, plan.argv, plan.envp);
    failInChild(plan.report);
}

static int openOutput(const std::string& path) {
    return open(path.empty() ? "/dev/null" : path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                0644);
}

pid_t startChild(const ChildOptions& options, std::string* error) {
    const std::string program = options.argv.empty() ? "" : options.argv[0];
    const std::string path = program.find('/') != std::string::npos ? program : findOnPath(program);
    if (path.empty() || options.passed.size() + 3 > 64) {
        *error = "cannot start " + program + ": " + std::strerror(path.empty() ? ENOENT : EMFILE);
        return -1;
    }
    std::vector<std::string> argv = options.argv;
    std::vector<std::string> env = mergedEnvironment(options.environment, options.dropped);
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(env);

    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int output = openOutput(options.outputPath);
    const int errors = options.errorsFd >= 0 ? -2 : openOutput(options.errorsPath);
    int report[2] = {-1, -1};
    const auto closeOurs = [&] {
        for (const int fd : {input, output, errors, report[0], report[1]}) {
            if (fd >= 0) close(fd);
        }
    };
    if (input < 0 || output < 0 || errors == -1 || pipe2(report, O_CLOEXEC) != 0) {
        *error = "cannot start " + program + ": " + std::strerror(errno);
        closeOurs();
        return -1;
    }
    Plan plan;
    plan.placed = {{input, 0}, {output, 1}, {options.errorsFd >= 0 ? options.errorsFd : errors, 2}};
    for (const auto& p : options.passed) {
        plan.placed.push_back(p);
        plan.spareFrom = std::max(plan.spareFrom, p.second + 1);
    }
    plan.options = &options;
    plan.path = path.c_str();
    plan.argv = argvPointers.data();
    plan.envp = envPointers.data();
    plan.parent = getpid();
    plan.report = report[1];

    const pid_t pid = fork();
    if (pid == 0) becomeChild(plan);
    const int forkError = errno;
    close(report[1]);
    report[1] = -1;
    int why = 0;
    ssize_t n = -1;
    if (pid > 0) {
        do {
            n = read(report[0], &why, sizeof why);
        } while (n < 0 && errno == EINTR);
    }
    closeOurs();
    if (pid < 0 || n > 0) {
        if (pid > 0) waitpid(pid, nullptr, 0);
        *error = "cannot start " + program + ": " + std::strerror(pid < 0 ? forkError : why);
        return -1;
    }
    return pid;
}

// ---- Waiting --------------------------------------------------------------------------------

bool waitForExit(pid_t pid, int timeoutMs, int* status) {
    const long long deadline = monotonicMs() + timeoutMs;
    for (;;) {
        const pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) {
            *status = -1;  // not our child any more: no status to report
            return true;
        }
        if (monotonicMs() >= deadline) return false;
        sleepMs(pollStepMs);
    }
}

void stopProcess(pid_t pid, int graceMs) {
    if (pid <= 0) return;
    int status = 0;
    kill(pid, SIGTERM);
    if (waitForExit(pid, graceMs, &status)) return;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

int runChild(const ChildOptions& options, int timeoutMs, std::string* error) {
    const pid_t pid = startChild(options, error);
    if (pid < 0) return -1;
    int status = 0;
    if (!waitForExit(pid, timeoutMs, &status)) {
        kill(options.ownProcessGroup ? -pid : pid, SIGKILL);
        waitpid(pid, &status, 0);
        *error = options.argv[0] + " did not finish";
        return -1;
    }
    return status;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
