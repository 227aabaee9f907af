// Undoing a cause is a change of the bytes between and around the numbers, line by line: a header
// line dropped, one comma for each separator, the index column's field dropped, a decimal comma
// made a point. A separator never becomes none and none becomes one, so no two numbers merge and
// none is split; a line that would be left empty is kept as it was, for the check to name.
#include "render/data/as_meant.h"

#include <cstddef>
#include <string>
#include <vector>

constexpr char utf8Mark[] = "\xef\xbb\xbf";

// ---- Lines ----------------------------------------------------------------------------------

struct Line {
    std::string text;
    std::string end;  // "\n", "\r\n", "\r" or none
    long long from;   // the data's line
};

static std::vector<Line> linesOf(const MeantText& text) {
    std::vector<Line> lines;
    const std::string& bytes = text.bytes;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t end = bytes.find_first_of("\r\n", at);
        Line line;
        line.text = bytes.substr(at, end - at);
        if (end == std::string::npos) {
            at = bytes.size();
        } else {
            const std::size_t length = bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1;
            line.end = bytes.substr(end, length);
            at = end + length;
        }
        const std::size_t number = lines.size();
        line.from =
            number < text.lineOf.size() ? text.lineOf[number] : static_cast<long long>(number) + 1;
        lines.push_back(line);
    }
    return lines;
}

static MeantText joined(const std::vector<Line>& lines) {
    MeantText text;
    for (const Line& line : lines) {
        text.bytes += line.text + line.end;
        text.lineOf.push_back(line.from);
    }
    return text;
}

MeantText asWritten(const std::string& bytes) { return joined(linesOf({bytes, {}})); }

// ---- UTF-16 ---------------------------------------------------------------------------------

static void appendUtf8(std::string& text, unsigned long code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xc0 | code >> 6);
        text += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xe0 | code >> 12);
        text += static_cast<char>(0x80 | (code >> 6 & 0x3f));
        text += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        text += static_cast<char>(0xf0 | code >> 18);
        text += static_cast<char>(0x80 | (code >> 12 & 0x3f));
        text += static_cast<char>(0x80 | (code >> 6 & 0x3f));
        text += static_cast<char>(0x80 | (code & 0x3f));
    }
}

bool decodeUtf16(const std::string& bytes, MeantText& text) {
    if (bytes.size() % 2 != 0) return false;
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    // Without a mark, big-endian text of ASCII has its NUL byte first.
    bool bigEndian = bytes.size() >= 2 && byte(0) == 0 && byte(1) != 0;
    std::size_t at = 0;
    if (bytes.size() >= 2 &&
        ((byte(0) == 0xff && byte(1) == 0xfe) || (byte(0) == 0xfe && byte(1) == 0xff))) {
        bigEndian = byte(0) == 0xfe;
        at = 2;
    }
    const auto unit = [&](std::size_t i) -> unsigned long {
        return bigEndian ? byte(i) << 8 | byte(i + 1) : byte(i + 1) << 8 | byte(i);
    };
    std::string decoded;
    for (; at < bytes.size(); at += 2) {
        unsigned long code = unit(at);
        if (code >= 0xdc00 && code < 0xe000) return false;  // a low surrogate first
        if (code >= 0xd800 && code < 0xdc00) {
            if (at + 2 >= bytes.size()) return false;
            const unsigned long low = unit(at + 2);
            if (low < 0xdc00 || low >= 0xe000) return false;
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
            at += 2;
        }
        appendUtf8(decoded, code);
    }
    text = asWritten(decoded);
    return true;
}

// ---- The causes -----------------------------------------------------------------------------

static bool has(const std::vector<ExportCause>& causes, Cause cause) {
    for (const ExportCause& c : causes) {
        if (c.cause == cause) return true;
    }
    return false;
}

// One comma for each run of spaces between fields, and none before the first or after the last.
static std::string commasForSpaceRuns(const std::string& line) {
    std::string text;
    bool inRun = false;
    for (const char c : line) {
        if (c == ' ') {
            inRun = true;
            continue;
        }
        if (inRun && !text.empty()) text += ',';
        inRun = false;
        text += c;
    }
    return text;
}

static std::string undoneInLine(const std::string& line, const std::vector<ExportCause>& causes) {
    std::string text = line;
    if (has(causes, Cause::semicolonsAndDecimalCommas)) {
        for (char& c : text) {
            if (c == ',') c = '.';
        }
        for (char& c : text) {
            if (c == ';') c = ',';
        }
    }
    if (has(causes, Cause::tabs)) {
        for (char& c : text) {
            if (c == '\t') c = ',';
        }
    }
    if (has(causes, Cause::alignedColumns)) text = commasForSpaceRuns(text);
    if (has(causes, Cause::pandasIndex)) {
        const std::size_t comma = text.find(',');
        if (comma != std::string::npos) text.erase(0, comma + 1);
    }
    return text;
}

MeantText undoCauses(const MeantText& text, const std::vector<ExportCause>& causes,
                     long long headerLine) {
    std::vector<Line> lines = linesOf(text);
    if (!lines.empty() && lines[0].text.rfind(utf8Mark, 0) == 0) {
        lines[0].text.erase(0, sizeof utf8Mark - 1);
    }
    const bool dropHeader =
        headerLine > 0 && (has(causes, Cause::header) || has(causes, Cause::pandasIndex));
    std::vector<Line> undone;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Line line = lines[i];
        if (dropHeader && static_cast<long long>(i) + 1 == headerLine) continue;
        // A line that is blank to the viewer, empty or opened by a NUL byte, stays as it is.
        if (!line.text.empty() && line.text[0] != '\0') {
            const std::string changed = undoneInLine(line.text, causes);
            if (!changed.empty()) line.text = changed;
        }
        undone.push_back(line);
    }
    return joined(undone);
}
