// Recognising the usual exports from what the check saw: a header, pandas' index column, tabs,
// aligned columns, ';' with decimal commas, a byte-order mark, UTF-16. The tool is told by the
// style of the numbers in a sample row, where one writes its own.
#include "render/data/exports.h"

#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

// ---- The style of the numbers ---------------------------------------------------------------

enum class Writer { numpy, matlab, fortran, other };

// The fields of a row, split at spaces, tabs, commas and semicolons alike, so the style of the
// numbers can be judged whatever separates them. Runs of separators give no empty words, which
// exponentForm relies on when it looks at a word's first character. A decimal comma splits its
// number too: "1,5" gives "1" and "5".
static std::vector<std::string> words(const std::string& row) {
    std::vector<std::string> found;
    std::string word;
    // The added space ends the last word; without it a row that stops at a digit would lose its
    // final number.
    for (const char c : row + " ") {
        if (c == ' ' || c == '\t' || c == ',' || c == ';') {
            if (!word.empty()) found.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return found;
}

// d.ddd...e+XX with this many digits after the point, the form of printf's %.Ne.
static bool exponentForm(const std::string& word, std::size_t fractionDigits) {
    // Reading word[0] needs a word that is not empty. A leading '-' is passed over, a '+' is not
    // accepted.
    std::size_t i = word[0] == '-' ? 1 : 0;
    const auto digit = [&](std::size_t at) {
        return at < word.size() && std::isdigit(static_cast<unsigned char>(word[at])) != 0;
    };
    // The order matters: each i++ moves on only when the test before it has held, and the size is
    // compared before the point is looked at.
    if (!digit(i++) || i >= word.size() || word[i++] != '.') return false;
    for (std::size_t d = 0; d < fractionDigits; ++d) {
        if (!digit(i++)) return false;
    }
    // Exactly four characters must be left, which also keeps the indexes in range. With 7 digits,
    // "-1.5000000e+00" has its 'e' at 10, and 10 + 4 is its length of 14. A three-digit exponent
    // such as e+100 does not match.
    return i + 4 == word.size() && word[i] == 'e' && (word[i + 1] == '+' || word[i + 1] == '-') &&
           digit(i + 2) && digit(i + 3);
}

static bool allWords(const std::vector<std::string>& found, std::size_t fractionDigits) {
    for (const std::string& word : found) {
        if (!exponentForm(word, fractionDigits)) return false;
    }
    // A row without words matches no style; the loop alone would let it pass.
    return !found.empty();
}

// numpy.savetxt's default format is %.18e; MATLAB's save -ascii writes %.7e with three spaces
// before each; Fortran's list-directed output writes a default integer right-aligned in 12
// columns.
static Writer writerOf(const std::string& row) {
    const std::vector<std::string> found = words(row);
    // One word of another form, such as a plain integer index, is enough to rule this style out
    // for the whole row.
    if (allWords(found, 18)) return Writer::numpy;
    // rfind with position 0 tests only the row's beginning, so %.7e numbers without the three
    // leading spaces are not taken for MATLAB's.
    if (allWords(found, 7) && row.rfind("   ", 0) == 0) return Writer::matlab;
    constexpr std::size_t fortranIntegerWidth = 12;
    // The length is tested first, so that columns 12 and 13 (indexes 11 and 12) exist. In a row of
    // eleven spaces, "7", then " 1.25", index 11 holds the '7' and index 12 a space; the first
    // word must also be nothing but digits and minus signs.
    if (!found.empty() && row.size() > fortranIntegerWidth && row[0] == ' ' &&
        row[fortranIntegerWidth - 1] != ' ' && row[fortranIntegerWidth] == ' ' &&
        found[0].find_first_not_of("-0123456789") == std::string::npos) {
        return Writer::fortran;
    }
    return Writer::other;
}

// ---- The causes -----------------------------------------------------------------------------

static ExportCause headerCause(const ExportSigns& signs) {
    // Starts with the wording for a header of names; the branches below replace only the texts
    // that differ, while the kind and the line stay.
    ExportCause cause{Cause::header,
                      signs.headerLine,
                      "a header line",
                      "it is read as a row of zeros, and every row after it moves down one",
                      "an export with the column names, such as pandas' to_csv or a spreadsheet's",
                      "delete line " + std::to_string(signs.headerLine) +
                          ", or export without the names: to_csv(path, index=False, header=False)"};
    // A '#' decides before numberedColumns is looked at, so a line with both signs gets numpy's
    // wording.
    if (signs.header.rfind('#', 0) == 0) {
        cause.writer = "numpy.savetxt(..., header=...), which writes it after '# '";
        cause.fix = "leave out header=";
    } else if (signs.numberedColumns) {
        cause.name = "a header line of column numbers";
        // Names give zeros, but "0,1,2,3" is made of numbers, so the effect has to be told
        // differently.
        cause.effect = "it is read as a sample, and every row after it moves down one";
        cause.writer = "pandas' to_csv of a frame made from an array, whose columns are 0 to 3";
        cause.fix = "to_csv(path, index=False, header=False)";
    }
    return cause;
}

// Words the cause for tabs or for aligned columns; any kind other than tabs gets the aligned
// wording. The writer changes only the texts, not the kind or line.
static ExportCause separatorCause(Cause kind, long long line, Writer writer) {
    if (kind == Cause::tabs) {
        ExportCause cause{kind,
                          line,
                          "tabs between the fields",
                          "a tab separates nothing, so the numbers after the first are lost",
                          "numpy.savetxt(..., delimiter='\\t')",
                          "delimiter=','"};
        // For tabs only numpy's style names its tool; a row in MATLAB's or Fortran's style gets
        // the general wording.
        if (writer != Writer::numpy) {
            cause.writer =
                "tab-separated text, such as a spreadsheet's 'Text (Tab delimited)' or pandas' "
                "to_csv(..., sep='\\t')";
            cause.fix = "save with commas between the fields (pandas: sep=',')";
        }
        return cause;
    }
    ExportCause cause{kind,
                      line,
                      "aligned columns",
                      "every space after the first of a run ends an empty field, read as 0, and "
                      "the numbers move to later fields",
                      "a fixed-width format, such as printf's %10.4f",
                      "one comma between the numbers: \"%d,%.9g,%.9g,%.9g\""};
    // The general printf wording set above stands for Writer::other; each recognised tool
    // overwrites the writer and the fix.
    switch (writer) {
    case Writer::matlab:
        cause.writer = "MATLAB's save -ascii";
        cause.fix = "writematrix(A, 'dat.dat', 'FileType', 'text'), which writes commas";
        break;
    case Writer::fortran:
        cause.writer = "Fortran's list-directed output, write(u, *)";
        cause.fix =
            "an explicit format: write(u, '(I0, 3(\",\", ES24.16))') index, radius, "
            "phase, height";
        break;
    case Writer::numpy:
        cause.writer = "numpy.savetxt with a fixed-width fmt";
        cause.fix = "delimiter=','";
        break;
    case Writer::other: break;
    }
    return cause;
}

// Causes are tested independently and may add up: at most a mark, one of index or header, one for
// semicolons and decimal commas, and one of tabs or aligned columns. Their order here is the order
// of the report.
std::vector<ExportCause> recogniseExports(const ExportSigns& signs) {
    std::vector<ExportCause> causes;
    if (signs.utf16) {
        // Every other byte is NUL: nothing else can be told until it is read as text.
        causes.push_back(
            {Cause::utf16, 1, "UTF-16 text",
             "the viewer reads bytes, and the NUL byte of every character ends each line's text",
             "Excel's 'Unicode Text', or PowerShell's > and Out-File",
             "save it as UTF-8 or ASCII text (Excel: 'CSV (Comma delimited)'; PowerShell: "
             "Out-File -Encoding ascii)"});
        return causes;
    }
    // A mark with no other finding is not listed as a cause.
    if (signs.byteOrderMark && signs.otherFindings) {
        causes.push_back({Cause::byteOrderMark, 1, "a UTF-8 byte-order mark",
                          "its three bytes open the first line's first field",
                          "a spreadsheet's 'CSV UTF-8', or an editor's 'UTF-8 with BOM'",
                          "save as CSV without the mark (plain 'CSV', or UTF-8 without BOM)"});
    }
    if (signs.countingIndex) {
        const bool named = signs.headerLine != 0;
        causes.push_back({Cause::pandasIndex, named ? signs.headerLine : 1,
                          named ? "pandas' index column and its header" : "pandas' index column",
                          "every number moves one field right: the index is read as yours, "
                          "yours as the radius, the radius as the phase, and the height is not "
                          "read",
                          named ? "DataFrame.to_csv's defaults" : "DataFrame.to_csv's index=True",
                          "to_csv(path, index=False, header=False)"});
    } else if (signs.headerLine != 0) {
        causes.push_back(headerCause(signs));
    }
    // With no sample row this is Writer::other, and the separator causes keep their general
    // wording.
    const Writer writer = writerOf(signs.row);
    // Either sign alone is enough, and both together still make one cause, with the name and
    // effect worded for what was seen.
    if (signs.semicolons != 0 || signs.decimalCommas != 0) {
        const bool both = signs.semicolons != 0 && signs.decimalCommas != 0;
        causes.push_back({Cause::semicolonsAndDecimalCommas,
                          signs.semicolons != 0 ? signs.semicolons : signs.decimalCommas,
                          both                    ? "';' between the fields and decimal commas"
                          : signs.semicolons != 0 ? "';' between the fields"
                                                  : "decimal commas",
                          std::string("a comma always ends a field, so 1,5 is read as 1 and 5") +
                              (signs.semicolons != 0 ? ", and ';' separates nothing" : ""),
                          "a spreadsheet's CSV in a language that writes decimal commas",
                          "export with ',' between the fields and '.' as the decimal mark (the "
                          "spreadsheet's language set to English for the export)"});
    }
    // Tabs win over runs of spaces, so a file showing both gets one separator cause, the one for
    // tabs.
    if (signs.tabs != 0) {
        causes.push_back(separatorCause(Cause::tabs, signs.tabs, writer));
    } else if (signs.spaceRuns != 0) {
        causes.push_back(separatorCause(Cause::alignedColumns, signs.spaceRuns, writer));
    }
    return causes;
}
