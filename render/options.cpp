// Options in the GNU style, "--name value" or "--name=value", through getopt_long with its own
// messages silenced: every error is one line of ours.
#include "render/options.h"

#include <getopt.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "app/shared/viewer_state.h"
#include "render/shared/utf8.h"

// Turns the command line into a RenderJob and one ParseResult that says what the program is to do,
// or into a single line of error. parseOptions takes the arguments one by one from getopt_long;
// applyOption checks each value by itself and stores it in the job, while an array of flags notes
// which options were given. Once the arguments are used up, those flags choose between the check,
// the table and the render, and refuse options that don't belong together. For a render, the
// output's extension sets its kind, and checkCombination then tests the options against that kind.
// The first error found ends the parse, and the job may be partly filled by then.
constexpr int lastFrame = framesPerSector * sectorCount - 1;  // frames are 0 to 512
constexpr int viewCount = 4;
constexpr int smallestSide = 16;  // pixels
// Bounds each side separately; the margin of --crop has the same upper bound.
constexpr int largestSide = 8192;
constexpr int largestFps = 240;
constexpr int largestDpi = 10000;
constexpr std::size_t longestTitle = 200;  // bytes: a title is one line above the scene

// Ends two messages of parseOptions, the one for no output file and the one for an unknown type,
// so it has to read well after a colon.
constexpr char outputTypes[] = "name a .png, .svg, .pdf, .eps, .mp4, .gif or .html file";

// VIEWER_VERSION is joined to its neighbours as the program is compiled, so it has to be a macro
// that expands to a string literal.
const char* versionText() { return "orbit-viewer-render " VIEWER_VERSION "\n"; }

// The ranges and defaults in this text are written out by hand, not made from the constants above
// or from the option table. Whoever changes largestFps, lastFrame or an option has to change the
// words here too.
const char* usageText() {
    return "Usage: orbit-viewer-render [options] OUTPUT\n"
           "       orbit-viewer-render --check [--data FILE] [--fixed FIXED [--force]]\n"
           "       orbit-viewer-render --table TABLE [--data FILE] [--force]\n"
           "Renders what the viewer shows, without a display: a picture of one frame when\n"
           "OUTPUT ends in .png, a vector figure of one frame when it ends in .svg, .pdf or\n"
           ".eps, a movie of a range of frames when it ends in .mp4 or .gif, a page that\n"
           "plays them in a web browser when it ends in .html.\n"
           "\n"
           "  --frame N|start  the picture's or figure's frame, 0 to 512, or the start-up frame\n"
           "                   (default start)\n"
           "  --frames LIST    one picture of each frame in LIST (A-B ranges and single frames,\n"
           "                   by commas: 0-9,100), named by OUTPUT's one number field, as in\n"
           "                   frame-%03d.png\n"
           "  --first N        the movie's or page's first frame, 0 to 512 (default 0)\n"
           "  --last N         its last frame, --first to 512 (default 512)\n"
           "  --fps N          its frames per second, 1 to 240 (default 25)\n"
           "  --view V         the view, 1 to 4, as the viewer's keys 1 to 4 (default 1); a\n"
           "                   page's first view\n"
           "  --size WxH       size in pixels (a figure's in points), 16 to 8192 each, even\n"
           "                   for .mp4 (default 1024x768)\n"
           "  --data FILE      the data file, - for standard input (default: dat.dat in the\n"
           "                   working directory)\n"
           "  --background G   black, white or none (transparent; pictures and figures only),\n"
           "                   the ground the scene is drawn on (default black)\n"
           "  --dpi N          a picture's resolution, 1 to 10000 dots per inch, written into\n"
           "                   the PNG\n"
           "  --crop[=MARGIN]  draw the scene as large as --size allows and trim it to what\n"
           "                   is drawn and MARGIN pixels (points for a figure) around it:\n"
           "                   --size is the largest the result may be; the value only\n"
           "                   after '=' (default: 1/96 of the shorter side)\n"
           "  --title TEXT     a title above the scene\n"
           "  --readout        the frame, the data file's line of its sample and its time\n"
           "                   (frame / --fps) in the bottom left corner, following a movie\n"
           "  --ticks          the values -2, -1, 1 and 2 along the three axes\n"
           "  --legend         a key to the marker (its sample's line and frame), the arrow\n"
           "                   (the phase step, and the step of the longest arrow) and the ring\n"
           "  --path           the marker's path through the loop, as a thin line\n"
           "  --strict         fail (exit status 1) where the data's check finds anything;\n"
           "                   without it the render warns in one line and goes on\n"
           "  --check          draw nothing: report how the viewer reads the data file, line by\n"
           "                   line where it reads otherwise than written; exit status 1 then\n"
           "  --fixed FIXED    with --check, in place of the report: write the data as its\n"
           "                   author meant it to FIXED, when every finding is a usual export's\n"
           "                   lossless cause (a header line, pandas' index column, tabs,\n"
           "                   aligned columns, ';' and decimal commas, a byte-order mark,\n"
           "                   UTF-16); no number is changed but a decimal comma to a point;\n"
           "                   exit status 1 and no file otherwise\n"
           "  --table TABLE    draw nothing: write the frame table to TABLE as CSV, a row for\n"
           "                   each frame: frame, sector, the data file's line of its sample,\n"
           "                   radius, azimuth in degrees, height less the drift, phase step,\n"
           "                   arrow length\n"
           "  -f, --force      replace OUTPUT (or TABLE, or FIXED) if it exists\n"
           "  -h, --help       show this text\n"
           "  --version        show the version\n"
           "\n"
           "Line widths and dashes are the viewer's at 1024x768 and scale with the shorter side\n"
           "at any other size.\n"
           "Frame N is reached as the viewer's keys reach it: y steps forward, n back. Movies are\n"
           "encoded by ffmpeg. Frames are drawn off-screen by Mesa through EGL, with no X server\n"
           "whatever DISPLAY says; ORBIT_VIEWER_RENDER_DEVICE may name another EGL device.\n";
}

// ---- Values ---------------------------------------------------------------------------------

// The whole text as a decimal int, sign allowed; false for anything else.
static bool readInt(const char* text, int& value) {
    const char* end = text + std::strlen(text);
    // from_chars takes a minus sign but no plus, so a leading plus is stepped over here: "+25" is
    // read from the "2" on and gives 25.
    const char* first = *text == '+' ? text + 1 : text;
    auto [stop, ec] = std::from_chars(first, end, value);
    // All of the text has to be used up: "12x" stops at the x and is refused, and so is " 12",
    // since from_chars skips no spaces. An empty text, a lone "+" and a number too large for an
    // int come back with an error code.
    return ec == std::errc() && stop == end && first != end;
}

// The value is written as soon as the text is a number, before the range is tested: "500" for a
// rate of 1 to 240 returns false but leaves 500 in value. Callers have to go by the result, not by
// what value holds.
static bool readRange(const char* text, int low, int high, int& value) {
    return readInt(text, value) && value >= low && value <= high;
}

static bool readSize(const char* text, RenderJob& job) {
    // Splits at the first x and leaves the rest to the height, so "800x600" gives 800 and 600,
    // while "800x600x2" fails because "600x2" is no number. A capital X is not found and the size
    // is refused.
    const char* x = std::strchr(text, 'x');
    if (x == nullptr) return false;
    const std::string width(text, x);
    // The width is stored before the height is looked at, so a bad height leaves the job with the
    // new width and the error ends the parse.
    return readRange(width.c_str(), smallestSide, largestSide, job.width) &&
           readRange(x + 1, smallestSide, largestSide, job.height);
}

static std::string readGround(const char* text, Ground& ground) {
    const struct {
        const char* name;
        Ground ground;
    } grounds[] = {{"black", Ground::black}, {"white", Ground::white}, {"none", Ground::none}};
    for (const auto& entry : grounds) {
        // The whole word has to match, in lower case; ground is left as it was when no entry does.
        if (std::strcmp(text, entry.name) == 0) {
            ground = entry.ground;
            return "";
        }
    }
    return "unknown background '" + std::string(text) + "': give black, white or none";
}

// One line of UTF-8 text, as a title is drawn and written into SVG, PDF and HTML.
static std::string readTitle(const char* text, std::string& title) {
    const std::string given = text;
    if (given.empty()) return "--title needs a text";
    // Counts bytes, not characters: a title of 150 letters that take two bytes each in UTF-8 is
    // 300 bytes long and is refused.
    if (given.size() > longestTitle) {
        return "the title is " + std::to_string(given.size()) + " bytes long: give at most " +
               std::to_string(longestTitle);
    }
    // The bytes are taken as unsigned because those of a multi-byte UTF-8 character are 0x80 and
    // above; as a signed char they would be negative, fall below 0x20 and be refused as control
    // characters.
    for (const unsigned char c : given) {
        if (c < 0x20 || c == 0x7f)
            return "the title is one line of text, without control characters";
    }
    // The decoded points serve only to prove that the text is UTF-8 and are then dropped; the job
    // keeps the title's bytes as given.
    std::vector<char32_t> points;
    if (!decodeUtf8(given, points)) return "the title is not UTF-8 text";
    title = given;
    return "";
}

// By the name in its folder: one that is only the extension (".png") would be a hidden file.
static bool readOutputKind(const std::string& path, OutputKind& kind) {
    // Only the part after the last slash is judged, so a dot in a folder's name does not count as
    // an extension: "out.d/scene.png" is judged as "scene.png".
    const std::string name = path.substr(path.rfind('/') + 1);  // npos + 1: the whole path
    return kindOfExtension(name, kind);
}

// ---- The command line -----------------------------------------------------------------------

// Every long option once: its name and whether it takes a value.
// The codes getopt_long gives back, the table it reads and the names in messages are made from it.
#define RENDER_OPTIONS(X)            \
    X(frame, required_argument)      \
    X(frames, required_argument)     \
    X(first, required_argument)      \
    X(last, required_argument)       \
    X(fps, required_argument)        \
    X(view, required_argument)       \
    X(size, required_argument)       \
    X(data, required_argument)       \
    X(background, required_argument) \
    X(dpi, required_argument)        \
    X(crop, optional_argument)       \
    X(title, required_argument)      \
    X(readout, no_argument)          \
    X(ticks, no_argument)            \
    X(legend, no_argument)           \
    X(path, no_argument)             \
    X(force, no_argument)            \
    X(table, required_argument)      \
    X(fixed, required_argument)      \
    X(strict, no_argument)           \
    X(check, no_argument)            \
    X(version, no_argument)          \
    X(help, no_argument)

// The codes follow the order of the table from 1 on: frameOption is 1, framesOption 2 and
// helpOption 23, which makes optionCount 24. They share the return value of getopt_long with ':'
// (58), '?' (63), 'f' (102) and 'h' (104), so they have to stay below 58. They also index the
// array of given options.
enum OptionCode {
    noOption,  // getopt_long gives 0 for none of ours
#define RENDER_OPTION_CODE(name, argument) name##Option,
    RENDER_OPTIONS(RENDER_OPTION_CODE)
#undef RENDER_OPTION_CODE
        optionCount
};

// The null flag pointer makes getopt_long return the option's code instead of storing it
// somewhere. The closing entry of zeros ends the table; without it the search would run past the
// end.
static const option longOptions[] = {
#define RENDER_OPTION_ENTRY(name, argument) {#name, argument, nullptr, name##Option},
    RENDER_OPTIONS(RENDER_OPTION_ENTRY)
#undef RENDER_OPTION_ENTRY
        {nullptr, 0, nullptr, 0},
};

// Entry 0 of the table holds code 1, hence the step back: cropOption is 11 and its name is in
// longOptions[10]. The code has to lie between 1 and optionCount - 1, since noOption would read
// before the table.
static const char* optionName(int code) { return longOptions[code - 1].name; }

// A number outside low to high, or no number: "bad <what> '<text>': give low to high <unit>".
static std::string numberError(const char* what, const char* text, int low, int high,
                               const char* unit) {
    // The unit ends the sentence, so it can be any phrase that fits after the range: a rate of 500
    // gives "bad frame rate '500': give 1 to 240 frames per second".
    return "bad " + std::string(what) + " '" + text + "': give " + std::to_string(low) + " to " +
           std::to_string(high) + " " + unit;
}

// A frame number out of its range, or no number at all.
static std::string frameError(const char* text, bool startAllowed) {
    int number = 0;
    const std::string alternatives = startAllowed ? ", or start" : "";
    // Called once readRange has refused the text, so a text that still reads as a number must be
    // out of range: "600" gets this message and "abc" the one below. A number too large for an int
    // does not read as one and gets the one below as well.
    if (readInt(text, number)) {
        return "frame " + std::string(text) + " is out of range: frames are 0 to " +
               std::to_string(lastFrame) + alternatives;
    }
    return "bad frame '" + std::string(text) + "': give 0 to " + std::to_string(lastFrame) +
           alternatives;
}

// "A-B,C,..." into frames, each once, in the order given; false for anything else.
static bool readFrameList(const char* text, std::vector<int>& frames, std::string& error) {
    // Emptied first, so a second --frames replaces the list of the first instead of adding to it.
    frames.clear();
    bool listed[lastFrame + 1] = {};
    const std::string list = text;
    // The test is <= so that an empty item at the end is still looked at and refused: in "5," the
    // next start is 2, which equals the size. After the last real item, start is one past the size
    // and the loop ends. "0-2,7" passes through starts 0, 4 and 6 and gives frames 0, 1, 2 and 7.
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string item = list.substr(start, end - start);
        start = end + 1;
        // The search begins at the second character, so a leading minus counts as a sign and not
        // as a range: "-5" stays one item, reads as -5 and is refused as out of range.
        const std::size_t dash = item.find('-', 1);
        const std::string from = item.substr(0, dash);
        // A single frame is treated as a range from itself to itself. "3-" leaves an empty end,
        // which is no number and is refused.
        const std::string to = dash == std::string::npos ? from : item.substr(dash + 1);
        int first = 0;
        int last = 0;
        // The ends are compared only after both were read within 0 to lastFrame, which also keeps
        // the index into listed within bounds. A range that runs backwards, such as "9-3", is
        // refused.
        if (!readRange(from.c_str(), 0, lastFrame, first) ||
            !readRange(to.c_str(), 0, lastFrame, last) || first > last) {
            error = "bad frame list '" + list + "': give frames 0 to " + std::to_string(lastFrame) +
                    " as A-B ranges or single frames, by commas";
            return false;
        }
        for (int f = first; f <= last; ++f) {
            // Overlapping ranges count as repeats too: "0-5,3" fails at frame 3. The frames before
            // it are already in the list, so the list is of use only when the result is true.
            if (listed[f]) {
                error = "frame " + std::to_string(f) + " is listed twice in '" + list + "'";
                return false;
            }
            listed[f] = true;
            frames.push_back(f);
        }
    }
    return true;
}

// Whether pattern has exactly one number field (%d or %0Nd, N at most 9) and no other %
// sequence than "%%": the only patterns that reach snprintf.
static bool isFramesPattern(const std::string& pattern) {
    // Walks the whole path, folders included, since all of it goes to snprintf as the format. In
    // "frame-%03d.png" the zero is stepped over, the width reads as 3 and the d closes the field,
    // which gives one field. "%s", "%-3d" and a lone percent sign are refused.
    int fields = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            // Steps over the second percent sign, which would otherwise be taken for the start of
            // a field.
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        if (j < pattern.size() && pattern[j] == '0') ++j;
        int width = 0;
        for (; j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9'; ++j) {
            width = width * 10 + (pattern[j] - '0');
            // Tested at each digit, so a long run of digits is refused before width can overflow.
            // The bound also holds up the size of the buffer in pictureName.
            if (width > 9) return false;
        }
        if (j >= pattern.size() || pattern[j] != 'd') return false;
        // Leaves i on the d; the loop's own step then goes on behind the field.
        i = j;
        ++fields;
    }
    // Without a field every frame would get the same name, and a second field would make snprintf
    // read an argument that was not passed.
    return fields == 1;
}

std::string pictureName(const std::string& pattern, int frame) {
    if (!isFramesPattern(pattern)) return pattern;  // not reached: the command line was checked
    std::string name(pattern.size() + 16, '\0');    // the field is at most 11 characters wide
    // snprintf returns the length without the closing zero, and resize cuts the spare room away.
    // For "frame-%03d.png" and frame 7 the buffer is 14 + 16 = 30 characters, the return value is
    // 13 and the name is "frame-007.png".
    const int length = std::snprintf(&name[0], name.size(), pattern.c_str(), frame);
    name.resize(static_cast<std::size_t>(length));
    return name;
}

// One option's value into job; an empty string when it is good, else the error.
// The file an option writes in place of a picture: a name, never standard output, which could
// not be complete or not at all.
static std::string readFileName(const char* option, const char* what, const char* value,
                                std::string& path) {
    const std::string needs = "--" + std::string(option) + " needs a file name";
    if (value[0] == '\0') return needs;
    // A lone "-" is refused here, though --data takes it for standard input.
    if (std::strcmp(value, "-") == 0) {
        return needs + ": " + what +
               " is written to a file, complete or not at all, not to standard output";
    }
    path = value;
    return "";
}

// value is null for options that take none and for --crop without a margin; for those that require
// one, getopt_long has made sure of it. Only the value itself is judged here, since options that
// come later are not known yet; whatever depends on two options or on the kind of output has to
// wait for the end of the parse.
static std::string applyOption(int code, const char* value, RenderJob& job) {
    switch (code) {
    case frameOption:
        if (std::strcmp(value, "start") == 0) {
            job.startupFrame = true;
        } else if (readRange(value, 0, lastFrame, job.frame)) {
            // Cleared so that the later option wins: "--frame start --frame 5" asks for frame 5.
            job.startupFrame = false;
        } else {
            return frameError(value, true);
        }
        return "";
    case framesOption: {
        std::string error;
        // The result can be ignored because readFrameList sets error each time it returns false,
        // and error is empty otherwise.
        readFrameList(value, job.pictures, error);
        return error;
    }
    case firstOption:
        return readRange(value, 0, lastFrame, job.first) ? "" : frameError(value, false);
    case lastOption:
        return readRange(value, 0, lastFrame, job.last) ? "" : frameError(value, false);
    case fpsOption:
        return readRange(value, 1, largestFps, job.fps)
                   ? ""
                   : numberError("frame rate", value, 1, largestFps, "frames per second");
    case viewOption:
        // The message has the number of views written out, so it has to change along with
        // viewCount.
        return readRange(value, 1, viewCount, job.view)
                   ? ""
                   : "unknown view '" + std::string(value) + "': views are 1 to 4";
    case sizeOption:
        return readSize(value, job) ? ""
                                    : "bad size '" + std::string(value) + "': give WxH, each " +
                                          std::to_string(smallestSide) + " to " +
                                          std::to_string(largestSide) + " pixels";
    case dataOption:
        if (value[0] == '\0') return "--data needs a file name";
        job.dataPath = value;
        return "";
    case backgroundOption: return readGround(value, job.ground);
    case dpiOption:
        return readRange(value, 1, largestDpi, job.dpi)
                   ? ""
                   : numberError("resolution", value, 1, largestDpi, "dots per inch");
    case cropOption:
        job.crop = true;
        // Without a value the margin stays as the job came with it. getopt_long takes an optional
        // value only after an equals sign: in "--crop 10 out.png" the 10 becomes an output file,
        // and the parse ends with the error about two of them.
        if (value == nullptr || readRange(value, 0, largestSide, job.cropMargin)) return "";
        return numberError("crop margin", value, 0, largestSide, "as --crop=MARGIN");
    case titleOption: return readTitle(value, job.title);
    case readoutOption: job.readout = true; return "";
    case ticksOption: job.ticks = true; return "";
    case legendOption: job.legend = true; return "";
    case pathOption: job.path = true; return "";
    case forceOption: job.force = true; return "";
    case tableOption: return readFileName("table", "the table", value, job.tablePath);
    case fixedOption: return readFileName("fixed", "the data", value, job.fixedPath);
    case strictOption: job.strict = true; return "";
    // Nothing to store: parseOptions goes by the flag it set for this option.
    case checkOption: return "";
    // --help and --version return from parseOptions before they get here. An option added to the
    // table without a case of its own would end up here and be reported as unknown.
    default: return "unknown option";
    }
}

// Options that belong to the other kind of output, and a size the encoder cannot take.
static std::string checkCombination(const RenderJob& job, bool given[]) {
    // The tests go by what was given rather than by the job's values, because a default looks the
    // same there as a value that was typed: --size is refused for a page even when it names the
    // default size. The first test that fails supplies the message.
    const bool movie = isMovie(job.kind);
    const bool page = job.kind == OutputKind::html;
    if (page && (given[frameOption] || given[framesOption])) {
        return "--frame and --frames are for pictures and figures; a page takes --first and "
               "--last, and opens at a frame with scene.html#frame=N";
    }
    if (page && given[sizeOption]) {
        return "--size is for pictures, figures and movies; a page takes the size of its "
               "browser window";
    }
    if (movie && given[frameOption]) {
        return "--frame is for pictures and figures (.png, .svg, .pdf, .eps); a movie takes "
               "--first and --last";
    }
    // A page with --frames was turned away above, so only movies and figures are left to tell
    // apart here.
    if (job.kind != OutputKind::png && given[framesOption]) {
        return std::string("--frames is for pictures (.png); ") +
               (movie ? "a movie takes --first and --last" : "a figure takes --frame");
    }
    if (given[frameOption] && given[framesOption]) {
        return "--frame and --frames: give one of them";
    }
    // The pattern is asked for only along with --frames; the name of a single picture may hold a
    // percent sign.
    if (given[framesOption] && !isFramesPattern(job.outputPath)) {
        return "with --frames, name the pictures with one number field such as %03d, not '" +
               job.outputPath + "'";
    }
    if (!takesFrameRange(job.kind) &&
        (given[firstOption] || given[lastOption] || given[fpsOption])) {
        return "--first, --last and --fps are for movies (.mp4, .gif) and pages (.html); a "
               "picture or figure takes --frame";
    }
    // Compares the job's values because either end may be a default: "--last 5" alone is tested
    // against the default first frame. Equal ends pass and give a range of one frame.
    if (takesFrameRange(job.kind) && job.first > job.last) {
        return "the first frame (" + std::to_string(job.first) + ") comes after the last (" +
               std::to_string(job.last) + ")";
    }
    // Goes by the value and not by the option's presence, so a movie or page may still be given
    // black or white.
    if ((movie || page) && job.ground == Ground::none) {
        return std::string("--background none is for pictures and figures: ") +
               (movie ? "a movie has no transparency" : "a page fills its browser window") +
               "; give black or white";
    }
    if ((movie || page) && given[cropOption]) {
        return std::string("--crop is for pictures and figures (.png, .svg, .pdf, .eps): ") +
               (movie ? "a movie keeps its --size" : "a page fills its browser window");
    }
    if (page && given[readoutOption]) {
        return "--readout is for pictures, figures and movies: a page shows its frame and data "
               "file in its own readout";
    }
    if (page && (given[ticksOption] || given[legendOption] || given[pathOption])) {
        return "--ticks, --legend and --path are for pictures, figures and movies";
    }
    if (job.kind != OutputKind::png && given[dpiOption]) {
        return "--dpi is for pictures (.png): a figure's size is in points already, a movie's "
               "in pixels";
    }
    // Only .mp4 has this limit: 1023x768 is refused here but passes for a .gif.
    if (job.kind == OutputKind::mp4 && (job.width % 2 != 0 || job.height % 2 != 0)) {
        return "an .mp4 needs an even width and height, not " + std::to_string(job.width) + "x" +
               std::to_string(job.height);
    }
    return "";
}

// getopt_long's complaint about the argument just read: optopt names a short option, or the
// long option that took a value it has no use for, or is 0 for an unknown long option.
static std::string optionError(int code, const std::string& argument) {
    // Cuts off a value joined by an equals sign, so that "--ticks=3" is reported as "--ticks".
    const std::string name = argument.substr(0, argument.find('='));
    if (code == ':') return "option '" + name + "' needs a value";
    // For a long option given a value it does not take, getopt_long puts the option's code into
    // optopt: "--ticks=3" leaves ticksOption, 14, there.
    if (optopt > noOption && optopt < optionCount) return "option '" + name + "' takes no value";
    // The letter comes from optopt and not from the argument, since short options can be joined:
    // in "-fx" only the x is unknown.
    if (optopt != 0) return "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
    return "unknown option '" + name + "'";
}

ParseResult parseOptions(int argc, char** argv, RenderJob& job, std::string& error) {
    job = RenderJob();
    // Set before the options are read, so that --last can replace it.
    job.last = lastFrame;
    bool given[optionCount] = {};
    // Keeps getopt_long from printing messages of its own; optionError words them instead.
    opterr = 0;
    // optind is a global that getopt_long moves on, so it is put back to the first argument after
    // the program's name for each parse.
    optind = 1;
    for (;;) {
        // The leading colon makes a missing value come back as ':' instead of '?', which
        // optionError relies on to tell the two apart. GNU's getopt_long moves the other arguments
        // behind the options, so the output file may also stand before them.
        int code = getopt_long(argc, argv, ":fh", longOptions, nullptr);
        if (code == -1) break;
        // Returns at once, so later arguments are not looked at; an error in an earlier one has
        // already ended the parse.
        if (code == 'h' || code == helpOption) return ParseResult::help;
        if (code == versionOption) return ParseResult::version;
        // Changed to the long option's code before it is used as an index: 'f' is 102, far beyond
        // the 24 entries of given. The same holds for '?' and ':', which is why errors return
        // before the flag is set.
        if (code == 'f') code = forceOption;
        if (code == '?' || code == ':') {
            error = optionError(code, argv[optind - 1]);
            return ParseResult::error;
        }
        given[code] = true;
        error = applyOption(code, optarg, job);
        if (!error.empty()) return ParseResult::error;
    }
    if (given[fixedOption] && !given[checkOption]) {
        error =
            "--fixed writes the data as meant in place of --check's report: give --check "
            "--data FILE --fixed FIXED";
        return ParseResult::error;
    }
    if (given[checkOption]) {
        // Goes through the options in the order of the table, so of several that don't fit, the
        // message names the first one there and not the first one typed. Code 0 stands for no
        // option and is skipped.
        for (int other = noOption + 1; other < optionCount; ++other) {
            if (given[other] && other != checkOption && other != dataOption &&
                other != fixedOption && other != forceOption) {
                error = std::string("--check takes only --data and --fixed, not --") +
                        optionName(other);
                return ParseResult::error;
            }
        }
        if (given[forceOption] && !given[fixedOption]) {
            error = "--check writes no file: --force is for --fixed FIXED";
            return ParseResult::error;
        }
        // After the loop, optind points at the first argument that is no option; anything left
        // there is an output file.
        if (optind < argc) {
            error = "--check draws nothing: give no output file, not '" +
                    std::string(argv[optind]) + "'";
            return ParseResult::error;
        }
        return given[fixedOption] ? ParseResult::fixed : ParseResult::check;
    }
    // Reached only without --check, whose own loop refuses --table. --fixed cannot be set here
    // either, since without --check it was refused above.
    if (given[tableOption]) {
        for (int other = noOption + 1; other < optionCount; ++other) {
            if (given[other] && other != dataOption && other != forceOption &&
                other != tableOption) {
                error = std::string(
                            "--table writes the frame table only: it takes --data and "
                            "--force, not --") +
                        optionName(other);
                return ParseResult::error;
            }
        }
        if (optind < argc) {
            error =
                "--table writes the frame table in place of a picture: give no output file, "
                "not '" +
                std::string(argv[optind]) + "'";
            return ParseResult::error;
        }
        return ParseResult::table;
    }
    if (optind >= argc) {
        error = "no output file given: " + std::string(outputTypes);
        return ParseResult::error;
    }
    // Exactly one argument may be left; the message shows the first two, however many there are.
    if (optind + 1 < argc) {
        error = "one output file only, not '" + std::string(argv[optind]) + "' and '" +
                argv[optind + 1] + "'";
        return ParseResult::error;
    }
    job.outputPath = argv[optind];
    // The kind has to be known before checkCombination, since nearly all of its tests depend on
    // it.
    if (!readOutputKind(job.outputPath, job.kind)) {
        error = "unknown output type '" + job.outputPath + "': " + outputTypes;
        return ParseResult::error;
    }
    error = checkCombination(job, given);
    return error.empty() ? ParseResult::render : ParseResult::error;
}
