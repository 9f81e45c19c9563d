# Wine for the tests, the screenshots and by hand: the one place that sets up a prefix, starts
# its server and ends it. Sourced:
#   source scripts/lib/wine.sh
#   wine_env PREFIX [VERSION [DPI]]
#                              the environment for PREFIX: WINEPREFIX, quiet Wine, no Mono or
#                              Gecko, and a UTF-8 locale (C.UTF-8) whatever the caller's; with
#                              VERSION winxp a 32-bit prefix that reports Windows XP SP3; DPI
#                              the system's resolution (96 unless given)
#   wine_prepare               makes the prefix once (fonts, DPI, version), under a lock shared
#                              by every caller, and starts its persistent server
#   wine_stop                  ends the prefix's server and its background programs, and waits
#                              until they are gone
#   wine_detached COMMAND...   runs COMMAND with no input and its output thrown away
#
# Wine maps Windows file names through the Unix locale's character set: without a UTF-8
# locale it cannot make a file whose name is outside the ANSI code page.

wine_env() {
  export WINEPREFIX="$1"
  GAU_WINE_VERSION="${2:-}"
  GAU_WINE_DPI="${3:-96}"
  export WINEDEBUG="${WINEDEBUG:--all}"
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
  unset LANGUAGE
  if [[ "$GAU_WINE_VERSION" == winxp ]]; then
    export WINEARCH=win32  # Windows XP SP3 is 32-bit; a 64-bit prefix offers XP x64 only
  else
    unset WINEARCH
  fi
}

# Wine's background programs (services, explorer) live on after the program that started
# them; they must never hold the caller's output open, or whoever reads it (CTest, a pipe)
# waits for them to the end. So they are only ever started detached from everything.
wine_detached() {
  "$@" </dev/null >/dev/null 2>&1 9>&-
}

# A persistent server: without it each program waits for Wine's background processes.
# wineserver puts itself in the background, and exits with 2 when one runs already.
# Starting Wine's background programs with a new server, detached, keeps them away from
# the callers that come later.
_wine_start_server() {
  local status=0
  wine_detached timeout 30 wineserver -p || status=$?
  if [[ $status -eq 0 ]]; then
    wine_detached timeout 120 wineboot "$@"
  fi
}

# Wine's own programs and DLLs in a prefix (over 1 GB for a 64-bit one), which it never
# changes in a prefix of its own version: a test run makes several prefixes, and each takes
# these from one template of its architecture as hard links, so that the disk holds them
# once. The template is made once, with the fonts that Debian's Wine leaves out.
_wine_template_dirs=(drive_c/windows/system32 drive_c/windows/syswow64 drive_c/windows/winsxs)
_wine_templates="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/wine-templates"

# The prefix at WINEPREFIX made whole by Wine, with those fonts, and its server started.
_wine_make_whole() {
  mkdir -p "$WINEPREFIX"
  _wine_start_server -i
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
}

_wine_make_template() {  # TEMPLATE
  local template="$1"
  rm -rf "$template"
  (
    export WINEPREFIX="$template"
    _wine_make_whole
    wine_stop_locked
  )
  wine --version >"$template/.gau-template"
}

# A new prefix from the template: its system files linked, the rest (the registry above all,
# which each prefix changes) copied. False where no template can serve (another file
# system), and then nothing is made.
_wine_prefix_from_template() {
  local template="$_wine_templates/${WINEARCH:-win64}" dir excluded=()
  mkdir -p "$_wine_templates" || return 1
  (
    exec 8>"$template.lock"
    flock 8
    # Made again for another version of Wine, which would update the linked files in place.
    [[ "$(cat "$template/.gau-template" 2>/dev/null)" == "$(wine --version)" ]] ||
      _wine_make_template "$template"
  ) || return 1
  for dir in "${_wine_template_dirs[@]}"; do
    excluded+=(--exclude="./$dir")
  done
  mkdir -p "$WINEPREFIX"
  if tar -C "$template" "${excluded[@]}" --exclude=./.gau-template -cf - . |
    tar -C "$WINEPREFIX" -xf - && _wine_link_template_dirs "$template"; then
    return 0
  fi
  rm -rf "$WINEPREFIX"
  return 1
}

_wine_link_template_dirs() {  # TEMPLATE
  local dir
  for dir in "${_wine_template_dirs[@]}"; do
    if [[ -d "$1/$dir" ]]; then
      cp -al "$1/$dir" "$WINEPREFIX/$dir" 2>/dev/null || return 1
    fi
  done
}

wine_prepare() {
  local ready="$WINEPREFIX/.gau-ready" made="version=${GAU_WINE_VERSION:-} dpi=$GAU_WINE_DPI"
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [[ "$(cat "$ready" 2>/dev/null)" != "$made" ]]; then
    wine_stop_locked
    rm -rf "$WINEPREFIX"
    if _wine_prefix_from_template; then
      _wine_start_server
    else
      _wine_make_whole
    fi
    # The system DPI comes from the prefix, not from the X server.
    wine_detached timeout 60 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels \
      /t REG_DWORD /d "$GAU_WINE_DPI" /f
    if [[ -n "${GAU_WINE_VERSION:-}" ]]; then
      wine_detached timeout 60 wine winecfg -v "$GAU_WINE_VERSION"
    fi
    echo "$made" >"$ready"
  else
    _wine_start_server
  fi
  exec 9>&-
}

# With the prefix's lock held (or no one else using the prefix).
wine_stop_locked() {
  # -k asks the server to end its programs and itself; -w waits until it has. A server that
  # a caller started just before comes up again only through a new program, which needs
  # the lock first.
  timeout 60 wineserver -k >/dev/null 2>&1 || true
  timeout 60 wineserver -w >/dev/null 2>&1 || true
}

wine_stop() {
  [[ -d "$WINEPREFIX" ]] || return 0
  exec 9>"$WINEPREFIX.lock"
  flock 9
  wine_stop_locked
  exec 9>&-
}
