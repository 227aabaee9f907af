#!/usr/bin/env bash
# Builds the viewer and its unit tests for 64-bit Windows and tests them under Wine, on a private
# Xvfb with Mesa and a small window manager, in a fresh Wine prefix in a temporary folder:
#   - orbit-viewer.exe imports only system DLLs and is a console program;
#   - the zip holds orbit-viewer.exe, dat.dat beside it, README.txt with CR LF line ends and the
#     licence as LICENSE.txt, and the viewer's sample run below is orbit-viewer.exe started in its
#     own unpacked folder, as a double-click in File Explorer starts it;
#   - the unit tests pass;
#   - with the sample data it goes full screen and draws what the Linux build draws, pixel for
#     pixel within a small tolerance, before and after real frame keys, and Escape ends it with
#     status 0 and nothing printed;
#   - without the file it prints the missing-file message and still opens its window;
#   - in a folder with a lower-case name it composes the upper-cased path of the drive and
#     directory that Wine reports for that folder, and that path opens the file.
# Exits non-zero when any check fails. Everything it starts is stopped before it returns.
set -Eeuo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/scripts/packages.sh"
source "$top/scripts/display.sh"
source "$top/scripts/checks.sh"
source "$top/windows/packages.sh"

build="$top/build/windows-test"       # the cross build, with the unit tests
# The Linux viewer the pictures are compared with: an existing build named by LINUX_BUILD (./test
# passes its own), or one made here.
reference="${LINUX_BUILD:-$top/build/windows-linux}"
screen="1280x1024x24"
tolerance=16                       # per channel, out of 255
allowedPixels=650                  # about 0.05 % of the screen may differ by more
startMs=30000                      # a viewer's first settled picture
stepMs=10000                       # the picture after a key
exitSeconds=15

ensure_packages "${viewer_packages[@]}" "${windows_build_packages[@]}" \
    "${windows_unit_packages[@]}" "${windows_run_packages[@]}" evilwm xdotool
began=$SECONDS

# ---- Checks -----------------------------------------------------------------------------------
# A step that cannot go on (a build, a server that does not start) ends the run.
stop() {
    trap - ERR
    checks_failed=$((checks_failed + 1))
    tally windows "stopped: $1"
    exit 1
}

# ---- Processes, stopped on every way out ------------------------------------------------------
work=$(mktemp -d /tmp/viewer-windows.XXXXXX)
viewer=""
cleanup() {
    [ -n "$viewer" ] && kill "$viewer" 2> /dev/null || true
    if [ -d "$work/prefix" ]; then
        WINEPREFIX="$work/prefix" wineserver -k 2> /dev/null || true
        WINEPREFIX="$work/prefix" wineserver -w 2> /dev/null || true
    fi
    stop_display
    wait 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'stop "a command failed at line $LINENO"' ERR

# ---- Builds -----------------------------------------------------------------------------------
echo "== Windows: cross build with the unit tests"
"$top/windows/build.sh" "$build" --tests
exe="$build/app/orbit-viewer.exe"
"$top/windows/zip.sh" "$build"
zip=$(ls "$build"/*-windows-x64.zip)
echo "== Windows: the Linux viewer to compare with"
if [ -z "${LINUX_BUILD:-}" ]; then
    cmake -S "$top" -B "$reference" -G Ninja -DVIEWER_BUILD_TESTS=OFF > /dev/null
    cmake --build "$reference"
fi
cmake --build "$reference" --target screen_tool > /dev/null
tool="$reference/tools/screen_tool"

# ---- The executable ---------------------------------------------------------------------------
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
    tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')
system_dlls=" kernel32.dll user32.dll gdi32.dll opengl32.dll glu32.dll winmm.dll msvcrt.dll \
advapi32.dll shell32.dll ole32.dll oleaut32.dll comdlg32.dll imm32.dll version.dll ws2_32.dll "
foreign=""
for dll in $dlls; do
    [[ "$system_dlls" == *" $dll "* ]] || foreign+="$dll "
done
subsystem=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^Subsystem.*(\(.*\))/\1/p')
if [ -z "$foreign" ] && [ "$subsystem" = "Windows CUI" ]; then
    pass "orbit-viewer.exe is a console program importing only system DLLs: $dlls"
else
    fail "orbit-viewer.exe: subsystem '$subsystem', DLLs beyond the system's: '${foreign}'"
fi

# ---- The zip --------------------------------------------------------------------------------
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip") || stop "the zip does not unpack"
unpacked="$work/unpacked/$(basename "$zip" .zip)"
listed=$(cd "$work/unpacked" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
expected=$(for file in orbit-viewer.exe dat.dat README.txt LICENSE.txt; do
    echo "$(basename "$unpacked")/$file"
done | LC_ALL=C sort | tr '\n' ' ')
readme="$unpacked/README.txt"
lines=$(wc -l < "$readme" 2> /dev/null || echo 0)
crlf=$(grep -c $'\r$' "$readme" 2> /dev/null || true)
if [ "$listed" = "$expected" ] && cmp -s "$unpacked/dat.dat" "$top/sample/dat.dat" &&
    cmp -s <(tr -d '\r' < "$unpacked/LICENSE.txt") "$top/LICENSE" &&
    [ "$lines" -gt 10 ] && [ "$crlf" = "$lines" ] && [ -z "$(tail -c 1 "$readme" | tr -d '\n')" ] &&
    grep -q 'Escape' "$readme" && grep -qF 'Double-click orbit-viewer.exe' "$readme" &&
    grep -qF "\`$(basename "$zip")\`" "$top/README.md"; then
    pass "the zip holds $listed; README.txt: $lines lines, all CR LF; README.md names the zip"
else
    fail "the zip holds '$listed'; README.txt: $crlf of $lines lines CR LF, or the keys or the start missing, or README.md does not name $(basename "$zip"); or LICENSE.txt is not LICENSE"
fi

# ---- Display and Wine -------------------------------------------------------------------------
echo "== Windows: Xvfb, window manager, Wine prefix"
start_display "$work" "$screen" || stop "the display did not start"

# A prefix of its own; no Mono or Gecko installers, no menu entries in the user's desktop.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export XDG_CONFIG_HOME="$work/xdg/config" XDG_DATA_HOME="$work/xdg/data"
export XDG_CACHE_HOME="$work/xdg/cache"
# The server and the prefix's services stay up for the whole run, started apart from every test,
# whose output pipes they would otherwise hold open.
mkdir -p "$WINEPREFIX"
wineserver -p < /dev/null > "$work/wineserver.log" 2>&1
booting=$SECONDS
wineboot -i < /dev/null > "$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; stop "wineboot -i failed"; }
echo "wineboot -i: $((SECONDS - booting)) s"

# ---- Unit tests -------------------------------------------------------------------------------
echo "== Windows: unit tests under Wine"
# On a busy machine Wine has been seen to end a test program before it printed anything (no line
# of gtest's), which passed at once when run again: a test gets a second run, and one that fails
# twice fails.
if ctest --test-dir "$build" -L unit -j "$(nproc)" --timeout 120 --output-on-failure \
    --repeat until-pass:2 \
    > "$work/ctest.log" 2>&1 &&
    grep -q "100% tests passed, 0 tests failed out of [1-9]" "$work/ctest.log"; then
    pass "unit tests under Wine: $(grep -E 'tests passed' "$work/ctest.log")"
else
    cat "$work/ctest.log"
    fail "unit tests under Wine: $(grep -E 'tests passed|No tests' "$work/ctest.log" || true)"
fi

# ---- Viewer runs ------------------------------------------------------------------------------
# start NAME FOLDER COMMAND...: the viewer started in FOLDER, its pid in $viewer, its output in
# $work/NAME.out and .err, its exit status in $work/NAME.status once it has ended.
start() {
    local name=$1 folder=$2
    shift 2
    rm -f "$work/$name.status"
    (
        cd "$folder"
        "$@" < /dev/null > "$work/$name.out" 2> "$work/$name.err" &
        echo $! > "$work/$name.pid"
        status=0
        wait $! || status=$?
        echo $status > "$work/$name.status"
    ) &
    for _ in $(seq 50); do
        [ -s "$work/$name.pid" ] && break
        sleep 0.1
    done
    viewer=$(cat "$work/$name.pid")
}

# quit NAME: presses Escape and sets $exitStatus to the viewer's exit status, or to "none" when
# it had to be stopped.
quit() {
    local name=$1
    xdotool key Escape
    for _ in $(seq $((exitSeconds * 10))); do
        [ -s "$work/$name.status" ] && break
        sleep 0.1
    done
    if [ -s "$work/$name.status" ]; then
        exitStatus=$(cat "$work/$name.status")
    else
        kill "$viewer" 2> /dev/null || true
        exitStatus=none
    fi
    viewer=""
}

# pictures NAME KEYS...: settled pictures NAME-0.ppm, then one after each key, NAME-1.ppm...;
# each must differ from the one before. Returns non-zero when one does not come.
pictures() {
    local name=$1 n=0
    shift
    "$tool" settle "$work/$name-0.ppm" $startMs || return 1
    for key in "$@"; do
        xdotool key "$key"
        "$tool" settle "$work/$name-$((n + 1)).ppm" $stepMs "$work/$name-$n.ppm" || return 1
        n=$((n + 1))
    done
}

same() { "$tool" compare "$1" "$2" $tolerance $allowedPixels; }

redPixels() {
    local line
    line=$("$tool" red "$1") || line="red 0"
    echo "$line" | cut -d' ' -f2
}

mkdir -p "$work/linux sample" "$work/linux missing" "$work/windows missing" \
    "$work/lower/sample data"
for folder in "$work/linux sample" "$work/lower/sample data"; do
    cp "$top/sample/dat.dat" "$folder/"
done
keys=(y y y n)

echo "== Windows: the Linux viewer on the sample data and without it"
start linux "$work/linux sample" "$reference/app/orbit-viewer"
pictures linux "${keys[@]}" || echo "the Linux viewer's pictures did not settle"
quit linux
linuxStatus=$exitStatus
start linux-missing "$work/linux missing" "$reference/app/orbit-viewer"
"$tool" settle "$work/linux-missing-0.ppm" $startMs || echo "the Linux picture did not settle"
quit linux-missing
[ "$linuxStatus" = 0 ] && [ "$(redPixels "$work/linux-0.ppm")" -gt 100 ] ||
    fail "the Linux reference run (status $linuxStatus) gave no usable pictures"

echo "== Windows: orbit-viewer.exe from the unpacked zip, started in its own folder"
start windows "$unpacked" wine orbit-viewer.exe
if pictures windows "${keys[@]}"; then
    covered=yes
    "$tool" fullscreen || covered=no
    quit windows
    status=$exitStatus
    red=$(redPixels "$work/windows-0.ppm")
    if [ $covered = yes ] && [ "$red" -gt 100 ] &&
        same "$work/linux-0.ppm" "$work/windows-0.ppm"; then
        pass "full screen, red marker ($red pixels) and scene where the Linux build draws them"
    else
        fail "sample data: full screen $covered, $red red pixels, or the picture differs"
    fi
    stepped=yes
    for n in 1 2 3 4; do
        same "$work/linux-$n.ppm" "$work/windows-$n.ppm" || stepped=no
    done
    if [ $stepped = yes ]; then
        pass "the keys ${keys[*]} step the frames as on Linux"
    else
        fail "after the keys ${keys[*]} the pictures differ from Linux"
    fi
    if [ "$status" = 0 ] && [ ! -s "$work/windows.out" ]; then
        pass "Escape ends orbit-viewer.exe with status 0, nothing printed"
    else
        fail "Escape: status $status, printed: $(cat "$work/windows.out")"
    fi
else
    quit windows
    fail "orbit-viewer.exe on the sample data: the pictures did not settle or did not change on a \
key"
fi

echo "== Windows: orbit-viewer.exe without the file"
start windows-missing "$work/windows missing" wine "$exe"
"$tool" settle "$work/windows-missing-0.ppm" $startMs || true
quit windows-missing
status=$exitStatus
printed=$(tr -d '\r' < "$work/windows-missing.out")
if [ "$printed" = "!!!  missing input file !!! " ] && [ "$status" = 0 ] &&
    same "$work/linux-missing-0.ppm" "$work/windows-missing-0.ppm"; then
    pass "without the file: the message on standard output, the window as on Linux, status 0"
else
    fail "without the file: printed '$printed', status $status, or the picture differs"
fi

echo "== Windows: orbit-viewer.exe in a folder with a lower-case name"
# Wine's file channel shows the path the program asked to open.
folder="$work/lower/sample data"
reported=$(winepath -w "$folder" 2> /dev/null | tr -d '\r')
drive=$(printf '%s' "${reported:0:2}" | tr '[:lower:]' '[:upper:]')
directory=$(printf '%s' "${reported:2}" | tr '[:lower:]' '[:upper:]')
directory=${directory%\\}
composed="$drive$directory\\dat.dat"
start windows-lower "$folder" env WINEDEBUG=-all,+file wine "$exe"
"$tool" settle "$work/windows-lower-0.ppm" $startMs || true
quit windows-lower
status=$exitStatus
traced=$(grep -F 'CreateFileW L"' "$work/windows-lower.err" | grep -F 'dat.dat' |
    sed 's/.*CreateFileW L"\([^"]*\)".*/\1/' | sed 's/\\\\/\\/g' | sort -u)
if [ "$traced" = "$composed" ] && [ ! -s "$work/windows-lower.out" ] && [ "$status" = 0 ] &&
    same "$work/linux-0.ppm" "$work/windows-lower-0.ppm"; then
    pass "lower-case folder: opened $composed (Wine reports $reported)"
else
    fail "lower-case folder: expected $composed, opened '$traced', status $status, printed \
'$(cat "$work/windows-lower.out")'"
fi

trap - ERR
tally windows "$((SECONDS - began)) s"
