#!/usr/bin/env bash
# The manual pages render without a warning, and orbit-viewer-render's page lists the options that
# the built program's --help lists: read from both each time, so that an option added to one and
# not the other is caught.
# Usage: manual_pages.sh VIEWER_RENDER PAGE...   (orbit-viewer-render's page is the one named so)
set -uo pipefail
render=$1
shift
failed=0

for page in "$@"; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
    status=$?
    if [ $status -ne 0 ] || [ -n "$warnings" ]; then
        echo "FAIL  $page: man exits $status, says: $warnings"
        failed=1
    else
        echo "PASS  $page renders without warnings"
    fi
done

# The option names at the start of each option line, one a line: "-h", "--frame", ...
optionNames() { grep -oE '^(-[A-Za-z0-9]|--[a-z0-9-]+)(, (-[A-Za-z0-9]|--[a-z0-9-]+))*' |
    tr ',' '\n' | tr -d ' ' | sort -u; }
# --help: the lines that start with two spaces and a dash.
helpOptions() { "$render" --help | sed -n 's/^  \(-\)/\1/p' | optionNames; }
# The page: the tag line after each .TP of the OPTIONS section, without its macro, quotes and
# font changes.
pageOptions() {
    sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$1" | sed -n '/^\.TP/{n;p}' |
        sed -e 's/^\.[A-Z]* *//' -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/"//g' | optionNames
}
# compare PAGE: the same set, or the difference.
compare() {
    local help page
    help=$(helpOptions)
    page=$(pageOptions "$1")
    [ -n "$help" ] || { echo "no options read from --help"; return 1; }
    diff <(echo "$help") <(echo "$page") | sed -n 's/^</  only in --help:/p; s/^>/  only on the page:/p'
    [ "$help" = "$page" ]
}

renderPage=""
for page in "$@"; do
    [ "$(basename "$page")" = orbit-viewer-render.1 ] && renderPage=$page
done
if [ -z "$renderPage" ]; then
    echo "FAIL  no orbit-viewer-render.1 among the pages"
    failed=1
elif differences=$(compare "$renderPage"); then
    echo "PASS  orbit-viewer-render.1 and --help list the same options:" $(helpOptions)
else
    echo "FAIL  orbit-viewer-render.1 and --help list different options:"
    echo "$differences"
    failed=1
fi

# The comparison itself sees a page whose option is spelt otherwise than the program's.
if [ -n "$renderPage" ]; then
    doctored=$(mktemp)
    sed 's/^\(\.B .*\)\\-\\-force$/\1\\-\\-forced/' "$renderPage" > "$doctored"
    if cmp -s "$doctored" "$renderPage" || compare "$doctored" > /dev/null; then
        echo "FAIL  a page with --forced for --force is not seen to differ"
        failed=1
    else
        echo "PASS  a page with --forced for --force is seen to differ"
    fi
    rm -f "$doctored"
fi
exit $failed
