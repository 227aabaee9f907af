#!/usr/bin/env python3
"""orbit-viewer-render against its encoder alone, and many pictures against single runs.

Each movie is made once through a stand-in ffmpeg that records the arguments and the raw frames
orbit-viewer-render hands it; the encoder alone is then the real ffmpeg with those same arguments on
those same frames, read from a file, and again fed through a pipe of the render's size by a
process that does nothing else (what any program that hands ffmpeg its frames can reach). Runs
alternate (A B C A B C ...) and the median of the per-round ratios is quoted; peak memory is that
of the largest process of a run's tree (wait4 counts reaped grandchildren). Also
the x264 presets on the recorded frames of the MP4: time, size and quality against the raw
frames. Prints Markdown tables; no figure is checked.

Usage: render_bench.py RENDER DATA [--short] [--cores LIST] [--movies LIST] [--against OTHER]
--cores pins every timed run, the render and the encoder alone alike, to those processors
(taskset -c LIST), so that both sides have the same cores. --movies takes only those rows, as
numbers from 1 in the order of MOVIES (--movies 1,2). --against OTHER times another build of
orbit-viewer-render in the same rounds (an older one, say) and adds its columns.
"""
import argparse
import fcntl
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RECORDER = """#!/bin/sh
# Records what orbit-viewer-render hands ffmpeg, then hands it on to the real one.
n=$(ls "$RECORD" | grep -c 'args$')
printf '%s\\n' "$@" > "$RECORD/$n.args"
tee "$RECORD/$n.raw" | "$REAL" "$@"
"""
F_SETPIPE_SZ = 1031  # fcntl.F_SETPIPE_SZ from Python 3.10 on
WRITE = os.O_WRONLY | os.O_CREAT | os.O_TRUNC
# View 1 moves only the marker and the arrow; view 4 turns, so every frame changes all over.
MOVIES = [(".mp4", "1024x768", "1"), (".mp4", "1024x768", "4"), (".mp4", "1920x1080", "1"),
          (".mp4", "1920x1080", "4"), (".gif", "1024x768", "1"), (".gif", "1024x768", "4"),
          (".gif", "1920x1080", "1"), (".gif", "1920x1080", "4")]
PIPE_BYTES = 1 << 20  # the render's frames pipe (F_SETPIPE_SZ)
FEED_CHUNK = 1 << 20
PRESETS = [("ultrafast", []), ("veryfast", []), ("fast", []), ("medium", []), ("slow", []),
           ("medium", ["-tune", "animation"])]


PIN = []  # taskset's arguments when --cores is given


def run(argv, stdin=None, descriptors=None, env=None, feed=None):
    """Runs argv to its end; returns (wall seconds, peak MiB of its tree). descriptors maps a
    child descriptor number to (path, open flags). With feed, a file, its stdin is a pipe of
    PIPE_BYTES that this process fills from that file and does nothing else meanwhile."""
    argv = PIN + argv
    opened = {n: os.open(path, flags, 0o644) for n, (path, flags) in (descriptors or {}).items()}
    write_end = None
    if feed:
        opened[0], write_end = os.pipe()
        fcntl.fcntl(write_end, F_SETPIPE_SZ, PIPE_BYTES)
    opened.setdefault(0, os.open(stdin or os.devnull, os.O_RDONLY))
    opened.setdefault(1, os.open(os.devnull, os.O_WRONLY))
    opened.setdefault(2, os.open(os.devnull, os.O_WRONLY))
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        try:
            for n, fd in opened.items():  # out of the way first: a source may be a target too
                os.dup2(fd, 100 + n)
            for n in opened:
                os.dup2(100 + n, n)
                os.close(100 + n)
            if write_end is not None:
                os.close(write_end)
            os.execvpe(argv[0], argv, env or os.environ)
        finally:
            os._exit(127)
    if feed:
        os.close(opened.pop(0))
        with open(feed, "rb", buffering=0) as source:
            buffer = bytearray(FEED_CHUNK)
            view = memoryview(buffer)
            while (n := source.readinto(buffer)) > 0:
                sent = 0
                while sent < n:
                    sent += os.write(write_end, view[sent:n])
        os.close(write_end)
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    for fd in opened.values():
        os.close(fd)
    if status != 0:
        sys.exit(f"render_bench: {' '.join(argv)} ended with status {status}")
    return wall, usage.ru_maxrss / 1024


def record(render, data, options, suffix, work):
    """Makes the movie once through the recorder; returns [(arguments, frames file)] per run."""
    folder = tempfile.mkdtemp(dir=work)
    os.mkdir(os.path.join(folder, "bin"))
    os.mkdir(os.path.join(folder, "record"))
    recorder = os.path.join(folder, "bin", "ffmpeg")
    with open(recorder, "w") as f:
        f.write(RECORDER)
    os.chmod(recorder, 0o755)
    env = dict(os.environ, PATH=os.path.join(folder, "bin") + ":" + os.environ["PATH"],
               RECORD=os.path.join(folder, "record"), REAL=shutil.which("ffmpeg"), DISPLAY="")
    run([render, "--data", data, *options, os.path.join(folder, "recorded" + suffix)], env=env)
    runs = []
    for n in range(len(os.listdir(os.path.join(folder, "record"))) // 2):
        with open(os.path.join(folder, "record", f"{n}.args")) as f:
            runs.append((f.read().splitlines(), os.path.join(folder, "record", f"{n}.raw")))
    return runs


def encoder_alone(runs, work, piped=False):
    """The recorded ffmpeg runs in turn, each on its own frames, from their file or (piped) fed
    through a pipe: descriptor 3 is the movie, and the palette that one run writes on stdout
    (pipe:1) is the next one's descriptor 4 (pipe:4)."""
    movie = os.path.join(work, "alone")
    palette = os.path.join(work, "palette.png")
    wall, peak = 0.0, 0.0
    for args, frames in runs:
        descriptors = {3: (movie, os.O_RDWR | os.O_CREAT | os.O_TRUNC)}
        if args[-1] == "pipe:1":
            descriptors[1] = (palette, WRITE)
        if "pipe:4" in args:
            descriptors[4] = (palette, os.O_RDONLY)
        source = {"feed": frames} if piped else {"stdin": frames}
        w, p = run([shutil.which("ffmpeg"), *args], descriptors=descriptors, **source)
        wall, peak = wall + w, max(peak, p)
    return wall, peak


def rounds(commands, count):
    """Runs the commands in turn count times (after one round not counted); returns each one's
    median wall and peak, and the median per-round ratio of the first to each of the others."""
    for command in commands:
        command()
    results = [[command() for command in commands] for _ in range(count)]
    walls = [statistics.median(r[i][0] for r in results) for i in range(len(commands))]
    peaks = [max(r[i][1] for r in results) for i in range(len(commands))]
    ratios = [statistics.median(r[0][0] / r[i][0] for r in results) for i in range(1, len(commands))]
    return walls, peaks, ratios


def pairs(a, b, count):
    """Runs a and b in turn count times (after one of each not counted)."""
    walls, peaks, ratios = rounds([a, b], count)
    return walls[0], peaks[0], walls[1], peaks[1], ratios[0]


def quality(movie, frames, size, pixel_format):
    """SSIM and PSNR of the decoded movie against the raw frames handed to the encoder."""
    filters = {"ssim": r"All:([0-9.]+)", "psnr": r"average:([0-9.inf]+)"}
    found = []
    for name, pattern in filters.items():
        out = subprocess.run(["ffmpeg", "-nostdin", "-i", movie, "-f", "rawvideo", "-pixel_format",
                              pixel_format, "-video_size", size, "-i", frames, "-lavfi",
                              f"[0:v]format={pixel_format}[a];[a][1:v]{name}", "-f", "null", "-"],
                             capture_output=True, text=True).stderr
        match = re.search(pattern, out)
        found.append(match.group(1) if match else "?")
    return found


def arguments():
    parser = argparse.ArgumentParser(
        description="Times orbit-viewer-render's movies against ffmpeg alone on the same frames, "
                    "and many pictures from one run against single runs; prints Markdown tables.")
    parser.add_argument("render", metavar="RENDER", help="the orbit-viewer-render to time")
    parser.add_argument("data", metavar="DATA", help="the data file it draws")
    parser.add_argument("--short", action="store_true",
                        help="one round of 25 frames each, as ./benchmark --short runs it")
    parser.add_argument("--cores", metavar="LIST",
                        help="pin every timed run to these processors (taskset -c LIST)")
    parser.add_argument("--movies", metavar="LIST", type=movie_rows,
                        help="only these rows, numbered from 1: " + ", ".join(
                            f"{n} {s[1:]} {size} view {v}"
                            for n, (s, size, v) in enumerate(MOVIES, 1)))
    parser.add_argument("--against", metavar="OTHER",
                        help="another build of orbit-viewer-render timed in the same rounds")
    return parser.parse_args()


def movie_rows(text):
    try:
        rows = [MOVIES[int(n) - 1] for n in text.split(",") if 1 <= int(n) <= len(MOVIES)]
        if len(rows) == len(text.split(",")):
            return rows
    except ValueError:
        pass
    raise argparse.ArgumentTypeError(f"rows are numbers 1 to {len(MOVIES)} by commas, not '{text}'")


def main():
    given = arguments()
    render, data, short, other = given.render, given.data, given.short, given.against
    if given.cores:
        PIN.extend(["taskset", "-c", given.cores])
    count = 1 if short else 5
    frames = ["--first", "0", "--last", "24"] if short else []
    movies = given.movies or MOVIES
    with tempfile.TemporaryDirectory() as work:
        length = "25 frames" if short else "whole loop"
        print(f"| Movie ({length}) | orbit-viewer-render s | peak MiB | ffmpeg alone s | peak MiB "
              "| ratio | ffmpeg through a pipe s | ratio to it |"
              + (" other build s | peak MiB | ratio to it |" if other else ""))
        print("|---|---|---|---|---|---|---|---|" + ("---|---|---|" if other else ""))
        recorded = {}
        for suffix, size, view in movies:
            options = ["--size", size, "--view", view, "--force", *frames]
            runs = record(render, data, options, suffix, work)
            out = os.path.join(work, "movie" + suffix)
            a = lambda: run([render, "--data", data, *options, out], env=dict(os.environ, DISPLAY=""))
            b = lambda: encoder_alone(runs, work)
            c = lambda: encoder_alone(runs, work, piped=True)
            d = lambda: run([other, "--data", data, *options, out], env=dict(os.environ, DISPLAY=""))
            walls, peaks, ratios = rounds([a, b, c] + ([d] if other else []), count)
            line = (f"| {suffix[1:].upper()} {size} view {view} | {walls[0]:.2f} | {peaks[0]:.0f} "
                    f"| {walls[1]:.2f} | {peaks[1]:.0f} | {ratios[0]:.2f} | {walls[2]:.2f} "
                    f"| {ratios[1]:.2f} |")
            if other:
                line += f" {walls[3]:.2f} | {peaks[3]:.0f} | {ratios[2]:.2f} |"
            print(line, flush=True)
            if (suffix, size, view) == (".mp4", "1024x768", "1"):
                recorded[(suffix, size, view)] = runs
            else:  # a whole loop's frames take gigabytes
                for _, frames_file in runs:
                    os.remove(frames_file)

        pictures = 3 if short else 20
        last = str(pictures - 1)
        pattern = os.path.join(work, "p-%02d.png")
        a = lambda: run([render, "--data", data, "--force", "--frames", "0-" + last, pattern],
                        env=dict(os.environ, DISPLAY=""))

        def singles():
            total, peak = 0.0, 0.0
            for f in range(pictures):
                w, p = run([render, "--data", data, "--force", "--frame", str(f),
                            os.path.join(work, f"s-{f}.png")], env=dict(os.environ, DISPLAY=""))
                total, peak = total + w, max(peak, p)
            return total, peak

        wa, pa, wb, pb, ratio = pairs(a, singles, count)
        print()
        print(f"| {pictures} PNGs at 1024x768 | s | peak MiB |")
        print("|---|---|---|")
        print(f"| one run, --frames 0-{last} | {wa:.2f} | {pa:.0f} |")
        print(f"| {pictures} runs, --frame N | {wb:.2f} | {pb:.0f} |")
        print(f"| ratio | {ratio:.2f} | |")

        if (".mp4", "1024x768", "1") not in recorded:
            return
        args, raw = recorded[(".mp4", "1024x768", "1")][0]
        print()
        print("| x264 preset (CRF 18, 4 threads) | encoder alone s | size KiB | SSIM | PSNR dB |")
        print("|---|---|---|---|---|")
        at = args.index("libx264") + 1
        for preset, tune in PRESETS:
            movie = os.path.join(work, "preset.mp4")
            changed = args[:at] + ["-preset", preset, *tune] + args[at:]
            walls = [run([shutil.which("ffmpeg"), *changed], stdin=raw,
                         descriptors={3: (movie, os.O_RDWR | os.O_CREAT | os.O_TRUNC)})[0]
                     for _ in range(count)]
            ssim, psnr = quality(movie, raw, "1024x768", args[args.index("-pixel_format") + 1])
            name = preset + (" " + " ".join(tune) if tune else "")
            print(f"| {name} | {statistics.median(walls):.2f} | {os.path.getsize(movie) / 1024:.0f} "
                  f"| {ssim} | {psnr} |")


if __name__ == "__main__":
    main()
