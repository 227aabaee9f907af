// The data is read whole, once (a FIFO to its end: a header line puts the wrap line past where
// the viewer stops), and every change is judged by the check itself: UTF-16 is decoded first,
// since nothing else can be told of it before, then the causes of the text are undone, and what
// is written is what the check then finds nothing in.
#include "render/outputs/fixed.h"

#include "render/data/as_meant.h"
#include "render/data/check.h"
#include "render/data/data_file.h"
#include "render/guard/failure.h"
#include "render/guard/guard.h"
#include "render/guard/output.h"

static bool hasCause(const Verdict& verdict, Cause cause) {
    for (const ExportCause& c : verdict.causes) {
        if (c.cause == cause) return true;
    }
    return false;
}

// The verdict on text, served in place of the data.
static Verdict judged(const MeantText& text) {
    serveData(text.bytes);
    return judgeData();
}

void writeFixedFile(const std::string& dataPath, const std::string& fixedPath, bool force) {
    Output output;
    prepareTheOutput(fixedPath, force, output);
    setActivity("reading the data file");
    openDataFile(dataPath);
    if (!dataFileIsFifo()) clearDeadline();  // a file is read to its end, however long
    std::string bytes;
    if (!readWholeData(bytes)) fail("no data as meant: " + dataFileFailure());
    clearDeadline();

    setActivity("undoing the usual exports' causes");
    MeantText text = asWritten(bytes);
    Verdict verdict = judged(text);
    bool decoded = false;
    if (hasCause(verdict, Cause::utf16)) {
        if (!decodeUtf16(bytes, text)) {
            fail("no data as meant of '" + dataPath + "': its UTF-16 text does not decode");
        }
        decoded = true;
        verdict = judged(text);
    }
    text = undoCauses(text, verdict.causes, verdict.headerLine);
    verdict = judged(text);
    dataFileDone();
    if (verdict.findings > 0) {
        const long long line = verdict.firstLine;
        const bool known = line > 0 && line <= static_cast<long long>(text.lineOf.size());
        const std::string where =
            line <= 0 ? ""
                      : "line " + std::to_string(known ? text.lineOf[line - 1] : line) +
                            (decoded ? " of its text as UTF-8" : "") + ": ";
        fail("no data as meant of '" + dataPath + "': " + where + verdict.first +
             ", which is none of the usual exports' lossless causes; --check without "
             "--fixed lists the findings");
    }

    setActivity("writing the data as meant");
    const int error = writeAll(output.fd, text.bytes.data(), text.bytes.size());
    if (error != 0) failWriting(output, error);
    placeOutput(output);
    renderFinished();
}
