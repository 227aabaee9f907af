// Every render checks its data first: a file with a finding (here a header line) gives one
// warning line naming the first finding and the --check command, and the output is made all the
// same; with --strict it is one failure line and no file. For each kind of output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_runner.h"
#include "tests/support/named_case.h"

struct OutputCase {
    const char* name;
    std::vector<std::string> args;  // the output and what it needs, small and short
    std::vector<std::string> made;  // the files it makes beside the data
};

const OutputCase outputCases[] = {
    {"picture", {"--size", "64x48", "out.png"}, {"out.png"}},
    {"pictures", {"--size", "64x48", "--frames", "0-1", "out-%d.png"}, {"out-0.png", "out-1.png"}},
    {"figure", {"--size", "64x48", "out.svg"}, {"out.svg"}},
    {"movie", {"--size", "64x48", "--first", "0", "--last", "2", "out.mp4"}, {"out.mp4"}},
    {"gif", {"--size", "64x48", "--first", "0", "--last", "2", "out.gif"}, {"out.gif"}},
    {"page", {"--first", "0", "--last", "2", "out.html"}, {"out.html"}},
};

// The header line is one cause, a line with no number and a line after the wrap line not read.
const std::string finding =
    "'export.csv' may not be read as you meant: 3 findings, the first at line 1: a header line; "
    "orbit-viewer-render --check --data export.csv lists them";

class WarnedRender : public CaseWithFolder<OutputCase> {
   protected:
    void SetUp() override {
        writeBytes(folder / "export.csv",
                   "index,radius,phase,height\n" + readFile(SAMPLE_DATA_PATH));
    }
    RenderRun render(bool strict) {
        std::vector<std::string> args = {"--data", "export.csv"};
        if (strict) args.push_back("--strict");
        args.insert(args.end(), c.args.begin(), c.args.end());
        return runRender({args, folder.path()});
    }
};

TEST_P(WarnedRender, WarnsInOneLineAndGoesOn) {
    const RenderRun run = render(false);
    EXPECT_EQ(exitCode(run), 0) << run.err;
    EXPECT_EQ(run.err, "orbit-viewer-render: warning: " + finding + "\n");
    std::vector<std::string> names = c.made;
    names.insert(names.begin(), "export.csv");
    EXPECT_EQ(folder.names(), names);
}

TEST_P(WarnedRender, FailsWithStrictBeforeAnythingIsWritten) {
    const RenderRun run = render(true);
    EXPECT_EQ(exitCode(run), 1);
    EXPECT_EQ(run.err, "orbit-viewer-render: " + finding + "\n");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"export.csv"});
    EXPECT_EQ(reapLeftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Outputs, WarnedRender, testing::ValuesIn(outputCases), caseName);

// Data read as written: no line at all.
TEST(CheckedRender, SaysNothingOfDataReadAsWritten) {
    TemporaryFolder folder;
    const RenderRun run = runRender(
        {{"--strict", "--size", "64x48", "--data", SAMPLE_DATA_PATH, "out.png"}, folder.path()});
    EXPECT_EQ(exitCode(run), 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.png"});
}
