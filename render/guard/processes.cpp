// The kit starts and ends the helpers; the waits here are bounded by the render's deadlines
// (guard.h), and a started helper is registered at once, so that a signal stops it wherever the
// render is.
#include "render/guard/processes.h"

#include <utility>

// ownerMayWrite: a helper reads back the files it writes, whatever the umask.
ChildOptions helperOptions(std::vector<std::string> argv) {
    ChildOptions options;
    options.argv = std::move(argv);
    options.ownProcessGroup = true;
    options.dieWithParent = true;
    options.ownerMayWrite = true;
    return options;
}

// ---- What a child said ----------------------------------------------------------------------

std::string lastMeaningfulLine(const std::string& text) {
    std::string line;
    std::string withReason;  // the last line that ends in "...: <reason>"
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string candidate = text.substr(start, end - start);
        // ffmpeg's "[muxer @ 0x55...]" shortened to "muxer:".
        const std::size_t address = candidate.find(" @ 0x");
        const std::size_t close = candidate.find("] ");
        if (!candidate.empty() && candidate[0] == '[' && address != std::string::npos &&
            close != std::string::npos && address < close) {
            candidate = candidate.substr(1, address - 1) + ": " + candidate.substr(close + 2);
        }
        const std::size_t first = candidate.find_first_not_of(" \t");
        const std::size_t last = candidate.find_last_not_of(" \t");
        if (first != std::string::npos) {
            line = candidate.substr(first, last + 1 - first);
            const std::size_t colon = line.rfind(": ");
            if (colon != std::string::npos && colon + 2 < line.size()) withReason = line;
        }
        start = end + 1;
    }
    return withReason.empty() ? line : withReason;
}
