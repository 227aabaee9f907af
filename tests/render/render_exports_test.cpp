// orbit-viewer-render --check on the files other programs write by default: each fixture is the
// same 571 rows in the bytes numpy, pandas, MATLAB, Fortran, a spreadsheet or Windows would
// write, and the report must name its one cause first, right after the rows and the wrap line,
// with the tool that most likely wrote it and the change that fixes the export; the files those
// tools write as the viewer reads them must pass. The report is UTF-8 whatever the file holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>  // mkfifo
#include <unistd.h>

#include <algorithm>  // std::count
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "render_runner.h"
#include "tests/support/named_case.h"

using namespace std::string_literals;

constexpr int rowsWritten = 571;  // 570 sample rows and the wrap line

// Row i (1 to 571): index i, radius 2, phase i / 4, height 0.5, as format writes them.
static std::string table(const std::function<std::string(int, double, double, double)>& format) {
    std::string text;
    for (int i = 1; i <= rowsWritten; ++i) text += format(i, 2, i * 0.25, 0.5);
    return text;
}

static std::string printed(const char* format, double a, double b, double c, double d) {
    char line[256];
    std::snprintf(line, sizeof line, format, a, b, c, d);
    return line;
}

// Python's repr of a float: the shortest digits that read back the same, with ".0" if whole.
static std::string python(double value) {
    char text[32];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    std::string shown = text;
    return shown.find_first_of(".e") == std::string::npos ? shown + ".0" : shown;
}

// gfortran's list-directed REAL(8): 17 significant digits, right-aligned in 21 columns, then
// the five blanks of the exponent it leaves out.
static std::string fortranReal(double value) {
    const int before = value < 1 ? 1 : static_cast<int>(std::floor(std::log10(value))) + 1;
    char text[64];
    std::snprintf(text, sizeof text, "%21.*f     ", value < 1 ? 17 : 17 - before, value);
    return text;
}

// Every character as two bytes, low byte first, after the mark FF FE: UTF-16LE of ASCII text.
static std::string utf16(const std::string& ascii) {
    std::string bytes = "\xff\xfe";
    for (const char c : ascii) bytes += std::string(1, c) + '\0';
    return bytes;
}

const std::string numpyDefault = table([](int i, double r, double p, double h) {
    return printed("%.18e %.18e %.18e %.18e\n", i, r, p, h);
});
const std::string withCommas = table(
    [](int i, double r, double p, double h) { return printed("%g,%g,%g,%g\r\n", i, r, p, h); });
// pandas' numbers as Python writes them, under the index column the data has of its own.
const std::string pythonRows = table([](int i, double r, double p, double h) {
    return std::to_string(i) + "," + python(r) + "," + python(p) + "," + python(h) + "\n";
});

static std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

struct ExportCase {
    const char* name;
    std::string bytes;
    int status;
    std::string cause;   // the first line after the wrap line: the cause, from its line
    std::string writer;  // and the next: who most likely wrote it, and the fix
    std::string fix;
    std::string meant;  // what --fixed writes: the same numbers as written, one comma between
};

const ExportCase exportCases[] = {
    // numpy.savetxt(f, a): one space between the numbers, which the viewer reads.
    {"numpy_savetxt_defaults", numpyDefault, 0, "nothing suspicious", "", "", numpyDefault},
    {"numpy_savetxt_tab_delimiter", table([](int i, double r, double p, double h) {
         return printed("%.18e\t%.18e\t%.18e\t%.18e\n", i, r, p, h);
     }),
     1, "tabs between the fields, from line 1", "numpy.savetxt(..., delimiter='\\t')",
     "delimiter=','", table([](int i, double r, double p, double h) {
         return printed("%.18e,%.18e,%.18e,%.18e\n", i, r, p, h);
     })},
    {"numpy_savetxt_header", "# index radius phase height\n" + numpyDefault, 1,
     "a header line, from line 1", "numpy.savetxt(..., header=...)",
     "leave out header=", numpyDefault},
    // df.to_csv(path): the frame's index as the first column, under an empty name.
    {"pandas_to_csv_defaults",
     ",index,radius,phase,height\n" + table([](int i, double r, double p, double h) {
         return std::to_string(i - 1) + "," + std::to_string(i) + "," + python(r) + "," +
                python(p) + "," + python(h) + "\n";
     }),
     1, "pandas' index column and its header, from line 1", "DataFrame.to_csv's defaults",
     "to_csv(path, index=False, header=False)", pythonRows},
    {"pandas_to_csv_without_index", "index,radius,phase,height\n" + pythonRows, 1,
     "a header line, from line 1", "an export with the column names",
     "delete line 1, or export without the names: to_csv(path, index=False, header=False)",
     pythonRows},
    // pd.DataFrame(array).to_csv(path, index=False): the columns are named 0 to 3.
    {"pandas_frame_of_an_array", "0,1,2,3\n" + table([](int i, double r, double p, double h) {
                                     return python(i) + "," + python(r) + "," + python(p) + "," +
                                            python(h) + "\n";
                                 }),
     1, "a header line of column numbers, from line 1", "pandas' to_csv of a frame made from",
     "to_csv(path, index=False, header=False)", table([](int i, double r, double p, double h) {
         return python(i) + "," + python(r) + "," + python(p) + "," + python(h) + "\n";
     })},
    {"pandas_to_csv_tab_separated", table([](int i, double r, double p, double h) {
         return std::to_string(i) + "\t" + python(r) + "\t" + python(p) + "\t" + python(h) + "\n";
     }),
     1, "tabs between the fields, from line 1", "pandas' to_csv(..., sep='\\t')", "sep=','",
     pythonRows},
    {"matlab_save_ascii", table([](int i, double r, double p, double h) {
         return printed("%16.7e%16.7e%16.7e%16.7e\n", i, r, p, h);
     }),
     1, "aligned columns, from line 1", "MATLAB's save -ascii",
     "writematrix(A, 'dat.dat', 'FileType', 'text'), which writes commas",
     table([](int i, double r, double p, double h) {
         return printed("%.7e,%.7e,%.7e,%.7e\n", i, r, p, h);
     })},
    {"fortran_list_directed", table([](int i, double r, double p, double h) {
         char index[16];
         std::snprintf(index, sizeof index, "%12d", i);
         return index + fortranReal(r) + fortranReal(p) + fortranReal(h) + "\n";
     }),
     1, "aligned columns, from line 1", "Fortran's list-directed output, write(u, *)",
     "an explicit format", table([](int i, double r, double p, double h) {
         return std::to_string(i) + "," + trimmed(fortranReal(r)) + "," + trimmed(fortranReal(p)) +
                "," + trimmed(fortranReal(h)) + "\n";
     })},
    {"printf_fixed_width", table([](int i, double r, double p, double h) {
         return printed("%6.0f%10.4f%10.4f%10.4f\n", i, r, p, h);
     }),
     1, "aligned columns, from line 1", "a fixed-width format", "one comma between the numbers",
     table([](int i, double r, double p, double h) {
         return printed("%.0f,%.4f,%.4f,%.4f\n", i, r, p, h);
     })},
    // A spreadsheet's CSV in German: ';' between the fields, since ',' is the decimal mark.
    {"spreadsheet_csv_with_decimal_commas", table([](int i, double, double p, double) {
         std::string phase = printed("%g", p, 0, 0, 0);
         if (phase.find('.') != std::string::npos) phase[phase.find('.')] = ',';
         return std::to_string(i) + ";2;" + phase + ";0,5\r\n";
     }),
     1, "';' between the fields and decimal commas, from line 1",
     "a spreadsheet's CSV in a language that writes decimal commas",
     "export with ',' between the fields and '.' as the decimal mark",
     table([](int i, double, double p, double) {
         return std::to_string(i) + ",2," + printed("%g", p, 0, 0, 0) + ",0.5\r\n";
     })},
    // 'CSV UTF-8': the mark is part of the export only where something else is to be fixed.
    {"spreadsheet_csv_utf8_with_header", "\xef\xbb\xbfindex,radius,phase,height\r\n" + withCommas,
     1, "a UTF-8 byte-order mark, from line 1", "a spreadsheet's 'CSV UTF-8'",
     "save as CSV without the mark", withCommas},
    {"spreadsheet_csv_utf8", "\xef\xbb\xbf" + withCommas, 0, "nothing suspicious", "", "",
     withCommas},
    {"excel_unicode_text", utf16(table([](int i, double r, double p, double h) {
         return printed("%g\t%g\t%g\t%g\r\n", i, r, p, h);
     })),
     1, "UTF-16 text, from line 1", "Excel's 'Unicode Text', or PowerShell's > and Out-File",
     "save it as UTF-8 or ASCII text", withCommas},
    {"powershell_redirect", utf16(withCommas), 1, "UTF-16 text, from line 1",
     "Excel's 'Unicode Text', or PowerShell's > and Out-File", "Out-File -Encoding ascii",
     withCommas},
};

// Whether text is valid UTF-8, by the encoding's rules: no stray continuation byte, no overlong
// form, no surrogate, nothing beyond U+10FFFF.
static bool isUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80                   ? 1
                                   : lead >= 0xc2 && lead < 0xe0 ? 2
                                   : lead >= 0xe0 && lead < 0xf0 ? 3
                                   : lead >= 0xf0 && lead < 0xf5 ? 4
                                                                 : 0;
        if (length == 0 || i + length > text.size()) return false;
        unsigned long code = length == 1 ? lead : lead & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            code = code << 6 | (next & 0x3f);
        }
        const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code < 0xe000)) {
            return false;
        }
        i += length;
    }
    return true;
}

class Export : public testing::TestWithParam<ExportCase> {};

TEST_P(Export, IsNamedFirstWithItsWriterAndFix) {
    const ExportCase& c = GetParam();
    TemporaryFolder scratch;
    writeBytes(scratch / "export.csv", c.bytes);

    const RenderRun run = runRender({{"--check", "--data", "export.csv"}, scratch.path()});

    EXPECT_EQ(exitCode(run), c.status) << run.out << run.err;
    EXPECT_TRUE(isUtf8(run.out)) << run.out;
    // The rows, the wrap line, and then the cause.
    const std::size_t wrap = run.out.find("\nwrap line: ");
    ASSERT_NE(wrap, std::string::npos) << run.out;
    const std::size_t next = run.out.find('\n', wrap + 1) + 1;
    EXPECT_EQ(run.out.compare(next, c.cause.size(), c.cause), 0) << run.out;
    if (c.status == 0) return;
    const std::size_t advice = run.out.find('\n', next) + 1;
    const std::string adviceLine = run.out.substr(advice, run.out.find('\n', advice) - advice);
    EXPECT_EQ(adviceLine.rfind("  most likely ", 0), 0u) << adviceLine;
    EXPECT_NE(adviceLine.find(c.writer), std::string::npos) << adviceLine;
    const std::size_t fix = adviceLine.find("; the fix: ");
    ASSERT_NE(fix, std::string::npos) << adviceLine;
    EXPECT_NE(adviceLine.find(c.fix, fix), std::string::npos) << adviceLine;
}

// Where two texts part, for a failure's message: the line, and both lines from there.
static testing::AssertionResult sameBytes(const std::string& written, const std::string& meant) {
    if (written == meant) return testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < written.size() && at < meant.size() && written[at] == meant[at]) ++at;
    const std::size_t start =
        written.rfind('\n', at) == std::string::npos ? 0 : written.rfind('\n', at) + 1;
    const long line = std::count(written.begin(), written.begin() + start, '\n') + 1;
    return testing::AssertionFailure()
           << "line " << line << " written '" << written.substr(start, 80) << "', meant '"
           << meant.substr(start, 80) << "' (" << written.size() << " and " << meant.size()
           << " bytes)";
}

// The export's bytes as export.csv in scratch, and --fixed on them into dat.dat beside it.
static RenderRun fixedIn(const TemporaryFolder& scratch, const std::string& bytes) {
    writeBytes(scratch / "export.csv", bytes);
    return runRender({{"--check", "--data", "export.csv", "--fixed", "dat.dat"}, scratch.path()});
}

// --fixed undoes the cause and changes nothing else: the file is the one meant, byte for byte
// (so is its picture), and --check finds nothing in it.
TEST_P(Export, IsWrittenAsMeantWithFixed) {
    const ExportCase& c = GetParam();
    TemporaryFolder scratch;
    const RenderRun run = fixedIn(scratch, c.bytes);

    EXPECT_EQ(exitCode(run), 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_TRUE(sameBytes(readFile(scratch / "dat.dat"), c.meant));
    const RenderRun check = runRender({{"--check", "--data", "dat.dat"}, scratch.path()});
    EXPECT_EQ(exitCode(check), 0) << check.out;
}

INSTANTIATE_TEST_SUITE_P(Tools, Export, testing::ValuesIn(exportCases), caseName);

// ---- What --fixed refuses -------------------------------------------------------------------

// A usual export with one more thing wrong that no change of separators undoes, or a mistake that
// is no usual export: no file, and one line naming it by the data file's own line.
struct RefusedCase {
    const char* name;
    std::string bytes;
    const char* says;
};

static std::string withLine(const std::string& rows, int line, const std::string& text) {
    std::size_t start = 0;
    for (int i = 1; i < line; ++i) start = rows.find('\n', start) + 1;
    return rows.substr(0, start) + text + rows.substr(rows.find('\n', start));
}

const RefusedCase refusedCases[] = {
    // Line 31 of the export is line 30 of the file as meant: named by the export's.
    {"header_and_a_nan", "index,radius,phase,height\n" + withLine(pythonRows, 30, "30,nan,7.5,0.5"),
     "line 31: NaN or infinity, which is none of the usual exports' lossless causes"},
    // Each tab is one comma: two tabs leave the field between them empty, as they did.
    {"tabs_around_an_empty_field",
     withLine(exportCases[1].bytes,  // numpy_savetxt_tab_delimiter
              12, "1.2e+01\t\t3.0e+00\t5.0e-01"),
     "line 12: an empty field"},
    // A line of spaces is a row of zeros to the viewer, not a blank line to be dropped.
    {"aligned_columns_and_a_line_of_spaces",
     withLine(exportCases[9].bytes,  // printf_fixed_width
              100, "       \n" + printed("%6.0f%10.4f%10.4f%10.4f", 100, 2, 25, 0.5)),
     "line 100: no number on the line"},
    {"comma_and_space_between_fields", table([](int i, double r, double p, double h) {
         return printed("%g, %g, %g, %g\n", i, r, p, h);
     }),
     "line 1: ', ' between fields"},
    {"utf16_with_too_few_rows", utf16(withCommas.substr(0, withCommas.find("\r\n301,") + 2)),
     "too few rows"},
};

class FixedRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(FixedRefused, InOneLineWithoutAFile) {
    const RefusedCase& c = GetParam();
    TemporaryFolder scratch;
    const RenderRun run = fixedIn(scratch, c.bytes);

    EXPECT_TRUE(failedInOneLine(run, 1, "no data as meant of 'export.csv': "s + c.says));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"export.csv"});
}

INSTANTIATE_TEST_SUITE_P(Cases, FixedRefused, testing::ValuesIn(refusedCases), caseName);

// ---- Read once, written whole ---------------------------------------------------------------

// A header puts the wrap line one line past where the viewer stops reading a FIFO: --fixed reads
// a FIFO and standard input to their end, and writes what the file gives.
TEST(Fixed, ReadsAFifoAndStandardInputToTheirEnd) {
    const ExportCase& headed = exportCases[4];  // pandas_to_csv_without_index
    TemporaryFolder scratch;
    ASSERT_EQ(mkfifo((scratch / "export.csv").c_str(), 0600), 0) << std::strerror(errno);
    const pid_t render =
        startRender({{"--check", "--data", "export.csv", "--fixed", "fifo.dat"}, scratch.path()},
                    scratch.path());
    ASSERT_GT(render, 0);
    const int writer = open((scratch / "export.csv").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0) << std::strerror(errno);
    EXPECT_EQ(write(writer, headed.bytes.data(), headed.bytes.size()),
              static_cast<ssize_t>(headed.bytes.size()));
    close(writer);
    const RenderRun fromFifo = finishRender(render, scratch.path(), 20000);
    EXPECT_EQ(exitCode(fromFifo), 0) << fromFifo.err;
    EXPECT_TRUE(sameBytes(readFile(scratch / "fifo.dat"), headed.meant));

    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(write(ends[1], headed.bytes.data(), headed.bytes.size()),  // within a pipe's room
              static_cast<ssize_t>(headed.bytes.size()));
    close(ends[1]);
    RenderCommand fromPipe({"--check", "--data", "-", "--fixed", "pipe.dat"}, scratch.path());
    fromPipe.inputFd = ends[0];
    const RenderRun pipeRun = runRender(fromPipe);
    close(ends[0]);
    EXPECT_EQ(exitCode(pipeRun), 0) << pipeRun.err;
    EXPECT_TRUE(sameBytes(readFile(scratch / "pipe.dat"), headed.meant));
}

constexpr char oldFile[] = "somebody's old data, to be kept as it is";

struct WholeCase {
    const char* name;
    bool force;
    std::vector<std::string> prefix;
    long long room;  // a tmpfs of this many bytes for the output's folder; 0 for none
    const char* says;
};

const WholeCase wholeCases[] = {
    {"exists_without_force", false, {}, 0, "'dat.dat' exists: give --force to replace it"},
    {"file_size_limit",
     true,
     {"prlimit", "--fsize=4096", "--"},
     0,
     "cannot write 'dat.dat': File too large: the file-size limit (ulimit -f) of 4096 bytes is "
     "below what it writes"},
    // Room for a quarter of the file, the old one beside it (tmpfs hands out pages of 4096).
    {"full_disk", true, {}, 4 * 4096 + 4096, "cannot write 'dat.dat': No space left on device"},
};

class FixedWhole : public testing::TestWithParam<WholeCase> {};

// Complete or absent: an old file at the name stays as it was, and nothing else is left.
TEST_P(FixedWhole, OrNotAtAllAndTheOldFileKept) {
    const WholeCase& c = GetParam();
    TemporaryFolder data;
    const std::string exported = exportCases[1].bytes;  // tabs: some 60 KB as meant
    ASSERT_GT(exportCases[1].meant.size(), 8u * 4096);
    writeBytes(data / "export.csv", exported);
    TemporaryFolder folder;
    if (c.room > 0 && mount("tmpfs", folder.path().c_str(), "tmpfs", 0,
                            ("size=" + std::to_string(c.room)).c_str()) != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    writeBytes(folder / "dat.dat", oldFile);
    std::vector<std::string> args = {"--check", "--data", data / "export.csv", "--fixed",
                                     "dat.dat"};
    if (c.force) args.push_back("--force");
    RenderCommand command(args, folder.path());
    command.prefix = c.prefix;

    const RenderRun run = runRender(command);

    const std::vector<std::string> left = folder.names();
    const std::string kept = readFile(folder / "dat.dat");
    if (c.room > 0) umount2(folder.path().c_str(), MNT_DETACH);
    EXPECT_TRUE(failedInOneLine(run, 1, c.says));
    EXPECT_EQ(left, std::vector<std::string>{"dat.dat"});
    EXPECT_EQ(kept, oldFile);
}

INSTANTIATE_TEST_SUITE_P(Cases, FixedWhole, testing::ValuesIn(wholeCases), caseName);
