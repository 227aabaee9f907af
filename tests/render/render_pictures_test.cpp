// Many pictures from one start-up (--frames with a numbered output name): each the same file as a
// render of that frame alone, each complete or not there at all, and every refusal made before
// the first picture is drawn.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render_runner.h"
#include "tests/support/named_case.h"

// Runs the renderer as a program of its own in a temporary folder and judges it by its exit
// status, its error text and the names and bytes of the files it leaves. Expected file names come
// from the same printf patterns that the renderer is given, so the two must number alike. Refusals
// are a table run through one parameterised test, while the full-disk test first measures a
// picture and then builds a file system to fit.
static std::string numbered(const char* pattern, int frame) {
    char name[64];
    std::snprintf(name, sizeof name, pattern, frame);
    return name;
}

// Both ends of the loop, a range across its middle, and another view.
TEST(ManyPictures, EachIsThePictureOfItsFrameAlone) {
    TemporaryFolder folder;
    const std::vector<int> frames = {0, 1, 256, 257, 512};
    const std::vector<std::string> common = {"--view",  "3",      "--size",
                                             "160x120", "--data", SAMPLE_DATA_PATH};
    std::vector<std::string> args = common;
    // The list expands to the five numbers in `frames`, so the two must be changed together. With
    // %03d, frame 1 becomes frame-001.png.
    args.insert(args.end(), {"--frames", "0-1,256-257,512", "frame-%03d.png"});
    const RenderRun run = runRender({args, folder.path()});
    ASSERT_EQ(exitCode(run), 0) << run.err;
    EXPECT_EQ(run.err, "");

    for (const int frame : frames) {
        std::vector<std::string> alone = common;
        alone.insert(alone.end(),
                     {"--frame", std::to_string(frame), numbered("alone-%d.png", frame)});
        ASSERT_EQ(exitCode(runRender({alone, folder.path()})), 0);
        EXPECT_EQ(readFile(folder / numbered("frame-%03d.png", frame)),
                  readFile(folder / numbered("alone-%d.png", frame)))
            << "frame " << frame;
    }
    // Five frames, each rendered twice under different names, make ten files; an extra or leftover
    // file breaks the count.
    EXPECT_EQ(folder.names().size(), 2 * frames.size());
}

// ---- Refusals -------------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    // 1 where the output name is already taken, 2 where the arguments themselves are wrong.
    int status;
    const char* says;
};

// Frames end at 512, so 510-513 starts inside the recording and runs one past it.
const RefusalCase refusalCases[] = {
    {"one_name_taken", {"--frames", "3-5", "p-%d.png"}, 1, "'p-4.png' exists"},
    {"no_number_field", {"--frames", "3-5", "p.png"}, 2, "one number field"},
    {"two_number_fields", {"--frames", "3-5", "p-%d-%d.png"}, 2, "one number field"},
    {"field_of_another_kind", {"--frames", "3-5", "p-%s.png"}, 2, "one number field"},
    {"range_backwards", {"--frames", "5-3", "p-%d.png"}, 2, "bad frame list '5-3'"},
    {"frame_past_the_last", {"--frames", "510-513", "p-%d.png"}, 2, "bad frame list"},
    {"frame_listed_twice", {"--frames", "1-3,2", "p-%d.png"}, 2, "frame 2 is listed twice"},
    {"empty_item", {"--frames", "1,,2", "p-%d.png"}, 2, "bad frame list"},
    {"trailing_comma", {"--frames", "1,2,", "p-%d.png"}, 2, "bad frame list '1,2,'"},
    {"leading_comma", {"--frames", ",1,2", "p-%d.png"}, 2, "bad frame list ',1,2'"},
    {"range_without_end", {"--frames", "1-", "p-%d.png"}, 2, "bad frame list '1-'"},
    {"empty_list", {"--frames", "", "p-%d.png"}, 2, "bad frame list ''"},
    {"with_frame", {"--frame", "1", "--frames", "2", "p-%d.png"}, 2, "give one of them"},
    {"for_a_movie", {"--frames", "2", "m-%d.mp4"}, 2, "--frames is for pictures"},
};

class ManyPicturesRefused : public CaseWithFolder<RefusalCase> {};

TEST_P(ManyPicturesRefused, BeforeAnyPictureIsDrawn) {
    // Frame 4 is the middle of 3-5: a renderer that looked at each name only when its turn came
    // would already have left p-3.png, which the folder listing below would show.
    writeBytes(folder / "p-4.png", "somebody's picture");
    std::vector<std::string> args = {"--size", "64x48", "--data", SAMPLE_DATA_PATH};
    // The case's arguments go last, which keeps its output pattern at the end of the command line.
    args.insert(args.end(), c.args.begin(), c.args.end());

    const RenderRun run = runRender({args, folder.path()});

    EXPECT_TRUE(failedInOneLine(run, c.status, c.says));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"p-4.png"});
    EXPECT_EQ(readFile(folder / "p-4.png"), "somebody's picture");
}

INSTANTIATE_TEST_SUITE_P(Lists, ManyPicturesRefused, testing::ValuesIn(refusalCases), caseName);

// ---- A disk that fills half-way -------------------------------------------------------------

// The pictures made before the disk filled are whole; the one it filled on is not there.
TEST(ManyPictures, ADiskThatFillsLeavesOnlyWholePictures) {
    TemporaryFolder roomy;
    const std::vector<std::string> picture = {"--size",  "1024x768", "--data", SAMPLE_DATA_PATH,
                                              "--frame", "10",       "one.png"};
    ASSERT_EQ(exitCode(runRender({picture, roomy.path()})), 0);
    const std::string one = readFile(roomy / "one.png");
    // Rounds up to whole 4096-byte pages, since a file's last page counts in full: 10000 bytes
    // take 3 pages.
    const long long pages = (static_cast<long long>(one.size()) + 4095) / 4096;

    TemporaryFolder folder;
    // Room for two and a half pictures: at 3 pages each, 6 + 1 = 7 pages, or 28672 bytes. A
    // picture must take at least 2 pages for the half to be more than nothing.
    const std::string size = "size=" + std::to_string((2 * pages + pages / 2) * 4096);
    // Mounting needs privileges that an ordinary user or a container often lacks, hence a skip and
    // not a failure.
    if (mount("tmpfs", folder.path().c_str(), "tmpfs", 0, size.c_str()) != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    const RenderRun run = runRender(
        {{"--size", "1024x768", "--data", SAMPLE_DATA_PATH, "--frames", "10-19", "p-%d.png"},
         folder.path()});
    const std::vector<std::string> names = folder.names();
    std::vector<std::string> pictures;
    // Frames 10 to 19 all have two digits, so number order and name order agree, as the comparison
    // of the two lists below needs.
    for (int frame = 10; frame <= 19; ++frame) {
        const std::string name = numbered("p-%d.png", frame);
        if (std::find(names.begin(), names.end(), name) == names.end()) continue;
        pictures.push_back(name);
        EXPECT_TRUE(isPng(folder / name));
    }
    // The files vanish with the mount, so they are listed and checked before this. No ASSERT may
    // stand between mount and unmount, as its early return would leave the folder mounted.
    umount2(folder.path().c_str(), MNT_DETACH);

    EXPECT_TRUE(failedInOneLine(run, 1, "No space left on device"));
    EXPECT_EQ(pictures.size(), 2u) << "room for two whole pictures, and part of a third";
    EXPECT_EQ(names, pictures) << "only whole pictures, nothing else";
}
