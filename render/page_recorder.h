// The page's record of what the viewer sends to GL and GLUT. Once recording has started, the
// render's stand-ins for the viewer's GL and GLUT entry points (here, in capture.cpp and in
// figure.cpp) write each call into the record and reach no real library: the page is made
// without a window, a GL context or an X display. Before that they pass every call on.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

struct RecordedCall {
    std::string name;          // the entry point, "glVertex3dv"
    std::vector<double> args;  // numeric arguments as passed; floats and ints widen exactly

    bool operator==(const RecordedCall& other) const {
        return name == other.name && args == other.args;
    }
};

// From now on, for the rest of the process.
void startRecording();
bool recordingPage();

void recordCall(const char* name, std::initializer_list<double> args);
void recordVector(const char* name, const double* values, int count);

// The calls recorded since the last take, in order; the record starts empty again.
std::vector<RecordedCall> takeRecordedCalls();
