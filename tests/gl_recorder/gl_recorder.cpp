// Records each GL and GLUT call the viewer makes. The entry points are defined from the list,
// with the system headers' own prototypes, so a mismatch fails to compile.
#include "tests/gl_recorder/gl_recorder.h"

#include <utility>

#include "render/layer/gl_layer.h"

namespace glRecorder {
void (*displayCallback)() = nullptr;
void (*reshapeCallback)(int, int) = nullptr;
void (*keyboardCallback)(unsigned char, int, int) = nullptr;
}  // namespace glRecorder

namespace {
// Keeps every call; remembers the callbacks as GLUT would; glutMainLoop returns at once, unlike
// the real one.
class TestRecording : public Recording {
   public:
    std::vector<GlCall> recorded;

    int glutCreateWindow(const char* title) override {
        Recording::glutCreateWindow(title);
        return 1;
    }
    void glutReshapeFunc(void (*callback)(int, int)) override {
        glRecorder::reshapeCallback = callback;
        Recording::glutReshapeFunc(callback);
    }
    void glutDisplayFunc(void (*callback)()) override {
        glRecorder::displayCallback = callback;
        Recording::glutDisplayFunc(callback);
    }
    void glutKeyboardFunc(void (*callback)(unsigned char, int, int)) override {
        glRecorder::keyboardCallback = callback;
        Recording::glutKeyboardFunc(callback);
    }

   protected:
    void keep(RecordedCall call) override { recorded.push_back(std::move(call)); }
};

TestRecording& recording() {
    static TestRecording* kept = new TestRecording;  // for calls from static destructors too
    return *kept;
}
}  // namespace

// The text is left empty, so to match a glutCreateWindow call with a title, set text on the result
// before comparing.
GlCall glCall(const std::string& name, std::initializer_list<double> args) {
    return {name, std::vector<double>(args), ""};
}

void PrintTo(const GlCall& call, std::ostream* out) {
    *out << call.name << "(";
    // Empty until an argument has been printed, so a call with only a text has no leading comma:
    // glutCreateWindow("x"), but glColor3f(1, 0, 0).
    const char* separator = "";
    for (double a : call.args) {
        *out << separator << a;
        separator = ", ";
    }
    if (!call.text.empty()) *out << separator << '"' << call.text << '"';
    *out << ")";
}

namespace glRecorder {
const std::vector<GlCall>& calls() { return recording().recorded; }

std::vector<GlCall> callsNamed(const std::string& name) {
    std::vector<GlCall> found;
    for (const GlCall& call : recording().recorded) {
        if (call.name == name) found.push_back(call);
    }
    return found;
}

void clear() { recording().recorded.clear(); }

void resetCallbacks() {
    displayCallback = nullptr;
    reshapeCallback = nullptr;
    keyboardCallback = nullptr;
}
}  // namespace glRecorder

// ---- The entry points -----------------------------------------------------------------------

#define VIEWER_DEFINE_RECORDED(library, result, name, parameters, arguments, recorded) \
    result name parameters { return recording().name arguments; }
VIEWER_GL_ENTRY_POINTS(VIEWER_DEFINE_RECORDED)
#undef VIEWER_DEFINE_RECORDED
