/*
 * One table ties each kind to its extension and its name, and the lookups by kind and by file name
 * both walk it. The movie and figure tests compare kinds directly, so a new kind needs a row here
 * and a decision in those tests.
 */
#include "render/shared/output_kind.h"

#include <strings.h>  // strcasecmp

#include <cstring>

struct KindEntry {
    const char* extension;  // in any case: .SVG is .svg
    OutputKind kind;
    const char* name;
};

constexpr KindEntry kinds[] = {
    {".png", OutputKind::png, "PNG"},    {".svg", OutputKind::svg, "SVG"},
    {".pdf", OutputKind::pdf, "PDF"},    {".eps", OutputKind::eps, "EPS"},
    {".mp4", OutputKind::mp4, "MP4"},    {".gif", OutputKind::gif, "GIF"},
    {".html", OutputKind::html, "HTML"},
};

bool isMovie(OutputKind kind) { return kind == OutputKind::mp4 || kind == OutputKind::gif; }

bool isFigure(OutputKind kind) {
    return kind == OutputKind::svg || kind == OutputKind::pdf || kind == OutputKind::eps;
}

bool takesFrameRange(OutputKind kind) { return isMovie(kind) || kind == OutputKind::html; }

const char* kindName(OutputKind kind) {
    for (const KindEntry& entry : kinds) {
        if (entry.kind == kind) return entry.name;
    }
    // Reached only by a kind without a row in the table.
    return "?";
}

static bool endsWith(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    // Strictly longer: ".svg" alone (4 against 4) is refused, "a.svg" passes, and the subtraction
    // cannot wrap.
    return text.size() > n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

bool kindOfExtension(const std::string& name, OutputKind& kind) {
    for (const KindEntry& entry : kinds) {
        if (endsWith(name, entry.extension)) {
            kind = entry.kind;
            return true;
        }
    }
    // No row matched: kind keeps the caller's value.
    return false;
}
