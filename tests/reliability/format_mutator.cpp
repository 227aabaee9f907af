// libFuzzer's custom mutator and cross-over for "dat.dat": besides libFuzzer's own byte-level
// changes, an input is taken as lines of comma-separated fields and changed the way a careless
// instrument or user would change a file: numbers at the edges of the format and of the frame
// table's arithmetic, other separators and line ends, blank lines, the end mark, NUL bytes,
// over-long lines, rows removed or repeated, the wrap line missing. Random bytes rarely make 570
// rows; these changes keep them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

constexpr std::size_t sampleRows = 570;
constexpr std::size_t keptBytes = 1023;

// A line of the bytes: where its text starts, its length and the length of its end (LF, CR LF or
// a lone CR: 1 or 2; 0 for a last line that ends with the file).
struct Span {
    std::size_t start;
    std::size_t length;
    std::size_t endLength;
    std::size_t next() const { return start + length + endLength; }
};

using Random = std::minstd_rand;

std::size_t below(Random& random, std::size_t n) { return n == 0 ? 0 : random() % n; }

bool oneIn(Random& random, unsigned n) { return random() % n == 0; }

template <class T, std::size_t N>
const T& pick(Random& random, const T (&items)[N]) {
    return items[below(random, N)];
}

// Each kind of line end is looked for again only once the one found before is passed.
std::vector<Span> lineSpans(const std::string& bytes) {
    std::vector<Span> lines;
    lines.reserve(sampleRows + 2);
    const std::size_t size = bytes.size();
    const auto find = [&](char c, std::size_t from) {
        const void* at = std::memchr(bytes.data() + from, c, size - from);
        return at != nullptr ? static_cast<std::size_t>(static_cast<const char*>(at) - bytes.data())
                             : size;
    };
    std::size_t start = 0;
    std::size_t nextLf = find('\n', 0);
    std::size_t nextCr = find('\r', 0);
    while (start < size) {
        if (nextLf < start) nextLf = find('\n', start);
        if (nextCr < start) nextCr = find('\r', start);
        const std::size_t end = std::min(nextLf, nextCr);
        if (end == size) break;
        const std::size_t endLength = end == nextCr && nextLf == end + 1 && nextLf < size ? 2 : 1;
        lines.push_back({start, end - start, endLength});
        start = end + endLength;
    }
    if (start < size) lines.push_back({start, size - start, 0});
    return lines;
}

std::string textOf(const std::string& bytes, const Span& line) {
    return bytes.substr(line.start, line.length);
}

std::vector<std::string> splitFields(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

std::string joinFields(const std::vector<std::string>& fields) {
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) text += (i > 0 ? "," : "") + fields[i];
    return text;
}

// The lines that hold text: the loader's sample rows, then its wrap line.
std::vector<std::size_t> rowLines(const std::string& bytes, const std::vector<Span>& lines) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].length > 0 && bytes[lines[i].start] != '\0') rows.push_back(i);
    }
    return rows;
}

std::string formatted(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

// Near enough for choosing a change: the C library's reading.
double numberIn(const std::string& field) { return std::strtod(field.c_str(), nullptr); }

double phaseOf(const std::string& text) {
    const std::vector<std::string> fields = splitFields(text);
    return fields.size() > 2 ? numberIn(fields[2]) : 0.0;
}

// Numbers at the edges: of a double, of the tolerance 1e-6, and of the number format.
std::string edgeNumber(Random& random) {
    static const char* const edges[] = {
        "0",
        "-0",
        "1",
        "-1",
        "4.9406564584124654e-324",
        "2.2250738585072014e-308",
        "2.2250738585072009e-308",
        "1e-310",
        "3.9e-309",
        "-1e-310",
        "1.7976931348623157e308",
        "-1.7976931348623157e308",
        "1.8e308",
        "1e309",
        "1e-400",
        "1e999999999999",
        "1e-999999999999",
        "1e-6",
        "-1e-6",
        "9.99999e-7",
        "1.000001e-6",
        "1e-300",
        "1e300",
        "1d-6",
        "1D6",
        "2.5d1",
        "+.5",
        "-.5E+1",
        "1.e3",
        ".e1",
        "1e",
        "1e+",
        "-",
        "+",
        ".",
        "",
        " ",
        " 1",
        "\t1",
        "0x10",
        "inf",
        "nan",
        "1,5",
        "6.283185307179586",
        "0.6981317007977318",
    };
    std::string number = pick(random, edges);
    if (oneIn(random, 4)) {
        // A long run of digits, around the 1023 bytes a line keeps.
        const std::size_t length = oneIn(random, 2) ? below(random, 40) : 1000 + below(random, 40);
        std::string digits(length, static_cast<char>('0' + below(random, 10)));
        static const char* const forms[] = {"0.", "", "1", "-0.", "."};
        number = std::string(pick(random, forms)) + digits + (oneIn(random, 2) ? "1" : "");
        if (oneIn(random, 3)) number += pick(random, {"e-5", "d300", "E-330", "e0"});
    }
    return number;
}

// A field changed: an edge number, or its own value moved by about the tolerance, scaled,
// negated, or spelled with another exponent letter or sign.
void changeField(Random& random, std::string& field) {
    const double value = numberIn(field);
    switch (below(random, 6)) {
    case 0:
    case 1: field = edgeNumber(random); break;
    case 2: {
        static const double steps[] = {1e-6, -1e-6, 9.999e-7, -9.999e-7, 1.0001e-6, 5e-7};
        field = formatted(value + pick(random, steps), 17);
        break;
    }
    case 3: {
        static const double factors[] = {16, -1, 0, 1e-300, 1e300, 0.5, 1e6, 1e-6};
        field = formatted(value * pick(random, factors), 17);
        break;
    }
    case 4: {
        const std::size_t e = field.find_first_of("eE");
        if (e != std::string::npos) {
            field[e] = pick(random, {'d', 'D', 'e', 'E'});
        } else {
            field += pick(random, {"d0", "e-1", "D+2", "e308", "d-320"});
        }
        break;
    }
    default: field = std::string(pick(random, {"+", "-", " ", "  -", "\t"})) + field; break;
    }
}

// Another spelling of the separators of a line.
void changeSeparators(Random& random, std::string& text) {
    static const char* const separators[] = {",", " ", "\t", ", ", ",,", "  ", " ,", ",\t"};
    const std::string separator = pick(random, separators);
    const bool every = oneIn(random, 2);
    std::string changed;
    bool done = false;
    for (char c : text) {
        if ((c == ',' || c == ' ') && (every || !done)) {
            changed += separator;
            done = true;
        } else {
            changed += c;
        }
    }
    text = changed;
}

std::string lineEnd(Random& random) { return pick(random, {"\n", "\r\n", "\r", ""}); }

// One change of the file's lines; false when there was nothing to change.
bool changeLines(Random& random, std::string& bytes) {
    const std::vector<Span> lines = lineSpans(bytes);
    const std::vector<std::size_t> rows = rowLines(bytes, lines);
    if (rows.empty()) return false;
    const Span& row = lines[rows[below(random, rows.size())]];
    const Span& at = lines[below(random, lines.size())];
    const auto replaceText = [&](const Span& line, const std::string& text) {
        bytes.replace(line.start, line.length, text);
    };
    switch (below(random, 16)) {
    case 0:
    case 1:
    case 2: {  // a field of a row
        std::vector<std::string> fields = splitFields(textOf(bytes, row));
        changeField(random, fields[below(random, fields.size())]);
        replaceText(row, joinFields(fields));
        break;
    }
    case 3: {  // the frame table's cases: the last row's phase, or a step into it far larger
        const std::size_t count = std::min(rows.size(), sampleRows);
        const Span& last = lines[rows[count - 1]];
        std::vector<std::string> fields = splitFields(textOf(bytes, last));
        while (fields.size() < 4) fields.push_back("0");
        if (count < 3 || oneIn(random, 2)) {
            fields[2] = edgeNumber(random);
        } else {
            const double before = phaseOf(textOf(bytes, lines[rows[count - 2]]));
            const double step = before - phaseOf(textOf(bytes, lines[rows[count - 3]]));
            fields[2] = formatted(before + step * pick(random, {16.0, -16.0, 1e6, 1.000001}), 17);
        }
        replaceText(last, joinFields(fields));
        break;
    }
    case 4: {
        std::string text = textOf(bytes, row);
        changeSeparators(random, text);
        replaceText(row, text);
        break;
    }
    case 5:  // one line end
        bytes.replace(at.start + at.length, at.endLength, lineEnd(random));
        break;
    case 6: {  // every line end
        const std::string end = pick(random, {"\n", "\r\n", "\r"});
        std::string changed;
        changed.reserve(bytes.size() + lines.size());
        for (const Span& line : lines) changed.append(bytes, line.start, line.length) += end;
        bytes = changed;
        break;
    }
    case 7:  // blank lines
        bytes.insert(at.start, std::string(pick(random, {"", "", " ", "\t", "\r\n"})) +
                                   pick(random, {"\n", "\r\n", "\r"}));
        break;
    case 8:  // the end mark, at a line's start or inside it
        bytes.insert(at.start + (oneIn(random, 2) ? 0 : below(random, at.length + 1)), 1, '\x1a');
        break;
    case 9:  // a NUL byte
        bytes.insert(at.start + below(random, at.length + 1), 1, '\0');
        break;
    case 10: {  // a line longer than the 1023 bytes kept, its cut inside a field
        std::string text = textOf(bytes, row);
        const std::size_t length = keptBytes - 8 + below(random, 16);
        if (text.size() < length) {
            text.insert(below(random, text.size() + 1), length - text.size(),
                        pick(random, {'0', ' ', '9', ','}));
        }
        replaceText(row, text + "," + edgeNumber(random));
        break;
    }
    case 11: {  // lines removed
        const std::size_t first = below(random, lines.size());
        const std::size_t last =
            std::min(lines.size(), first + 1 + below(random, oneIn(random, 4) ? 40 : 2));
        bytes.erase(lines[first].start, lines[last - 1].next() - lines[first].start);
        break;
    }
    case 12: {  // lines repeated
        const std::size_t first = below(random, lines.size());
        const std::size_t last =
            std::min(lines.size(), first + 1 + below(random, oneIn(random, 4) ? 40 : 2));
        std::string copied =
            bytes.substr(lines[first].start, lines[last - 1].next() - lines[first].start);
        if (lines[last - 1].endLength == 0) copied += '\n';
        bytes.insert(lines[first].start, copied);
        break;
    }
    case 13: {  // the wrap line missing, or the file ending a row early or late
        static const std::size_t keep[] = {sampleRows, sampleRows - 1, sampleRows + 1};
        const std::size_t rowsKept = std::min(rows.size(), pick(random, keep));
        const Span& last = lines[rows[rowsKept - 1]];
        bytes.resize(oneIn(random, 2) ? last.next() : last.start + last.length);
        break;
    }
    case 14: {  // rows made up to a whole file, from a row of the file
        if (rows.size() > sampleRows) return false;
        std::string copied = textOf(bytes, row) + pick(random, {"\n", "\r\n", "\r"});
        if (lines.back().endLength == 0) bytes += '\n';
        for (std::size_t i = rows.size(); i <= sampleRows; ++i) bytes += copied;
        break;
    }
    default: {  // two rows' texts swapped
        const Span& other = lines[rows[below(random, rows.size())]];
        if (other.start == row.start) return false;
        const Span& later = other.start > row.start ? other : row;
        const Span& earlier = other.start > row.start ? row : other;
        const std::string laterText = textOf(bytes, later);
        replaceText(later, textOf(bytes, earlier));
        replaceText(earlier, laterText);
        break;
    }
    }
    return true;
}

std::size_t store(const std::string& bytes, std::uint8_t* data, std::size_t maxSize) {
    const std::size_t size = std::min(bytes.size(), maxSize);
    std::memcpy(data, bytes.data(), size);
    return size;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
    Random random(seed);
    // libFuzzer's byte-level mutations for a third of the inputs, and whenever the lines give
    // nothing to change (an empty file, only blank lines).
    if (oneIn(random, 3)) return LLVMFuzzerMutate(data, size, maxSize);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t changes = 1 + below(random, oneIn(random, 4) ? 8 : 2);
    bool changed = false;
    for (std::size_t i = 0; i < changes; ++i) changed = changeLines(random, bytes) || changed;
    if (!changed) return LLVMFuzzerMutate(data, size, maxSize);
    return store(bytes, data, maxSize);
}

// The lines of the first input up to a random line, then those of the second from there on; or
// one line of the second put in place of the same line of the first.
extern "C" std::size_t LLVMFuzzerCustomCrossOver(const std::uint8_t* data1, std::size_t size1,
                                                 const std::uint8_t* data2, std::size_t size2,
                                                 std::uint8_t* out, std::size_t maxOutSize,
                                                 unsigned int seed) {
    Random random(seed);
    const std::string first(reinterpret_cast<const char*>(data1), size1);
    const std::string second(reinterpret_cast<const char*>(data2), size2);
    const std::vector<Span> firstLines = lineSpans(first);
    const std::vector<Span> secondLines = lineSpans(second);
    std::string bytes;
    if (oneIn(random, 2) && !firstLines.empty() && !secondLines.empty()) {
        const std::size_t at = below(random, std::min(firstLines.size(), secondLines.size()));
        bytes = first;
        bytes.replace(firstLines[at].start, firstLines[at].length, textOf(second, secondLines[at]));
    } else {
        const std::size_t cut = below(random, std::max(firstLines.size(), secondLines.size()) + 1);
        bytes = first.substr(0, cut < firstLines.size() ? firstLines[cut].start : first.size());
        if (!bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r') bytes += '\n';
        if (cut < secondLines.size()) bytes.append(second, secondLines[cut].start);
    }
    return store(bytes, out, maxOutSize);
}
