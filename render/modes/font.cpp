// Each glyph rendered by FreeType into 8-bit coverage with its hinting, and set on the line by
// its advance; where two overlap, the larger coverage is kept.
#include "render/modes/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "render/guard/failure.h"
#include "render/shared/utf8.h"

// Turns a line of text into a coverage image in two passes over the same code points: the first
// sums the advances to size the image, the second renders each glyph and merges it in. The
// constructor opens one face that later draws share, and each draw sets its own pixel size on it,
// so draws on one object must not overlap.
const char fontPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int subpixels = 64;  // FreeType's 26.6 fixed point

struct TextFont::Library {
    FT_Library freetype = nullptr;
    FT_Face face = nullptr;
};

TextFont::TextFont() : library_(new Library) {
    if (FT_Init_FreeType(&library_->freetype) != 0) fail("FreeType did not start");
    if (FT_New_Face(library_->freetype, fontPath, 0, &library_->face) != 0) {
        fail(std::string("cannot read the font ") + fontPath +
             " for the text over the scene (Debian package fonts-dejavu-core)");
    }
}

TextFont::~TextFont() {
    // The face goes first: closing the library also frees the faces still open in it.
    FT_Done_Face(library_->face);
    FT_Done_FreeType(library_->freetype);
    delete library_;
}

TextImage TextFont::draw(const std::string& text, int pixelSize) {
    FT_Face face = library_->face;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
    std::vector<char32_t> points;
    if (!decodeUtf8(text, points)) points.assign(1, U'?');  // not reached: titles are checked
    TextImage image;
    image.ascent = static_cast<int>((face->size->metrics.ascender + subpixels - 1) / subpixels);
    // The descender is negative below the baseline: -250 gives 250 / 64 = 3, plus 1, so 4 rows.
    const int descent = static_cast<int>(-face->size->metrics.descender / subpixels) + 1;
    image.height = image.ascent + descent;
    long pen = 0;  // in 26.6
    for (const char32_t point : points) {
        // A glyph that fails to load adds no advance here and is skipped below, so both passes
        // agree.
        if (FT_Load_Char(face, point, FT_LOAD_DEFAULT) == 0) pen += face->glyph->advance.x;
    }
    // Rounded up plus a spare column: a pen of 650 gives 11 + 1 = 12, and empty text still gives
    // 1.
    image.width = static_cast<int>((pen + subpixels - 1) / subpixels) + 1;
    image.coverage.assign(static_cast<std::size_t>(image.width) * image.height, 0);
    pen = 0;
    for (const char32_t point : points) {
        if (FT_Load_Char(face, point, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot glyph = face->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        const int left = static_cast<int>(pen / subpixels) + glyph->bitmap_left;
        // bitmap_top counts up from the baseline, rows count down: ascent 15 and bitmap_top 11
        // start at row 4.
        const int top = image.ascent - glyph->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int y = top + static_cast<int>(row);
            if (y < 0 || y >= image.height) continue;
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const int x = left + static_cast<int>(column);
                // A glyph may reach past its advance or left of the pen; what falls outside is
                // cut.
                if (x < 0 || x >= image.width) continue;
                unsigned char& out = image.coverage[static_cast<std::size_t>(y) * image.width + x];
                out = std::max(out, bitmap.buffer[row * bitmap.pitch + column]);
            }
        }
        pen += glyph->advance.x;
    }
    return image;
}
