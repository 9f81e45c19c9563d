#!/usr/bin/env bash
# What scripts/install-deps.sh installs to build and start the Linux programs holds nothing
# of the tests, the benchmarks or the Windows build: no mingw-w64, Wine or i386 architecture,
# no lintian, clang, GoogleTest, Benchmark or FUSE. The test set holds all of the run set.
# Usage: run_set_is_lean.sh SOURCE_DIR
set -euo pipefail
install_deps="$1/scripts/install-deps.sh"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

run="$("$install_deps" --list run)"
[[ -n "$run" ]] || fail "the run set is empty"
while IFS= read -r package; do
  fail "the run set holds $package"
done < <(grep -Ei 'mingw|wine|i386|lintian|clang|gtest|googletest|gmock|benchmark|fuse' <<<"$run" ||
  true)

test_set="$("$install_deps" --list test)"
while IFS= read -r package; do
  grep -qxF "$package" <<<"$test_set" || fail "the test set lacks $package of the run set"
done <<<"$run"
for package in mingw-w64 wine32:i386 libgtest-dev libbenchmark-dev lintian fusefat; do
  grep -qxF "$package" <<<"$test_set" || fail "the test set lacks $package"
done

status=0
"$install_deps" --list nothing >/dev/null 2>&1 || status=$?
[[ $status -eq 2 ]] || fail "an unknown purpose gave status $status, not 2"

if [[ $failures -ne 0 ]]; then
  exit 1
fi
echo "The run set ($(wc -l <<<"$run") packages) holds nothing of the tests or the Windows build"
