// A strict reader: what it accepts, SVG, PDF and HTML take as text.
#include "render/shared/utf8.h"

constexpr char32_t lastPoint = 0x10ffff;
constexpr char32_t firstSurrogate = 0xd800;
constexpr char32_t lastSurrogate = 0xdfff;

// The length a lead byte announces, 1 to 4; 0 for a byte that cannot lead.
static int sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xe) return 3;
    if ((lead >> 3) == 0x1e) return 4;
    return 0;
}

bool decodeUtf8(const std::string& text, std::vector<char32_t>& points) {
    static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};  // below: an overlong form
    points.clear();
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const int length = sequenceLength(lead);
        if (length == 0 || i + length > text.size()) return false;
        char32_t point = length == 1 ? lead : lead & (0x3f >> (length - 1));
        for (int k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 0x2) return false;
            point = point << 6 | (next & 0x3f);
        }
        if (point < least[length] || point > lastPoint ||
            (point >= firstSurrogate && point <= lastSurrogate)) {
            return false;
        }
        points.push_back(point);
        i += length;
    }
    return true;
}
