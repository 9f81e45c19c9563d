#!/usr/bin/env bash
# The Win32 windows driven as a person drives them: real clicks and keys (xdotool) on the
# virtual display of the CTest fixture, with gui_probe.exe reading back what the windows show.
#   window_test.sh CASE
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/window_env.sh"
export DISPLAY="$GAU_DISPLAY"
if [[ -n "${GAU_TRACE:-}" ]]; then
  PS4='+ $EPOCHREALTIME '  # each step with its time, to see where a slow case waits
  set -x
fi

if ! missing_tools; then
  echo "SKIPPED: the window tests need a virtual display and Wine: $(missing_tools_text)"
  exit 77
fi

work="$(mktemp -d)"
program_pid=""
cleanup() {
  if [[ -n "$program_pid" ]]; then
    # A case that failed midway leaves its window: close it, so the next case starts alone.
    probe close tintgau >/dev/null 2>&1 || true
    probe close navglow >/dev/null 2>&1 || true
    probe wait '#32770' 0 >/dev/null 2>&1 && xdotool key Return
    kill "$program_pid" 2>/dev/null || true
  fi
  for pid in $(jobs -p); do
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  # What the display showed, for the one who reads the failure.
  if command -v import >/dev/null; then
    import -window root "$state_dir/failed-$case_name.png" 2>/dev/null &&
      echo "screen: $state_dir/failed-$case_name.png" >&2
  fi
  exit 1
}

probe() { wine_run "$probe" "$@" | tr -d '\r'; }

expect_eq() {  # WHAT ACTUAL EXPECTED
  [[ "$2" == "$3" ]] || fail "$1: got '$2', expected '$3'"
}

# The sample instrument files of gaulight, in a folder of their own.
samples() {
  mkdir -p "$1"
  wine_run "$gaulight" samples --overwrite "$(windows_path "$1")" >/dev/null
}

# start_program EXE CLASS [ARGS...]: started in the current directory; returns once its
# window exists and is mapped.
start_program() {
  local exe="$1" class="$2"
  shift 2
  if probe wait "$class" 0 && ! probe wait "$class" 20 gone; then
    fail "a $class window is left from before"
  fi
  (
    status=0
    wine_run "$exe" "$@" >"$work/program.log" 2>&1 || status=$?
    echo "$status" >"$work/program.status"
  ) &
  program_pid=$!
  probe wait "$class" 30 || fail "no $class window within 30 s"
  x_window="$(wait_x_window "$(probe text "$class" 0)")"
}

wait_x_window() {  # CAPTION
  local id
  for _ in $(seq 100); do
    id="$(xdotool search --onlyvisible --name "^$(printf '%s' "$1" | sed 's/[][().*^$]/\\&/g')\$" \
      2>/dev/null | head -1 || true)"
    if [[ -n "$id" ]]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  fail "window '$1' not on the display"
}

# The program's exit status, once it has ended (within SECONDS).
program_status() {
  local seconds="${1:-20}"
  for _ in $(seq $((seconds * 10))); do
    if [[ -f "$work/program.status" ]]; then
      wait "$program_pid" 2>/dev/null || true
      program_pid=""
      cat "$work/program.status"
      rm -f "$work/program.status"
      return 0
    fi
    sleep 0.1
  done
  fail "the program is still running after $seconds s"
}

still_running() {
  [[ ! -f "$work/program.status" ]] || fail "the program ended: $(cat "$work/program.log")"
}

activate() { xdotool windowactivate --sync "$x_window" >/dev/null 2>&1 || true; sleep 0.2; }

click_at() {  # X Y [REPEAT]
  xdotool mousemove "$1" "$2"  # no --sync: it waits 15 s when the pointer is there already
  sleep 0.1
  xdotool click --repeat "${3:-1}" --delay 120 1
  sleep 0.3
}

click_control() {  # CLASS ID
  local point
  point="$(probe point "$1" "$2")"
  click_at ${point}
}

click_row() {  # ROW [REPEAT]
  local point
  point="$(probe point tintgau 201 "$1")"
  click_at ${point} "${2:-1}"
}

key() { xdotool key --delay 80 "$@"; sleep 0.3; }

# The warning box: its texts, then closed with Enter.
warning_box() {
  probe wait '#32770' 20 || fail "no message box"
  probe dialog >"$work/dialog.txt"
  local box
  box="$(wait_x_window "$(head -1 "$work/dialog.txt")")"
  xdotool windowactivate --sync "$box" >/dev/null 2>&1 || true
  sleep 0.2
  key Return
  probe wait '#32770' 10 gone || fail "the message box did not close"
}

# The file as gaulight's tint command patches it (the core's own run).
reference_tint() {  # FILE OUT ARGS...
  local file="$1" out="$2"
  shift 2
  mkdir -p "$work/ref"
  cp "$file" "$work/ref/$(basename "$file")"
  wine_run "$gaulight" tint "$@" "$(windows_path "$work/ref/$(basename "$file")")" >/dev/null
  mv "$work/ref/$(basename "$file")" "$out"
}

same_bytes() {  # WHAT A B
  cmp -s "$2" "$3" || fail "$1: $2 differs from $3"
}

# ---- tintgau

case_tintgau_window() {
  samples "$work/gauges"
  cd "$work/gauges"
  start_program "$tintgau" tintgau
  expect_eq caption "$(probe text tintgau 0)" \
    "TINTGAU - Highlight file, then Double-Click or press Enter"
  # 5772 x 4548 twips at 96 dots per inch; a fixed caption, no system menu, no thick frame.
  local window style
  window="$(probe window tintgau)"
  [[ "$window" == "visible=1 client=385x303 style="* ]] || fail "window: $window"
  style=$((${window##*style=}))
  ((style & 0x00C00000)) || fail "no caption: $window"
  ((!(style & 0x00080000))) || fail "a system menu: $window"
  ((!(style & 0x00040000))) || fail "resizable: $window"
  # Placed at 108, 384 twips.
  expect_eq position "$(probe position tintgau)" "7,26"
  expect_eq "size on the display" \
    "$(xwininfo -id "$x_window" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')" \
    "385x303"
  expect_eq "listed files" "$(probe items tintgau 201 | tr '\n' ' ')" \
    "airspeed.gau clock.gau gps.gau RADIO.GAU "
  expect_eq Label1 "$(probe text tintgau 301)" "NO"
  expect_eq Label2 "$(probe text tintgau 302)" "1.1"
  expect_eq Label3 "$(probe text tintgau 303)" "Pink"
  probe wait pwtt 0 && fail "the wait window exists before any run"
  activate
  expect_eq "first focus" "$(probe focus tintgau)" 201
  local next
  for next in 101 102 103 201; do
    key Tab
    expect_eq "focus after Tab" "$(probe focus tintgau)" "$next"
  done
  key shift+Tab
  expect_eq "focus after Shift+Tab" "$(probe focus tintgau)" 103
  click_control tintgau 101
  expect_eq "exit status after EXIT" "$(program_status)" 0
}

case_tintgau_options() {
  samples "$work/gauges"
  cd "$work/gauges"
  start_program "$tintgau" tintgau
  activate
  local shown
  for shown in White Pink; do
    click_control tintgau 103
    expect_eq "Label3 after Color >" "$(probe text tintgau 303)" "$shown"
  done
  for shown in YES ONLY NO; do
    click_control tintgau 102
    expect_eq "Label1 after Include Digits >" "$(probe text tintgau 301)" "$shown"
  done
  # Space presses the focused button.
  click_row 0
  key Tab Tab
  expect_eq "focus" "$(probe focus tintgau)" 102
  key space
  expect_eq "Label1 after Space" "$(probe text tintgau 301)" "YES"
  for f in *.gau; do
    same_bytes "$f untouched by the option buttons" "$f" "$work/gauges/$f"
  done
  # A close request from the window manager (openbox draws a close button anyway) does as
  # EXIT does.
  activate
  key alt+F4
  expect_eq "exit status after a close request" "$(program_status)" 0
}

# run_case HOW COLOR_PRESSES DIGITS_PRESSES COLOR DIGITS
run_case() {
  local how="$1" colors="$2" digits="$3" color="$4" digitsWord="$5"
  samples "$work/gauges"
  cp -r "$work/gauges" "$work/original"
  cd "$work/gauges"
  reference_tint clock.gau "$work/clock.expected" --color "$color" --digits "$digitsWord"
  start_program "$tintgau" tintgau
  activate
  for _ in $(seq "$colors"); do click_control tintgau 103; done
  for _ in $(seq "$digits"); do click_control tintgau 102; done
  expect_eq "Label3" "$(probe text tintgau 303)" "${color^}"
  expect_eq "Label1" "$(probe text tintgau 301)" "${digitsWord^^}"
  if [[ "$how" == enter ]]; then
    click_row 1
    same_bytes "clock.gau after one click" clock.gau "$work/original/clock.gau"
    key a  # other keys select, never run
    click_row 1
    same_bytes "clock.gau after other keys" clock.gau "$work/original/clock.gau"
    key Return
  else
    click_row 1 2
  fi
  sleep 0.5
  same_bytes "clock.gau patched as the core patches it" clock.gau "$work/clock.expected"
  for f in airspeed.gau gps.gau RADIO.GAU; do
    same_bytes "$f untouched" "$f" "$work/original/$f"
  done
  # The wait window: made by the run, hidden after it.
  expect_eq "wait window caption" "$(probe text pwtt 0)" "                       PLEASE WAIT"
  [[ "$(probe window pwtt)" == "visible=0 "* ]] || fail "wait window still shown"
  probe wait '#32770' 0 && fail "a message box after a good run: $(probe dialog)"
  # Read once: the list is not refreshed after a run.
  touch later.gau
  expect_eq "list after the run" "$(probe items tintgau 201 | tr '\n' ' ')" \
    "airspeed.gau clock.gau gps.gau RADIO.GAU "
  still_running
  click_control tintgau 101
  expect_eq "exit status" "$(program_status)" 0
}

case_tintgau_double_click() { run_case click 0 0 pink no; }
case_tintgau_double_click_white_yes() { run_case click 1 1 white yes; }
case_tintgau_enter() { run_case enter 0 0 pink no; }
case_tintgau_enter_white_only() { run_case enter 1 2 white only; }

# Names the ANSI code page cannot hold: listed as the directory holds them, shown as such, and
# opened by the same name.
case_tintgau_unicode_names() {
  samples "$work/gauges"
  cd "$work/gauges"
  mv clock.gau "café.gau"
  mv airspeed.gau "計器.gau"
  # Made from an ASCII-named copy: this is about the window, not about command lines.
  cp "計器.gau" "$work/cjk.gau"
  reference_tint "$work/cjk.gau" "$work/cjk.expected"
  cp "café.gau" "$work/cafe.original"
  start_program "$tintgau" tintgau
  probe items tintgau 201 >"$work/items.txt"
  grep -qx "café.gau" "$work/items.txt" || fail "café.gau not listed: $(cat "$work/items.txt")"
  local row
  row="$(grep -nx "計器.gau" "$work/items.txt" | cut -d: -f1)"
  [[ -n "$row" ]] || fail "計器.gau not listed: $(cat "$work/items.txt")"
  activate
  click_row $((row - 1)) 2
  sleep 0.5
  probe wait '#32770' 0 && fail "a message box: $(probe dialog)"
  same_bytes "計器.gau patched" "計器.gau" "$work/cjk.expected"
  same_bytes "café.gau untouched" "café.gau" "$work/cafe.original"
  click_control tintgau 101
  expect_eq "exit status" "$(program_status)" 0
}

# No file to choose: Enter and a double-click start nothing, and the window stays.
case_tintgau_empty_folder() {
  mkdir "$work/empty"
  cd "$work/empty"
  touch notes.txt
  start_program "$tintgau" tintgau
  expect_eq "listed files" "$(probe items tintgau 201)" ""
  activate
  key Return
  local point
  point="$(probe point tintgau 201)"
  click_at ${point} 2
  probe wait '#32770' 0 && fail "a message box: $(probe dialog)"
  probe wait pwtt 0 && fail "a run started"
  still_running
  click_control tintgau 101
  expect_eq "exit status" "$(program_status)" 0
}

# A run long enough to click into: the wait window is up while it works, and the clicks and
# keys made meanwhile are dropped, not replayed as a second run on the same file.
case_tintgau_input_during_run() {
  # Large enough for a run of a few tenths of a second; small enough for the memory of a
  # 32-bit program, which reads the whole file.
  local padding=400000000
  samples "$work/gauges"
  cd "$work/gauges"
  reference_tint RADIO.GAU "$work/radio.expected"
  { head -c "$padding" /dev/zero; cat RADIO.GAU; } >big.gau
  mv RADIO.GAU RADIO.GAU.orig
  start_program "$tintgau" tintgau
  activate
  local point
  point="$(probe point tintgau 201 1)"
  xdotool mousemove ${point}
  sleep 0.2
  # Watches the display for the wait window while the run goes on.
  (
    for _ in $(seq 400); do
      if xdotool search --onlyvisible --name "PLEASE WAIT" >/dev/null 2>&1; then
        touch "$work/wait-window-seen"
        break
      fi
      sleep 0.01
    done
  ) &
  xdotool click --repeat 2 --delay 120 1
  # Into the run: as soon as the wait window is up, a second double-click and Enter.
  for _ in $(seq 300); do
    [[ -f "$work/wait-window-seen" ]] && break
    sleep 0.01
  done
  xdotool click --repeat 2 --delay 100 1 key Return
  for _ in $(seq 200); do
    [[ "$(probe window pwtt 2>/dev/null)" == "visible=0 "* ]] && break
    sleep 0.1
  done
  sleep 1
  probe wait '#32770' 0 && fail "a message box: $(probe dialog)"
  if ! cmp -s <(tail -c +$((padding + 1)) big.gau) "$work/radio.expected"; then
    reference_tint "$work/radio.expected" "$work/radio.twice"
    cmp -s <(tail -c +$((padding + 1)) big.gau) "$work/radio.twice" &&
      fail "big.gau was patched twice: the input made during the run was replayed"
    cmp -s <(tail -c +$((padding + 1)) big.gau) RADIO.GAU.orig &&
      fail "big.gau was not patched"
    fail "big.gau is not patched exactly once"
  fi
  cmp -s -n "$padding" big.gau /dev/zero || fail "big.gau changed before its marker"
  probe wait '#32770' 0 && fail "a message box: $(probe dialog)"
  [[ -f "$work/wait-window-seen" ]] || fail "the wait window was not seen during the run"
  probe wait '#32770' 0 && fail "a message box: $(probe dialog)"
  still_running
  click_control tintgau 101
  expect_eq "exit status" "$(program_status)" 0
}

case_tintgau_file_in_use() {
  samples "$work/gauges"
  cp -r "$work/gauges" "$work/original"
  cd "$work/gauges"
  start_program "$tintgau" tintgau
  wine_run "$probe" hold "$(windows_path RADIO.GAU)" "$(windows_path "$work/held")" 60 &
  for _ in $(seq 200); do [[ -f "$work/held" ]] && break; sleep 0.1; done
  [[ -f "$work/held" ]] || fail "could not hold RADIO.GAU open"
  activate
  click_row 3 2
  warning_box
  grep -q "RADIO.GAU" "$work/dialog.txt" || fail "warning without the name: $(cat "$work/dialog.txt")"
  grep -q "in use by another program" "$work/dialog.txt" ||
    fail "warning without the reason: $(cat "$work/dialog.txt")"
  grep -q "not changed" "$work/dialog.txt" || fail "warning: $(cat "$work/dialog.txt")"
  same_bytes "RADIO.GAU in use" RADIO.GAU "$work/original/RADIO.GAU"
  [[ "$(probe window pwtt)" == "visible=0 "* ]] || fail "wait window still shown"
  still_running
  click_control tintgau 101
  expect_eq "exit status" "$(program_status)" 0
}

# unopenable_case HOW: the file listed is gone, or a folder now, when it is chosen.
unopenable_case() {
  samples "$work/gauges"
  cd "$work/gauges"
  start_program "$tintgau" tintgau
  rm RADIO.GAU
  [[ "$1" == folder ]] && mkdir RADIO.GAU
  activate
  click_row 3 2
  warning_box
  grep -q "RADIO.GAU cannot be opened" "$work/dialog.txt" ||
    fail "warning: $(cat "$work/dialog.txt")"
  grep -q "not changed" "$work/dialog.txt" || fail "warning: $(cat "$work/dialog.txt")"
  if [[ "$1" == folder ]]; then
    [[ -d RADIO.GAU ]] || fail "the folder RADIO.GAU is gone"
  else
    [[ ! -e RADIO.GAU ]] || fail "the run created RADIO.GAU"
  fi
  still_running
  click_control tintgau 101
  expect_eq "exit status" "$(program_status)" 0
}

case_tintgau_removed_since_listed() { unopenable_case removed; }
case_tintgau_replaced_by_a_folder() { unopenable_case folder; }

# At another resolution the window keeps its size in twips.
case_tintgau_at_120_dpi() {
  export GAU_WINEPREFIX="$GAU_BUILD/wine-window-prefix-120dpi"
  wine_run "$probe" >/dev/null 2>&1 || true  # makes the prefix, at 96
  wine_run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 120 /f >/dev/null 2>&1
  WINEPREFIX="$GAU_WINEPREFIX" timeout 60 wineserver -k >/dev/null 2>&1 || true
  samples "$work/gauges"
  cd "$work/gauges"
  start_program "$tintgau" tintgau
  local window
  window="$(probe window tintgau)"
  # 5772 x 4548 twips at 120 dots per inch.
  [[ "$window" == "visible=1 client=481x379 "* ]] || fail "window: $window"
  expect_eq position "$(probe position tintgau)" "9,32"
  click_control tintgau 101
  expect_eq "exit status" "$(program_status)" 0
  WINEPREFIX="$GAU_WINEPREFIX" timeout 60 wineserver -k >/dev/null 2>&1 || true
}

case_tintgau_folder_argument() {
  samples "$work/gauges"
  mkdir "$work/elsewhere"
  cp "$work/gauges/RADIO.GAU" "$work/elsewhere/only.gau"
  cp "$work/elsewhere/only.gau" "$work/only.original"
  reference_tint "$work/elsewhere/only.gau" "$work/only.expected"
  cd "$work/gauges"
  start_program "$tintgau" tintgau "$(windows_path "$work/elsewhere")"
  expect_eq "listed files" "$(probe items tintgau 201 | tr '\n' ' ')" "only.gau "
  activate
  click_row 0 2
  same_bytes "only.gau in the folder argument" "$work/elsewhere/only.gau" "$work/only.expected"
  click_control tintgau 101
  expect_eq "exit status" "$(program_status)" 0
}

# bad_folder_case EXE CAPTION
bad_folder_case() {
  local exe="$1" caption="$2" argument text
  touch "$work/plain.gau"
  for argument in "$work/no such folder" "$work/plain.gau"; do
    (
      status=0
      wine_run "$exe" "$(windows_path "$argument")" >"$work/program.log" 2>&1 || status=$?
      echo "$status" >"$work/program.status"
    ) &
    program_pid=$!
    warning_box
    expect_eq "message box caption" "$(head -1 "$work/dialog.txt")" "$caption"
    text="$(tail -n +2 "$work/dialog.txt")"
    [[ "$text" == *"does not exist"* || "$text" == *"is not a folder"* ]] ||
      fail "message for $argument: $text"
    expect_eq "exit status for $argument" "$(program_status)" 2
  done
}

case_tintgau_bad_folder() { bad_folder_case "$tintgau" TINTGAU; }

# ---- navglow

# navglow_case BUTTON_ID WORD
navglow_case() {
  local id="$1" word="$2"
  samples "$work/gauges"
  cd "$work/gauges"
  # The word as gaulight's gps command writes it (the core's own write).
  mkdir -p "$work/ref" && cp gps.gau "$work/ref/gps.gau"
  wine_run "$gaulight" gps "$word" --dir "$(windows_path "$work/ref")" >/dev/null
  start_program "$navglow" navglow
  click_control navglow "$id"
  expect_eq "exit status after ${word^^}" "$(program_status)" 0
  same_bytes "gps.gau after ${word^^}" gps.gau "$work/ref/gps.gau"
}

case_navglow_window() {
  mkdir "$work/empty" && cd "$work/empty"
  start_program "$navglow" navglow
  expect_eq caption "$(probe text navglow 0)" "NAVGLOW - Background Lighting for GPS.GAU (FS2000)"
  local window style id caption
  window="$(probe window navglow)"
  # 5916 x 1368 twips at 96 dots per inch; sizable, no system menu.
  [[ "$window" == "visible=1 client=394x91 style="* ]] || fail "window: $window"
  style=$((${window##*style=}))
  ((!(style & 0x00080000))) || fail "a system menu: $window"
  ((style & 0x00040000)) || fail "not sizable: $window"
  # Placed at 132, 360 twips.
  expect_eq position "$(probe position navglow)" "9,24"
  for id in 104:NONE 103:PINK 102:WHITE 101:EXIT; do
    expect_eq "button $id" "$(probe text navglow "${id%%:*}")" "${id#*:}"
  done
  activate
  expect_eq "first focus" "$(probe focus navglow)" 104
  for id in 103 102 101 104; do
    key Tab
    expect_eq "focus after Tab" "$(probe focus navglow)" "$id"
  done
  click_control navglow 101
  expect_eq "exit status after EXIT" "$(program_status)" 0
  [[ ! -e gps.gau ]] || fail "EXIT created gps.gau"
}

case_navglow_none() { navglow_case 104 none; }
case_navglow_pink() { navglow_case 103 pink; }
case_navglow_white() { navglow_case 102 white; }

case_navglow_file_in_use() {
  samples "$work/gauges"
  cd "$work/gauges"
  cp gps.gau "$work/gps.original"
  start_program "$navglow" navglow
  wine_run "$probe" hold "$(windows_path gps.gau)" "$(windows_path "$work/held")" 60 &
  for _ in $(seq 200); do [[ -f "$work/held" ]] && break; sleep 0.1; done
  [[ -f "$work/held" ]] || fail "could not hold gps.gau open"
  click_control navglow 103
  warning_box
  grep -q "gps.gau" "$work/dialog.txt" || fail "warning: $(cat "$work/dialog.txt")"
  grep -q "in use by another program" "$work/dialog.txt" ||
    fail "warning without the reason: $(cat "$work/dialog.txt")"
  same_bytes "gps.gau in use" gps.gau "$work/gps.original"
  still_running
  click_control navglow 101
  expect_eq "exit status" "$(program_status)" 0
}

case_navglow_folder_argument() {
  samples "$work/gauges"
  mkdir -p "$work/ref" "$work/elsewhere"
  cp "$work/gauges/gps.gau" "$work/ref/gps.gau"
  wine_run "$gaulight" gps pink --dir "$(windows_path "$work/ref")" >/dev/null
  cd "$work/elsewhere"
  start_program "$navglow" navglow "$(windows_path "$work/gauges")"
  click_control navglow 103
  expect_eq "exit status" "$(program_status)" 0
  same_bytes "gps.gau in the folder argument" "$work/gauges/gps.gau" "$work/ref/gps.gau"
  [[ ! -e gps.gau ]] || fail "wrote gps.gau in the current folder"
}

case_navglow_bad_folder() { bad_folder_case "$navglow" NAVGLOW; }

case_name="${1:-}"
case="case_$case_name"
declare -F "$case" >/dev/null || { echo "unknown case '${1:-}'" >&2; exit 2; }
"$case"
echo "PASS: $1"
