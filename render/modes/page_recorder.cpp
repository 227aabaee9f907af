// The page's record: the calls its player plays, and the window's set-up dropped.
#include "render/modes/page_recorder.h"

#include <string>
#include <utility>

#include "render/data/data_file.h"
#include "render/guard/failure.h"

// What the page's player (page/page.html) knows how to play.
static const char* const playedCalls[] = {
    "glBegin",        "glEnd",          "glVertex3dv",     "glNormal3dv",     "glColor3f",
    "glClear",        "glClearColor",   "glLineWidth",     "glLineStipple",   "glEnable",
    "glDisable",      "glRotatef",      "glTranslatef",    "glPushMatrix",    "glPopMatrix",
    "glMatrixMode",   "glLoadIdentity", "glOrtho",         "glViewport",      "glLightfv",
    "glMaterialfv",   "glMateriali",    "glColorMaterial", "glutSwapBuffers", "glutSolidCone",
    "glutSolidSphere"};

static bool played(const std::string& name) {
    for (const char* known : playedCalls) {
        if (name == known) return true;
    }
    return false;
}

std::vector<RecordedCall> PageRecorder::takeCalls() {
    std::vector<RecordedCall> taken;
    taken.swap(calls_);
    return taken;
}

// The viewer's start-up has loaded its data when it reaches GLUT.
void PageRecorder::glutInit(int*, char**) { dataFileDone(); }

void PageRecorder::keep(RecordedCall call) {
    if (!played(call.name)) {
        fail("a page cannot show what the viewer draws: its player does not know the call " +
             call.name);
    }
    calls_.push_back(std::move(call));
}
