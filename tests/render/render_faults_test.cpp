// orbit-viewer-render where writing files fails in life: a full file system, a file-size limit, an
// encoder that lies, a file that cannot be emptied, closed standard descriptors, another user
// swapping names in a shared folder, and --force over what may and may not be replaced. In every
// failure the status is 1, stderr is one line, a file that stood at the name is byte for byte as it
// was, and nothing is left behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "render_runner.h"
#include "tests/support/named_case.h"

#ifndef NO_TMPFILE_SHIM_PATH
#error "NO_TMPFILE_SHIM_PATH must name the library that takes O_TMPFILE away"
#endif
#ifndef HIDDEN_NAME_SWAP_SHIM_PATH
#error "HIDDEN_NAME_SWAP_SHIM_PATH must name the library that swaps a hidden name"
#endif
#ifndef FAILING_PIPE_SHIM_PATH
#error "FAILING_PIPE_SHIM_PATH must name the library whose pipe2 fails"
#endif
#ifndef FAILING_TRUNCATE_SHIM_PATH
#error "FAILING_TRUNCATE_SHIM_PATH must name the library whose ftruncate fails"
#endif

constexpr int pageBytes = 4096;  // tmpfs hands out whole pages
constexpr char oldFile[] = "somebody's old file, to be kept as it is";

// What every refused or failed render must show: status 1, one line that says why, the folder
// as it was before, any old file untouched, no helper left running.
static void expectCleanFailure(const RenderRun& run, const std::string& says,
                               const std::vector<std::string>& namesBefore,
                               const TemporaryFolder& folder, const std::string& oldName) {
    EXPECT_TRUE(failedInOneLine(run, 1, says));
    EXPECT_EQ(run.err.rfind("orbit-viewer-render: ", 0), 0u) << run.err;
    EXPECT_EQ(folder.names(), namesBefore);
    if (!oldName.empty()) {
        EXPECT_EQ(readFile(folder / oldName), oldFile);
    }
    EXPECT_EQ(reapLeftovers(), std::vector<std::string>{});
}

// ---- Outputs of each kind -------------------------------------------------------------------

struct Kind {
    const char* name;
    const char* file;
    std::vector<std::string> frames;  // which frames are rendered
    int width;                        // 0 for a page, which takes no size
    int height;
};

// Each larger than a few pages, so that a file system can have room for part of it.
const Kind png = {"png", "out.png", {"--frame", "200"}, 2048, 2048};
const Kind mp4 = {"mp4", "out.mp4", {"--first", "100", "--last", "140"}, 1024, 768};
const Kind gif = {"gif", "out.gif", {"--first", "100", "--last", "140"}, 640, 480};
const Kind html = {"html", "out.html", {"--first", "0", "--last", "512"}, 0, 0};
const Kind frames = {"frames", "out-%d.png", {"--frames", "0-2"}, 320, 240};  // out-0.png...

static std::vector<std::string> renderArgs(const Kind& kind, const std::string& output,
                                           bool force) {
    std::vector<std::string> args = kind.frames;
    if (kind.width > 0) {
        args.insert(args.end(),
                    {"--size", std::to_string(kind.width) + "x" + std::to_string(kind.height)});
    }
    args.insert(args.end(), {"--data", SAMPLE_DATA_PATH});
    if (force) args.push_back("--force");
    args.push_back(output);
    return args;
}

// The size of the file this kind of render makes, made once in a folder with room for it.
static long long madeSize(const Kind& kind) {
    TemporaryFolder roomy;
    const RenderRun run = runRender({renderArgs(kind, kind.file, false), roomy.path(), {}});
    if (exitCode(run) != 0) return -1;
    return static_cast<long long>(std::filesystem::file_size(roomy / kind.file));
}

// ---- A full file system ---------------------------------------------------------------------

// A tmpfs of a given size mounted on a fresh folder, unmounted at the end. Mounting needs root
// (as in CI); elsewhere the tests that need it are skipped, saying so.
class SmallFileSystem {
   public:
    explicit SmallFileSystem(long long bytes) {
        const std::string options = "size=" + std::to_string(bytes);
        if (mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            error_ = std::strerror(errno);
        }
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(folder_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    const TemporaryFolder& folder() const { return folder_; }

   private:
    TemporaryFolder folder_;
    bool mounted_ = false;
    std::string error_;
};

struct FullCase {
    const char* name;
    const Kind* kind;
    bool existing;  // an old file stands at the name and --force is given
    bool nearly;    // room for all but the last page of the file, else for nothing at all
};

const FullCase fullCases[] = {
    {"png_no_room", &png, false, false},         {"png_nearly_room", &png, false, true},
    {"png_over_old_file", &png, true, true},     {"mp4_no_room", &mp4, false, false},
    {"mp4_nearly_room", &mp4, false, true},      {"mp4_over_old_file", &mp4, true, true},
    {"mp4_over_old_no_room", &mp4, true, false}, {"gif_no_room", &gif, false, false},
    {"gif_nearly_room", &gif, false, true},      {"gif_over_old_file", &gif, true, true},
    {"html_no_room", &html, false, false},       {"html_nearly_room", &html, false, true},
    {"html_over_old_file", &html, true, true},
};

class FullFileSystem : public testing::TestWithParam<FullCase> {};

// ffmpeg 5.1 exits 0 when the disk fills while it writes an MP4's index: the nearly-room MP4
// cases are the ones that lost a file before.
TEST_P(FullFileSystem, FailsWithTheReasonAndKeepsWhatWasThere) {
    const FullCase& c = GetParam();
    const long long size = madeSize(*c.kind);
    ASSERT_GT(size, 2 * pageBytes) << "the file must be larger than the room left for it";
    const long long pages = (size + pageBytes - 1) / pageBytes;
    // Room for all but the file's last page, or for nothing: then a filler takes the one page.
    const long long room = c.nearly ? (pages - 1) * pageBytes : pageBytes;
    SmallFileSystem small(room + (c.existing ? pageBytes : 0));
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << small.error();
    const TemporaryFolder& folder = small.folder();
    if (c.existing) writeBytes(folder / c.kind->file, oldFile);
    if (!c.nearly) writeBytes(folder / "filler", std::string(pageBytes, 'x'));
    const std::vector<std::string> before = folder.names();

    const RenderRun run =
        runRender({renderArgs(*c.kind, c.kind->file, c.existing), folder.path(), {}});

    expectCleanFailure(run, "No space left on device", before, folder,
                       c.existing ? c.kind->file : "");
}

INSTANTIATE_TEST_SUITE_P(Outputs, FullFileSystem, testing::ValuesIn(fullCases), caseName);

// ---- A file-size limit ----------------------------------------------------------------------

struct LimitCase {
    const char* name;
    const Kind* kind;
    const char* limit;  // prlimit's option
    const char* says;
};

// 16 KiB is less than each of these outputs.
const LimitCase limitCases[] = {
    {"png", &png, "--fsize=16384",
     "File too large: the file-size limit (ulimit -f) of 16384 bytes is below what it writes"},
    {"mp4", &mp4, "--fsize=16384",
     "(File size limit exceeded): the file-size limit (ulimit -f) of 16384 bytes is below"},
    {"gif", &gif, "--fsize=16384",
     "(File size limit exceeded): the file-size limit (ulimit -f) of 16384 bytes is below"},
    {"html", &html, "--fsize=16384",
     "File too large: the file-size limit (ulimit -f) of 16384 bytes is below what it writes"},
};

class FileSizeLimit : public CaseWithFolder<LimitCase> {};

// Before, SIGXFSZ ended the render at once: no message, and its temporary file stayed.
TEST_P(FileSizeLimit, FailsWithTheReasonAndLeavesNothing) {
    writeBytes(folder / c.kind->file, oldFile);
    const std::vector<std::string> before = folder.names();
    RenderCommand command(renderArgs(*c.kind, c.kind->file, true), folder.path());
    command.prefix = {"prlimit", c.limit, "--"};

    const RenderRun run = runRender(command);

    expectCleanFailure(run, c.says, before, folder, c.kind->file);
}

INSTANTIATE_TEST_SUITE_P(Outputs, FileSizeLimit, testing::ValuesIn(limitCases), caseName);

// ---- Helpers that lie or fail ---------------------------------------------------------------

// The render with a stand-in for one of its helpers first on PATH: a shell script that may run
// the real program ($REAL) with the same arguments. An encoder's descriptor 3 is the output the
// render hands it; $FIXTURES is a folder of files the script may copy there.
static RenderRun renderWithStandIn(const char* program, const std::string& script,
                                   const RenderCommand& command,
                                   const TemporaryFolder* fixtures = nullptr) {
    TemporaryFolder tools;
    writeBytes(tools / program, "#!/bin/sh\n" + script + "\n");
    chmod((tools / program).c_str(), 0755);
    RenderCommand withStandIn = command;
    withStandIn.extraEnv.insert(
        withStandIn.extraEnv.end(),
        {"PATH=" + tools.path() + ":" + getenv("PATH"), "REAL=" + findOnPath(program),
         "FIXTURES=" + (fixtures != nullptr ? fixtures->path() : "")});
    return runRender(withStandIn);
}

struct EncoderCase {
    const char* name;
    const Kind* kind;
    const char* script;
    const char* says;
};

const char exitsAtOnce[] = "echo 'stand-in: cannot encode: Invalid argument' >&2; exit 1";
const char exitsAfterAllFrames[] =
    "cat >/dev/null; echo 'stand-in: cannot encode: Invalid argument' >&2; exit 1";
// What ffmpeg 5.1 does when the disk fills while it writes the index.
const char reportsButExitsZero[] =
    "\"$REAL\" \"$@\"; echo 'Error writing trailer of x: No space left on device' >&2; exit 0";
const char truncatesTheFile[] =
    "\"$REAL\" \"$@\" || exit; truncate -s 3000 /proc/self/fd/3 2>/dev/null; exit 0";
const char writesNothing[] = "cat >/dev/null; exit 0";
// Encodes only the first two frames (-frames:v 2 before the output, its last argument) and takes
// in the rest: a whole file, but not the movie asked for.
const char dropsFrames[] =
    "count=$#; i=0; for a; do i=$((i+1)); "
    "if [ $i -lt $count ]; then set -- \"$@\" \"$a\"; else last=$a; fi; done; shift $count; "
    "\"$REAL\" \"$@\" -frames:v 2 \"$last\" || exit; cat >/dev/null; exit 0";
const char killsItself[] = "head -c 1000000 >/dev/null; kill -9 $$";

const EncoderCase encoderCases[] = {
    {"mp4_exits_1_at_once", &mp4, exitsAtOnce, "failed with exit status 1: stand-in: cannot"},
    {"mp4_exits_1_after_all_frames", &mp4, exitsAfterAllFrames,
     "ffmpeg failed with exit status 1: stand-in: cannot encode: Invalid argument"},
    {"mp4_reports_an_error_but_exits_0", &mp4, reportsButExitsZero,
     "ffmpeg reported an error: Error writing trailer of x: No space left on device"},
    {"mp4_truncated_file_exit_0", &mp4, truncatesTheFile, "ffmpeg wrote a broken movie: it "},
    {"mp4_writes_nothing_exit_0", &mp4, writesNothing, "ffmpeg wrote a broken movie: it is empty"},
    {"mp4_drops_frames_exit_0", &mp4, dropsFrames, "broken movie: it holds 2 of 41 frames"},
    {"mp4_killed", &mp4, killsItself, "ffmpeg was ended by signal 9"},
    {"gif_exits_1_after_all_frames", &gif, exitsAfterAllFrames,
     "ffmpeg failed with exit status 1: stand-in: cannot encode: Invalid argument"},
    {"gif_truncated_file_exit_0", &gif, truncatesTheFile, "ffmpeg wrote a broken movie: it "},
    {"gif_writes_nothing_exit_0", &gif, writesNothing, "ffmpeg made no palette"},
    {"gif_drops_frames_exit_0", &gif, dropsFrames, "broken movie: it holds 2 of 41 frames"},
};

// The stand-ins of these tests hand over to the real ffmpeg.
template <typename Case>
class WithFfmpeg : public testing::TestWithParam<Case> {
   protected:
    void SetUp() override { ASSERT_FALSE(findOnPath("ffmpeg").empty()) << "no ffmpeg on PATH"; }
};

class LyingEncoder : public WithFfmpeg<EncoderCase> {};

TEST_P(LyingEncoder, IsFoundOutAndTheOldFileKept) {
    const EncoderCase& c = GetParam();
    TemporaryFolder folder;
    writeBytes(folder / c.kind->file, oldFile);
    const std::vector<std::string> before = folder.names();

    const RenderRun run = renderWithStandIn(
        "ffmpeg", c.script, {renderArgs(*c.kind, c.kind->file, true), folder.path()});

    expectCleanFailure(run, c.says, before, folder, c.kind->file);
}

INSTANTIATE_TEST_SUITE_P(Encoders, LyingEncoder, testing::ValuesIn(encoderCases), caseName);

// ---- Encoders that write unusual but whole movies -------------------------------------------

const Kind smallGif = {
    "gif", "out.gif", {"--first", "100", "--last", "102", "--fps", "10"}, 64, 48};
const Kind smallMp4 = {
    "mp4", "out.mp4", {"--first", "100", "--last", "102", "--fps", "10"}, 64, 48};

static void appendLittleEndian16(std::string& bytes, int value) {
    bytes += static_cast<char>(value & 0xff);
    bytes += static_cast<char>(value >> 8 & 0xff);
}

// A GIF89a of the kind's size and frames, each a one-pixel image shown for 1/10 s, without its
// trailer.
static std::string gifWithoutTrailer(const Kind& kind, int frames) {
    std::string gif = "GIF89a";
    appendLittleEndian16(gif, kind.width);
    appendLittleEndian16(gif, kind.height);
    gif += std::string("\x80\x00\x00", 3);              // a global table of two colours
    gif += std::string("\x00\x00\x00\xff\xff\xff", 6);  // black, white
    for (int f = 0; f < frames; ++f) {
        gif += std::string("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8);  // 10/100 s
        gif += std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        gif += std::string("\x02\x02\x44\x01\x00", 5);  // one pixel of colour 0, LZW
    }
    return gif;
}

// That GIF with a comment that puts its trailer at byte 19 + 65536: the checker reads 64 KiB at a
// time from byte 19 (after the screen descriptor and a two-colour table), so its last read is the
// trailer alone.
static std::string gifEndingInAOneByteRead(const Kind& kind, int frames) {
    std::string gif = gifWithoutTrailer(kind, frames);
    const std::size_t trailerAt = 19 + 65536;
    std::size_t room = trailerAt - gif.size() - 3;  // less the comment's 2-byte head, its end
    gif += "\x21\xfe";
    while (room > 0) {
        std::size_t length = std::min<std::size_t>(room - 1, 255);
        if (room - (length + 1) == 1) --length;  // the block after needs two bytes at least
        gif += static_cast<char>(length) + std::string(length, 'c');
        room -= length + 1;
    }
    gif += std::string("\x00\x3b", 2);
    return gif;
}

// ffmpeg keeps an 8-byte free box before the frame data (mdat) and, when the data grows past
// 4 GiB, writes the two as one mdat header of 16 bytes with a 64-bit size. This does it to a small
// movie, in place, so that nothing moves.
const char writesA64BitBoxSize[] =
    "\"$REAL\" \"$@\" || exit; out=/proc/self/fd/3; at=0; "
    "while :; do set -- $(od -An -tu1 -j $at -N 16 $out); [ $# -eq 16 ] || exit 1; "
    "size=$(( $1 << 24 | $2 << 16 | $3 << 8 | $4 )); "
    "if [ \"$size $5 $6 $7 $8 ${13} ${14} ${15} ${16}\" = '8 102 114 101 101 109 100 97 116' ]; "
    "then break; fi; [ $size -ge 8 ] || exit 1; at=$((at + size)); done; "
    "data=$(( ($9 << 24 | ${10} << 16 | ${11} << 8 | ${12}) + 8 )); header='\\0\\0\\0\\001mdat'; "
    "for shift in 56 48 40 32 24 16 8 0; do "
    "header=\"$header\\\\$(printf %o $(( data >> shift & 255 )))\"; done; "
    "printf \"$header\" | dd of=$out bs=1 seek=$at conv=notrunc status=none";
const char copiesTheFixture[] =
    "case \"$*\" in *palettegen*) exec \"$REAL\" \"$@\";; esac; "
    "cat >/dev/null; cat \"$FIXTURES/movie\" >&3";

struct WholeCase {
    const char* name;
    const Kind* kind;
    const char* script;
    const char* probed;  // what ffprobe makes of it
};

const WholeCase wholeCases[] = {
    {"gif_whose_last_read_is_one_byte", &smallGif, copiesTheFixture, "64,48,10/1,3"},
    {"mp4_with_a_64_bit_box_size", &smallMp4, writesA64BitBoxSize, "64,48,10/1,3"},
};

class UnusualEncoder : public WithFfmpeg<WholeCase> {};

TEST_P(UnusualEncoder, WritesAWholeMovieThatIsTaken) {
    const WholeCase& c = GetParam();
    TemporaryFolder fixtures;
    const std::string gif = gifEndingInAOneByteRead(*c.kind, 3);
    writeBytes(fixtures / "movie", gif);
    TemporaryFolder folder;

    const RenderRun run = renderWithStandIn(
        "ffmpeg", c.script, {renderArgs(*c.kind, c.kind->file, false), folder.path()}, &fixtures);

    ASSERT_EQ(exitCode(run), 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(folder.names(), std::vector<std::string>{c.kind->file});
    const std::string made = readFile(folder / c.kind->file);
    if (c.kind == &smallGif) {
        EXPECT_TRUE(made == gif) << "the movie is not the stand-in's GIF";
    } else {
        EXPECT_NE(made.find(std::string("\0\0\0\1mdat", 8)), std::string::npos)
            << "the stand-in wrote no 64-bit box size";
    }
    EXPECT_EQ(probeMovie(folder / c.kind->file), c.probed);
    EXPECT_EQ(reapLeftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Encoders, UnusualEncoder, testing::ValuesIn(wholeCases), caseName);

// ---- Encoders that write broken movies and exit 0 -------------------------------------------

static std::string bigEndian32(std::uint32_t value) {
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift & 0xff);
    return bytes;
}

// An MP4 whose index (moov) is a box of that many bytes holding nothing, then empty frame data.
static std::string mp4WithAnIndexOf(std::uint32_t indexBytes) {
    return bigEndian32(16) + "ftypisom" + bigEndian32(0x200) + bigEndian32(indexBytes) + "moov" +
           std::string(indexBytes - 8, '\0') + bigEndian32(8) + "mdat";
}

constexpr std::uint32_t largestIndex = 64u << 20;  // bytes of an index the render reads

struct BrokenCase {
    const char* name;
    const Kind* kind;
    std::string (*movie)();  // made when the case runs: an index of 64 MiB is no table's to hold
    const char* problem;
};

const BrokenCase brokenCases[] = {
    // A byte where a block should begin that begins none: not an extension, image or trailer.
    {"gif_with_a_block_of_unknown_kind", &smallGif,
     [] { return gifWithoutTrailer(smallGif, 3) + '\0' + ';'; },
     "it holds a block of unknown kind"},
    // The largest index is read (and found to hold no track); one byte more is not read at all.
    {"mp4_with_the_largest_index", &smallMp4, [] { return mp4WithAnIndexOf(largestIndex); },
     "its index has no video track"},
    {"mp4_with_an_index_one_byte_too_large", &smallMp4,
     [] { return mp4WithAnIndexOf(largestIndex + 1); }, "its index is too large"},
};

class BrokenMovie : public WithFfmpeg<BrokenCase> {};

TEST_P(BrokenMovie, IsFoundOutByItsFramingAndTheOldFileKept) {
    const BrokenCase& c = GetParam();
    TemporaryFolder fixtures;
    writeBytes(fixtures / "movie", c.movie());
    TemporaryFolder folder;
    writeBytes(folder / c.kind->file, oldFile);
    const std::vector<std::string> before = folder.names();

    const RenderRun run =
        renderWithStandIn("ffmpeg", copiesTheFixture,
                          {renderArgs(*c.kind, c.kind->file, true), folder.path()}, &fixtures);

    expectCleanFailure(run, c.problem, before, folder, c.kind->file);
    EXPECT_EQ(run.err, std::string("orbit-viewer-render: cannot write '") + c.kind->file +
                           "': ffmpeg wrote a broken movie: " + c.problem + "\n");
}

INSTANTIATE_TEST_SUITE_P(Encoders, BrokenMovie, testing::ValuesIn(brokenCases), caseName);

// ---- Descriptors that run out -----------------------------------------------------------------

// The pipe2 call that fails with EMFILE, counted in the render alone; today an MP4 makes three
// (the encoder's frames, its stderr and the report of its start) and a GIF eight (its two
// passes', and one of the GL driver's).
struct PipeCase {
    const char* name;
    const Kind* kind;
    int failingCall;
};

const PipeCase pipeCases[] = {
    {"mp4_pipe_1", &smallMp4, 1}, {"mp4_pipe_2", &smallMp4, 2}, {"mp4_pipe_3", &smallMp4, 3},
    {"gif_pipe_4", &smallGif, 4}, {"gif_pipe_5", &smallGif, 5}, {"gif_pipe_6", &smallGif, 6},
    {"gif_pipe_7", &smallGif, 7}, {"gif_pipe_8", &smallGif, 8},
};

class FailingPipe : public CaseWithFolder<PipeCase> {};

TEST_P(FailingPipe, IsReportedWithTheSystemsReason) {
    writeBytes(folder / c.kind->file, oldFile);
    const std::vector<std::string> before = folder.names();

    const RenderRun run = runRender(
        {renderArgs(*c.kind, c.kind->file, true),
         folder.path(),
         {"LD_PRELOAD=" FAILING_PIPE_SHIM_PATH, "FAIL_PIPE2_AT=" + std::to_string(c.failingCall)}});

    expectCleanFailure(run, "Too many open files", before, folder, c.kind->file);
}

INSTANTIATE_TEST_SUITE_P(Pipes, FailingPipe, testing::ValuesIn(pipeCases), caseName);

// ---- A file that cannot be emptied ----------------------------------------------------------

struct TruncateCase {
    const char* name;
    const char* file;
    bool existing;  // an old file stands at the name and --force is given
};

const TruncateCase truncateCases[] = {
    {"svg", "out.svg", false},
    {"svg_over_old_file", "out.svg", true},
    {"eps_over_old_file", "out.eps", true},
    {"pdf_over_old_file", "out.pdf", true},
};

class UnemptiedFigure : public CaseWithFolder<TruncateCase> {};

// A figure's file is emptied before each attempt at the page; where the device fails that, its
// reason ends the render, as any other failed call on the file does.
TEST_P(UnemptiedFigure, FailsWithTheReasonAndKeepsWhatWasThere) {
    if (c.existing) writeBytes(folder / c.file, oldFile);
    const std::vector<std::string> before = folder.names();
    std::vector<std::string> args = {"--size", "320x240", "--data", SAMPLE_DATA_PATH};
    if (c.existing) args.push_back("--force");
    args.push_back(c.file);

    const RenderRun run =
        runRender({args, folder.path(), {"LD_PRELOAD=" FAILING_TRUNCATE_SHIM_PATH}});

    expectCleanFailure(run, std::string("cannot write '") + c.file + "': Input/output error\n",
                       before, folder, c.existing ? c.file : "");
}

INSTANTIATE_TEST_SUITE_P(Figures, UnemptiedFigure, testing::ValuesIn(truncateCases), caseName);

// ---- Closed standard descriptors ------------------------------------------------------------

struct ClosedCase {
    const char* name;
    const Kind* kind;
    std::vector<int> closed;
    std::vector<std::string> env;
};

// Mesa's loader then tells on stderr which driver it takes: a library writing to descriptor 2.
const std::vector<std::string> chattyGl = {"LIBGL_DEBUG=verbose"};

// A picture must not take descriptor 2 and catch the libraries' warnings, nor a movie fail
// because its encoder's pipe took descriptor 0. With two or three closed at once, the output's
// folder and the file itself would take the free numbers.
const ClosedCase closedCases[] = {
    {"png_stdin", &png, {0}, {}},
    {"png_stdout", &png, {1}, {}},
    {"png_stderr", &png, {2}, {}},
    {"mp4_stdin", &mp4, {0}, {}},
    {"mp4_stdout", &mp4, {1}, {}},
    {"mp4_stderr", &mp4, {2}, {}},
    {"png_stdout_and_stderr_gl_chatty", &png, {1, 2}, chattyGl},
    {"png_all_three_gl_chatty", &png, {0, 1, 2}, chattyGl},
    {"mp4_all_three_gl_chatty", &mp4, {0, 1, 2}, chattyGl},
    // Pictures of several frames from one start-up: with 2 left closed, the X connection took it
    // and the driver's messages went to the server.
    {"frames_stdin_gl_chatty", &frames, {0}, chattyGl},
    {"frames_stdout_gl_chatty", &frames, {1}, chattyGl},
    {"frames_stderr_gl_chatty", &frames, {2}, chattyGl},
};

class ClosedDescriptor : public CaseWithFolder<ClosedCase> {};

// Every file the render makes with all open is named "open-" and the name it makes with some
// closed.
TEST_P(ClosedDescriptor, MakesTheSameFilesAsWithAllOpen) {
    const std::string openPrefix = "open-";
    const RenderRun reference =
        runRender({renderArgs(*c.kind, openPrefix + c.kind->file, false), folder.path(), c.env});
    ASSERT_EQ(exitCode(reference), 0) << reference.err;
    const std::vector<std::string> referenceNames = folder.names();
    ASSERT_FALSE(referenceNames.empty());
    RenderCommand command(renderArgs(*c.kind, c.kind->file, false), folder.path(), c.env);
    command.closed = c.closed;

    const RenderRun run = runRender(command);

    EXPECT_EQ(exitCode(run), 0) << run.err;
    std::vector<std::string> expectedNames = referenceNames;
    for (const std::string& referenceName : referenceNames) {
        const std::string name = referenceName.substr(openPrefix.size());
        expectedNames.push_back(name);
        const std::string made = readFile(folder / name);
        const std::string expected = readFile(folder / referenceName);
        EXPECT_TRUE(made == expected)
            << name << " is " << made.size() << " bytes, beginning '" << made.substr(0, 40)
            << "', not the " << expected.size() << " of the one made with every descriptor open";
    }
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(folder.names(), expectedNames);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedDescriptor, testing::ValuesIn(closedCases), caseName);

// ---- Another user in a shared folder --------------------------------------------------------

// As user nobody, for as long as the render runs: every hidden name that appears in the folder is
// replaced by a link to the victim outside it, so that whoever reopens or renames that name
// writes through the link.
const char swapper[] =
    "cd \"$1\" || exit 1; while [ ! -e .stop-swapping ]; do "
    "for f in .[!.]*; do case \"$f\" in .stop-swapping|'.[!.]*') continue;; esac; "
    "[ -L \"$f\" ] || ln -sfn \"$2\" \"$f\" 2>/dev/null; done; done";

struct SwapCase {
    const char* name;
    const Kind* kind;
    bool force;
};

const SwapCase swapCases[] = {
    {"mp4", &mp4, false},
    {"mp4_force", &mp4, true},
    {"png_force", &png, true},
    {"gif", &gif, false},
};

class SharedFolder : public testing::TestWithParam<SwapCase> {};

// Before, ffmpeg reopened the hidden temporary file by name, and a render run as root wrote the
// movie into the victim.
TEST_P(SharedFolder, AnotherUsersLinksNeverRedirectTheOutput) {
    const SwapCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the other user as nobody";
    TemporaryFolder folder;
    TemporaryFolder elsewhere;
    const std::string victim = elsewhere / "victim";
    writeBytes(victim, "the victim, not to be written");
    chmod(folder.path().c_str(), 0777);  // anyone may rename here: no sticky bit
    chmod(elsewhere.path().c_str(), 0755);
    if (c.force) writeBytes(folder / c.kind->file, oldFile);
    TemporaryFolder swapperLogs;
    std::vector<std::string> swapperArgv = asNobody;  // sh is the system's: nobody reaches it
    swapperArgv.insert(swapperArgv.end(), {"sh", "-c", swapper, "swapper", folder.path(), victim});
    const pid_t other = startProgram(swapperArgv, swapperLogs.path());
    ASSERT_GT(other, 0);

    const RenderRun run = runRender({renderArgs(*c.kind, c.kind->file, c.force), folder.path()});
    writeBytes(folder / ".stop-swapping", "");
    const RenderRun swapping = finishRender(other, swapperLogs.path(), 10000);
    std::filesystem::remove(folder / ".stop-swapping");

    EXPECT_NE(swapping.waitStatus, -1) << "the swapper did not stop";
    EXPECT_EQ(readFile(victim), "the victim, not to be written");
    if (exitCode(run) == 0) {
        struct stat info;
        ASSERT_EQ(lstat((folder / c.kind->file).c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << "the output is not a regular file";
        EXPECT_NE(readFile(folder / c.kind->file), oldFile);
    } else {
        EXPECT_NE(run.err.find("replaced by someone else"), std::string::npos) << run.err;
        if (c.force) {
            EXPECT_EQ(readFile(folder / c.kind->file), oldFile);
        }
    }
    // The other user's links may outlive the render (it makes them anew as long as it runs);
    // nothing of the render's own may.
    std::vector<std::string> ours;
    for (const std::string& name : folder.names()) {
        struct stat info;
        if (lstat((folder / name).c_str(), &info) == 0 && info.st_uid == geteuid()) {
            ours.push_back(name);
        }
    }
    const bool standing = exitCode(run) == 0 || c.force;
    EXPECT_EQ(ours, standing ? std::vector<std::string>{c.kind->file} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Outputs, SharedFolder, testing::ValuesIn(swapCases), caseName);

// ---- A hidden name swapped at the moment it is renamed --------------------------------------

// The other user's file, renamed over the render's hidden name just before the render renames
// that name to the output's (by a shim, so that it happens every time, not by chance).
struct SwappedCase {
    const char* name;
    bool unnamed;  // O_TMPFILE works: the hidden name is made only to replace the old file
    bool old;      // an old file stands at the name
    bool force;
};

const SwappedCase swappedCases[] = {
    {"hidden_file", false, false, false},
    {"hidden_file_with_force", false, false, true},
    {"hidden_file_over_old_file", false, true, true},
    {"unnamed_file_with_force", true, false, true},
    {"unnamed_file_over_old_file", true, true, true},
};

class SwappedHiddenName : public CaseWithFolder<SwappedCase> {};

TEST_P(SwappedHiddenName, NeverLeavesTheOtherFileAtTheOutputName) {
    if (c.old) writeBytes(folder / "out.png", oldFile);
    const std::vector<std::string> before = folder.names();
    writeBytes(folder / ".the-other-users-file", "the other user's file");
    const std::string shims = c.unnamed ? HIDDEN_NAME_SWAP_SHIM_PATH
                                        : NO_TMPFILE_SHIM_PATH " " HIDDEN_NAME_SWAP_SHIM_PATH;
    std::vector<std::string> args = {"--size", "64x48", "--data", SAMPLE_DATA_PATH, "out.png"};
    if (c.force) args.insert(args.begin(), "--force");

    const RenderRun run =
        runRender({args, folder.path(), {"LD_PRELOAD=" + shims, "SWAP_IN=.the-other-users-file"}});

    expectCleanFailure(run, "its file was replaced by someone else while it was written", before,
                       folder, c.old ? "out.png" : "");
}

INSTANTIATE_TEST_SUITE_P(Outputs, SwappedHiddenName, testing::ValuesIn(swappedCases), caseName);

// ---- What --force replaces ------------------------------------------------------------------

enum class Standing { file0600, file0640, link, fifo, socket };

struct ForceCase {
    const char* name;
    Standing standing;
    const char* refusal;  // nullptr: replaced
};

const ForceCase forceCases[] = {
    {"file_0600_keeps_its_mode", Standing::file0600, nullptr},
    {"file_0640_keeps_its_mode", Standing::file0640, nullptr},
    {"link_itself_replaced", Standing::link, nullptr},
    {"fifo_refused", Standing::fifo, "is a FIFO: --force replaces only files and symbolic links"},
    {"socket_refused", Standing::socket,
     "is a socket: --force replaces only files and symbolic links"},
};

class Force : public CaseWithFolder<ForceCase> {};

static void makeSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
}

TEST_P(Force, ReplacesFilesAndLinksOnly) {
    const std::string output = folder / "out.png";
    const std::string target = folder / "target";
    writeBytes(target, oldFile);
    const mode_t mask = umask(0);
    umask(mask);
    mode_t mode = 0666 & ~mask;  // what a new file gets
    if (c.standing == Standing::file0600) mode = 0600;
    if (c.standing == Standing::file0640) mode = 0640;
    if (c.standing == Standing::file0600 || c.standing == Standing::file0640) {
        writeBytes(output, oldFile);
        chmod(output.c_str(), mode);
    } else if (c.standing == Standing::link) {
        ASSERT_EQ(symlink("target", output.c_str()), 0);
    } else if (c.standing == Standing::fifo) {
        ASSERT_EQ(mkfifo(output.c_str(), 0644), 0);
    } else {
        makeSocket(output);
    }
    const std::vector<std::string> before = folder.names();

    const RenderRun run = runRender(
        {{"--force", "--size", "64x48", "--data", SAMPLE_DATA_PATH, "out.png"}, folder.path()});

    EXPECT_EQ(readFile(target), oldFile) << "a link's target is never written";
    EXPECT_EQ(folder.names(), before);
    if (c.refusal != nullptr) {
        EXPECT_TRUE(failedInOneLine(run, 1, c.refusal));
        return;
    }
    ASSERT_EQ(exitCode(run), 0) << run.err;
    struct stat info;
    ASSERT_EQ(lstat(output.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_TRUE(isPng(output));
}

INSTANTIATE_TEST_SUITE_P(Standing, Force, testing::ValuesIn(forceCases), caseName);
