// fork and exec, with everything prepared before the fork (the path looked up, the files opened,
// the environment built), since a threaded parent's child may make only async-signal-safe calls
// until it has become the new program. A pipe closed on exec tells the parent whether the child
// got as far as exec, and if not, why.
#include "kit/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>  // PR_SET_PDEATHSIG
#include <sys/stat.h>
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
        if (folder.empty() || folder[0] != '/') continue;  // relative entries would follow the cwd
        const std::string candidate = folder + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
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

// Tells the parent why the child did not become the new program: its errno, on the pipe that
// exec closes.
[[noreturn]] static void failInChild(int report) {
    const int why = errno;
    ssize_t ignored = write(report, &why, sizeof why);
    (void)ignored;
    _exit(127);
}

// The caller's blocked and ignored signals would carry over into the new program.
static void clearSignals() {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
}

// Descriptors (the report pipe too) are moved above every number in the child first, so that
// placing one cannot overwrite another still to be placed; dup2 leaves the placed ones open on
// exec. The working directory is entered before anything is placed, since its descriptor may
// have a number that placing takes over (0 to 2, for a caller that had them closed).
[[noreturn]] static void becomeChild(const Plan& plan) {
    const ChildOptions& o = *plan.options;
    clearSignals();
    if (o.ownProcessGroup) setpgid(0, 0);
    if (o.ownerMayWrite) umask(umask(0) & 077);
    if (o.dieWithParent) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != plan.parent) _exit(1);  // the parent died before the request took effect
    }
    const int report = fcntl(plan.report, F_DUPFD_CLOEXEC, plan.spareFrom);
    if (report < 0) failInChild(plan.report);  // nothing is placed yet: it still stands there
    if (o.workingDirectoryFd >= 0 && fchdir(o.workingDirectoryFd) != 0) failInChild(report);
    if (o.workingDirectoryFd < 0 && !o.workingDirectory.empty() &&
        chdir(o.workingDirectory.c_str()) != 0) {
        failInChild(report);
    }
    int spare[64];
    const std::size_t count = plan.placed.size();
    for (std::size_t i = 0; i < count; ++i) {
        spare[i] = fcntl(plan.placed[i].first, F_DUPFD_CLOEXEC, plan.spareFrom);
        if (spare[i] < 0) failInChild(report);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (dup2(spare[i], plan.placed[i].second) < 0) failInChild(report);
    }
    for (const int fd : o.closed) close(fd);
    execve(plan.path, plan.argv, plan.envp);
    failInChild(report);
}

static int openOutput(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// Waits for the child to become the new program: the report pipe closes on exec, or brings the
// reason it could not; 0 when it did.
static int childStartError(int report) {
    int why = 0;
    ssize_t n;
    do {
        n = read(report, &why, sizeof why);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof why) ? why : 0;
}

// Forks and waits until the child has exec'ed; the reason in why otherwise.
static pid_t forkChild(Plan& plan, int report[2], int* why) {
    plan.report = report[1];
    const pid_t pid = fork();
    if (pid == 0) becomeChild(plan);
    *why = errno;
    close(report[1]);
    report[1] = -1;
    if (pid < 0) return -1;
    // As the child does it too: whichever comes first, the group is there once this returns.
    if (plan.options->ownProcessGroup) setpgid(pid, pid);
    *why = childStartError(report[0]);
    if (*why == 0) return pid;
    waitpid(pid, nullptr, 0);
    return -1;
}

pid_t startChild(const ChildOptions& options, std::string* error) {
    const std::string program = options.argv.empty() ? "" : options.argv[0];
    const std::string path = program.find('/') != std::string::npos ? program : findOnPath(program);
    if (path.empty() || options.passed.size() + 3 > 64) {
        *error = "cannot run " + program + ": " + std::strerror(path.empty() ? ENOENT : EMFILE);
        return -1;
    }
    std::vector<std::string> argv = options.argv;
    std::vector<std::string> env = mergedEnvironment(options.environment, options.dropped);
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(env);

    std::vector<int> ours;  // opened here, closed once the child has its own
    const auto keep = [&](int fd) {
        if (fd >= 0) ours.push_back(fd);
        return fd;
    };
    const int devNull = keep(open("/dev/null", O_RDWR | O_CLOEXEC));
    const auto stream = [&](int given, const std::string& file) {
        if (given >= 0) return given;
        return file.empty() ? devNull : keep(openOutput(file));
    };
    const int input = options.inputFd >= 0 ? options.inputFd : devNull;
    const int output = stream(options.outputFd, options.outputPath);
    const int errors = stream(options.errorsFd, options.errorsPath);
    int report[2] = {-1, -1};
    int why = 0;
    pid_t pid = -1;
    if (devNull < 0 || output < 0 || errors < 0 || pipe2(report, O_CLOEXEC) != 0) {
        why = errno;
    } else {
        keep(report[0]);
        Plan plan;
        plan.placed = {{input, 0}, {output, 1}, {errors, 2}};
        for (const auto& p : options.passed) {
            plan.placed.push_back(p);
            plan.spareFrom = std::max(plan.spareFrom, p.second + 1);
        }
        plan.options = &options;
        plan.path = path.c_str();
        plan.argv = argvPointers.data();
        plan.envp = envPointers.data();
        plan.parent = getpid();
        pid = forkChild(plan, report, &why);
    }
    for (const int fd : ours) close(fd);
    if (pid < 0) *error = "cannot run " + program + ": " + std::strerror(why);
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

bool finishChild(pid_t pid, int timeoutMs, bool wholeGroup, int* status) {
    if (waitForExit(pid, timeoutMs, status)) return true;
    kill(wholeGroup ? -pid : pid, SIGKILL);
    waitpid(pid, status, 0);
    *status = -1;
    return false;
}

int runChild(const ChildOptions& options, int timeoutMs, std::string* error) {
    const pid_t pid = startChild(options, error);
    if (pid < 0) return -1;
    int status = 0;
    if (!finishChild(pid, timeoutMs, options.ownProcessGroup, &status)) {
        *error = options.argv[0] + " did not finish";
        return -1;
    }
    return status;
}

// ---- Process groups -------------------------------------------------------------------------

constexpr int groupEndMs = 3000;  // for a killed group to be gone

bool childEnded(pid_t leader, int limitMs) {
    for (int waited = 0;; waited += pollStepMs) {
        siginfo_t info;
        info.si_pid = 0;
        const int options = WEXITED | WNOWAIT | (limitMs < 0 ? 0 : WNOHANG);
        if (waitid(P_PID, static_cast<id_t>(leader), &info, options) != 0) {
            if (errno == EINTR) continue;
            return true;
        }
        if (info.si_pid == leader) return true;
        if (waited >= limitMs) return false;
        sleepMs(pollStepMs);
    }
}

// Both waits are bounded: a killed process stuck in the kernel (a dead network file system) must
// not hold the caller for ever.
bool endGroup(pid_t leader, int* status) {
    *status = -1;
    kill(-leader, SIGKILL);
    int waited = 0;
    for (;;) {
        int ended = 0;
        const pid_t done = waitpid(-leader, &ended, WNOHANG);
        if (done == leader) *status = ended;
        if (done > 0 || (done < 0 && errno == EINTR)) continue;
        if (done < 0) break;  // none of the group is left to reap
        if ((waited += pollStepMs) > groupEndMs) return false;
        sleepMs(pollStepMs);
    }
    // A process of the group whose parent is not in it (one that moved to a group of its own keeps
    // its children) is not ours to reap: it is waited for until the group is empty.
    while (kill(-leader, 0) == 0 || errno == EPERM) {
        if ((waited += pollStepMs) > groupEndMs) return false;
        sleepMs(pollStepMs);
    }
    return true;
}

void stopGroup(pid_t leader, int stopSignal, int graceMs) {
    kill(-leader, stopSignal);
    kill(-leader, SIGCONT);  // a stopped process takes its signal only once it runs again
    childEnded(leader, graceMs);
    int status = 0;
    endGroup(leader, &status);
}

std::string describeExit(int status) {
    if (WIFSIGNALED(status)) {
        return "was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return "failed with exit status " + std::to_string(WEXITSTATUS(status));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
