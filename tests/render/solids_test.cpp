// The render's own GLUT solids (render/layer/solids.h) against the real library's: the same array
// calls, and in every strip the same vertices and normals, value for value, for the sizes the
// viewer asks for and for the edges of slices and stacks. The library is recorded by glut_solids
// on a private Xvfb, the render's here, both through the stand-ins of solid_strips.h.
#include "render/layer/solids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "render_runner.h"
#include "solid_strips.h"

#ifndef GLUT_SOLIDS_PATH
#error "GLUT_SOLIDS_PATH must name the built glut_solids"
#endif

namespace {

// The viewer's marker and cones (whose height follows the arrow's length, zero included), and
// the sizes where the library's loops and tables turn: one and two stacks, odd and few slices,
// and slices or stacks too few to draw anything.
const std::vector<std::string> solids = {
    "sphere:0.1:12:12",
    "sphere:0.1:24:16",
    "sphere:2.5:7:2",
    "sphere:0.3333:3:5",
    "sphere:1:5:1",
    "sphere:1:0:8",
    "cone:0.045:0.35:24:24",
    "cone:0.045:0.123456789:24:24",
    "cone:0.045:1.7320508:24:24",
    "cone:0.045:0:24:24",
    "cone:1:2:5:1",
    "cone:0.7:0.2:3:7",
    "cone:1:1:0:4",
    "cone:1:1:6:0",
};

void sphere(double radius, int slices, int stacks) { drawSolidSphere(radius, slices, stacks); }
void cone(double base, double height, int slices, int stacks) {
    drawSolidCone(base, height, slices, stacks);
}

// glut_solids' output, split at its "== SOLID" lines.
std::map<std::string, std::string> bySolid(const std::string& out) {
    std::map<std::string, std::string> calls;
    std::string* current = nullptr;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        if (line.rfind("== ", 0) == 0) {
            current = &calls[line.substr(3)];
        } else if (current != nullptr) {
            *current += line + "\n";
        }
        start = end + 1;
    }
    return calls;
}

// Where two recordings part, as the render's line against the library's; empty when they agree.
std::string firstDifference(const std::string& own, const std::string& library) {
    std::size_t at = 0;
    while (at < own.size() && at < library.size() && own[at] == library[at]) ++at;
    if (at == own.size() && at == library.size()) return "";
    const auto line = [at](const std::string& text) {
        const std::size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        return text.substr(from, std::min<std::size_t>(text.find('\n', at) - from, 400));
    };
    return "at byte " + std::to_string(at) + ", the render's\n  " + line(own) +
           "\nthe library's\n  " + line(library);
}

TEST(Solids, AreTheLibrarysValueForValue) {
    std::vector<std::string> argv = {GLUT_SOLIDS_PATH};
    argv.insert(argv.end(), solids.begin(), solids.end());
    const RenderRun library = runTool(argv);
    ASSERT_TRUE(WIFEXITED(library.waitStatus) && WEXITSTATUS(library.waitStatus) == 0)
        << library.err;
    std::map<std::string, std::string> expected = bySolid(library.out);
    for (const std::string& solid : solids) {
        SCOPED_TRACE(solid);
        ASSERT_EQ(expected.count(solid), 1u) << "glut_solids did not draw it";
        takeCalls();
        ASSERT_TRUE(drawNamedSolid(solid, {sphere, cone}));
        EXPECT_EQ(firstDifference(takeCalls(), expected[solid]), "");
    }
    // The library draws the viewer's solids at all, or the comparison proves nothing.
    EXPECT_NE(expected["sphere:0.1:12:12"].find("glDrawElements(5,26,5123)"), std::string::npos);
}

}  // namespace
