#!/bin/sh
# Writes the whole sample data set twice, into two fresh folders, and
# compares them file for file: every run of the kit writes the same bytes.
#   datakit_twice.sh path/to/kestova-datakit
set -eu
kit=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$kit" "$work/a" >"$work/a.log" 2>&1 || { cat "$work/a.log"; exit 1; }
"$kit" "$work/b" >"$work/b.log" 2>&1 || { cat "$work/b.log"; exit 1; }
count=$(find "$work/a" -type f | wc -l)
if [ "$count" -lt 100 ]; then
    echo "only $count files written"
    exit 1
fi
diff -r "$work/a" "$work/b"
echo "$count files, the same bytes in both runs"
