#!/usr/bin/env bash
# A log written to a file keeps all it holds (as CI's, ".ci/run > ci.log 2>&1"): no script
# opens its standard output or error again by name (/dev/stderr, /dev/fd/2, ...: that opens
# the log file anew and cuts it to nothing), and the packages stage's script, run with its
# output going to a file, leaves what was written to that file before it.
# Usage: logs_stay_whole.sh SOURCE_DIR
set -euo pipefail
source_dir="$(cd "$1" && pwd)"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Every script and build file. A bash file test on such a name ([[ -p /dev/stdout ]]) looks
# at the descriptor itself and opens nothing, so it is passed over.
name='/(dev/(stdout|stderr|fd/[12])|proc/self/fd/[12])\b'
while IFS= read -r hit; do
  fail "opens its output by name: $hit"
done < <(cd "$source_dir" &&
  grep -rnIE --exclude=logs_stay_whole.sh "$name" .ci scripts tests packaging cmake CMakeLists.txt |
  grep -vE "^[^:]+:[0-9]+:.*-[a-zA-Z] $name" || true)

# built_twice.sh on a stand-in for a packaging script, in a checkout of its own: a tree with
# the two scripts it needs and the stand-in, which "builds" a package of fixed bytes.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/tests/packaging" "$tree/scripts/lib"
cp "$source_dir/tests/packaging/built_twice.sh" "$tree/tests/packaging/"
cp "$source_dir/scripts/lib/reproducible.sh" "$tree/scripts/lib/"
cat >"$tree/scripts/package-stand-in.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
cd "$(dirname "$0")/.."
echo "stand-in: building the package"
echo "stand-in: a message on standard error" >&2
mkdir -p dist
printf 'the same bytes each time\n' >dist/stand-in.pkg
echo dist/stand-in.pkg
EOF
chmod +x "$tree/scripts/package-stand-in.sh"
git -C "$tree" init -q
log="$work/ci.log"
status=0
(
  echo "written before the packages stage"
  SOURCE_DATE_EPOCH=0 "$tree/tests/packaging/built_twice.sh" scripts/package-stand-in.sh
) >"$log" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "built_twice.sh failed (status $status): $(cat -v "$log")"
[[ "$(head -n 1 "$log")" == "written before the packages stage" ]] ||
  fail "what the log held before built_twice.sh is gone: $(head -c 300 "$log" | cat -v)"
for line in "stand-in: building the package" "stand-in: a message on standard error" \
  "dist/stand-in.pkg: the same, byte for byte, built again from a copy of the sources"; do
  [[ "$(grep -cxF "$line" "$log")" -ge 1 ]] || fail "the log lacks \"$line\": $(cat -v "$log")"
done
[[ "$(grep -cxF "stand-in: building the package" "$log")" -eq 2 ]] ||
  fail "the log does not hold both builds' output: $(cat -v "$log")"

if [[ $failures -ne 0 ]]; then
  exit 1
fi
echo "No script opens its output by name; the log kept what it held before the packages stage"
