// A layer's default, passing each call down, and the recording, both written from the one list.
#include "render/layer/gl_layer.h"

#define VIEWER_DEFINE_ENTRY(library, result, name, parameters, arguments, recorded) \
    result GlLayer::name parameters { return below().name arguments; }
VIEWER_GL_ENTRY_POINTS(VIEWER_DEFINE_ENTRY)
#undef VIEWER_DEFINE_ENTRY

// A callback is passed but not recorded.
template <typename... Arguments>
static void passed(const Arguments&...) {}

#define VIEWER_DEFINE_ENTRY(library, result, name, parameters, arguments, recorded) \
    result Recording::name parameters {                                             \
        using namespace callRecord;                                                 \
        passed arguments;                                                           \
        keep(Recorder{#name} recorded);                                             \
        return result();                                                            \
    }
VIEWER_GL_ENTRY_POINTS(VIEWER_DEFINE_ENTRY)
#undef VIEWER_DEFINE_ENTRY
