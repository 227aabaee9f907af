// The overlay's layout, in the window's pixels (a figure's points) from the bottom left: the title
// centred along the top, the key below it on the left, the readout in the bottom left corner,
// the values beside the axes where they pass. Colours go through the look like the viewer's own,
// so that the text is white on black and black on white.
#include "render/modes/overlay.h"

#include <GL/gl.h>
#include <gl2ps.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/shared/numbers.h"  // twoPi
#include "app/shared/viewer_state.h"
#include "data/frame_table.h"
#include "render/data/data_file.h"  // dataFileName

constexpr double textShare = 1.0 / 40;  // of the height: the text's em
constexpr int smallestText = 7;         // pixels, points in a figure
constexpr double titleScale = 1.4;      // the title's em per the text's
constexpr double lineSpacing = 1.4;     // ems from one line of the key to the next
constexpr double swatchEms = 1.6;       // the key's symbols, before its text
constexpr double ringRadius = 1.35;     // scene units: the viewer's orbit ring
constexpr int tickValues[] = {-2, -1, 1, 2};
constexpr double tickEms = 0.25;   // half a tick mark's length
constexpr double tickScale = 0.8;  // the values' em per the text's
constexpr char figureFont[] = "Helvetica";
// Helvetica's advance widths, in thousandths of its size, for ASCII from the space to '~' (the
// font's published metrics): gl2ps places a PDF's text at its start whatever alignment it is
// given, so a centred line is moved back by half its width here.
constexpr short helveticaWidths[] = {
    278,  278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  // ' ' to '/'
    556,  556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  // '0' to '?'
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  // '@' to 'O'
    667,  778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,  // 'P' to '_'
    333,  556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,  // '`' to 'o'
    556,  556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};      // 'p' to '~'

// The width of an ASCII line in Helvetica at size; another byte counts as a '?', as it is shown.
static double helveticaWidth(const std::string& text, double size) {
    double thousandths = 0;
    for (const char c : text) {
        const int code = c >= ' ' && c <= '~' ? c : '?';
        thousandths += helveticaWidths[code - ' '];
    }
    return thousandths * size / 1000;
}

struct Colour {
    float red, green, blue;
};
constexpr Colour white = {1.0f, 1.0f, 1.0f};
constexpr Colour markerRed = {1.0f, 0.0f, 0.0f};  // the viewer's marker
constexpr Colour arrowBlue = {0.0f, 0.0f, 1.0f};  // its arrow
constexpr Colour ringBlue = {0.3f, 0.3f, 1.0f};   // its ring
constexpr Colour pathRed = {1.0f, 0.55f, 0.55f};  // lighter than the marker, darker on white
constexpr float ringWidth = 2.0f;                 // the viewer's, at 1024x768
constexpr float thinWidth = 1.0f;
constexpr int discPoints = 16;  // of the key's marker
enum Swatch { markerSwatch, arrowSwatch, ringSwatch };

struct Overlay::Text {
    std::string text;
    double x = 0;         // its left end, or its middle when centred
    double baseline = 0;  // from the bottom
    int size = 0;
    bool centred = false;
    bool changes = false;  // from frame to frame
};

int overlayTextSize(int height) {
    return std::max(smallestText, static_cast<int>(std::ceil(height * textShare)));
}

Overlay::Overlay(GlLayer* below, const RenderJob& job, const long long* lineOfRow,
                 FigureLines* lines, MovingPartsWatch* watch)
    : GlLayer(below),
      job_(job),
      lineOfRow_(lineOfRow),
      lines_(lines),
      watch_(watch),
      dataName_(dataFileName(job.dataPath)),
      textSize_(overlayTextSize(job.height)),
      layoutSize_(textSize_),
      drawingWidth_(job.width),
      drawingHeight_(job.height) {
    if (job.hasText()) font_ = std::make_unique<TextFont>();
}

void Overlay::drawAt(int drawingWidth, int drawingHeight, int resultHeight) {
    drawingWidth_ = drawingWidth;
    drawingHeight_ = drawingHeight;
    across_ = static_cast<double>(drawingWidth) / job_.width;
    up_ = static_cast<double>(drawingHeight) / job_.height;
    textSize_ = overlayTextSize(resultHeight);
}

// ---- GL's state -----------------------------------------------------------------------------

// A colour through the chain, as the viewer's go; with lighting off it is what GL draws.
static void setColour(const Colour& c) { glColor3f(c.red, c.green, c.blue); }

static GLint renderMode() {
    GLint mode = GL_RENDER;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    return mode;
}

// ---- Text -----------------------------------------------------------------------------------

// gl2ps writes the text into the file as it stands: SVG takes it as XML, PostScript and PDF as a
// string in parentheses, in a font with no characters beyond ASCII.
static std::string forFigure(const std::string& text, OutputKind kind) {
    std::string out;
    for (const char c : text) {
        if (kind == OutputKind::svg) {
            if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else if (c == '>')
                out += "&gt;";
            else
                out += c;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            // one '?' a character: only a UTF-8 lead byte makes one
            if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) out += '?';
        } else {
            if (c == '\\' || c == '(' || c == ')') out += '\\';
            out += c;
        }
    }
    return out;
}

// The raster position, moved from a valid place by an empty bitmap, so that it may lie anywhere.
static void rasterAt(double x, double y) {
    glRasterPos2d(0, 0);
    glBitmap(0, 0, 0, 0, static_cast<GLfloat>(x), static_cast<GLfloat>(y), nullptr);
}

void Overlay::tellWatch(const Text& text) {
    if (!text.changes || watch_ == nullptr) return;
    const TextImage image = font_->draw(text.text, text.size);
    const double left = text.centred ? text.x - image.width / 2.0 : text.x;
    const double bottom = text.baseline - (image.height - image.ascent);
    watch_->changesIn(left, bottom, left + image.width, bottom + image.height);
}

void Overlay::drawText(const Text& text) {
    setColour(white);
    if (renderMode() == GL_FEEDBACK) {
        if (lines_ != nullptr && lines_->recording) {
            // A PDF's text starts where it is put: a centred line is put half its width back.
            const bool pdf = job_.kind == OutputKind::pdf;
            const std::string shown = forFigure(text.text, job_.kind);
            const double x =
                pdf && text.centred ? text.x - helveticaWidth(shown, text.size) / 2 : text.x;
            glRasterPos2d(x, text.baseline);
            gl2psTextOpt(shown.c_str(), figureFont, static_cast<GLshort>(text.size),
                         text.centred && !pdf ? GL2PS_TEXT_B : GL2PS_TEXT_BL, 0);
        } else if (lines_ != nullptr && lines_->measuring) {
            // The text's box as points, so that --crop keeps it.
            const TextImage image = font_->draw(text.text, text.size);
            const double left = text.centred ? text.x - image.width / 2.0 : text.x;
            const double bottom = text.baseline - (image.height - image.ascent);
            glBegin(GL_POINTS);
            glVertex2d(left, bottom);
            glVertex2d(left + image.width, bottom + image.height);
            glEnd();
        }
        return;
    }
    tellWatch(text);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    const TextImage image = font_->draw(text.text, text.size);
    std::vector<unsigned char> rgba(4 * static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        const unsigned char* row =
            &image.coverage[static_cast<std::size_t>(image.height - 1 - y) * image.width];
        for (int x = 0; x < image.width; ++x) {
            unsigned char* p = &rgba[4 * (static_cast<std::size_t>(y) * image.width + x)];
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<unsigned char>(std::lround(colour[c] * 255));
            p[3] = row[x];
        }
    }
    const double left = text.centred ? std::round(text.x - image.width / 2.0) : text.x;
    rasterAt(std::round(left), std::round(text.baseline) - (image.height - image.ascent));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDrawPixels(image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
}

// "frame 200, line 2001, t = 8.00 s": the frame, the data file's line of the sample it shows,
// and its time at the frame rate.
std::string Overlay::readoutText() const {
    if (frame_ < 0) return "start-up frame";
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", static_cast<double>(frame_) / job_.fps);
    return "frame " + std::to_string(frame_) + ", line " +
           std::to_string(lineOfRow_[frameSampleRow(frame_)]) + ", t = " + time;
}

// ---- The values along the axes ---------------------------------------------------------------

// The first primitive of a frame is drawn in its view alone (the axes, before anything moves):
// the view's matrices, where the values along the axes are placed.
void Overlay::glBegin(GLenum mode) {
    if (!viewKnown_) {
        glGetDoublev(GL_MODELVIEW_MATRIX, view_);
        glGetDoublev(GL_PROJECTION_MATRIX, view_ + 16);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        std::copy(viewport, viewport + 4, view_ + 32);
        viewKnown_ = true;
    }
    below().glBegin(mode);
}

// A point of the scene in the window's coordinates from the bottom left of the picture.
void Overlay::project(double x, double y, double z, double window[2]) const {
    const double* mv = view_;
    const double* p = view_ + 16;
    double eye[4];
    for (int r = 0; r < 4; ++r) eye[r] = mv[r] * x + mv[4 + r] * y + mv[8 + r] * z + mv[12 + r];
    double clip[4];
    for (int r = 0; r < 4; ++r) {
        clip[r] = p[r] * eye[0] + p[4 + r] * eye[1] + p[8 + r] * eye[2] + p[12 + r] * eye[3];
    }
    // The figure's viewport is moved to its page's corner; the overlay's matrices are the window's.
    window[0] = (clip[0] / clip[3] + 1) / 2 * view_[34];
    window[1] = (clip[1] / clip[3] + 1) / 2 * view_[35];
}

// A short mark across each axis at each value, the value beside it: below an axis that runs
// across the picture, to the right of one that runs up it. An axis seen end-on gets none.
void Overlay::drawTicks() {
    const int size = std::max(smallestText, static_cast<int>(std::lround(textSize_ * tickScale)));
    for (int axis = 0; axis < 3; ++axis) {
        double unit[3] = {0, 0, 0};
        unit[axis] = 1;
        double low[2];
        double high[2];
        project(-2 * unit[0], -2 * unit[1], -2 * unit[2], low);
        project(2 * unit[0], 2 * unit[1], 2 * unit[2], high);
        const double dx = high[0] - low[0];
        const double dy = high[1] - low[1];
        const double length = std::hypot(dx, dy);
        if (length < 4 * layoutSize_ * across_) continue;  // as at --size
        double across[2] = {-dy / length, dx / length};
        const bool runsAcross = std::fabs(dx) >= std::fabs(dy);
        if ((runsAcross && across[1] > 0) || (!runsAcross && across[0] < 0)) {
            across[0] = -across[0];
            across[1] = -across[1];
        }
        for (const int value : tickValues) {
            double at[2];
            project(value * unit[0], value * unit[1], value * unit[2], at);
            setColour(white);
            glLineWidth(thinWidth);
            const double reach = tickEms * textSize_;
            glBegin(GL_LINES);
            glVertex2d(at[0] - across[0] * reach, at[1] - across[1] * reach);
            glVertex2d(at[0] + across[0] * reach, at[1] + across[1] * reach);
            glEnd();
            const double x = at[0] + across[0] * textSize_;
            const double y = at[1] + across[1] * textSize_ - 0.35 * size;
            drawText({std::to_string(value), x, y, size, true, false});
        }
    }
}

// ---- The path -------------------------------------------------------------------------------

// Through every frame's place of the marker, in the frame's own view and projection, behind what
// the scene draws in front of it.
void Overlay::drawPath() {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixd(view_);
    setColour(pathRed);
    glLineWidth(thinWidth);
    glBegin(GL_LINE_LOOP);
    for (int f = 0; f < frameCount; ++f) {
        glVertex3d(frameRadius[f] * std::cos(frameAzimuth[f]),
                   frameRadius[f] * std::sin(frameAzimuth[f]), frameHeight[f]);
    }
    glEnd();
    glPopMatrix();
}

// ---- The key --------------------------------------------------------------------------------

// A number of the frame table to three significant digits.
static std::string threeDigits(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

// The phase step whose arrow is the longest of the loop's frames, with its sign.
static double longestArrowStep() {
    double longest = 0;
    for (int f = 0; f < frameCount; ++f) {
        if (std::fabs(frameRateValue[f]) > std::fabs(longest)) longest = frameRateValue[f];
    }
    return longest;
}

// Each line of the key after its symbol, in the scene's colours: a disc for the marker, a bar
// with a head for the arrow, a stretch of line for the ring.
static void drawSymbol(Swatch swatch, double x, double middle, double em) {
    switch (swatch) {
    case markerSwatch:
        setColour(markerRed);
        glBegin(GL_POLYGON);
        for (int k = 0; k < discPoints; ++k) {
            const double angle = k * twoPi / discPoints;
            glVertex2d(x + 0.5 * em + 0.35 * em * std::cos(angle),
                       middle + 0.35 * em * std::sin(angle));
        }
        glEnd();
        break;
    case arrowSwatch:
        setColour(arrowBlue);
        glBegin(GL_QUADS);
        glVertex2d(x + 0.42 * em, middle - 0.45 * em);
        glVertex2d(x + 0.58 * em, middle - 0.45 * em);
        glVertex2d(x + 0.58 * em, middle + 0.15 * em);
        glVertex2d(x + 0.42 * em, middle + 0.15 * em);
        glEnd();
        glBegin(GL_TRIANGLES);
        glVertex2d(x + 0.3 * em, middle + 0.15 * em);
        glVertex2d(x + 0.7 * em, middle + 0.15 * em);
        glVertex2d(x + 0.5 * em, middle + 0.5 * em);
        glEnd();
        break;
    case ringSwatch:
        setColour(ringBlue);
        glLineWidth(ringWidth);
        glBegin(GL_LINES);
        glVertex2d(x, middle);
        glVertex2d(x + em, middle);
        glEnd();
        break;
    }
}

void Overlay::drawLegend(double top) {
    std::string marker = "marker: start-up place, before frame 0";
    double step = viewerState.rateValue;
    if (frame_ >= 0) {
        marker = "marker: line " + std::to_string(lineOfRow_[frameSampleRow(frame_)]) + " of " +
                 dataName_ + ", frame " + std::to_string(frame_);
        step = frameRateValue[frame_];
    }
    const struct {
        Swatch swatch;
        std::string text;
        bool changes;
    } lines[] = {
        {markerSwatch, marker, true},
        {arrowSwatch,
         "arrow: phase step " + threeDigits(step) +
             " (longest arrow: " + threeDigits(longestArrowStep()) + ")",
         true},
        {ringSwatch, "ring: radius " + threeDigits(ringRadius), false},
    };
    const double left = across_ * layoutSize_;
    double baseline = top - textSize_;
    for (const auto& line : lines) {
        drawSymbol(line.swatch, left, baseline + 0.35 * textSize_, textSize_);
        drawText(
            {line.text, left + swatchEms * textSize_, baseline, textSize_, false, line.changes});
        baseline -= lineSpacing * textSize_;
    }
}

// ---- The frame ------------------------------------------------------------------------------

// Over the frame the viewer has just drawn, in the window's coordinates, with GL's state put back
// before the swap; the viewer's display callback has popped its own matrix.
void Overlay::glutSwapBuffers() {
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_COLOR_BUFFER_BIT |
                 GL_PIXEL_MODE_BIT | GL_DEPTH_BUFFER_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glDisable(GL_LIGHTING);
    if (job_.path && viewKnown_) drawPath();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, drawingWidth_, 0, drawingHeight_, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The margins' lines grow with an enlarged drawing; what stands on them keeps its size.
    const double top = up_ * (job_.height - layoutSize_);
    const double left = across_ * layoutSize_;
    const double bottom = up_ * layoutSize_;
    if (!job_.title.empty()) {
        const int size = static_cast<int>(std::lround(textSize_ * titleScale));
        drawText({job_.title, across_ * (job_.width / 2.0), top - size * 0.8, size, true, false});
    }
    if (job_.ticks && viewKnown_) drawTicks();
    if (job_.legend) {
        const double titleRow = job_.title.empty() ? 0 : titleScale * textSize_ * 1.2;
        drawLegend(top - titleRow);
    }
    if (job_.readout) {
        drawText({readoutText(), left, bottom + textSize_ * 0.25, textSize_, false, true});
    }
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopClientAttrib();
    glPopAttrib();
    viewKnown_ = false;
    below().glutSwapBuffers();
}
