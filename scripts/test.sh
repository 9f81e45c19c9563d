#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, in named stages; each
# prints its name and time, and a summary of all of them ends the run:
#   dependencies  the Debian packages that building and testing need (scripts/install-deps.sh test)
#   format        the C++ sources against .clang-format
#   debug         g++ with AddressSanitizer and UndefinedBehaviorSanitizer, and its suites
#   release       the optimised builds that users, scripts/run.sh and the benchmarks take: the
#                 release preset in full and its suites, the release-o2 preset in full (the
#                 programs and the benchmarks)
#   clang         clang, a second warning-free build, and its suites
#   fuzz          a bounded run of the libFuzzer target (FUZZ_SECONDS, default 60)
#   windows-x86   the 32-bit Windows build (the one that ships) and its suites under Wine:
#                 the core and gaulight suites, again in a prefix that reports Windows XP,
#                 the window cases on a virtual display, and the import and manifest checks
#   windows-x64   the 64-bit Windows build and its suites
#   packages      the Windows zip, and the Debian package: its files and dependencies, and,
#                 as root, that it installs, runs and removes (scripts/test-package.sh); each
#                 built again from a copy of the sources, the same byte for byte
# The two Windows stages run at the same time (each has its own build folder, display and
# window prefix, and much of a Windows stage waits on Wine); their output follows, one after
# the other, once both have ended. Warnings are errors in every build. Every stage runs, also
# after one has failed; the run fails if any did. STAGES="debug windows-x86" runs only the
# stages named.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="$(nproc)"
run_start=$SECONDS
logs="$PWD/build/test-logs"  # each stage's result, and the Windows stages' output
rm -rf "$logs"
mkdir -p "$logs"

stage() {  # NAME COMMAND...
  local name="$1" start=$SECONDS status=0
  shift
  if [[ -n "${STAGES:-}" && " $STAGES " != *" $name "* ]]; then
    return 0
  fi
  echo "==== stage $name"
  # In a subshell of its own, outside any condition, so that its first failing command ends
  # it (a shell function called as a condition would run on past a failure).
  set +e
  (
    set -e
    "$@"
  )
  status=$?
  set -e
  local took=$((SECONDS - start)) result=passed
  if [[ $status -ne 0 ]]; then
    result="FAILED (status $status)"
  fi
  echo "==== stage $name: $result in $((took / 60))m$(printf '%02d' $((took % 60)))s"
  printf '  %-13s %4d s  %s\n' "$name" "$took" "$result" >"$logs/$name.result"
}

# Two stages at the same time: STAGE-A ARGS... -- STAGE-B ARGS...
stages_beside() {
  local first=() second=() a b
  while [[ "$1" != -- ]]; do
    first+=("$1")
    shift
  done
  shift
  second=("$@")
  echo "==== stages ${first[0]} and ${second[0]}, at the same time (the output follows)"
  stage "${first[@]}" >"$logs/${first[0]}.log" 2>&1 &
  a=$!
  stage "${second[@]}" >"$logs/${second[0]}.log" 2>&1 &
  b=$!
  wait "$a" "$b" || true
  cat "$logs/${first[0]}.log" "$logs/${second[0]}.log"
}

stage_names=(dependencies format debug release clang fuzz windows-x86 windows-x64 packages)
print_summary() {
  local took=$((SECONDS - run_start)) name
  echo "==== summary"
  for name in "${stage_names[@]}"; do
    if [[ -f "$logs/$name.result" ]]; then
      cat "$logs/$name.result"
    fi
  done
  printf '  %-13s %4d s  (%dm%02ds on %d processors)\n' total "$took" $((took / 60)) \
    $((took % 60)) "$jobs"
}

all_passed() {
  ! grep -L 'passed$' "$logs"/*.result 2>/dev/null | grep -q .
}

dependencies() {
  scripts/install-deps.sh test
}

format() {
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
}

# The power-cut series copy a disk at chosen moments of a run, and take a quiet device for
# a moment without writes: they run after the other suites, on a machine left to them.
build_and_test() {  # PRESET
  cmake --preset "$1"
  cmake --build --preset "$1" -j "$jobs"
  local status=0
  ctest --preset "$1" -j "$jobs" -LE powercut || status=$?
  ctest --preset "$1" -L powercut --no-tests=ignore || status=$?
  return "$status"
}

release() {
  build_and_test release
  cmake --preset release-o2
  cmake --build --preset release-o2 -j "$jobs"
}

fuzz() {
  scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
}

# The Windows suites share one Wine prefix for the run, made afresh (each suite first waits
# for a program that fails on purpose to be seen failing: Wine can fail to start a program and
# still exit 0). The window cases take turns on their own display, beside the other suites.
windows() {  # PRESET
  build_and_test "$1"
}

packages() {  # both, the second also when the first fails; each built twice, and compared
  local status=0
  tests/packaging/built_twice.sh scripts/package-windows.sh || status=$?
  scripts/test-package.sh || status=$?
  return "$status"
}

export GAU_WINEPREFIX="$PWD/build/wine-prefix-test"
trap 'scripts/wine-run.sh --stop; print_summary' EXIT

stage dependencies dependencies
stage format format
stage debug build_and_test debug
stage release release
stage clang build_and_test clang-fuzz
stage fuzz fuzz
scripts/wine-run.sh --stop
rm -rf "$GAU_WINEPREFIX" "$GAU_WINEPREFIX.lock"
stages_beside windows-x86 windows windows-x86 -- windows-x64 windows windows-x64
stage packages packages
all_passed
