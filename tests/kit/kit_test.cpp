// The kit's judgement, which every window and render test relies on: the environment a child is
// started with, seen from inside the child, and the comparison of two pictures in each channel.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kit/child.h"
#include "kit/folder.h"
#include "kit/screen.h"
#include "tests/support/named_case.h"

extern char** environ;

// ---- A child's environment ------------------------------------------------------------------

using Environment = std::map<std::string, std::vector<std::string>>;  // name: its values

static Environment parse(const std::vector<std::string>& entries) {
    Environment env;
    for (const std::string& entry : entries) {
        const std::size_t equals = entry.find('=');
        env[entry.substr(0, equals)].push_back(entry.substr(equals + 1));
    }
    return env;
}

// The environment as the child prints it with env(1), one entry a line.
static Environment childEnvironment(const ChildOptions& given, std::string* error) {
    TemporaryFolder logs;
    ChildOptions options = given;
    options.argv = {"env"};
    options.outputPath = logs / "env.txt";
    if (runChild(options, 10000, error) != 0) return {};
    std::istringstream lines(readFile(options.outputPath));
    std::vector<std::string> entries;
    for (std::string line; std::getline(lines, line);) entries.push_back(line);
    return parse(entries);
}

struct EnvironmentCase {
    const char* name;
    std::vector<std::string> own;
    std::vector<std::string> dropped;
    std::map<std::string, const char*> changed;  // name: its one value; nullptr: absent
};

// The test process has KIT_TEST_A=old and KIT_TEST_B=kept; every name not listed in changed
// must reach the child as the test has it.
const EnvironmentCase environmentCases[] = {
    {"nothing_given", {}, {}, {}},
    {"own_entry_replaces", {"KIT_TEST_A=new"}, {}, {{"KIT_TEST_A", "new"}}},
    {"own_entry_added", {"KIT_TEST_C=added"}, {}, {{"KIT_TEST_C", "added"}}},
    {"later_own_entry_wins", {"KIT_TEST_C=1", "KIT_TEST_C=2"}, {}, {{"KIT_TEST_C", "2"}}},
    {"dropped_name_only", {}, {"KIT_TEST_A="}, {{"KIT_TEST_A", nullptr}}},
    {"two_dropped_names",
     {},
     {"KIT_TEST_A=", "KIT_TEST_B="},
     {{"KIT_TEST_A", nullptr}, {"KIT_TEST_B", nullptr}}},
    {"dropped_and_set_again", {"KIT_TEST_A=again"}, {"KIT_TEST_A="}, {{"KIT_TEST_A", "again"}}},
    {"dropping_a_name_not_there", {}, {"KIT_TEST_NONE="}, {}},
};

class ChildEnvironment : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(ChildEnvironment, IsTheCallersWithOnlyTheGivenNamesChanged) {
    const EnvironmentCase& c = GetParam();
    setenv("KIT_TEST_A", "old", 1);
    setenv("KIT_TEST_B", "kept", 1);
    std::vector<std::string> ours;
    for (char** entry = environ; *entry != nullptr; ++entry) ours.push_back(*entry);
    Environment expected = parse(ours);
    for (const auto& [name, value] : c.changed) {
        expected.erase(name);
        if (value != nullptr) expected[name] = {value};
    }
    ChildOptions options;
    options.environment = c.own;
    options.dropped = c.dropped;

    std::string error;
    const Environment seen = childEnvironment(options, &error);

    EXPECT_EQ(error, "");
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(parse(mergedEnvironment(c.own, c.dropped)), expected);
}

INSTANTIATE_TEST_SUITE_P(Kit, ChildEnvironment, testing::ValuesIn(environmentCases), caseName);

// ---- Pictures compared channel by channel ---------------------------------------------------

constexpr int tolerance = 8;

// A 3x2 grey picture.
static ScreenImage grey() {
    ScreenImage image;
    image.width = 3;
    image.height = 2;
    image.rgb.assign(3 * 3 * 2, 100);
    return image;
}

struct ChannelCase {
    const char* name;
    int channel;  // 0 red, 1 green, 2 blue
    int change;   // added to that channel of one pixel
    int differing;
};

const ChannelCase channelCases[] = {
    {"red_within_tolerance", 0, tolerance, 0},   {"red_beyond", 0, tolerance + 1, 1},
    {"red_beyond_darker", 0, -tolerance - 1, 1}, {"green_within_tolerance", 1, tolerance, 0},
    {"green_beyond", 1, tolerance + 1, 1},       {"blue_within_tolerance", 2, -tolerance, 0},
    {"blue_beyond", 2, tolerance + 1, 1},        {"blue_beyond_darker", 2, -tolerance - 1, 1},
};

class PictureComparison : public testing::TestWithParam<ChannelCase> {};

// Each pixel in turn, so that neither the first nor the last is the only one looked at.
TEST_P(PictureComparison, CountsAPixelThatDiffersInAnyOneChannel) {
    const ChannelCase& c = GetParam();
    const ScreenImage before = grey();
    for (int pixel = 0; pixel < before.width * before.height; ++pixel) {
        ScreenImage after = before;
        after.rgb[3 * pixel + c.channel] = static_cast<unsigned char>(100 + c.change);
        EXPECT_EQ(differingPixels(before, after, tolerance), c.differing) << "pixel " << pixel;
        EXPECT_EQ(differingPixels(after, before, tolerance), c.differing) << "pixel " << pixel;
    }
}

INSTANTIATE_TEST_SUITE_P(Kit, PictureComparison, testing::ValuesIn(channelCases), caseName);

TEST(PictureComparison, CountsAPixelOnceHoweverManyChannelsDiffer) {
    const ScreenImage before = grey();
    ScreenImage after = before;
    for (int channel = 0; channel < 3; ++channel) after.rgb[3 + channel] = 200;
    after.rgb[0] = 0;
    EXPECT_EQ(differingPixels(before, after, tolerance), 2);
}

TEST(PictureComparison, PicturesOfOtherSizesDifferEverywhere) {
    ScreenImage wider = grey();
    wider.width = 2;
    wider.height = 3;
    EXPECT_GE(differingPixels(grey(), wider, tolerance), 6);
}
