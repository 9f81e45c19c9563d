# What makes two builds of one commit give the same package, byte for byte; sourced by the
# packaging scripts (source scripts/lib/reproducible.sh). The time of every file packed is the
# last commit's (SOURCE_DATE_EPOCH, which cpack and the Windows packing read; one already set
# is kept, as a copy of the sources has no history), the zone UTC (zip keeps local times),
# sorting that of the C locale, and the modes of new files those of umask 022.
if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
  SOURCE_DATE_EPOCH="$(git -C "$(dirname "${BASH_SOURCE[0]}")" log -1 --format=%ct 2>/dev/null ||
    true)"
  if [[ -z "$SOURCE_DATE_EPOCH" ]]; then
    echo "$(basename "$0"): not a git checkout: set SOURCE_DATE_EPOCH to the time of the" \
      "sources (seconds since 1970)" >&2
    exit 1
  fi
fi
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022
