// One recorded GL or GLUT call, as the page keeps the viewer's drawing and as the tests' recording
// stand-in keeps every call: the entry point's name, its numbers widened to double (floats and
// ints widen exactly), and a text argument where it has one.
#pragma once

#include <string>
#include <vector>

struct RecordedCall {
    std::string name;          // the entry point, "glVertex3dv"
    std::vector<double> args;  // numeric arguments as passed, an array's values in order
    std::string text;          // a string argument (the window title), else empty

    bool operator==(const RecordedCall& other) const {
        return name == other.name && args == other.args && text == other.text;
    }
};

// What the entry point list's recorded column is written in: values(p, n) for an array's first
// n values, text(s) for a string; every other argument is a number.
namespace callRecord {
template <typename T>
struct Values {
    const T* first;
    int count;
};
template <typename T>
Values<T> values(const T* first, int count) {
    return {first, count};
}
struct Text {
    const char* characters;
};
inline Text text(const char* characters) { return {characters}; }

inline void add(RecordedCall& call, double number) { call.args.push_back(number); }
template <typename T>
void add(RecordedCall& call, Values<T> array) {
    for (int i = 0; i < array.count; ++i) call.args.push_back(array.first[i]);
}
inline void add(RecordedCall& call, Text string) { call.text = string.characters; }

// Recorder{"glBegin"}(mode): the call as recorded; written so that a row's parenthesised
// recorded column follows it as it stands.
struct Recorder {
    const char* name;
    template <typename... Arguments>
    RecordedCall operator()(Arguments... arguments) const {
        RecordedCall call{name, {}, {}};
        (add(call, arguments), ...);
        return call;
    }
};
}  // namespace callRecord
