// Lines end at LF, CR LF, a lone CR, a 0x1A byte (which also ends the file) or the end of the
// bytes; a line keeps 1023 bytes and its text ends at the first NUL; empty texts are skipped.
// Numbers are checked against the format here and only then converted, by the C library.
#include "reference_reader.h"

#include <cstdlib>

constexpr std::size_t keptBytes = 1023;
constexpr char endMark = '\x1a';

static bool isDigit(char c) { return c >= '0' && c <= '9'; }

static bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static bool isExponentLetter(char c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }

// The text of every line, blank ones included, as views into the bytes.
static std::vector<std::string_view> lineTexts(std::string_view bytes) {
    std::vector<std::string_view> texts;
    std::size_t lineStart = 0;
    auto endLine = [&](std::size_t lineEnd) {
        std::string_view text = bytes.substr(lineStart, lineEnd - lineStart).substr(0, keptBytes);
        texts.push_back(text.substr(0, text.find('\0')));
    };
    std::size_t i = 0;
    for (; i < bytes.size() && bytes[i] != endMark; ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        endLine(i);
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        lineStart = i + 1;
    }
    if (i > lineStart) endLine(i);  // the last line, cut short by the end of the file or the mark
    return texts;
}

// Cuts the next field off `rest`: up to its first comma, or else its first space, or all of it.
static std::string_view nextField(std::string_view& rest) {
    std::size_t cut = rest.find(',');
    if (cut == std::string_view::npos) cut = rest.find(' ');
    const std::string_view field = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    return field;
}

double referenceNumber(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && isSpace(field[i])) ++i;
    std::string spelled;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) spelled += field[i++];
    const std::size_t whole = i;
    while (i < field.size() && isDigit(field[i])) ++i;
    const std::string_view digits = field.substr(whole, i - whole);
    std::string_view fraction;
    if (i + 1 < field.size() && field[i] == '.' && isDigit(field[i + 1])) {
        const std::size_t first = ++i;
        while (i < field.size() && isDigit(field[i])) ++i;
        fraction = field.substr(first, i - first);
    }
    if (digits.empty() && fraction.empty()) return 0.0;
    spelled += digits.empty() ? std::string_view("0") : digits;
    if (!fraction.empty()) (spelled += '.') += fraction;
    if (i < field.size() && isExponentLetter(field[i])) {
        std::size_t j = i + 1;
        const std::size_t signAt = j;
        if (j < field.size() && (field[j] == '+' || field[j] == '-')) ++j;
        const std::size_t first = j;
        while (j < field.size() && isDigit(field[j])) ++j;
        if (j > first) (spelled += 'e') += field.substr(signAt, j - signAt);
    }
    return std::strtod(spelled.c_str(), nullptr);
}

ReferenceFile readReference(const std::string& bytes) {
    ReferenceFile file;
    for (std::string_view rest : lineTexts(bytes)) {
        if (rest.empty()) continue;
        double field[4];
        for (double& f : field) f = referenceNumber(nextField(rest));
        if (static_cast<int>(file.rows.size()) == referenceRowCount) {
            file.hasWrapLine = true;
            file.wrapPhase = field[2];
            break;
        }
        file.rows.push_back({field[1], field[2], field[3]});
    }
    return file;
}
