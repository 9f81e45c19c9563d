#!/usr/bin/env python3
"""The Win32 windows under Wine, driven as a person drives them: real clicks and keys
(xdotool) on a virtual display, and gui_probe.exe reading back what X cannot see (captions,
focus, list rows, message boxes). Each case is one row of CASES: the program, what its folder
holds, and its steps, each an input or the state expected after it. Every expected state is
waited for (wait_until), its time limit the only figure; no input goes to a window before the
one it is meant for is active, nor while a run is working.

    window_test.py list          the cases, one a line (CTest makes a test of each)
    window_test.py setup         the virtual display, and the Wine prefix's desktop on it
    window_test.py cleanup       ends both
    window_test.py run CASE      one case

Set by CTest: GAU_DISPLAY_STATE (where setup keeps the free X display it takes, and its name),
GAU_WINEPREFIX, GAU_BUILD (the preset's build folder). A case that cannot run here says why
and exits with 77. GAU_TRACE=1 prints each step as it starts.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
WINE_RUN = SOURCE / "scripts" / "wine-run.sh"
DISPLAY_SCRIPT = SOURCE / "scripts" / "lib" / "display.sh"
TOOLS = ["Xvfb", "openbox", "xdotool", "xprop", "xdpyinfo", "wine", "wineserver", "setsid"]

# Time limits, in seconds.
WINDOW_LIMIT = 30  # a program's window to come up, or to go
STEP_LIMIT = 20  # the state that an input leads to
DPIS = (96, 120, 144)  # the system resolutions that cases run at, each in a prefix of its own
RUN_LIMIT = 60  # a run over a file of some hundred megabytes, on a loaded machine
# Between two looks at the state: often enough to see a window come and go, seldom enough
# to leave the processors to the program under test.
POLL = 0.02


class Failure(Exception):
    pass


def read_ids(header):
    """The constants of a program's control_ids.h: {"kExit": 101, ...}."""
    text = (SOURCE / header).read_text(encoding="utf-8")
    return {m.group(1): int(m.group(2)) for m in re.finditer(r"constexpr int (k\w+) = (\d+);",
                                                                text)}


PROGRAMS = {
    "tintgau": {"exe": "tintgau/win32/tintgau.exe", "ids": "tintgau/win32/control_ids.h",
                "caption": "TINTGAU - Highlight file, then Double-Click or press Enter",
                "box": "TINTGAU"},
    "navglow": {"exe": "navglow/win32/navglow.exe", "ids": "navglow/win32/control_ids.h",
                "caption": "NAVGLOW - Background Lighting for GPS.GAU (FS2000)",
                "box": "NAVGLOW"},
}
WAIT_WINDOW = "pwtt"
MESSAGE_BOX = "#32770"
# Before the instrument in the large file: a run of a second or so, its original compared
# with it included, and both within a 32-bit program's memory.
PADDING = 700_000_000


def wait_until(what, limit, look, accept=bool):
    """Looks at the state (look()) until accept(state), for at most `limit` seconds; returns
    the state accepted."""
    end = time.monotonic() + limit
    while True:
        seen = look()
        if accept(seen):
            return seen
        if time.monotonic() >= end:
            raise Failure(f"{what}: not so within {limit} s; last seen: {seen!r}")
        time.sleep(POLL)


def windows_path(path):
    """A Unix path as the Windows programs see it: Wine's drive Z: is the root."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def ere_escape(text):
    """Text as a POSIX extended regular expression that matches it alone (xdotool's)."""
    return re.sub(r"([][\\.^$*+?(){}|])", r"\\\1", text)


class Probe:
    """One gui_probe.exe for the whole case, asked question after question."""

    def __init__(self, exe, env):
        self.process = subprocess.Popen([str(WINE_RUN), str(exe), "serve"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        env=dict(env, GAU_WINE_TIMEOUT="600", GAU_WINE_STREAM="1"))
        self.pending = b""

    def ask(self, *words, limit=STEP_LIMIT):
        """(status, [lines]) of one question."""
        question = " ".join(str(w) for w in words) + "\n"
        self.process.stdin.write(question.encode("utf-8"))
        self.process.stdin.flush()
        lines = []
        end = time.monotonic() + limit
        while True:
            while b"\n" not in self.pending:
                if time.monotonic() >= end:
                    raise Failure(f"the probe did not answer '{question.strip()}' within "
                                  f"{limit} s")
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk:
                    raise Failure(f"the probe ended while asked '{question.strip()}'")
                self.pending += chunk
            line, self.pending = self.pending.split(b"\n", 1)
            text = line.decode("utf-8")
            if text.startswith("= "):
                return int(text[2:]), lines
            lines.append(text)

    def answer(self, *words):
        """The lines of a question that must have an answer."""
        status, lines = self.ask(*words)
        if status != 0:
            raise Failure(f"the probe cannot answer '{' '.join(map(str, words))}' (status "
                          f"{status})")
        return lines

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()


class Session:
    """One case: its folder, its Wine programs, its X display."""

    def __init__(self, name, program, work, dpi):
        self.name = name
        self.program = program
        self.info = PROGRAMS[program]
        self.ids = read_ids(self.info["ids"])
        self.build = Path(os.environ["GAU_BUILD"])
        self.work = work
        self.folder = work / "gauges"
        self.original = work / "original"
        self.env = dict(os.environ, DISPLAY=display(),
                        GAU_WINEPREFIX=prefix_for(dpi),
                        GAU_WINE_DPI=str(dpi), WINEDEBUG="-all")
        self.dpi = dpi
        self.probe = Probe(self.build / "tests/gui_win32/gui_probe.exe", self.env)
        self.process = None
        self.x_window = None
        self.last_click = None
        self.holders = []
        self.made = []  # folders made outside the case's own, removed at its end
        self.version = re.search(r"CMAKE_PROJECT_VERSION:STATIC=(\S+)",
                                 (self.build / "CMakeCache.txt").read_text()).group(1)

    # ---- Wine programs

    def wine(self, exe, *args, cwd=None):
        """Runs a Windows program to its end; its output."""
        done = subprocess.run([str(WINE_RUN), str(exe), *map(str, args)], cwd=cwd, env=self.env,
                              capture_output=True, timeout=300)
        if done.returncode != 0:
            raise Failure(f"{Path(exe).name} {' '.join(map(str, args))}: exit status "
                          f"{done.returncode}: {done.stdout.decode()}{done.stderr.decode()}")
        return done.stdout.decode("utf-8", "replace")

    def gaulight(self, *args):
        return self.wine(self.build / "gaulight/gaulight.exe", *args)

    def launch(self, *args):
        """Starts the program in the case's folder, `args` relative to it."""
        if self.probe.ask("wait", self.program, 0)[0] == 0:
            raise Failure(f"a {self.program} window is left from before")
        self.log = open(self.work / "program.log", "wb")
        arguments = [windows_path(self.folder / a) for a in args]
        self.process = subprocess.Popen([str(WINE_RUN), str(self.build / self.info["exe"]),
                                         *arguments], cwd=self.folder, env=self.env,
                                        stdout=self.log, stderr=subprocess.STDOUT)

    # ---- what X shows

    def xdotool(self, *args):
        done = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True,
                              text=True, timeout=60)
        return done.stdout if done.returncode == 0 else None

    def x_windows_named(self, caption):
        found = self.xdotool("search", "--onlyvisible", "--name", f"^{ere_escape(caption)}$")
        return found.split() if found else []

    def active_window(self):
        active = self.xdotool("getactivewindow")
        return active.strip() if active else None

    def pointer(self):
        where = self.xdotool("getmouselocation", "--shell") or ""
        values = dict(line.split("=", 1) for line in where.split() if "=" in line)
        return int(values.get("X", -1)), int(values.get("Y", -1))

    def activate(self, x_window, what):
        if self.active_window() != x_window:
            self.xdotool("windowactivate", x_window)
        wait_until(f"{what} active on the display", WINDOW_LIMIT, self.active_window,
                   lambda active: active == x_window)

    # ---- what the probe shows

    def id_of(self, control):
        if control not in self.ids:
            raise Failure(f"no control {control} in {self.info['ids']}")
        return self.ids[control]

    def wait_window(self):
        """"none" before the first run, then "shown" or "hidden"."""
        status, lines = self.probe.ask("window", WAIT_WINDOW)
        if status != 0:
            return "none"
        return "shown" if lines[0].startswith("visible=1") else "hidden"

    def message_box(self):
        status, lines = self.probe.ask("dialog")
        return lines if status == 0 else None

    def items(self):
        return self.probe.answer("items", self.program, self.id_of("kFileList"))

    def row_of(self, item):
        items = self.items()
        if item not in items:
            raise Failure(f"{item} is not listed: {items}")
        return items.index(item)

    # ---- input, once the window it is meant for can take it

    def ready_for_input(self):
        """The program's window is active and no run is working."""
        state = wait_until("no run working", RUN_LIMIT, self.wait_window,
                           lambda s: s != "shown")
        box = self.message_box()
        if box:
            raise Failure(f"a message box is open: {box}")
        self.activate(self.x_window, f"the {self.program} window")
        return state

    def move_to(self, x, y):
        self.xdotool("mousemove", x, y)
        wait_until(f"the pointer at {x},{y}", STEP_LIMIT, self.pointer,
                   lambda p: p == (x, y))

    def point_of(self, control, row=None):
        words = ["point", self.program, self.id_of(control)] + ([] if row is None else [row])
        x, y = self.probe.answer(*words)[0].split()
        return int(x), int(y)

    def click_at(self, point, times):
        # A click where the last one was would end a double-click when it comes soon
        # enough: a single click goes a few pixels aside (more than the 4 that Windows
        # allows a double-click).
        if times == 1 and point == self.last_click:
            point = (point[0] + 8, point[1])
        self.ready_for_input()
        self.move_to(*point)
        self.xdotool("click", "--repeat", times, "--delay", 80, 1)
        self.last_click = point

    # ---- the steps, as the cases name them

    def do_start(self, *args):
        """Starts the program; returns once its window is on the display, active, and has a
        control with the focus."""
        self.launch(*args)
        wait_until(f"the {self.program} window", WINDOW_LIMIT,
                   lambda: self.probe.ask("wait", self.program, 0)[0], lambda s: s == 0)
        caption = self.probe.answer("text", self.program, 0)[0]
        self.x_window = wait_until(f"the window '{caption}' on the display", WINDOW_LIMIT,
                                   lambda: self.x_windows_named(caption))[0]
        self.activate(self.x_window, f"the {self.program} window")
        wait_until(f"a control of {self.program} with the focus", WINDOW_LIMIT,
                   lambda: self.probe.answer("focus", self.program)[0],
                   lambda focus: focus != "none")

    def do_launch(self, *args):
        """Starts the program without waiting for a window of its own."""
        self.launch(*args)

    def do_caption(self, expected, window=None):
        seen = self.probe.answer("text", window or self.program, 0)[0]
        expect(f"caption of {window or self.program}", seen, expected)

    def do_frame(self, client, caption, system_menu, sizable):
        line = self.probe.answer("window", self.program)[0]
        fields = dict(f.split("=", 1) for f in line.split())
        expect("visible", fields["visible"], "1")
        expect("client area", fields["client"], "%dx%d" % client)
        style = int(fields["style"], 16)
        expect("a caption", bool(style & 0x00C00000), caption)
        expect("a system menu", bool(style & 0x00080000), system_menu)
        expect("a sizing frame", bool(style & 0x00040000), sizable)

    def do_position(self, left, top):
        expect("position", self.probe.answer("position", self.program)[0], f"{left},{top}")

    def do_rects(self, expected):
        """Each control's rectangle in the client area: {control: (left, top, width, height)}."""
        for control, rect in expected.items():
            seen = self.probe.answer("rect", self.program, self.id_of(control))[0]
            expect(f"rectangle of {control}", seen, "%d,%d,%d,%d" % rect)

    def do_x_size(self, width, height):
        geometry = self.xdotool("getwindowgeometry", "--shell", self.x_window) or ""
        values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        expect("size on the display", (int(values["WIDTH"]), int(values["HEIGHT"])),
               (width, height))

    def do_items(self, expected):
        expect("listed files", self.items(), expected)

    def do_listed(self, expected):
        """The files listed, in any order."""
        expect("listed files", sorted(self.items()), sorted(expected))

    def do_text(self, control, expected):
        if expected == "@VERSION@":
            expected = self.version
        wait_until(f"{control} reading '{expected}'", STEP_LIMIT,
                   lambda: self.probe.answer("text", self.program, self.id_of(control))[0],
                   lambda text: text == expected)

    def do_focus(self, control):
        wanted = str(self.id_of(control))
        wait_until(f"the focus on {control}", STEP_LIMIT,
                   lambda: self.probe.answer("focus", self.program)[0],
                   lambda focus: focus == wanted)

    def do_selected(self, item):
        row = str(self.row_of(item))
        wait_until(f"{item} selected", STEP_LIMIT,
                   lambda: self.probe.answer("selected", self.program, self.id_of("kFileList"))[0],
                   lambda selected: selected == row)

    def do_no_window(self, window):
        if self.probe.ask("wait", window, 0)[0] == 0:
            raise Failure(f"a {window} window exists")

    def do_no_message_box(self):
        box = self.message_box()
        if box:
            raise Failure(f"a message box: {box}")

    def do_key(self, *keys):
        self.ready_for_input()
        self.xdotool("key", "--delay", 80, *keys)

    def do_click(self, control):
        self.click_at(self.point_of(control), 1)

    def do_double_click(self, control):
        self.click_at(self.point_of(control), 2)

    def do_click_item(self, item):
        self.click_at(self.point_of("kFileList", self.row_of(item)), 1)

    def do_double_click_item(self, item):
        self.click_at(self.point_of("kFileList", self.row_of(item)), 2)

    def do_run_done(self):
        """A run started by the last input has ended: the wait window came and has gone."""
        wait_until("the run's end (the wait window made and hidden)", RUN_LIMIT,
                   self.wait_window, lambda s: s == "hidden")

    def do_input_during_run(self, item):
        """Starts a run on `item` with a double-click and, once the wait window is up, makes
        a second double-click and presses Enter while the run works."""
        self.click_at(self.point_of("kFileList", self.row_of(item)), 2)
        wait_until("the wait window during the run", RUN_LIMIT, self.wait_window,
                   lambda s: s == "shown")
        self.xdotool("click", "--repeat", 2, "--delay", 80, 1, "key", "Return")
        if self.wait_window() != "shown":
            raise Failure("the run had ended before the input made during it was sent: "
                          "a larger file is needed on this machine")

    def do_warning(self, caption, *expected, key="Return"):
        """The message box: its caption, each of the texts `expected` in it, and that it
        closes with Enter (or `key`)."""
        box = wait_until("a message box", WINDOW_LIMIT, self.message_box)
        expect("the message box's caption", box[0], caption)
        text = "\n".join(box[1:])
        for part in expected:
            if part not in text:
                raise Failure(f"the message box does not say '{part}': {box}")
        x_box = wait_until(f"the message box '{box[0]}' on the display", WINDOW_LIMIT,
                           lambda: self.x_windows_named(box[0]))[0]
        self.activate(x_box, "the message box")
        self.xdotool("key", key)
        wait_until("the message box closed", WINDOW_LIMIT, self.message_box,
                   lambda b: b is None)

    def do_close_request(self):
        """Alt+F4: the window manager's close request."""
        self.do_key("alt+F4")

    def do_exit(self, status):
        try:
            seen = wait_until(f"{self.program} ended", WINDOW_LIMIT, self.process.poll,
                              lambda s: s is not None)
        except Failure as failure:
            box = self.message_box()
            raise Failure(f"{failure}" + (f"; a message box is open: {box}" if box else ""))
        self.process = None
        expect(f"exit status of {self.program}", seen, status)

    def do_declined(self, caption, *expected):
        """The message box as do_warning has it, answered No ("n")."""
        self.do_warning(caption, *expected, key="n")

    def do_restarted(self):
        """The program has started again (a new process, as the relaunch as administrator
        makes it; under Wine as the same user): its window shows, and the steps that follow
        look at it."""
        wait_until(f"{self.program} started again", WINDOW_LIMIT,
                   lambda: self.probe.ask("wait", self.program, 0)[0], lambda s: s == 0)
        caption = self.probe.answer("text", self.program, 0)[0]
        self.x_window = wait_until(f"the window '{caption}' on the display", WINDOW_LIMIT,
                                   lambda: self.x_windows_named(caption))[0]

    def do_gone(self):
        """The program started again has ended."""
        wait_until(f"the {self.program} started again ended", WINDOW_LIMIT,
                   lambda: self.probe.ask("wait", self.program, 0)[0], lambda s: s != 0)

    def do_refused_without_offer(self, caption, *expected):
        """The refusal in a box that offers nothing: a start that is itself the start again
        never asks to start again, so the offer does not come round."""
        box = wait_until("a message box", WINDOW_LIMIT, self.message_box)
        if any("again as administrator, in this folder?" in line for line in box):
            raise Failure(f"the box offers to start again once more: {box}")
        self.do_warning(caption, *expected)

    def do_start_carrying(self, *request):
        """Starts the program on its folder with a request carried over (the arguments after
        the folder, as given), as its start again as administrator does; waits for its window."""
        if self.probe.ask("wait", self.program, 0)[0] == 0:
            raise Failure(f"a {self.program} window is left from before")
        self.log = open(self.work / "program.log", "wb")
        self.process = subprocess.Popen([str(WINE_RUN), str(self.build / self.info["exe"]),
                                         windows_path(self.folder), *request], cwd=self.folder,
                                        env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        wait_until(f"the {self.program} window", WINDOW_LIMIT,
                   lambda: self.probe.ask("wait", self.program, 0)[0], lambda s: s == 0)
        caption = self.probe.answer("text", self.program, 0)[0]
        self.x_window = wait_until(f"the window '{caption}' on the display", WINDOW_LIMIT,
                                   lambda: self.x_windows_named(caption))[0]

    def do_launch_carrying(self, *request):
        """Starts the program on its folder with a request, without waiting for a window."""
        self.log = open(self.work / "program.log", "wb")
        self.process = subprocess.Popen([str(WINE_RUN), str(self.build / self.info["exe"]),
                                         windows_path(self.folder), *request], cwd=self.folder,
                                        env=self.env, stdout=self.log, stderr=subprocess.STDOUT)

    def prefix_folder(self, variable):
        """The folder of the prefix that a Windows variable names ("%ProgramData%"), here."""
        text = self.wine("cmd", "/c", f"echo %{variable}%").strip()
        drive, _, rest = text.partition(":\\")
        return Path(self.env["GAU_WINEPREFIX"]) / f"drive_{drive.lower()}" / rest.replace("\\", "/")

    def do_start_in_program_data(self, shadowed):
        """Moves the case's folder under ProgramData, which Windows virtualises, gives the file
        `shadowed` a VirtualStore copy under the prefix's LOCALAPPDATA, and starts there."""
        place = f"gau-window-{os.getpid()}"
        data = self.prefix_folder("ProgramData") / place
        store = self.prefix_folder("LOCALAPPDATA") / "VirtualStore" / "ProgramData" / place
        self.made += [data, store]
        shutil.copytree(self.folder, data / "Gauges")
        (store / "Gauges").mkdir(parents=True)
        shutil.copyfile(self.folder / shadowed, store / "Gauges" / shadowed)
        self.folder = data / "Gauges"
        self.store = store / "Gauges"
        self.do_start()

    def do_store_copy_unchanged(self, name):
        if (self.store / name).read_bytes() != (self.original / name).read_bytes():
            raise Failure(f"the VirtualStore copy of {name} changed")

    def do_start_in_refused_folder(self):
        """Starts the program on root's folder, which this user may not change."""
        self.do_start(os.environ["GAU_REFUSED_FOLDER"])

    def do_refused_unchanged(self):
        """Root's folder holds what it held: nothing changed, nothing added."""
        refused = Path(os.environ["GAU_REFUSED_FOLDER"])
        before = Path(os.environ["GAU_REFUSED_BEFORE"])
        expect("files in root's folder", sorted(p.name for p in refused.iterdir()),
               sorted(p.name for p in before.iterdir()))
        for name in before.iterdir():
            if (refused / name.name).read_bytes() != name.read_bytes():
                raise Failure(f"{name.name} changed")

    def do_still_running(self):
        if self.process.poll() is not None:
            raise Failure(f"{self.program} ended: {(self.work / 'program.log').read_bytes()!r}")

    # ---- the files

    def do_file(self, name, expected):
        """Waits until the file holds the bytes expected (see expected_bytes)."""
        path = self.folder / name
        want = self.expected_bytes(expected)
        wait_until(f"{name} as expected ({' '.join(map(str, expected))})", RUN_LIMIT,
                   lambda: path.read_bytes() == want if path.exists() else False)

    def do_unchanged(self, *names):
        for name in names:
            if (self.folder / name).read_bytes() != (self.original / name).read_bytes():
                raise Failure(f"{name} changed")

    def do_tail(self, name, expected):
        """The file past the padding holds the bytes expected; the padding is still zeros."""
        with open(self.folder / name, "rb") as f:
            chunk = 1 << 24
            left = PADDING
            while left > 0:
                block = f.read(min(chunk, left))
                if block.count(0) != len(block):
                    raise Failure(f"{name} changed before its instrument")
                left -= len(block)
            tail = f.read()
        once = self.expected_bytes(expected)
        if tail == once:
            return
        if tail == self.tinted(once, *expected[2:]):
            raise Failure(f"{name} was patched twice: the input made during the run was replayed")
        if tail == (self.original / expected[1]).read_bytes():
            raise Failure(f"{name} was not patched")
        raise Failure(f"{name} is not patched exactly once")

    def do_kept_original(self, name):
        """NAME.orig holds NAME as the folder held it at the start where a run changed NAME,
        and is not there where none did."""
        backup = self.folder / f"{name}.orig"
        if (self.folder / name).read_bytes() == (self.original / name).read_bytes():
            self.do_absent(backup.name)
        elif not backup.exists() or backup.read_bytes() != (self.original / name).read_bytes():
            raise Failure(f"{backup.name} does not hold the original {name}")

    def do_absent(self, name):
        if (self.folder / name).exists():
            raise Failure(f"{name} exists")

    def do_is_folder(self, name):
        if not (self.folder / name).is_dir():
            raise Failure(f"{name} is not a folder")

    def do_interrupt(self, name, *position):
        """Leaves the file as a pink run cut short once it had written every word leaves it:
        tinted, with its undo journal beside it (with a position: one word written there)."""
        self.wine(self.build / "tests/gui_win32/interrupted_run.exe",
                  windows_path(self.folder / name), *position)
        if not (self.folder / f"{name}.undo").exists():
            raise Failure(f"no undo journal beside {name}")

    def do_remove(self, name):
        (self.folder / name).unlink()

    def do_make_folder(self, name):
        (self.folder / name).mkdir()

    def do_touch(self, name):
        (self.folder / name).touch()

    def do_hold(self, name):
        """Holds the file open from another program, without write sharing, as the simulator
        does with its loaded instruments."""
        ready = self.work / f"held-{len(self.holders)}"
        holder = subprocess.Popen([str(WINE_RUN), str(self.build / "tests/gui_win32/gui_probe.exe"),
                                   "hold", windows_path(self.folder / name), windows_path(ready),
                                   "120"], env=self.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.holders.append((holder, ready))
        wait_until(f"{name} held open", WINDOW_LIMIT, ready.exists)

    def expected_bytes(self, expected):
        """("tint", NAME, COLOR, DIGITS): the original NAME as gaulight tints it (the core's
        own run); ("gps", WORD): the folder's original gps.gau as gaulight's gps command
        writes WORD into it."""
        kind = expected[0]
        if kind == "tint":
            return self.tinted((self.original / expected[1]).read_bytes(), *expected[2:])
        if kind == "tint_twice":
            once = self.tinted((self.original / expected[1]).read_bytes(), *expected[2:])
            return self.tinted(once, *expected[2:])
        if kind == "gps":
            ref = self.work / "ref-gps"
            ref.mkdir(exist_ok=True)
            shutil.copyfile(self.original / "gps.gau", ref / "gps.gau")
            self.gaulight("gps", expected[1], "--dir", windows_path(ref))
            return (ref / "gps.gau").read_bytes()
        raise Failure(f"unknown expectation {expected}")

    def tinted(self, data, color, digits):
        ref = self.work / "ref"
        ref.mkdir(exist_ok=True)
        path = ref / "file.gau"
        path.write_bytes(data)
        self.gaulight("tint", "--color", color, "--digits", digits, windows_path(path))
        return path.read_bytes()

    # ---- the folder

    def make_folder(self, contents):
        self.folder.mkdir()
        for operation, *args in contents:
            if operation == "samples":
                self.gaulight("samples", "--overwrite", windows_path(self.folder))
            elif operation == "rename":
                (self.folder / args[0]).rename(self.folder / args[1])
            elif operation == "copy":
                target = self.folder / args[1]
                target.parent.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(self.folder / args[0], target)
            elif operation == "touch":
                (self.folder / args[0]).touch()
            elif operation == "pad":
                with open(self.folder / args[1], "wb") as f:
                    f.truncate(PADDING)
                    f.seek(PADDING)
                    f.write((self.folder / args[0]).read_bytes())
            else:
                raise Failure(f"unknown folder operation {operation}")
        # What the folder held at the start, for the expected bytes. (A large file is not
        # copied: only its instrument's original is needed, which stays beside it.)
        self.original.mkdir()
        for path in self.folder.iterdir():
            if path.is_file() and path.stat().st_size < PADDING:
                shutil.copyfile(path, self.original / path.name)

    # ---- the end of a case

    def close(self):
        if self.process is not None and self.process.poll() is None:
            # A case that failed midway leaves its window: close it, so that the next case
            # starts alone.
            try:
                if self.message_box():
                    self.probe.ask("close", MESSAGE_BOX)
                self.probe.ask("close", self.program)
                self.process.wait(timeout=WINDOW_LIMIT)
            except (Failure, subprocess.TimeoutExpired):
                self.process.kill()
        for folder in self.made:
            shutil.rmtree(folder, ignore_errors=True)
        for holder, ready in self.holders:
            ready.unlink(missing_ok=True)
            try:
                holder.wait(timeout=WINDOW_LIMIT)
            except subprocess.TimeoutExpired:
                holder.kill()
        self.probe.close()
        if self.process is None and hasattr(self, "log"):
            self.log.close()
        if self.dpi != 96:
            subprocess.run([str(WINE_RUN), "--stop"], env=self.env, timeout=120)

    def describe_display(self):
        """The windows on the display, for the one who reads a failure."""
        names = []
        for window in (self.xdotool("search", "--onlyvisible", "--name", ".") or "").split():
            names.append(f"{window} '{(self.xdotool('getwindowname', window) or '').strip()}'")
        return "windows on the display: " + (", ".join(names) or "none")


def expect(what, seen, expected):
    if seen != expected:
        raise Failure(f"{what}: got {seen!r}, expected {expected!r}")


# ---- the cases

SAMPLES = [("samples",)]


def tint_run(how, color, digits):
    """A run chosen with a double-click or with Enter, after setting the options with their
    buttons: clock.gau is patched as the core patches it, and nothing else changes."""
    steps = [("start",)]
    if color == "white":
        steps += [("click", "kColor"), ("text", "kColorLabel", "White")]
    for shown in ["YES", "ONLY"][:["no", "yes", "only"].index(digits)]:
        steps += [("click", "kDigits"), ("text", "kDigitsLabel", shown)]
    steps += [("text", "kColorLabel", color.capitalize()),
              ("text", "kDigitsLabel", digits.upper())]
    if how == "enter":
        steps += [("click_item", "clock.gau"), ("selected", "clock.gau"),
                  ("unchanged", "clock.gau"),
                  # Other keys select, never run.
                  ("key", "a"), ("selected", "airspeed.gau"), ("unchanged", "clock.gau"),
                  ("click_item", "clock.gau"), ("selected", "clock.gau"),
                  ("key", "Return")]
    else:
        steps += [("double_click_item", "clock.gau")]
    steps += [("file", "clock.gau", ("tint", "clock.gau", color, digits)),
              ("run_done",),
              ("unchanged", "airspeed.gau", "gps.gau", "RADIO.GAU"),
              # The original kept beside the file, and only there.
              ("kept_original", "clock.gau"), ("absent", "airspeed.gau.orig"),
              ("caption", "                       PLEASE WAIT", WAIT_WINDOW),
              ("no_message_box",),
              # The list is read once: a file made after is not listed.
              ("touch", "later.gau"),
              ("items", ["airspeed.gau", "clock.gau", "compass.gau", "gps.gau", "panel.gau",
                         "RADIO.GAU"]),
              ("click", "kExit"), ("exit", 0)]
    return steps


def unopenable(how):
    """The file listed is gone, or has become a folder, by the time it is chosen."""
    steps = [("start",), ("remove", "RADIO.GAU")]
    if how == "folder":
        steps += [("make_folder", "RADIO.GAU")]
    reason = "RADIO.GAU: not a regular file" if how == "folder" else "RADIO.GAU: cannot open"
    steps += [("double_click_item", "RADIO.GAU"),
              ("warning", "TINTGAU", reason, "file not changed"),
              ("is_folder" if how == "folder" else "absent", "RADIO.GAU"),
              ("still_running",), ("click", "kExit"), ("exit", 0)]
    return steps


def bad_folder(program, argument, reason):
    """A folder argument that is no folder: a message box and exit status 2."""
    caption = PROGRAMS[program]["box"]
    return [("launch", argument), ("warning", caption, reason), ("exit", 2)]


def navglow_choice(button, word):
    """A colour button writes its word into gps.gau as gaulight's gps command does, and ends
    the program."""
    return [("start",), ("click", button), ("exit", 0),
            ("file", "gps.gau", ("gps", word))]


# The controls of tintgau where their twips put them, edges rounded to the nearest pixel.
TINTGAU_RECTS = {
    96: {"kFileList": (48, 16, 289, 211), "kExit": (256, 248, 81, 41),
         "kDigits": (48, 240, 121, 25), "kColor": (48, 272, 121, 25),
         "kDigitsLabel": (184, 240, 49, 25), "kVersionLabel": (8, 8, 33, 33),
         "kColorLabel": (184, 272, 49, 25)},
    120: {"kFileList": (60, 20, 361, 264), "kExit": (320, 310, 101, 51),
          "kDigits": (60, 300, 151, 31), "kColor": (60, 340, 151, 31),
          "kDigitsLabel": (230, 300, 61, 31), "kVersionLabel": (10, 10, 41, 41),
          "kColorLabel": (230, 340, 61, 31)},
    144: {"kFileList": (72, 24, 433, 317), "kExit": (384, 372, 121, 61),
          "kDigits": (72, 360, 181, 37), "kColor": (72, 408, 181, 37),
          "kDigitsLabel": (276, 360, 73, 37), "kVersionLabel": (12, 12, 49, 49),
          "kColorLabel": (276, 408, 73, 37)},
}


# name: (program, folder contents, steps[, DPI])
CASES = {
    "tintgau_window": ("tintgau", SAMPLES, [
        ("start",),
        ("caption", "TINTGAU - Highlight file, then Double-Click or press Enter"),
        # 5772 x 4548 twips at 96 dots per inch; a fixed caption, no system menu.
        ("frame", (385, 303), True, False, False),
        ("position", 7, 26),  # 108, 384 twips
        ("x_size", 385, 303),
        ("rects", TINTGAU_RECTS[96]),
        ("items", ["airspeed.gau", "clock.gau", "compass.gau", "gps.gau", "panel.gau",
                   "RADIO.GAU"]),
        ("text", "kDigitsLabel", "NO"), ("text", "kVersionLabel", "@VERSION@"),
        ("text", "kColorLabel", "Pink"),
        ("no_window", WAIT_WINDOW),
        ("focus", "kFileList"),
        ("key", "Tab"), ("focus", "kExit"),
        ("key", "Tab"), ("focus", "kDigits"),
        ("key", "Tab"), ("focus", "kColor"),
        ("key", "Tab"), ("focus", "kFileList"),
        ("key", "shift+Tab"), ("focus", "kColor"),
        ("click", "kExit"), ("exit", 0)]),
    "tintgau_options": ("tintgau", SAMPLES, [
        ("start",),
        ("click", "kColor"), ("text", "kColorLabel", "White"),
        ("click", "kColor"), ("text", "kColorLabel", "Pink"),
        ("click", "kDigits"), ("text", "kDigitsLabel", "YES"),
        ("click", "kDigits"), ("text", "kDigitsLabel", "ONLY"),
        ("click", "kDigits"), ("text", "kDigitsLabel", "NO"),
        # Space presses the focused button.
        ("click_item", "airspeed.gau"), ("focus", "kFileList"),
        ("key", "Tab", "Tab"), ("focus", "kDigits"),
        ("key", "space"), ("text", "kDigitsLabel", "YES"),
        ("unchanged", "airspeed.gau", "clock.gau", "gps.gau", "RADIO.GAU"),
        # A close request from the window manager (openbox draws a close button anyway)
        # does as EXIT does.
        ("close_request",), ("exit", 0)]),
    "tintgau_double_click": ("tintgau", SAMPLES, tint_run("click", "pink", "no")),
    "tintgau_double_click_white_yes": ("tintgau", SAMPLES, tint_run("click", "white", "yes")),
    "tintgau_enter": ("tintgau", SAMPLES, tint_run("enter", "pink", "no")),
    "tintgau_enter_white_only": ("tintgau", SAMPLES, tint_run("enter", "white", "only")),
    # A run long enough to click into: the wait window is up while it works, and the clicks
    # and keys made meanwhile are dropped, not replayed as a second run on the same file.
    # (Its original is there already, so that the run does not copy the large file.)
    "tintgau_input_during_run": ("tintgau", SAMPLES + [
        ("pad", "RADIO.GAU", "big.gau"), ("pad", "RADIO.GAU", "big.gau.orig"),
        ("rename", "RADIO.GAU", "RADIO.GAU.orig")], [
        ("start",),
        ("input_during_run", "big.gau"),
        ("run_done",),
        # Input is taken again: Tab moves the focus from the list.
        ("key", "Tab"), ("focus", "kExit"),
        ("tail", "big.gau", ("tint", "RADIO.GAU.orig", "pink", "no")),
        ("no_message_box",), ("still_running",),
        ("click", "kExit"), ("exit", 0)]),
    # Gauge DLLs of the real shape: one patched where its lighting lives, its bitmaps left
    # alone; one whose every word to change lies in its bitmaps, told as a file not changed.
    "tintgau_real_gauges": ("tintgau", SAMPLES, [
        ("start",),
        ("double_click_item", "panel.gau"),
        ("file", "panel.gau", ("tint", "panel.gau", "pink", "no")),
        ("run_done",), ("no_message_box",),
        ("double_click_item", "compass.gau"),
        ("warning", "TINTGAU", "compass.gau: every word to change lies where no lighting lives, "
         "and was left alone", "file not changed"),
        ("unchanged", "compass.gau"),
        ("still_running",), ("click", "kExit"), ("exit", 0)]),
    # Names that the ANSI code page cannot hold: listed as the folder holds them, and opened
    # by the same name.
    "tintgau_unicode_names": ("tintgau", SAMPLES + [
        ("rename", "clock.gau", "café.gau"), ("rename", "airspeed.gau", "計器.gau")], [
        ("start",),
        ("listed", ["café.gau", "計器.gau", "compass.gau", "gps.gau", "panel.gau", "RADIO.GAU"]),
        ("double_click_item", "計器.gau"),
        ("file", "計器.gau", ("tint", "計器.gau", "pink", "no")),
        ("run_done",), ("no_message_box",),
        ("unchanged", "café.gau"),
        ("click", "kExit"), ("exit", 0)]),
    # No file to choose: Enter and a double-click start nothing, and the window stays (the
    # Tab after each shows that it was taken).
    "tintgau_empty_folder": ("tintgau", [("touch", "notes.txt")], [
        ("start",), ("items", []),
        ("key", "Return"), ("key", "Tab"), ("focus", "kExit"),
        ("double_click", "kFileList"), ("focus", "kFileList"),
        ("key", "Tab"), ("focus", "kExit"),
        ("no_message_box",), ("no_window", WAIT_WINDOW), ("still_running",),
        ("click", "kExit"), ("exit", 0)]),
    # Another version's original in the way: the run goes ahead without a backup and says
    # so, once for the file; a second run warns of nothing.
    "tintgau_backup_of_another_version": ("tintgau", SAMPLES + [
        ("copy", "clock.gau", "RADIO.GAU.orig")], [
        ("start",),
        ("double_click_item", "RADIO.GAU"),
        ("warning", "TINTGAU", "RADIO.GAU: patched, but no backup of it could be kept: "
         "RADIO.GAU.orig ", "it is the original of another version of the file."),
        ("file", "RADIO.GAU", ("tint", "RADIO.GAU", "pink", "no")),
        ("unchanged", "RADIO.GAU.orig"),
        ("double_click_item", "RADIO.GAU"),
        ("file", "RADIO.GAU", ("tint_twice", "RADIO.GAU", "pink", "no")),
        ("run_done",),
        ("key", "Tab"), ("focus", "kExit"), ("no_message_box",),
        ("unchanged", "RADIO.GAU.orig"),
        ("click", "kExit"), ("exit", 0)]),
    "tintgau_file_in_use": ("tintgau", SAMPLES, [
        ("start",), ("hold", "RADIO.GAU"),
        ("double_click_item", "RADIO.GAU"),
        ("warning", "TINTGAU", "RADIO.GAU", "in use by another program", "not changed"),
        ("unchanged", "RADIO.GAU"),
        ("run_done",), ("still_running",),
        ("click", "kExit"), ("exit", 0)]),
    "tintgau_removed_since_listed": ("tintgau", SAMPLES, unopenable("removed")),
    "tintgau_replaced_by_a_folder": ("tintgau", SAMPLES, unopenable("folder")),
    # At another resolution the window keeps its size in twips.
    "tintgau_at_120_dpi": ("tintgau", SAMPLES, [
        ("start",),
        ("frame", (481, 379), True, False, False),  # 5772 x 4548 twips at 120 dots per inch
        ("position", 9, 32),
        ("rects", TINTGAU_RECTS[120]),
        ("click", "kExit"), ("exit", 0)], 120),
    "tintgau_at_144_dpi": ("tintgau", SAMPLES, [
        ("start",),
        ("frame", (577, 455), True, False, False),  # 5772 x 4548 twips at 144 dots per inch
        ("position", 11, 38),
        ("rects", TINTGAU_RECTS[144]),
        ("click", "kExit"), ("exit", 0)], 144),
    "tintgau_folder_argument": ("tintgau", SAMPLES + [("copy", "RADIO.GAU", "../elsewhere/only.gau")], [
        ("start", "../elsewhere"),
        ("items", ["only.gau"]),
        ("double_click_item", "only.gau"),
        ("file", "../elsewhere/only.gau", ("tint", "RADIO.GAU", "pink", "no")),
        ("run_done",),
        ("unchanged", "RADIO.GAU"),
        ("click", "kExit"), ("exit", 0)]),
    "tintgau_missing_folder": ("tintgau", SAMPLES,
                               bad_folder("tintgau", "no such folder", "does not exist")),
    "tintgau_file_as_folder": ("tintgau", SAMPLES,
                               bad_folder("tintgau", "RADIO.GAU", "is not a folder")),
    "navglow_window": ("navglow", [], [
        ("start",),
        ("caption", "NAVGLOW - Background Lighting for GPS.GAU (FS2000)"),
        # 5916 x 1368 twips at 96 dots per inch; sizable, no system menu.
        ("frame", (394, 91), True, False, True),
        ("position", 9, 24),  # 132, 360 twips
        ("rects", {"kNone": (32, 24, 65, 41), "kPink": (120, 24, 65, 41),
                   "kWhite": (208, 24, 65, 41), "kExit": (296, 24, 65, 41)}),
        ("text", "kNone", "NONE"), ("text", "kPink", "PINK"), ("text", "kWhite", "WHITE"),
        ("text", "kExit", "EXIT"),
        ("focus", "kNone"),
        ("key", "Tab"), ("focus", "kPink"),
        ("key", "Tab"), ("focus", "kWhite"),
        ("key", "Tab"), ("focus", "kExit"),
        ("key", "Tab"), ("focus", "kNone"),
        ("click", "kExit"), ("exit", 0),
        ("absent", "gps.gau")]),
    "navglow_none": ("navglow", SAMPLES, navglow_choice("kNone", "none")),
    "navglow_pink": ("navglow", SAMPLES, navglow_choice("kPink", "pink")),
    "navglow_white": ("navglow", SAMPLES, navglow_choice("kWhite", "white")),
    "navglow_file_in_use": ("navglow", SAMPLES, [
        ("start",), ("hold", "gps.gau"),
        ("click", "kPink"),
        ("warning", "NAVGLOW", "gps.gau", "in use by another program"),
        ("unchanged", "gps.gau"), ("still_running",),
        ("click", "kExit"), ("exit", 0)]),
    "navglow_folder_argument": ("navglow", SAMPLES + [("copy", "gps.gau", "../elsewhere/gps.gau")], [
        ("remove", "gps.gau"),
        ("start", "../elsewhere"),
        ("click", "kPink"), ("exit", 0),
        ("file", "../elsewhere/gps.gau", ("gps", "pink")),
        ("absent", "gps.gau")]),
    # A file under ProgramData with a VirtualStore copy: the run changes the file, and a note
    # after it names the copy, which the simulator loads when not run as administrator.
    "tintgau_virtual_store_copy_is_named": ("tintgau", SAMPLES, [
        ("start_in_program_data", "RADIO.GAU"),
        ("double_click_item", "RADIO.GAU"),
        ("warning", "TINTGAU", "RADIO.GAU: the simulator, when not run as administrator, loads "
         "its VirtualStore copy instead, which was not changed: C:\\users\\",
         "\\AppData\\Local\\VirtualStore\\ProgramData\\gau-window-"),
        ("file", "RADIO.GAU", ("tint", "RADIO.GAU", "pink", "no")),
        ("store_copy_unchanged", "RADIO.GAU"),
        ("click", "kExit"), ("exit", 0)]),
    "navglow_virtual_store_copy_is_named": ("navglow", SAMPLES, [
        ("start_in_program_data", "gps.gau"),
        ("click", "kWhite"),
        ("warning", "NAVGLOW", "gps.gau: the simulator, when not run as administrator, loads "
         "its VirtualStore copy instead, which was not changed: C:\\users\\"),
        ("exit", 0),
        ("file", "gps.gau", ("gps", "white")),
        ("store_copy_unchanged", "gps.gau")]),
    # Run by a user who is not root on root's folder (755) and files (644): Windows' access
    # rights refuse the change (as Program Files does); Enter takes the offer to start again
    # as administrator, which starts the program anew with the options shown and the file
    # chosen, and ends this one. The new start comes up with them and runs at once; under
    # Wine it is the same user, refused again: it says so without the offer, and stays.
    "tintgau_no_permission_starts_again_as_administrator": ("tintgau", [], [
        ("start_in_refused_folder",),
        ("click", "kColor"), ("text", "kColorLabel", "White"),
        ("click", "kDigits"), ("text", "kDigitsLabel", "YES"),
        ("double_click_item", "RADIO.GAU"),
        ("warning", "TINTGAU", "RADIO.GAU: no permission to change files in this folder; "
         "file not changed.", "To change it, start tintgau with 'Run as administrator', or "
         "move the simulator out of Program Files.",
         "Start tintgau again as administrator, in this folder?"),
        ("exit", 0), ("restarted",),
        ("text", "kColorLabel", "White"), ("text", "kDigitsLabel", "YES"),
        ("selected", "RADIO.GAU"),
        ("refused_without_offer", "TINTGAU", "RADIO.GAU: no permission to change files in "
         "this folder", "Started again as administrator, the program is refused too."),
        ("run_done",), ("refused_unchanged",),
        ("click", "kExit"), ("gone",)]),
    # A file is read and scanned before it is opened for writing: one with nothing to change
    # is handled in a folder the user may not change, as anywhere (the beep, no message).
    "tintgau_no_permission_nothing_to_change_is_handled": ("tintgau", [], [
        ("start_in_refused_folder",),
        ("double_click_item", "clock.gau"),
        ("run_done",), ("no_message_box",), ("still_running",), ("refused_unchanged",),
        ("click", "kExit"), ("exit", 0)]),
    # Declined, the offer changes nothing: the window stays for another try or EXIT.
    "tintgau_no_permission_declined_stays": ("tintgau", [], [
        ("start_in_refused_folder",),
        ("double_click_item", "RADIO.GAU"),
        ("declined", "TINTGAU", "Start tintgau again as administrator, in this folder?"),
        ("still_running",), ("refused_unchanged",),
        ("click", "kExit"), ("exit", 0)]),
    "navglow_no_permission_starts_again_as_administrator": ("navglow", [], [
        ("start_in_refused_folder",),
        ("click", "kPink"),
        ("warning", "NAVGLOW", "gps.gau: cannot write: no permission to change files in this "
         "folder; nothing written.", "To change it, start navglow with 'Run as "
         "administrator', or move the simulator out of Program Files.",
         "Start navglow again as administrator, in this folder?"),
        ("exit", 0), ("restarted",),
        ("refused_without_offer", "NAVGLOW", "no permission to change files in this folder",
         "Started again as administrator, the program is refused too."),
        ("refused_unchanged",),
        ("click", "kExit"), ("gone",)]),
    # The start again as administrator where it is granted: it comes up with the options and
    # the file it carries (a name with a space and characters outside the ANSI code page) and
    # runs at once, as any run: the file tinted so, its original kept, no message.
    "tintgau_carried_request_runs_at_once": ("tintgau", SAMPLES + [
        ("rename", "RADIO.GAU", "計器 café.gau")], [
        ("start_carrying", "--color", "white", "--digits", "yes", "--", "計器 café.gau"),
        ("file", "計器 café.gau", ("tint", "計器 café.gau", "white", "yes")),
        ("run_done",),
        ("text", "kColorLabel", "White"), ("text", "kDigitsLabel", "YES"),
        ("selected", "計器 café.gau"),
        ("kept_original", "計器 café.gau"), ("no_message_box",),
        ("unchanged", "clock.gau", "airspeed.gau", "gps.gau"),
        ("click", "kExit"), ("exit", 0)]),
    # A carried name that is not one file of the folder is refused before any window; one
    # that the folder does not list is told, and nothing runs.
    "tintgau_carried_name_elsewhere_is_refused": ("tintgau", SAMPLES, [
        ("launch_carrying", "--color", "white", "--digits", "yes", "--", "..\\RADIO.GAU"),
        ("warning", "TINTGAU", "\"..\\RADIO.GAU\" is not the name of one file in the folder"),
        ("exit", 2), ("unchanged", "RADIO.GAU")]),
    "tintgau_carried_name_not_listed": ("tintgau", SAMPLES, [
        ("start_carrying", "--color", "white", "--digits", "no", "--", "missing.gau"),
        ("warning", "TINTGAU", "\"missing.gau\" is not an instrument file of the folder",
         "nothing was run"),
        ("text", "kColorLabel", "White"), ("no_window", WAIT_WINDOW),
        ("unchanged", "RADIO.GAU", "clock.gau"), ("absent", "missing.gau"),
        ("click", "kExit"), ("exit", 0)]),
    # A run that first undoes an interrupted one says both in one message, in that order, so
    # that the user knows the file was tinted (and does not run it again).
    "tintgau_interrupted_run_undone_then_tinted": ("tintgau", SAMPLES, [
        ("interrupt", "RADIO.GAU"),
        ("start",), ("click", "kColor"), ("text", "kColorLabel", "White"),
        ("double_click_item", "RADIO.GAU"),
        ("warning", "TINTGAU", "RADIO.GAU: an interrupted run was undone first; then the file "
         "was tinted white."),
        ("file", "RADIO.GAU", ("tint", "RADIO.GAU", "white", "no")),
        ("absent", "RADIO.GAU.undo"), ("run_done",), ("no_message_box",),
        ("click", "kExit"), ("exit", 0)]),
    "navglow_interrupted_run_undone_then_written": ("navglow", SAMPLES, [
        ("interrupt", "gps.gau", 100),
        ("start",), ("click", "kWhite"),
        ("warning", "NAVGLOW", "gps.gau: an interrupted run was undone first; then the "
         "backlight was set to white."),
        ("exit", 0),
        ("file", "gps.gau", ("gps", "white")), ("absent", "gps.gau.undo")]),
    "navglow_carried_request_writes_at_once": ("navglow", SAMPLES, [
        ("launch_carrying", "--backlight", "white"), ("exit", 0),
        ("file", "gps.gau", ("gps", "white"))]),
    "navglow_missing_folder": ("navglow", SAMPLES,
                               bad_folder("navglow", "no such folder", "does not exist")),
    "navglow_file_as_folder": ("navglow", SAMPLES,
                               bad_folder("navglow", "gps.gau", "is not a folder")),
}


# ---- the commands

def missing_tools():
    return [tool for tool in TOOLS if shutil.which(tool) is None]


def state_dir():
    return Path(os.environ["GAU_DISPLAY_STATE"])


def display():
    """The X display that setup started (its name, e.g. ":3")."""
    return (state_dir() / "display").read_text().strip()


def prefix_for(dpi):
    """The cases' Wine prefix at a system resolution of `dpi`."""
    return os.environ["GAU_WINEPREFIX"] + ("" if dpi == 96 else f"-{dpi}dpi")


def stop_prefixes():
    for dpi in DPIS:
        subprocess.run([str(WINE_RUN), "--stop"], timeout=180,
                       env=dict(os.environ, GAU_WINEPREFIX=prefix_for(dpi)))


def setup():
    missing = missing_tools()
    if missing:
        print(f"window tests will be skipped: missing {' '.join(missing)}")
        return 0
    # A prefix's desktop keeps the display it was first started on: it starts again here.
    stop_prefixes()
    # A free display (Xvfb picks it), so that other test runs on this machine never meet it.
    started = subprocess.run(["bash", str(DISPLAY_SCRIPT), "start", "auto", str(state_dir())],
                             timeout=120)
    if started.returncode != 0:
        return 1
    # Makes each prefix (here, not inside a case's time limits: a new prefix takes long on a
    # loaded machine, and one half made puts its own desktop on the display), starts its server
    # and desktop on this display, and checks that Wine runs this build's programs at all:
    # without the matching Wine a program can fail to start and the exit status still be 0, so
    # a program that must exit 2 has to be seen doing so.
    probe = Path(os.environ["GAU_BUILD"]) / "tests/gui_win32/gui_probe.exe"
    for dpi in DPIS:
        done = subprocess.run([str(WINE_RUN), str(probe)], timeout=300, capture_output=True,
                              env=dict(os.environ, DISPLAY=display(),
                                       GAU_WINEPREFIX=prefix_for(dpi), GAU_WINE_DPI=str(dpi)))
        if done.returncode != 2:
            print(f"Wine does not run {probe} at {dpi} dpi (exit status {done.returncode}, "
                  "expected 2)", file=sys.stderr)
            return 1
        if dpi != 96:  # its case starts it again, and ends it
            subprocess.run([str(WINE_RUN), "--stop"], timeout=180,
                           env=dict(os.environ, GAU_WINEPREFIX=prefix_for(dpi)))
    return 0


def cleanup():
    stop_prefixes()
    subprocess.run(["bash", str(DISPLAY_SCRIPT), "stop", str(state_dir())], timeout=120)
    return 0


def run_as_ordinary_user(name):
    """The case run by a user who is not root, with a Wine prefix of its own, on a folder and
    files of root's (tests/windows/ordinary_user.sh)."""
    if os.geteuid() != 0:
        print("SKIPPED: making a user who is not root, and files that user may not change, "
              "needs root")
        return 77
    with tempfile.TemporaryDirectory(prefix="gau-refused-") as work:
        os.chmod(work, 0o755)
        user = SOURCE / "tests" / "windows" / "ordinary_user.sh"
        done = subprocess.run(["bash", "-c", f'source "{user}" && ordinary_user_setup "$1"',
                               "setup", work], timeout=300)
        if done.returncode != 0:
            return done.returncode
        folder = Path(work) / "Program Files" / "Gauges"
        folder.mkdir(parents=True)
        subprocess.run([str(WINE_RUN), str(Path(os.environ["GAU_BUILD"]) / "gaulight/gaulight.exe"),
                        "samples", "."], cwd=folder, check=True, timeout=300,
                       capture_output=True)
        shutil.copytree(folder, Path(work) / "before")
        for path in [folder.parent, folder]:
            os.chmod(path, 0o755)
        for path in folder.iterdir():
            os.chmod(path, 0o644)
        # The system's Python: one under root's home is not the user's to run.
        python = "/usr/bin/python3" if Path("/usr/bin/python3").exists() else sys.executable
        home = Path(work) / "user"
        env = dict(os.environ, GAU_REFUSED_FOLDER=str(folder),
                   GAU_REFUSED_BEFORE=str(Path(work) / "before"), HOME=str(home),
                   GAU_WINEPREFIX=str(home / "prefix"))
        try:
            return subprocess.run(["runuser", "-u", "gau-test-user", "--", "env",
                                   *[f"{k}={v}" for k, v in env.items()], python,
                                   str(Path(__file__).resolve()), "run", name],
                                  timeout=290).returncode
        finally:
            subprocess.run(["runuser", "-u", "gau-test-user", "--", "env",
                            *[f"{k}={v}" for k, v in env.items()], str(WINE_RUN), "--stop"],
                           timeout=120)


def run(name):
    if name not in CASES:
        print(f"unknown case '{name}'", file=sys.stderr)
        return 2
    missing = missing_tools()
    if missing:
        print(f"SKIPPED: the window tests need a virtual display and Wine: missing "
              f"{' '.join(missing)}")
        return 77
    if "no_permission" in name and not os.environ.get("GAU_REFUSED_FOLDER"):
        return run_as_ordinary_user(name)
    program, contents, steps, *dpi = CASES[name]
    trace = bool(os.environ.get("GAU_TRACE"))
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="gau-window-") as work:
        session = Session(name, program, Path(work), dpi[0] if dpi else 96)
        number = 0
        try:
            session.make_folder(contents)
            for number, (verb, *args) in enumerate(steps, 1):
                if trace:
                    print(f"{time.monotonic() - started:7.3f} step {number}: {verb} {args}",
                          flush=True)
                step_start = time.monotonic()
                getattr(session, f"do_{verb}")(*args)
                # Each step's time, for the one who reads why a case was slow.
                print(f"{time.monotonic() - step_start:6.2f} s  step {number}: {verb} "
                      f"{' '.join(map(repr, args))}")
        except Failure as failure:
            print(f"FAIL: {name}, step {number} {steps[number - 1] if number else 'folder'}: "
                  f"{failure}", file=sys.stderr)
            print(session.describe_display(), file=sys.stderr)
            return 1
        finally:
            session.close()
    print(f"PASS: {name} ({len(steps)} steps, {time.monotonic() - started:.1f} s)")
    return 0


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "list" and len(argv) == 2:
        print("\n".join(CASES))
        return 0
    if command == "setup" and len(argv) == 2:
        return setup()
    if command == "cleanup" and len(argv) == 2:
        return cleanup()
    if command == "run" and len(argv) == 3:
        return run(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
