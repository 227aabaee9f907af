#!/usr/bin/env python3
"""Writes the bundled sample data set, sample/dat.dat, the same way every time.

570 sample rows "index,radius,phase,height" and one more row whose phase closes the loop:
the radius wanders about the ring's 1.35, the phase rises unevenly (so the rate arrow
changes length from frame to frame), and the height oscillates on a slow linear drift.
"""
import math
import os

ROWS = 570


def radius(i):
    return 1.35 + 0.12 * math.sin(3 * math.tau * i / ROWS) + 0.03 * math.sin(17 * math.tau * i / ROWS)


def increment(i):
    # Always positive, varying by a factor of about four over the loop.
    return 0.01 * (1.0 + 0.6 * math.sin(2 * math.tau * i / ROWS) + 0.2 * math.cos(7 * math.tau * i / ROWS))


def height(i):
    return 0.25 * math.sin(4 * math.tau * i / ROWS) + 0.0004 * i


def main():
    lines = []
    phase = 0.0
    for i in range(ROWS + 1):
        if i > 0:
            phase += increment(i)
        lines.append("%d,%.6f,%.6f,%.6f\n" % (i + 1, radius(i), phase, height(i)))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dat.dat")
    with open(path, "w", newline="") as out:
        out.writelines(lines)


if __name__ == "__main__":
    main()
