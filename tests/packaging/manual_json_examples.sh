#!/usr/bin/env bash
# The JSON examples of the manual pages are valid JSON as man shows them: each page is
# rendered (man -l, as a reader of a clone or of the package sees it), and every "{" of the
# text must open an object that ends on its line and that a JSON parser takes. Each line of a
# page's source that holds a "{" must give at least one, so that none goes missing.
# Usage: manual_json_examples.sh MANUAL...
set -euo pipefail

status=0
for manual in "$@"; do
  expected="$(grep -c '{' "$manual" || true)"
  MANWIDTH=80 man -l "$manual" 2>/dev/null | col -b |
    python3 -c '
import json, sys
name, expected = sys.argv[1], int(sys.argv[2])
decoder = json.JSONDecoder()
found, failed = 0, False
for number, line in enumerate(sys.stdin, 1):
    at = line.find("{")
    while at != -1:
        try:
            _, end = decoder.raw_decode(line, at)
        except ValueError as error:
            print(f"FAIL: {name}, line {number} as shown: not JSON ({error}): {line.strip()}",
                  file=sys.stderr)
            failed = True
            break
        found += 1
        at = line.find("{", end)
if found < expected:
    print(f"FAIL: {name} shows {found} JSON objects, its source has {expected} lines with one",
          file=sys.stderr)
    failed = True
if failed:
    sys.exit(1)
print(f"{name}: {found} JSON examples, each valid as shown")
' "$manual" "$expected" || status=1
done
exit "$status"
