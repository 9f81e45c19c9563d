# Shared by the window tests and their display fixture. Set by CTest: GAU_DISPLAY,
# GAU_WINEPREFIX, GAU_BUILD (the preset's build folder), GAU_SOURCE (the checkout).
: "${GAU_DISPLAY:?}" "${GAU_WINEPREFIX:?}" "${GAU_BUILD:?}" "${GAU_SOURCE:?}"
export GAU_WINEPREFIX WINEDEBUG=-all
state_dir="$GAU_BUILD/window-test-display"
probe="$GAU_BUILD/tests/gui_win32/gui_probe.exe"
tintgau="$GAU_BUILD/tintgau/win32/tintgau.exe"
navglow="$GAU_BUILD/navglow/win32/navglow.exe"
gaulight="$GAU_BUILD/gaulight/gaulight.exe"

tools=(Xvfb openbox xdotool xwininfo xprop xdpyinfo wine wineserver setsid timeout)
missing_tools_text() {
  local t missing=()
  for t in "${tools[@]}"; do
    command -v "$t" >/dev/null || missing+=("$t")
  done
  echo "missing ${missing[*]}"
}
missing_tools() {
  local t
  for t in "${tools[@]}"; do
    command -v "$t" >/dev/null || return 1
  done
}

wine_run() {
  DISPLAY="$GAU_DISPLAY" GAU_WINE_TIMEOUT="${GAU_WINE_TIMEOUT:-60}" \
    "$GAU_SOURCE/scripts/wine-run.sh" "$@"
}

# A Unix path as the Windows programs see it (Wine's drive Z: is the root).
windows_path() {
  local p
  p="$(realpath -m "$1")"
  echo "Z:${p//\//\\}"
}
