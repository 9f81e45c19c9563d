#!/usr/bin/env bash
# windows_readme.sh README.txt GAULIGHT.exe: the zip's read-me has Windows line ends (CRLF)
# on every line, and each gaulight command it shows (an indented line, or a quoted
# "gaulight ..." in the text) is a command that gaulight.exe has, with options it has: each
# is checked against gaulight.exe's own --help, run under Wine.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
readme="$1" gaulight="$2"
status=0
fail() {
  echo "windows_readme: $(basename "$readme"): $*" >&2
  status=1
}

text="$(cat "$readme"; echo x)"
text="${text%x}"
if [[ "$text" != *$'\r\n' ]]; then
  fail "does not end with a CRLF line end"
fi
bare="$(tr -d '\r' <"$readme" | wc -l)"
crlf="$(grep -c $'\r$' "$readme" || true)"
if ((bare != crlf)); then
  fail "$((bare - crlf)) of its $bare lines do not end in CRLF"
fi

help_of() {  # COMMAND (empty: the program's own): gaulight's --help text, "!" where it fails
  "$here/scripts/wine-run.sh" "$gaulight" ${1:+"$1"} --help 2>&1 || echo "!"
}

shown="$(tr -d '\r' <"$readme" |
  { grep -oE '^ +gaulight( [^ ]+)*|"gaulight [^"]*"' || true; } | tr -d '"' | sed 's/^ *//')"
if [[ -z "$shown" ]]; then
  fail "shows no gaulight command"
fi
while read -r _ first rest; do
  command="$first"
  [[ "$first" == -* ]] && command="" rest="$first $rest"
  if [[ -n "$command" && ! "$command" =~ ^[a-z]+$ ]]; then
    continue  # a placeholder ("gaulight COMMAND --help")
  fi
  help="$(help_of "$command")"
  if [[ -n "$command" ]] && ! grep -qE "^ +$command " <<<"$(help_of "")"; then
    fail "gaulight has no command '$command'"
    continue
  fi
  if [[ "$help" == *"!" ]]; then
    fail "gaulight has no command '$command'"
    continue
  fi
  for option in $(grep -oE '(^| )--[a-z-]+' <<<"$rest" || true); do
    if ! grep -qE -- "(^|[ ,])$option([ =]|$)" <<<"$help"; then
      fail "gaulight ${command:-(no command)} has no option $option"
    fi
  done
done <<<"$shown"
exit "$status"
