// Arbitrary bytes as the content of "dat.dat", through the real loader: the reader, the frame
// table and the viewer state, on storage that marks every value nobody filled. Each result is
// checked against the file rules written out independently (reference_reader) and the table's
// rules written out below; a disagreement, a marked value, or a sanitizer report is a finding.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/shared/viewer_state.h"
#include "data/frame_table.h"
#include "data/sample_file.h"
#include "memory_input.h"
#include "reference_reader.h"
#include "tests/support/loader_state.h"
#include "tests/support/test_storage.h"
#include "tests/support/viewer_state_checks.h"

namespace {

constexpr int rows = 570;
constexpr int frames = 513;
// Every tenth row makes a frame: 570 / 10 = 57 frames in a sector, and nine sectors of 57 make the
// 513 frames.
constexpr int framesInSector = 57;
constexpr int rowStride = 10;
constexpr double fullTurn = 6.283185307179586;
constexpr double sectorAngle = fullTurn / 9;
constexpr double tolerance = 1e-6;
constexpr double fullArrowLength = 2.5;

[[noreturn]] void finding(const std::string& what) {
    // Goes to stderr, so the text stays apart from the loader's caught output. The abort is what
    // makes libFuzzer report the input as a crash and keep it.
    std::fprintf(stderr, "finding: %s\n", what.c_str());
    std::abort();
}

void require(bool ok, const char* what) {
    if (!ok) finding(what);
}

[[noreturn, gnu::noinline]] void findingAt(const char* what, int index) {
    finding(std::string(what) + " at " + std::to_string(index));
}

// For checks made thousands of times per input: the message is built only when one fails.
inline void requireAt(bool ok, const char* what, int index) {
    if (!ok) findingAt(what, index);
}

// Equal, or both not a number.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Still holds the pattern the storage filled it with: nobody wrote it.
bool untouched(double value) {
    // Compared as bits, because == on doubles never matches a NaN and takes 0 and -0 for the same
    // value.
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == testStorage::markerBits;
}

// Runs the loader with standard output caught; returns what it printed.
std::string loadCatchingOutput(int& status) {
    // Bounds what can be caught: output past 512 bytes does not fit. The longest expected message,
    // with a three-digit row count, has 48 characters.
    char buffer[512] = {};
    std::FILE* capture = fmemopen(buffer, sizeof buffer, "w");
    require(capture != nullptr, "cannot open the output buffer");
    std::FILE* console = stdout;
    stdout = capture;  // glibc's stdout is a plain variable, and printf writes where it points
    status = loadFrames();
    stdout = console;
    // The stream is buffered, so the text is sure to be in the buffer only after this flush. The
    // string below takes its length from the stream position, not from the first NUL.
    std::fflush(capture);
    const long length = std::ftell(capture);
    std::fclose(capture);
    return std::string(buffer, static_cast<std::size_t>(length));
}

// ---- A file that ends early ------------------------------------------------------------------

void checkShortFile(const ReferenceFile& file, int status, std::string_view printed) {
    const int found = file.rowCount;
    if (status != loadShortFile) finding("status " + std::to_string(status) + " for a short file");
    char expected[64];
    std::snprintf(expected, sizeof expected, "!!!  input file has %d of 570 sample rows !!! \n",
                  found);
    if (printed != expected) {
        finding("printed \"" + std::string(printed) + "\" for " + std::to_string(found) + " rows");
    }
    // The state was set to these values just before the load, so a field the loader wrote shows up
    // as a difference.
    require(viewerState == distinctiveViewerState(), "a short file changed the viewer state");
    require(wrapPhase == 0.0, "a short file set wrapPhase");
    // Rows read before the file ended stay in the columns, and those after them must still hold
    // the storage's pattern. With 3 rows found, 0 to 2 are compared with the reference and 3 to
    // 569 must be untouched.
    for (int i = 0; i < found; ++i) {
        requireAt(same(sampleRadius[i], file.rows[i].radius), "sampleRadius", i);
        requireAt(same(samplePhase[i], file.rows[i].phase), "samplePhase", i);
        requireAt(same(sampleHeight[i], file.rows[i].height), "sampleHeight", i);
    }
    for (int i = found; i < rows; ++i) {
        requireAt(
            untouched(sampleRadius[i]) && untouched(samplePhase[i]) && untouched(sampleHeight[i]),
            "a sample row written though the file has no such row", i);
    }
    // Increments and frames are worked out only from a complete file, so even the rows that were
    // read have no difference yet.
    for (int i = 0; i < rows; ++i) requireAt(untouched(sampleDifference[i]), "difference", i);
    for (int f = 0; f < frames; ++f) {
        requireAt(untouched(frameRadius[f]) && untouched(frameAzimuth[f]) &&
                      untouched(frameRateValue[f]) && untouched(frameHeight[f]),
                  "a frame written for a short file", f);
    }
}

// ---- A complete file -------------------------------------------------------------------------

// What the table holds for a complete file, by its rules: increments (the first across the
// wrap), heights less the linear drift from the first to the last row, the middle of their
// range, and the arrow scale from the largest increment.
struct Prepared {
    double difference[rows];
    double height[rows];
    double ringHeight;
    double arrowScale;
};

// The results are compared exactly, with no tolerance, so rearranging the arithmetic here can
// change a last bit and report a finding for a correct load.
Prepared prepare(const ReferenceFile& file) {
    Prepared p{};
    const double wrap = file.hasWrapLine ? file.wrapPhase : 0.0;
    // The step that closes the circle, from the last row to the wrap phase. With no wrap line it
    // is 0 minus the last phase.
    p.difference[0] = wrap - file.rows[rows - 1].phase;
    for (int i = 1; i < rows; ++i) p.difference[i] = file.rows[i].phase - file.rows[i - 1].phase;
    // There are 569 steps between 570 rows. If the height climbs from 0 to 5.69, the slope is
    // 0.01, row 100 loses 1 and the last row comes back to the first row's height.
    const double slope = (file.rows[rows - 1].height - file.rows[0].height) / (rows - 1);
    for (int i = 0; i < rows; ++i) p.height[i] = file.rows[i].height - i * slope;
    // The range starts from the first and last rows and widens only for a height at least 1e-6
    // outside it; one 5e-7 above the top leaves it as it was. A NaN fails both comparisons and is
    // passed over, but one in a starting value stays.
    double low = p.height[0];
    double high = p.height[rows - 1];
    for (int i = 1; i < rows; ++i) {
        if (p.height[i] - high >= tolerance) {
            high = p.height[i];
        } else if (p.height[i] - low <= -tolerance) {
            low = p.height[i];
        }
    }
    p.ringHeight = (high + low) / 2;
    double largest = 0.0;
    for (double d : p.difference) {
        // Increments under 1e-6 leave the largest at 0, and the scale is then 0 rather than a
        // division by zero. A largest increment of 0.5 gives a scale of 2.5 / 0.5 = 5.
        if (largest - std::fabs(d) <= -tolerance) largest = std::fabs(d);
    }
    p.arrowScale = largest == 0.0 ? 0.0 : fullArrowLength / largest;
    return p;
}

void checkNothingUnfilledRead() {
    for (int i = 0; i < rows; ++i) {
        requireAt(!testStorage::carriesMarker(sampleRadius[i]), "sampleRadius", i);
        requireAt(!testStorage::carriesMarker(samplePhase[i]), "samplePhase", i);
        requireAt(!testStorage::carriesMarker(sampleDifference[i]), "sampleDifference", i);
        requireAt(!testStorage::carriesMarker(sampleHeight[i]), "sampleHeight", i);
    }
    for (int f = 0; f < frames; ++f) {
        requireAt(!testStorage::carriesMarker(frameRadius[f]), "frameRadius", f);
        requireAt(!testStorage::carriesMarker(frameAzimuth[f]), "frameAzimuth", f);
        requireAt(!testStorage::carriesMarker(frameRateValue[f]), "frameRateValue", f);
        requireAt(!testStorage::carriesMarker(frameHeight[f]), "frameHeight", f);
    }
    const ViewerState& v = viewerState;
    for (double value : {v.viewRotX, v.viewRotY, v.viewRotZ, v.rateValue, v.radius, v.azimuth,
                         v.height, v.arrowScale, v.ringHeight}) {
        require(!testStorage::carriesMarker(value), "the viewer state holds an unfilled value");
    }
}

void checkViewerState(const Prepared& p) {
    const ViewerState s = distinctiveViewerState();
    const ViewerState& v = viewerState;
    require(v.viewNumber == s.viewNumber && v.viewRotX == s.viewRotX && v.viewRotY == s.viewRotY &&
                v.viewRotZ == s.viewRotZ,
            "the load changed the view");
    require(v.frameIndex == 0 && v.radius == 1.0 && v.azimuth == 0.0 && v.height == 0.0,
            "the start-up frame is not radius 1, azimuth 0, height 0 at frame 0");
    // Unlike the fixed radius, azimuth and height, the start-up rate comes from the file: it is
    // the increment across the wrap.
    require(same(v.rateValue, p.difference[0]), "start-up rate value");
    require(same(v.ringHeight, p.ringHeight), "ring height");
    require(same(v.arrowScale, p.arrowScale), "arrow scale");
}

void checkSectorZero(const ReferenceFile& file, const Prepared& p) {
    bool finitePhases = true;
    for (const ReferenceRow& row : file.rows)
        finitePhases = finitePhases && std::isfinite(row.phase);
    // Stretches the phases so that the last row's lands on one sector angle: with a last phase of
    // 2, a phase of 1 becomes about 0.349. A last phase of 0 gives no finite factor, and a tiny
    // one can overflow it.
    const double factor = sectorAngle / file.rows[rows - 1].phase;
    for (int t = 0; t < framesInSector; ++t) {
        // The last frame, 56, takes row 560. Rows 561 to 569 reach no frame directly, though they
        // count towards the height range and the arrow scale.
        const int s = rowStride * t;
        requireAt(same(frameRadius[t], file.rows[s].radius), "frameRadius", t);
        requireAt(same(frameRateValue[t], p.difference[s]), "frameRateValue", t);
        requireAt(same(frameHeight[t], p.height[s]), "frameHeight", t);
        const double scaled = file.rows[s].phase * factor;
        if (std::isfinite(factor) && std::isfinite(scaled)) {
            requireAt(frameAzimuth[t] == scaled, "frameAzimuth is not the scaled phase", t);
        }
        // Where the plain product is not finite, its exact value is not checked, but finite phases
        // must still give a finite azimuth.
        if (finitePhases) {
            requireAt(std::isfinite(frameAzimuth[t]), "frameAzimuth from finite phases", t);
        }
    }
}

// Sector k is sector k - 1 turned by one sector angle, less a full turn once it passes one.
void checkTurnedSectors() {
    // Each sector is checked against the loader's own previous one, so the chain rests on sector 0
    // having been checked against the file first.
    for (int f = framesInSector; f < frames; ++f) {
        const int g = f - framesInSector;
        double turned = frameAzimuth[g] + sectorAngle;
        // At most one turn comes off: 6.0 becomes 6.698 and then 0.415, while 20 becomes 14.415. A
        // sum less than 1e-6 past a full turn is left as it is.
        if (turned - fullTurn >= tolerance) turned -= fullTurn;
        requireAt(same(frameAzimuth[f], turned), "frameAzimuth", f);
        requireAt(same(frameRadius[f], frameRadius[g]), "frameRadius", f);
        requireAt(same(frameRateValue[f], frameRateValue[g]), "frameRateValue", f);
        requireAt(same(frameHeight[f], frameHeight[g]), "frameHeight", f);
    }
}

void checkCompleteFile(const ReferenceFile& file, int status, std::string_view printed) {
    if (status != loadOk) finding("status " + std::to_string(status) + " for a complete file");
    if (!printed.empty()) finding("printed \"" + std::string(printed) + "\" for a complete file");
    require(same(wrapPhase, file.hasWrapLine ? file.wrapPhase : 0.0), "wrapPhase");
    // Comes before the value checks, so that a column left unfilled is reported as that and not as
    // a wrong number.
    checkNothingUnfilledRead();
    const Prepared p = prepare(file);
    checkViewerState(p);
    checkSectorZero(file, p);
    checkTurnedSectors();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // libFuzzer runs many inputs in one process, so the globals of the last one are cleared first.
    // The distinctive viewer state has to be in place before the load, since both kinds of check
    // compare against it.
    resetLoaderState();
    testStorage::reset();
    viewerState = distinctiveViewerState();
    setMemoryInput(bytes);

    int status = 0;
    const std::string printed = loadCatchingOutput(status);

    if (lastOpenedName() != "dat.dat") finding("opened \"" + lastOpenedName() + "\"");
    // Four sample columns and four frame columns, requested and still held after the load even
    // when the file is short.
    if (testStorage::requests() != 8) {
        finding("columns requested: " + std::to_string(testStorage::requests()));
    }
    if (testStorage::outstanding() != 8) {
        finding("columns held: " + std::to_string(testStorage::outstanding()));
    }
    // The reference reader's row count, not the loader's status, decides which rules apply, so a
    // loader that misjudges the file's length is caught by the status check.
    const ReferenceFile file = readReference(bytes);
    if (file.rowCount < rows) {
        checkShortFile(file, status, printed);
    } else {
        checkCompleteFile(file, status, printed);
    }

    // The reset has to give back all eight columns; only after it can the count of those held be
    // 0.
    resetLoaderState();
    require(testStorage::outstanding() == 0 && testStorage::foreignReleases() == 0,
            "columns not given back, or a release of something never handed out");
    return 0;
}
