// Test-only stand-in for the GL and GLUT entry points the viewer calls, made from the render's
// one list of them (render/layer/entry_points.h): each call is recorded with its arguments, in
// order, and nothing is drawn. Linked in place of the real libraries.
#pragma once

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "render/layer/recorded_call.h"

using GlCall = RecordedCall;

// Shorthand for an expected call: glCall("glColor3f", {1, 0, 0}).
GlCall glCall(const std::string& name, std::initializer_list<double> args = {});

// gtest prints calls this way in failure messages.
void PrintTo(const GlCall& call, std::ostream* out);

namespace glRecorder {

// Every call since the last clear, in order.
const std::vector<GlCall>& calls();
// The recorded calls with the given name, in order.
std::vector<GlCall> callsNamed(const std::string& name);
void clear();

// The callbacks the program registered; null until it does.
extern void (*displayCallback)();
extern void (*reshapeCallback)(int, int);
extern void (*keyboardCallback)(unsigned char, int, int);
void resetCallbacks();

}  // namespace glRecorder
