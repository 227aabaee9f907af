// The declared GL and GLUT layer: each entry point the viewer calls (entry_points.h) is handed to
// a layer, an object with one method an entry point. A layer takes the calls it has a use for
// and passes the others to the one below it, by default all of them; the render chains its modes
// so (real_libraries.h, stand_ins.cpp), and a recording takes every call and reaches nothing
// below, as the page and the tests' stand-in for GL and GLUT do. No GL or GLUT library is
// needed here.
#pragma once

#include "render/layer/entry_points.h"
#include "render/layer/recorded_call.h"

class GlLayer {
   public:
    // below: where the calls this layer does not take go; null only for a bottom layer, which
    // takes every call.
    explicit GlLayer(GlLayer* below) : below_(below) {}
    virtual ~GlLayer() = default;
    GlLayer(const GlLayer&) = delete;
    GlLayer& operator=(const GlLayer&) = delete;

#define VIEWER_DECLARE_ENTRY(library, result, name, parameters, arguments, recorded) \
    virtual result name parameters;
    VIEWER_GL_ENTRY_POINTS(VIEWER_DECLARE_ENTRY)
#undef VIEWER_DECLARE_ENTRY

   protected:
    GlLayer& below() { return *below_; }

   private:
    GlLayer* below_;
};

// Takes every call and keeps it as recorded (recorded_call.h), reaching no library; a call with
// a result gives the result's zero. What is kept, and where, is the subclass's.
class Recording : public GlLayer {
   public:
    Recording() : GlLayer(nullptr) {}

#define VIEWER_DECLARE_ENTRY(library, result, name, parameters, arguments, recorded) \
    result name parameters override;
    VIEWER_GL_ENTRY_POINTS(VIEWER_DECLARE_ENTRY)
#undef VIEWER_DECLARE_ENTRY

   protected:
    virtual void keep(RecordedCall call) = 0;
};
