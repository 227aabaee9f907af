// The font the text over a picture's or a movie's scene is drawn from: DejaVu Sans (Debian's
// fonts-dejavu-core) through FreeType, each line of text made into an antialiased coverage image.
// Figures write their text as text instead (overlay.h); this is for pixels only.
#pragma once

#include <string>
#include <vector>

// One line of text as the font covers it: width x height bytes, rows from the top, 0 for none of a
// pixel to 255 for all of it; the baseline lies ascent rows below the top.
struct TextImage {
    int width = 0;
    int height = 0;
    int ascent = 0;
    std::vector<unsigned char> coverage;
};

class TextFont {
   public:
    // Opens the font file; fails the render in one line when it cannot be read.
    TextFont();
    ~TextFont();
    TextFont(const TextFont&) = delete;
    TextFont& operator=(const TextFont&) = delete;

    // The line of UTF-8 text at pixelSize pixels to the em; a character the font lacks shows as
    // its box.
    TextImage draw(const std::string& text, int pixelSize);

   private:
    struct Library;
    Library* library_;
};

// Where the font is looked for.
extern const char fontPath[];
