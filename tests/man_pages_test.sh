#!/usr/bin/env bash
# Every manual page renders without a single warning.
set -u
status=0
for page in "$1"/*.[15]; do
    out=$(groff -t -man -ww -z "$page" 2>&1)
    if [ -n "$out" ]; then
        echo "$page: $out"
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
