// The recorded drawing, gl2ps's page around it, and the checked stream it writes through. gl2ps
// sorts the primitives with its BSP tree: the z axis runs through the arrow's shaft and the ring
// and axes pass the marker, so only primitives split where they cross hide one another as the
// depth buffer does; a sort by each primitive's mean depth draws a whole axis in front of or
// behind the whole arrow.
#include "render/outputs/figure.h"

#include <GL/gl.h>
#include <gl2ps.h>
#include <stdio.h>  // fopencookie
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "render/guard/failure.h"
#include "render/modes/look.h"

// The recording starts small and doubles until the frame fits, so that its room stays within
// twice what is drawn, for a few more drawings of the scene: it takes about 40,000 floats, five
// drawings.
constexpr GLint firstFeedbackFloats = 1 << 12;
constexpr GLint largestFeedbackFloats = 1 << 26;  // 256 MiB
// SVG has no shaded triangle: gl2ps splits one until its corners differ by at most 1/levels in
// each colour channel and fills the parts flat. 16 shows no bands on the marker at 1024x768 and
// keeps the file near 0.5 MB; 32 takes 1.7 MB, 64 takes 6.7 MB.
constexpr GLint colourLevels = 16;
constexpr GLint pageOptions = GL2PS_OCCLUSION_CULL     // what is hidden is left out of the file
                              | GL2PS_BEST_ROOT        // fewer split primitives
                              | GL2PS_SILENT;          // its failures are told here, in one line
constexpr GLint groundOption = GL2PS_DRAW_BACKGROUND;  // the clear colour, as the screen shows it

// The line state GL has as the page opens, which gl2ps would otherwise take as its defaults.
static void recordOpeningState() {
    GLfloat width = 1.0f;
    glGetFloatv(GL_LINE_WIDTH, &width);
    gl2psLineWidth(width);
    if (glIsEnabled(GL_LINE_STIPPLE)) gl2psEnable(GL2PS_LINE_STIPPLE);
}

// ---- The stream -----------------------------------------------------------------------------

struct FigureSink {
    int fd;
    int error;  // errno of the first write that failed; 0 while none has
};

// Once a write has failed, every later one fails too: the file has a hole.
static ssize_t sinkWrite(void* cookie, const char* bytes, size_t count) {
    FigureSink* sink = static_cast<FigureSink*>(cookie);
    if (sink->error == 0) sink->error = writeAll(sink->fd, bytes, count);
    return sink->error == 0 ? static_cast<ssize_t>(count) : 0;
}

// The output's file emptied, and a stream whose every write is checked over it.
static FILE* startOver(const Output& output, FigureSink& sink) {
    if (ftruncate(output.fd, 0) != 0 || lseek(output.fd, 0, SEEK_SET) != 0) {
        failWriting(output, errno);
    }
    sink = {output.fd, 0};
    const cookie_io_functions_t functions = {nullptr, sinkWrite, nullptr, nullptr};
    FILE* stream = fopencookie(&sink, "w", functions);
    if (stream == nullptr) failWriting(output, errno);
    return stream;
}

// ---- The page -------------------------------------------------------------------------------

static GLint gl2psFormat(OutputKind kind) {
    switch (kind) {
    case OutputKind::pdf: return GL2PS_PDF;
    case OutputKind::eps: return GL2PS_EPS;
    default: return GL2PS_SVG;
    }
}

static std::string figureTitle(const RenderJob& job) {
    const std::string frame =
        job.startupFrame ? "Start-up frame" : "Frame " + std::to_string(job.frame);
    return frame + ", view " + std::to_string(job.view);
}

// One attempt: gl2ps's state at the end of the page (GL2PS_OVERFLOW when the room was too small).
// GL's viewport, the drawing's, is moved so that the page's corner is the box's.
static GLint recordPage(const RenderJob& job, const Box& page, const Box& drawing,
                        const std::string& title, GLint room, FILE* stream, Capture& capture,
                        FigureLines& lines) {
    GLint viewport[4] = {0, 0, page.width, page.height};
    const GLint options = pageOptions | (job.ground == Ground::none ? 0 : groundOption);
    GLint state = gl2psBeginPage(title.c_str(), programName, viewport, gl2psFormat(job.kind),
                                 GL2PS_BSP_SORT, options, GL_RGBA, 0, nullptr, colourLevels,
                                 colourLevels, colourLevels, room, stream, nullptr);
    if (state != GL2PS_SUCCESS) return state;
    glViewport(drawing.left - page.left, drawing.bottom - page.bottom, drawing.width,
               drawing.height);
    lines.recording = true;
    recordOpeningState();
    capture.drawUnseen();
    lines.recording = false;
    glViewport(drawing.left, drawing.bottom, drawing.width, drawing.height);
    return gl2psEndPage();
}

static const char* pageProblem(GLint state) {
    switch (state) {
    case GL2PS_OVERFLOW: return "the frame needs more than 256 MiB to be recorded";
    case GL2PS_NO_FEEDBACK: return "GL recorded nothing of the frame";
    case GL2PS_UNINITIALIZED: return "gl2ps had no page open";
    default: return "gl2ps could not make the page";
    }
}

// ---- The extent of the drawing --------------------------------------------------------------

// The vertices of GL's feedback in 2-D: what each token is followed by.
static void extendOver(const std::vector<GLfloat>& feedback, GLint used, float box[4]) {
    GLfloat halfWidth = 0;
    const auto cover = [&](const GLfloat* vertex, GLfloat reach) {
        box[0] = std::min(box[0], vertex[0] - reach);
        box[1] = std::min(box[1], vertex[1] - reach);
        box[2] = std::max(box[2], vertex[0] + reach);
        box[3] = std::max(box[3], vertex[1] + reach);
    };
    for (GLint i = 0; i < used;) {
        const GLint token = static_cast<GLint>(feedback[i++]);
        GLint vertices = 0;
        GLfloat reach = 0;
        switch (token) {
        case GL_PASS_THROUGH_TOKEN: halfWidth = feedback[i++] / 2; break;
        case GL_POINT_TOKEN:
        case GL_BITMAP_TOKEN:
        case GL_DRAW_PIXEL_TOKEN:
        case GL_COPY_PIXEL_TOKEN: vertices = 1; break;
        case GL_LINE_TOKEN:
        case GL_LINE_RESET_TOKEN:
            vertices = 2;
            reach = halfWidth;
            break;
        case GL_POLYGON_TOKEN: vertices = static_cast<GLint>(feedback[i++]); break;
        default: return;  // not GL's: the recording is read no further
        }
        for (; vertices > 0 && i + 2 <= used; --vertices, i += 2) cover(&feedback[i], reach);
    }
}

DrawnBox figureExtent(const Output& output, const RenderJob& job, Capture& capture,
                      FigureLines& lines) {
    std::vector<GLfloat> feedback;
    for (GLint room = firstFeedbackFloats;; room *= 2) {
        feedback.assign(room, 0.0f);
        glFeedbackBuffer(room, GL_2D, feedback.data());
        glRenderMode(GL_FEEDBACK);
        GLfloat width = 1.0f;
        glGetFloatv(GL_LINE_WIDTH, &width);
        glPassThrough(width);
        lines.measuring = true;
        capture.drawUnseen();
        lines.measuring = false;
        const GLint used = glRenderMode(GL_RENDER);
        if (used >= 0) {
            DrawnBox box = {static_cast<float>(job.width), static_cast<float>(job.height), 0, 0};
            extendOver(feedback, used, box.data());
            return box;
        }
        if (room >= largestFeedbackFloats) {
            fail("cannot write '" + output.givenPath + "': " + pageProblem(GL2PS_OVERFLOW));
        }
    }
}

void writeFigure(Output& output, const RenderJob& job, Capture& capture, FigureLines& lines,
                 const Box& page, const Box& drawing) {
    const std::string title = figureTitle(job);
    for (GLint room = firstFeedbackFloats;; room *= 2) {
        FigureSink sink;
        FILE* stream = startOver(output, sink);
        const GLint state = recordPage(job, page, drawing, title, room, stream, capture, lines);
        const bool closed = fclose(stream) == 0;
        if (sink.error != 0) failWriting(output, sink.error);
        if (!closed) failWriting(output, errno);
        if (state == GL2PS_OVERFLOW && room < largestFeedbackFloats) continue;
        if (state != GL2PS_SUCCESS) {
            fail("cannot write '" + output.givenPath + "': " + pageProblem(state));
        }
        return;
    }
}
