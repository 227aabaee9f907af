// `xdotool key NAME` with DISPLAY set, run to completion with a bounded wait.
#include "key_input.h"

#include <sys/wait.h>

#include "child_process.h"
#include "xvfb_server.h"

constexpr int xdotoolTimeoutMs = 5000;

bool pressKey(int displayNumber, const std::string& key, std::string* error) {
    SpawnOptions options;
    options.argv = {"xdotool", "key", key};
    options.extraEnv = {"DISPLAY=" + displayName(displayNumber)};
    const pid_t pid = spawnProcess(options, error);
    if (pid < 0) return false;
    int status = 0;
    if (!waitForExit(pid, xdotoolTimeoutMs, &status)) {
        stopProcess(pid, 0);
        *error = "xdotool key " + key + " did not finish";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = "xdotool key " + key + " failed (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}
