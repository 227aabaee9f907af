#!/usr/bin/env python3
"""orbit-viewer-render against its encoder alone, and many pictures against single runs.

Each movie is made once through a stand-in ffmpeg that records the arguments and the raw frames
orbit-viewer-render hands it; the encoder alone is then the real ffmpeg with those same arguments on
those same frames. Runs alternate (A B A B ...) and the median of the pair ratios is quoted; peak
memory is that of the largest process of a run's tree (wait4 counts reaped grandchildren). Also
the x264 presets on the recorded frames of the MP4: time, size and quality against the raw
frames. Prints Markdown tables; no figure is checked.

Usage: render_bench.py RENDER DATA [--short] [--cores LIST]
--cores pins every timed run, the render and the encoder alone alike, to those processors
(taskset -c LIST), so that both sides have the same cores.
"""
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
WRITE = os.O_WRONLY | os.O_CREAT | os.O_TRUNC
# View 1 moves only the marker and the arrow; view 4 turns, so every frame changes all over.
MOVIES = [(".mp4", "1024x768", "1"), (".mp4", "1024x768", "4"), (".mp4", "1920x1080", "1"),
          (".mp4", "1920x1080", "4"), (".gif", "1024x768", "1"), (".gif", "1024x768", "4")]
PRESETS = [("ultrafast", []), ("veryfast", []), ("fast", []), ("medium", []), ("slow", []),
           ("medium", ["-tune", "animation"])]


PIN = []  # taskset's arguments when --cores is given


def run(argv, stdin=None, descriptors=None, env=None):
    """Runs argv to its end; returns (wall seconds, peak MiB of its tree). descriptors maps a
    child descriptor number to (path, open flags)."""
    argv = PIN + argv
    opened = {n: os.open(path, flags, 0o644) for n, (path, flags) in (descriptors or {}).items()}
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
            os.execvpe(argv[0], argv, env or os.environ)
        finally:
            os._exit(127)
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


def encoder_alone(runs, work):
    """The recorded ffmpeg runs in turn, each on its own frames: descriptor 3 is the movie, and
    the palette that one run writes on stdout (pipe:1) is the next one's descriptor 4 (pipe:4)."""
    movie = os.path.join(work, "alone")
    palette = os.path.join(work, "palette.png")
    wall, peak = 0.0, 0.0
    for args, frames in runs:
        descriptors = {3: (movie, os.O_RDWR | os.O_CREAT | os.O_TRUNC)}
        if args[-1] == "pipe:1":
            descriptors[1] = (palette, WRITE)
        if "pipe:4" in args:
            descriptors[4] = (palette, os.O_RDONLY)
        w, p = run([shutil.which("ffmpeg"), *args], stdin=frames, descriptors=descriptors)
        wall, peak = wall + w, max(peak, p)
    return wall, peak


def pairs(a, b, count):
    """Runs a and b in turn count times (after one of each not counted)."""
    a(), b()
    results = [(a(), b()) for _ in range(count)]
    median = lambda values: statistics.median(values)
    return (median([x[0][0] for x in results]), max(x[0][1] for x in results),
            median([x[1][0] for x in results]), max(x[1][1] for x in results),
            median([x[0][0] / x[1][0] for x in results]))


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


def main():
    render, data = sys.argv[1], sys.argv[2]
    short = "--short" in sys.argv[3:]
    if "--cores" in sys.argv[3:]:
        PIN.extend(["taskset", "-c", sys.argv[sys.argv.index("--cores") + 1]])
    count = 1 if short else 5
    frames = ["--first", "0", "--last", "24"] if short else []
    with tempfile.TemporaryDirectory() as work:
        length = "25 frames" if short else "whole loop"
        print(f"| Movie ({length}) | orbit-viewer-render s | peak MiB | ffmpeg alone s | peak MiB | ratio |")
        print("|---|---|---|---|---|---|")
        recorded = {}
        for suffix, size, view in MOVIES:
            options = ["--size", size, "--view", view, "--force", *frames]
            runs = record(render, data, options, suffix, work)
            recorded[(suffix, size, view)] = runs
            out = os.path.join(work, "movie" + suffix)
            a = lambda: run([render, "--data", data, *options, out], env=dict(os.environ, DISPLAY=""))
            b = lambda: encoder_alone(runs, work)
            wa, pa, wb, pb, ratio = pairs(a, b, count)
            print(f"| {suffix[1:].upper()} {size} view {view} | {wa:.2f} | {pa:.0f} | {wb:.2f} | {pb:.0f} "
                  f"| {ratio:.2f} |")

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
