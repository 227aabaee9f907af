// Builders for expected GL calls and a comparison that names the first call that differs, with
// every argument at full precision (a single-precision rounding slip shows in the 8th digit).
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/shared/numbers.h"
#include "tests/gl_recorder/gl_recorder.h"

// A double rounded to single precision and widened back, as GL's float parameters see it. The
// float goes through memory: g++ 12 at -O2 pairs a cosine and sine into one vector and drops a
// plain double -> float -> double round trip on both (-fno-tree-slp-vectorize keeps it).
inline double single(double value) {
    volatile float rounded = static_cast<float>(value);
    return static_cast<double>(rounded);
}

inline GlCall vertexCall(const Vec3& p) { return glCall("glVertex3dv", {p.x, p.y, p.z}); }
inline GlCall normalCall(const Vec3& n) { return glCall("glNormal3dv", {n.x, n.y, n.z}); }
inline GlCall beginCall(GLenum mode) { return glCall("glBegin", {static_cast<double>(mode)}); }
inline GlCall colourCall(float r, float g, float b) { return glCall("glColor3f", {r, g, b}); }
inline GlCall widthCall(float width) { return glCall("glLineWidth", {width}); }

// Appends one primitive of the given mode through the points, in order.
inline void appendPrimitive(std::vector<GlCall>& calls, GLenum mode,
                            const std::vector<Vec3>& points) {
    calls.push_back(beginCall(mode));
    for (const Vec3& p : points) calls.push_back(vertexCall(p));
    calls.push_back(glCall("glEnd"));
}

inline std::string describe(const GlCall& call) {
    std::string text = call.name + "(";
    char number[32];
    for (size_t i = 0; i < call.args.size(); ++i) {
        std::snprintf(number, sizeof number, "%s%.17g", i == 0 ? "" : ", ", call.args[i]);
        text += number;
    }
    return text + ")";
}

inline ::testing::AssertionResult sameCalls(const std::vector<GlCall>& expected,
                                            const std::vector<GlCall>& actual) {
    const size_t common = std::min(expected.size(), actual.size());
    for (size_t i = 0; i < common; ++i) {
        if (!(expected[i] == actual[i])) {
            return ::testing::AssertionFailure()
                   << "call " << i << " differs:\n  expected " << describe(expected[i])
                   << "\n  actual   " << describe(actual[i]);
        }
    }
    if (expected.size() != actual.size()) {
        const bool missing = expected.size() > actual.size();
        return ::testing::AssertionFailure()
               << expected.size() << " calls expected, " << actual.size() << " recorded; first "
               << (missing ? "missing: " : "extra: ")
               << describe(missing ? expected[common] : actual[common]);
    }
    return ::testing::AssertionSuccess();
}
