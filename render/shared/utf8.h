// UTF-8 read into code points, for the text drawn over the scene: the title as given on the
// command line is checked with it, and drawn from its code points.
#pragma once

#include <string>
#include <vector>

// The code points of text; false when it is not well-formed UTF-8 (a sequence shorter or longer
// than its lead byte says, an overlong form, a surrogate, or above U+10FFFF).
bool decodeUtf8(const std::string& text, std::vector<char32_t>& points);
