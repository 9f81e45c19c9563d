#!/usr/bin/env bash
# Runs the patch-run fuzzer for a bounded time (seconds, default 60); fails on any finding.
# Needs the clang-fuzz build: cmake --preset clang-fuzz && cmake --build --preset clang-fuzz
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
build=build/clang-fuzz
fuzzer="$build/fuzz/patch_fuzzer"
corpus="$build/fuzz-corpus"
findings="$build/fuzz-findings"
mkdir -p "$corpus" "$findings"

# Seeds: the sample files, each under every option byte.
seeds="$(mktemp -d)"
trap 'rm -rf "$seeds"' EXIT
"$build/gaulight/gaulight" samples "$seeds/files" >/dev/null
for f in "$seeds"/files/*; do
  for option in 0 1 2 3 4 5; do
    { printf "\\x$(printf %02x "$option")"; cat "$f"; } >"$corpus/seed-$option-$(basename "$f")"
  done
done

# Each input is patched as a real file, with its flushes: on tmpfs they cost nothing.
if [[ -d /dev/shm && -w /dev/shm ]]; then
  export TMPDIR=/dev/shm
fi
"$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
  -dict=fuzz/gau.dict \
  -artifact_prefix="$findings/" "$corpus"
