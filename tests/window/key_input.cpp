// xdotool with DISPLAY set, run to completion with a bounded wait.
#include "key_input.h"

#include <sys/wait.h>

#include "child_process.h"
#include "xvfb_server.h"

constexpr int xdotoolTimeoutMs = 60000;  // a long batch of keys takes a while

bool runXdotool(int displayNumber, const std::vector<std::string>& args, std::string* error) {
    SpawnOptions options;
    options.argv = {"xdotool"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.extraEnv = {"DISPLAY=" + displayName(displayNumber)};
    const pid_t pid = spawnProcess(options, error);
    if (pid < 0) return false;
    int status = 0;
    if (!waitForExit(pid, xdotoolTimeoutMs, &status)) {
        stopProcess(pid, 0);
        *error = "xdotool did not finish";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = "xdotool failed (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

bool pressKey(int displayNumber, const std::string& key, std::string* error) {
    if (runXdotool(displayNumber, {"key", key}, error)) return true;
    *error += " on key " + key;
    return false;
}
