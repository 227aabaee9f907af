// xdotool with DISPLAY set, run to completion with a bounded wait.
#include "key_input.h"

#include <sys/wait.h>

#include "kit/child.h"
#include "kit/xvfb.h"

constexpr int xdotoolTimeoutMs = 60000;  // a long batch of keys takes a while

bool runXdotool(int displayNumber, const std::vector<std::string>& args, std::string* error) {
    ChildOptions options;
    options.argv = {"xdotool"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.environment = {"DISPLAY=" + displayName(displayNumber)};
    const int status = runChild(options, xdotoolTimeoutMs, error);
    if (status == -1) return false;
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
