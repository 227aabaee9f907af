#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus, reliability/corpus/, the same way every time.

The seeds are the loader tests' fixtures: the irregular rows of the unit tests in every layout
they are read in (line ends, blank and NUL lines, an over-long line, the end mark), the files
that end early, the number forms, lines that cross the end of the reader's buffer, the bundled
sample data, and the number cases that once had no finite result (a last phase of 0, increments
too small to scale, a tiny or subnormal last phase).
"""
import os

ROWS = 570
HERE = os.path.dirname(os.path.abspath(__file__))
KEPT = 1023  # bytes kept of one line
BUFFER = 64 * 1024  # bytes the reader takes from the file at a time


def irregular_rows():
    radius = [1.0 + i / 1000.0 for i in range(ROWS)]
    phase = [0.01 * i + 0.003 * ((i * 7) % 11) / 11.0 for i in range(ROWS)]
    height = [0.25 + 0.001 * ((i * 7) % 13) for i in range(ROWS)]
    height[-1] = height[0]
    return radius, phase, height, phase[-1] + 0.0125


def lines_of(radius, phase, height, wrap, fmt="%.17g"):
    lines = [("%d," + fmt + "," + fmt + "," + fmt) % (i + 1, radius[i], phase[i], height[i])
             for i in range(ROWS)]
    return lines + [("571,0," + fmt + ",0") % wrap]


def joined(lines, end="\n"):
    return "".join(line + end for line in lines).encode("latin-1")


def across_buffers(body, offset):
    """body after blank lines, so that its byte at offset is the first of the reader's second
    buffer."""
    return b"\n" * (BUFFER - offset) + body


def seeds():
    radius, phase, height, wrap = irregular_rows()
    lines = lines_of(radius, phase, height, wrap)
    samples = lines[:ROWS]
    ends = ["\n", "\r\n", "\r"]
    overlong = list(lines)
    overlong[7] = "8,1.007,0.07," + "0" * (KEPT - 14) + "7" + "5" * 500
    spaced = list(lines)
    spaced[5] = " "
    yield "irregular-lf", joined(lines)
    yield "irregular-crlf", joined(lines, "\r\n")
    yield "irregular-lone-cr", joined(lines, "\r")
    yield "mixed-line-ends", "".join(l + ends[i % 3] for i, l in enumerate(lines)).encode()
    yield "last-line-unterminated", joined(lines)[:-1]
    yield "blank-lines", b"\r\n\n" + joined(lines, "\n\r\n\n")
    yield "lines-beginning-with-nul", b"".join(b"\0 9,9,9,9\n" + l.encode() + b"\n" for l in lines)
    yield "nul-ends-the-text", b"".join(l.encode() + b"\0,9,9,9\n" for l in lines)
    yield "a-row-of-one-space", joined(spaced)
    yield "over-long-line", joined(overlong)
    yield "exactly-570-rows", joined(samples)
    yield "end-mark-before-wrap-line", joined(samples) + b"\x1a" + lines[-1].encode()
    yield "cr-then-end-mark", joined(samples, "\r") + b"\x1a" + lines[-1].encode() + b"\n"
    # Files that end early.
    yield "empty", b""
    yield "only-blank-lines", b"\n\r\n\r\n"
    yield "one-row", joined(lines[:1])
    yield "569-rows", joined(lines[:569])
    yield "end-mark-after-300-rows", joined(lines[:300]) + b"\x1a" + joined(lines)
    # Fields and numbers.
    yield "compact-rows", joined(["1 1 1 1"] * (ROWS + 1))
    yield "comma-and-space", joined([l.replace(",", ", ") for l in lines])
    yield "tabs", joined([l.replace(",", "\t") for l in lines])
    yield "number-forms", joined(["%d,+1.5d0,-.5E+1,2.5d1" % i for i in range(ROWS)] +
                                 ["x,1e,0x10,inf", "nan,1.e3,-,."])
    # Increments and scales without a finite result.
    yield "all-zero-phases", joined(lines_of(radius, [0.0] * ROWS, height, 0.0))
    yield "last-phase-zero", joined(lines_of(radius, phase[:-1] + [0.0], height, wrap))
    yield "increments-below-tolerance", joined(lines_of(radius, [i * 1e-9 for i in range(ROWS)],
                                                        height, 0.0))
    yield "tiny-last-phase", joined(lines_of(radius, [1e300] * (ROWS - 1) + [1e-300], height,
                                             0.0, "%.6g"))
    yield "subnormal-last-phase", joined(lines_of(radius, phase[:-1] + [1e-310], height, wrap))
    yield "numbers-beyond-range", joined(["%d,1e999,-1e999,1e-999" % i for i in range(ROWS + 1)])
    # Lines that cross the end of the reader's buffer: a row, a CR LF whose CR is the buffer's
    # last byte, and an over-long row whose dropped rest fills the next buffer.
    yield "row-across-buffers", across_buffers(joined(lines), 5)
    crlf = joined(lines, "\r\n")
    yield "cr-lf-across-buffers", across_buffers(crlf, crlf.index(b"\r") + 1)
    yield "over-long-row-across-buffers", joined(lines[:1]) + b"2,1," + b"5" * BUFFER + b",7\n" + \
        joined(lines[2:])
    with open(os.path.join(HERE, "..", "sample", "dat.dat"), "rb") as sample:
        yield "sample-data", sample.read()


def main():
    folder = os.path.join(HERE, "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
