// The recorded drawing, gl2ps's page around it, and the checked stream it writes through. gl2ps
// sorts the primitives with its BSP tree: the z axis runs through the arrow's shaft and the ring
// and axes pass the marker, so only primitives split where they cross hide one another as the
// depth buffer does; a sort by each primitive's mean depth draws a whole axis in front of or
// behind the whole arrow.
#include "render/figure.h"

#include <GL/gl.h>
#include <gl2ps.h>
#include <stdio.h>  // fopencookie
#include <unistd.h>

#include <cerrno>
#include <string>

#include "render/capture.h"
#include "render/cleanup.h"
#include "render/page_recorder.h"
#include "render/stand_in.h"

// The recording starts small and doubles until the frame fits, so that its room stays within
// twice what is drawn, for a few more drawings of the scene: it takes about 40,000 floats, five
// drawings.
constexpr GLint firstFeedbackFloats = 1 << 12;
constexpr GLint largestFeedbackFloats = 1 << 26;  // 256 MiB
// SVG has no shaded triangle: gl2ps splits one until its corners differ by at most 1/levels in
// each colour channel and fills the parts flat. 16 shows no bands on the marker at 1024x768 and
// keeps the file near 0.5 MB; 32 takes 1.7 MB, 64 takes 6.7 MB.
constexpr GLint colourLevels = 16;
constexpr GLint pageOptions = GL2PS_DRAW_BACKGROUND   // the clear colour, as the screen shows it
                              | GL2PS_OCCLUSION_CULL  // what is hidden is left out of the file
                              | GL2PS_BEST_ROOT       // fewer split primitives
                              | GL2PS_SILENT;         // its failures are told here, in one line

static bool recording = false;  // a page is open: line widths and stipple go to gl2ps too

// ---- The GL stand-ins -----------------------------------------------------------------------

void glLineWidth(GLfloat width) {
    if (recordingPage()) return recordCall("glLineWidth", {width});
    static void (*real)(GLfloat) = realFunction<void (*)(GLfloat)>("glLineWidth", "GL");
    real(width);
    if (recording) gl2psLineWidth(width);
}

void glEnable(GLenum capability) {
    if (recordingPage()) return recordCall("glEnable", {static_cast<double>(capability)});
    static void (*real)(GLenum) = realFunction<void (*)(GLenum)>("glEnable", "GL");
    real(capability);
    if (recording && capability == GL_LINE_STIPPLE) gl2psEnable(GL2PS_LINE_STIPPLE);
}

void glDisable(GLenum capability) {
    if (recordingPage()) return recordCall("glDisable", {static_cast<double>(capability)});
    static void (*real)(GLenum) = realFunction<void (*)(GLenum)>("glDisable", "GL");
    real(capability);
    if (recording && capability == GL_LINE_STIPPLE) gl2psDisable(GL2PS_LINE_STIPPLE);
}

// gl2ps takes the pattern when stipple is switched on; one set while it is on starts anew.
void glLineStipple(GLint factor, GLushort pattern) {
    if (recordingPage()) {
        return recordCall("glLineStipple",
                          {static_cast<double>(factor), static_cast<double>(pattern)});
    }
    static void (*real)(GLint, GLushort) =
        realFunction<void (*)(GLint, GLushort)>("glLineStipple", "GL");
    real(factor, pattern);
    if (recording && glIsEnabled(GL_LINE_STIPPLE)) {
        gl2psDisable(GL2PS_LINE_STIPPLE);
        gl2psEnable(GL2PS_LINE_STIPPLE);
    }
}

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
static GLint recordPage(const RenderJob& job, const std::string& title, GLint room, FILE* stream) {
    GLint viewport[4] = {0, 0, job.width, job.height};
    GLint state = gl2psBeginPage(title.c_str(), programName, viewport, gl2psFormat(job.kind),
                                 GL2PS_BSP_SORT, pageOptions, GL_RGBA, 0, nullptr, colourLevels,
                                 colourLevels, colourLevels, room, stream, nullptr);
    if (state != GL2PS_SUCCESS) return state;
    recording = true;
    recordOpeningState();
    drawUnseen();
    recording = false;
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

void writeFigure(Output& output, const RenderJob& job) {
    const std::string title = figureTitle(job);
    for (GLint room = firstFeedbackFloats;; room *= 2) {
        FigureSink sink;
        FILE* stream = startOver(output, sink);
        const GLint state = recordPage(job, title, room, stream);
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
