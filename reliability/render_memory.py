#!/usr/bin/env python3
"""The memory a render takes at once, which its refusal of a request is made from.

render_memory.py RENDER DATA WIDTHxHEIGHT FILE [OPTION...]: runs RENDER without a display in a
scratch folder, samples every 20 ms the private resident memory (RssAnon and RssShmem of
/proc/PID/status: the shared libraries are the machine's already) of it and of every process
below it (Xvfb, ffmpeg), and prints the largest sum seen at one time and the largest single
process, in MiB.
"""
import os
import subprocess
import sys
import tempfile
import time


def private_kib(pid):
    total = 0
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(("RssAnon:", "RssShmem:")):
                    total += int(line.split()[1])
    except OSError:
        pass
    return total


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    render, data, size, name = sys.argv[1:5]
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    with tempfile.TemporaryDirectory() as folder:
        start = time.monotonic()
        process = subprocess.Popen(
            [render, "--data", data, "--size", size, *sys.argv[5:], name], cwd=folder, env=env)
        peak_sum = peak_one = 0
        while process.poll() is None:
            sizes = [private_kib(pid) for pid in descendants(process.pid)]
            peak_sum = max(peak_sum, sum(sizes))
            peak_one = max([peak_one] + sizes)
            time.sleep(0.02)
        made = os.path.exists(os.path.join(folder, name))
    print(f"{size} {name} {' '.join(sys.argv[5:])}: status {process.returncode}, "
          f"{'made' if made else 'no file'}, {time.monotonic() - start:.1f} s, "
          f"all at once {peak_sum / 1024:.0f} MiB, largest process {peak_one / 1024:.0f} MiB")


if __name__ == "__main__":
    main()
