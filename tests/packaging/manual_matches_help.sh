#!/usr/bin/env bash
# The manual and --help must agree: the same commands, and for the program and for each
# command the same options (each command's own --help aside, which the manual names once),
# and the same version.
# Usage: manual_matches_help.sh GAULIGHT MANUAL
set -euo pipefail
gaulight="$1"
manual="$2"

# "--name" of every option line in a help text ("  -n, --dry-run  ...", "  --color ..."),
# indented by two: the lines that go on with an entry's text are indented further.
help_options() {
  sed -n -E 's/^  (-[A-Za-z], ?)?(--[a-z][a-z0-9-]*).*/\2/p' | sort -u
}

# Commands: the first word of each line under "Commands:" indented by two.
help_commands() {
  awk '/^Commands:/ {on = 1; next} on && /^[^ ]/ {on = 0} on && /^  [^ -]/ {print $1}' |
    sort -u
}

# The manual's options, as "SCOPE --name" lines: SCOPE is "-" for the OPTIONS section and
# the command for each ".SS command" of COMMANDS. An option is an item: the line after .TP.
manual_items() {
  sed 's/\\-/-/g' "$manual" | awk '
    /^\.SH / { section = $2; scope = ""; next }
    /^\.SS / { if (section == "COMMANDS") { scope = $2; print "command", scope }; next }
    /^\.TP/ { item = 1; next }
    item {
      item = 0
      if (match($0, /--[a-z][a-z0-9-]*/)) {
        if (section == "OPTIONS") print "-", substr($0, RSTART, RLENGTH)
        else if (section == "COMMANDS" && scope != "") print scope, substr($0, RSTART, RLENGTH)
      }
    }'
}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# compare WHAT IN_HELP IN_MANUAL: both lists sorted, one name a line; WHAT names the command
# in the messages (empty for the program itself).
compare() {
  local what="$1" help="$2" man="$3" name
  while read -r name; do
    [[ -n "$name" ]] && fail "${what:-gaulight} --help lists $name, the manual does not"
  done < <(comm -23 <(echo "$help") <(echo "$man"))
  while read -r name; do
    [[ -n "$name" ]] && fail "the manual names $name, which ${what:-gaulight} --help does not list"
  done < <(comm -13 <(echo "$help") <(echo "$man"))
}

items="$(manual_items)"
top_help="$("$gaulight" --help)"
compare "" "$(help_commands <<<"$top_help")" "$(awk '$1 == "command" {print $2}' <<<"$items" | sort -u)"
compare "gaulight" "$(help_options <<<"$top_help")" "$(awk '$1 == "-" {print $2}' <<<"$items" | sort -u)"

for command in $(help_commands <<<"$top_help"); do
  sub_help="$("$gaulight" "$command" --help)"
  compare "$command" "$(help_options <<<"$sub_help" | grep -vx -- --help || true)" \
    "$(awk -v c="$command" '$1 == c {print $2}' <<<"$items" | sort -u)"
done

# The version in the manual's title line is the program's.
version="$("$gaulight" --version | awk '{print $NF}')"
grep -q "^\.TH GAULIGHT 1 .*\"tintgau $version\"" "$manual" ||
  fail "the manual's title line does not name version $version (gaulight --version)"

if [[ $failures -ne 0 ]]; then
  echo "$failures difference(s) between $manual and --help" >&2
  exit 1
fi
echo "$manual agrees with --help: $(help_commands <<<"$top_help" | tr '\n' ' ')"
