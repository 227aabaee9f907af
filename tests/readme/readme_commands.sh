#!/usr/bin/env bash
# The README's commands run as shown: every fenced block after a line "<!-- checked -->" runs with
# bash, in the README's order, in a scratch copy of the source tree, as from a fresh clone after
# ./run: its build/run is the build under test. A block after "<!-- checked as NAME -->" is saved
# as NAME in the copy instead, for a later block to use. There is no display: the render starts
# its own Xvfb, as it does for a user without one.
# Usage: readme_commands.sh SOURCE_DIR BUILD_DIR [README]
set -uo pipefail
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
readme=${3:-$source_dir/README.md}
failed=0

scratch=$(mktemp -d /tmp/readme-commands.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# blocks README OUT: writes each marked block to OUT/N.sh or OUT/N.as (its name in OUT/N.name),
# N from 1, the fence's indentation taken off; prints the number of blocks.
blocks() {
    awk -v out="$2" '
        match($0, /^[ \t]*<!-- checked( as [^ ]+)? -->[ \t]*$/) {
            name = $0
            sub(/^[ \t]*<!-- checked( as )?/, "", name)
            sub(/ ?-->[ \t]*$/, "", name)
            marked = 1
            next
        }
        marked && match($0, /^[ \t]*```/) {
            indent = RLENGTH - 3
            n++
            file = out "/" n (name == "" ? ".sh" : ".as")
            if (name != "") print name > (out "/" n ".name")
            printf "" > file
            inside = 1
            marked = 0
            next
        }
        inside && substr($0, indent + 1, 3) == "```" { inside = 0; close(file); next }
        inside { print substr($0, indent + 1) > file; next }
        { if ($0 !~ /^[ \t]*$/) marked = 0 }
        END { print n + 0 }
    ' "$1"
}

# run README COPY: runs the marked blocks of README in COPY; prints a line for each failure and
# returns non-zero when one fails.
run() {
    local copy=$2 found=$2.blocks status=0 count n
    mkdir -p "$found"
    count=$(blocks "$1" "$found")
    [ "$count" -gt 0 ] || { echo "  no marked blocks"; return 1; }
    for ((n = 1; n <= count; n++)); do
        if [ -f "$found/$n.as" ]; then
            cp "$found/$n.as" "$copy/$(cat "$found/$n.name")"
            continue
        fi
        if ! (cd "$copy" && env -u DISPLAY bash -euo pipefail "$found/$n.sh") > "$found/$n.log" 2>&1; then
            echo "  block $n, starting '$(head -n 1 "$found/$n.sh")', failed:"
            sed 's/^/    /' "$found/$n.log" | tail -n 15
            status=1
        fi
    done
    echo "  $count blocks"
    return $status
}

# A copy of the source tree as a clone has it (what git tracks, or would), with the build under
# test as its build/run.
copy() {
    mkdir -p "$1"
    (cd "$source_dir" && git ls-files --cached --others --exclude-standard -z |
        xargs -0 cp --parents -t "$1" 2> /dev/null) ||
        (cd "$source_dir" && tar --exclude=./build --exclude='./build-*' -cf - . | tar -xf - -C "$1")
    mkdir -p "$1/build"
    ln -s "$build_dir" "$1/build/run"
}

copy "$scratch/clone"
if result=$(run "$readme" "$scratch/clone"); then
    echo "PASS  the README's checked commands run as shown:$(echo "$result" | tail -n 1)"
else
    echo "FAIL  the README's checked commands:"
    echo "$result"
    failed=1
fi

# The test itself sees a command that fails.
doctored="$scratch/doctored.md"
printf 'Text.\n\n<!-- checked -->\n```sh\ntrue\nls no-such-file\n```\n' > "$doctored"
mkdir -p "$scratch/second"
if run "$doctored" "$scratch/second" > /dev/null; then
    echo "FAIL  a block with a failing command is not seen to fail"
    failed=1
else
    echo "PASS  a block with a failing command is seen to fail"
fi
exit $failed
