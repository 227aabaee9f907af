#!/usr/bin/env bash
# Every link and picture of the Markdown files in DOC_DIR that points to a file (not a web page,
# not an anchor) names a file that is there: prints the ones that are missing, and fails if any is.
# Usage: packaging/doc_links.sh DOC_DIR
set -uo pipefail
doc=$1
missing=0
for page in "$doc"/*.md; do
    [ -e "$page" ] || continue
    while read -r target; do
        target=${target%%#*}
        [ -n "$target" ] || continue
        if [ ! -e "$doc/$target" ]; then
            echo "$(basename "$page") links $target, which is not installed"
            missing=1
        fi
    done < <(grep -oE '\]\([^)[:space:]]+' "$page" | sed 's/^](//' | grep -vE '^[a-z][a-z0-9+.-]*:|^#')
done
exit $missing
