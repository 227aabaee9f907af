// The walk through the frames, what the page holds of it, and the file.
//
// A frame's drawing is split where the display callback turns from the view to the scene: the
// view is the matrix calls before the first colour, line width or primitive (the axes are drawn
// first, in the view alone), the scene is the rest. Drawings of the same calls with other numbers
// share one template; a number that differs between them is a slot, and numbers that vary
// together (the shaft's top in every vertex that has it) share one.
#include "render/outputs/page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "app/shared/viewer_state.h"
#include "render/data/data_file.h"
#include "render/data/page_numbers.h"
#include "render/guard/failure.h"  // fail, printable
#include "render/modes/page_recorder.h"
#include "render/outputs/page_template.h"  // pageTemplate, made from render/page/page.html
#include "render/shared/utf8.h"

constexpr int viewCount = 4;
constexpr int squareSide = 512;           // the projection is recorded for a square window
constexpr char sceneMark[] = "@SCENE@";   // where the template takes the page's data
constexpr char titleMark[] = "@TITLE@";   // and its title, before its script runs
constexpr char32_t replacement = 0xfffd;  // for a byte that starts no character

using Calls = std::vector<RecordedCall>;

// One frame as the keys reach it: its drawing in each view and where y and n lead.
struct PageFrame {
    int frame = 0;         // the viewer's frame index
    bool startup = false;  // shown before the first step, at frame index 0
    Calls views[viewCount];
    Calls scene;
    int next = -1;  // the frame index y steps to, and n
    int previous = -1;
};

// ---- The walk -------------------------------------------------------------------------------

static void press(PageRecorder& recorder, char key) {
    keyboard(static_cast<unsigned char>(key), 0, 0);
    recorder.takeCalls();  // a key only asks for a redisplay
}

static bool isViewCall(const RecordedCall& call) {
    return call.name == "glClear" || call.name == "glPushMatrix" || call.name == "glRotatef" ||
           call.name == "glTranslatef";
}

// The frame on the screen drawn in each view; the scene is taken from the last.
static void recordViews(PageRecorder& recorder, PageFrame& page) {
    for (int v = 1; v <= viewCount; ++v) {
        press(recorder, static_cast<char>('0' + v));
        display();
        Calls calls = recorder.takeCalls();
        std::size_t split = 0;
        while (split < calls.size() && isViewCall(calls[split])) ++split;
        page.views[v - 1].assign(calls.begin(), calls.begin() + split);
        page.scene.assign(calls.begin() + split, calls.end());
    }
}

// From the start-up frame, y after y until the loop closes; at each stepped frame, n and y again
// to learn where n leads.
static std::vector<PageFrame> walkFrames(PageRecorder& recorder) {
    std::vector<PageFrame> pages;
    std::map<int, bool> seen;
    PageFrame first;
    first.startup = true;
    first.frame = viewerState.frameIndex;
    recordViews(recorder, first);
    pages.push_back(first);
    for (;;) {
        press(recorder, 'y');
        pages.back().next = viewerState.frameIndex;
        const int frame = viewerState.frameIndex;
        if (seen[frame]) break;
        if (static_cast<int>(pages.size()) > frameCount + 1)
            fail("the frame keys never close the loop");
        seen[frame] = true;
        PageFrame page;
        page.frame = frame;
        recordViews(recorder, page);
        press(recorder, 'n');
        page.previous = viewerState.frameIndex;
        press(recorder, 'y');
        if (viewerState.frameIndex != frame) fail("n and then y do not come back to the frame");
        pages.push_back(page);
    }
    // The start-up frame stands at frame index 0, and n leads from it where it leads from 0.
    for (const PageFrame& page : pages) {
        if (!page.startup && page.frame == first.frame) pages[0].previous = page.previous;
    }
    return pages;
}

// ---- The frames the page holds ---------------------------------------------------------------

// The frames first to last, in their order on the page's slider: the start-up frame (with the
// whole loop), then by number.
static std::vector<int> heldFrames(const std::vector<PageFrame>& pages, const RenderJob& job) {
    const bool whole = job.first == 0 && job.last == frameCount - 1;
    std::vector<int> held;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const PageFrame& page = pages[i];
        if (page.startup ? whole : page.frame >= job.first && page.frame <= job.last) {
            held.push_back(static_cast<int>(i));
        }
    }
    const auto place = [&pages](int i) { return pages[i].startup ? -1 : pages[i].frame; };
    std::stable_sort(held.begin(), held.end(),
                     [&place](int a, int b) { return place(a) < place(b); });
    return held;
}

// Where a key leads within the held frames: the stepped frame it reaches, or past either end of
// a range the frame at its other end (the first or last held).
static int heldIndexOf(const std::vector<PageFrame>& pages, const std::vector<int>& held, int frame,
                       int otherEnd) {
    for (std::size_t h = 0; h < held.size(); ++h) {
        const PageFrame& page = pages[held[h]];
        if (!page.startup && page.frame == frame) return static_cast<int>(h);
    }
    return otherEnd;
}

// ---- Numbers as text ------------------------------------------------------------------------

// The frames of the page, for a refusal to name what in them a page cannot show.
static int heldFirst = 0;
static int heldLast = 0;

// A number the page cannot hold: the data file's line that made it, read once more, or else
// where --check finds it.
[[noreturn]] static void refuseNumber() {
    std::FILE* stream = openDataFileAgain();
    static DataRows rows;
    std::vector<std::string> causes;
    if (stream != nullptr && readDataRows(stream, rows)) {
        causes = unshowableNumbers(rows, heldFirst, heldLast);
    }
    if (stream != nullptr) std::fclose(stream);
    const std::string advice =
        "; correct the data file (orbit-viewer-render --check --data FILE lists every such line)";
    const std::string cause =
        causes.empty() ? "the frame table holds a number out of a page's reach" : causes[0];
    fail(cause + ": a page cannot show it, for " + pageLimitReason() + advice);
}

// Nine significant digits hold a float exactly, and GL takes every number as one.
static std::string number(double value) {
    if (!std::isfinite(value)) refuseNumber();
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

static std::string callText(const RecordedCall& call, const std::vector<std::string>& args) {
    std::string text = "[\"" + call.name + "\"";
    for (const std::string& arg : args) text += "," + arg;
    return text + "]";
}

static std::string callsText(const Calls& calls) {
    std::string text = "[";
    for (const RecordedCall& call : calls) {
        std::vector<std::string> args;
        for (const double a : call.args) args.push_back(number(a));
        text += (text.size() > 1 ? "," : "") + callText(call, args);
    }
    return text + "]";
}

// ---- Text as the page holds it ------------------------------------------------------------

// The characters of text, a byte that starts none as U+FFFD: a file's name may be any bytes.
static std::vector<char32_t> characters(const std::string& text) {
    std::vector<char32_t> points;
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        std::vector<char32_t> one;
        if (decodeUtf8(text.substr(at, length), one) && one.size() == 1) {
            points.push_back(one[0]);
            at += length;
        } else {
            points.push_back(replacement);
            at += 1;
        }
    }
    return points;
}

// Printable ASCII that neither JSON nor HTML gives a meaning of its own.
static bool plainAscii(char32_t c) {
    return c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '&' && c != '<' && c != '>' &&
           c != '\'';
}

// A JSON string of ASCII alone: no markup character, so that nothing in it ends the script
// element that holds it, and no byte that the page's encoding could read otherwise.
static std::string jsonText(const std::string& text) {
    std::string json = "\"";
    for (const char32_t c : characters(printable(text))) {
        if (plainAscii(c)) {
            json += static_cast<char>(c);
            continue;
        }
        const bool pair = c > 0xffff;  // UTF-16's surrogates
        const char32_t units[2] = {pair ? 0xd800 + ((c - 0x10000) >> 10) : c,
                                   0xdc00 + ((c - 0x10000) & 0x3ff)};
        for (int u = 0; u < (pair ? 2 : 1); ++u) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(units[u]));
            json += escaped;
        }
    }
    return json + "\"";
}

// HTML character data of ASCII alone, every other character by its number.
static std::string htmlText(const std::string& text) {
    std::string html;
    for (const char32_t c : characters(printable(text))) {
        if (plainAscii(c)) {
            html += static_cast<char>(c);
            continue;
        }
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, "&#x%x;", static_cast<unsigned>(c));
        html += escaped;
    }
    return html;
}

// The page's own title: the user's, if given, and the data file's name.
static std::string pageTitle(const RenderJob& job) {
    const std::string name = dataFileName(job.dataPath);
    return job.title.empty() ? name : job.title + " \u2013 " + name;
}

// ---- Templates and slots --------------------------------------------------------------------

// The calls' names and argument counts: drawings with the same shape share a template.
static std::string shapeOf(const Calls& calls) {
    std::string shape;
    for (const RecordedCall& call : calls) shape += call.name + std::to_string(call.args.size());
    return shape;
}

struct Template {
    std::string text;                        // its calls, a slot written as "$k"
    std::vector<std::vector<double>> slots;  // per member drawing, its slots' values
    std::vector<int> members;                // indices of the held frames drawn by it
};

// One template of the drawings in members (held frame indices into scenes).
static Template makeTemplate(const std::vector<const Calls*>& scenes, std::vector<int> members) {
    Template t;
    t.members = std::move(members);
    t.slots.resize(t.members.size());
    std::map<std::vector<double>, int> slotOfValues;
    const Calls& model = *scenes[t.members[0]];
    std::string text = "[";
    for (std::size_t c = 0; c < model.size(); ++c) {
        std::vector<std::string> args;
        for (std::size_t a = 0; a < model[c].args.size(); ++a) {
            std::vector<double> values;
            for (const int m : t.members) values.push_back((*scenes[m])[c].args[a]);
            bool constant = true;
            for (const double v : values) constant = constant && v == values[0];
            if (constant) {
                args.push_back(number(values[0]));
                continue;
            }
            auto found = slotOfValues.find(values);
            if (found == slotOfValues.end()) {
                found = slotOfValues.emplace(values, static_cast<int>(slotOfValues.size())).first;
                for (std::size_t m = 0; m < values.size(); ++m) t.slots[m].push_back(values[m]);
            }
            args.push_back("\"$" + std::to_string(found->second) + "\"");
        }
        text += (c > 0 ? "," : "") + callText(model[c], args);
    }
    t.text = text + "]";
    return t;
}

static std::vector<Template> makeTemplates(const std::vector<const Calls*>& scenes) {
    std::map<std::string, std::vector<int>> byShape;
    std::vector<std::string> order;
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const std::string shape = shapeOf(*scenes[i]);
        if (byShape[shape].empty()) order.push_back(shape);
        byShape[shape].push_back(static_cast<int>(i));
    }
    std::vector<Template> templates;
    for (const std::string& shape : order)
        templates.push_back(makeTemplate(scenes, byShape[shape]));
    return templates;
}

// ---- The page's data ------------------------------------------------------------------------

static int indexOf(std::vector<std::string>& list, const std::string& item) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == item) return static_cast<int>(i);
    }
    list.push_back(item);
    return static_cast<int>(list.size()) - 1;
}

static std::string frameText(const PageFrame& page, const Template& t, std::size_t member,
                             int templateIndex, int next, int previous, const std::string& views) {
    std::string slots;
    for (const double v : t.slots[member]) slots += (slots.empty() ? "" : ",") + number(v);
    return "{\"frame\":" + (page.startup ? std::string("null") : std::to_string(page.frame)) +
           ",\"template\":" + std::to_string(templateIndex) + ",\"slots\":[" + slots +
           "],\"next\":" + std::to_string(next) + ",\"previous\":" + std::to_string(previous) +
           ",\"views\":[" + views + "]}";
}

static std::string sceneData(const Calls& setup, const std::vector<PageFrame>& pages,
                             const RenderJob& job) {
    const std::vector<int> held = heldFrames(pages, job);
    std::vector<const Calls*> scenes;
    for (const int h : held) scenes.push_back(&pages[h].scene);
    const std::vector<Template> templates = makeTemplates(scenes);

    std::vector<std::string> frames(held.size());
    std::vector<std::string> viewTexts;
    const int last = static_cast<int>(held.size()) - 1;
    for (std::size_t t = 0; t < templates.size(); ++t) {
        for (std::size_t m = 0; m < templates[t].members.size(); ++m) {
            const int h = templates[t].members[m];
            const PageFrame& page = pages[held[h]];
            std::string views;
            for (const Calls& view : page.views) {
                views += (views.empty() ? "" : ",") +
                         std::to_string(indexOf(viewTexts, callsText(view)));
            }
            frames[h] = frameText(page, templates[t], m, static_cast<int>(t),
                                  heldIndexOf(pages, held, page.next, 0),
                                  heldIndexOf(pages, held, page.previous, last), views);
        }
    }
    std::string text = "{\"name\":" + jsonText(dataFileName(job.dataPath)) +
                       ",\"title\":" + jsonText(job.title) + ",\"fps\":" + std::to_string(job.fps) +
                       ",\"view\":" + std::to_string(job.view) + ",\"setup\":" + callsText(setup) +
                       ",\n\"views\":[";
    for (std::size_t v = 0; v < viewTexts.size(); ++v) text += (v ? ",\n" : "") + viewTexts[v];
    text += "],\n\"templates\":[";
    for (std::size_t t = 0; t < templates.size(); ++t) text += (t ? ",\n" : "") + templates[t].text;
    text += "],\n\"frames\":[";
    for (std::size_t f = 0; f < frames.size(); ++f) text += (f ? ",\n" : "") + frames[f];
    return text + "]}";
}

// ---- The file -------------------------------------------------------------------------------

void writePage(Output& output, const RenderJob& job, PageRecorder& recorder) {
    // The start-up's window set-up and light, then the projection and the light's place. The
    // page clears to the last clear colour in these calls: a background chosen on the command
    // line would be one more glClearColor at their end.
    Calls setup = recorder.takeCalls();
    reshape(squareSide, squareSide);
    for (const RecordedCall& call : recorder.takeCalls()) setup.push_back(call);

    heldFirst = job.first;
    heldLast = job.last;
    const std::vector<PageFrame> pages = walkFrames(recorder);
    // The title's mark comes before the data's; what replaces either is never searched again.
    const std::string form = pageTemplate;
    const std::size_t title = form.find(titleMark);
    const std::size_t scene = form.find(sceneMark);
    const std::size_t afterTitle = title + sizeof titleMark - 1;
    const std::string page = form.substr(0, title) + htmlText(pageTitle(job)) +
                             form.substr(afterTitle, scene - afterTitle) +
                             sceneData(setup, pages, job) +
                             form.substr(scene + sizeof sceneMark - 1);
    const int error = writeAll(output.fd, page.data(), page.size());
    if (error != 0) failWriting(output, error);
}
