#!/usr/bin/env bash
# Every manual page renders without a single warning through plain
# `groff -man -ww`, as a terminal and as a printed page: no page needs a
# preprocessor (its tables are tab stops, not tbl), so every formatter shows
# it alike.
set -u
status=0
pages=("$1"/*.[1-8])
[ -e "${pages[0]}" ] || { echo "no manual pages in $1"; exit 1; }
for page in "${pages[@]}"; do
    for device in ps utf8; do
        out=$(groff -man -ww -T"$device" -z "$page" 2>&1)
        if [ -n "$out" ]; then
            echo "$page ($device): $out"
            status=1
        fi
    done
    if grep -q '^\.TS' "$page"; then
        echo "$page: a tbl table, which plain groff shows as its source"
        status=1
    fi
    if command -v mandoc >/dev/null; then
        out=$(mandoc -T lint -W warning "$page" 2>&1)
        if [ -n "$out" ]; then
            echo "$out"
            status=1
        fi
    fi
done
exit $status
