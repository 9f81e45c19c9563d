#!/usr/bin/env python3
"""Checks Windows programs as they ship: every function each one imports is on the list of
functions that Windows XP SP3 has (windows-xp-imports.txt beside this file), and each
program stays under 2 MB.

    windows_imports.py PROGRAM.exe...

Prints one line per program (its size and what it imports); for each import that is not on
the list, one line naming the program, the DLL and the function, and the exit status is 1.
The import tables are read with mingw-w64's objdump, which reads 32- and 64-bit programs.
"""

import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ALLOWED_LIST = os.path.join(HERE, "windows-xp-imports.txt")
LIST_NAME = "scripts/lib/windows-xp-imports.txt"
OBJDUMP = os.environ.get("GAU_OBJDUMP", "x86_64-w64-mingw32-objdump")
SIZE_LIMIT = 2 * 1024 * 1024


def read_allowed(path):
    """{dll (lower case): {function, ...}} from the list's [DLL] sections."""
    allowed = {}
    dll = None
    with open(path, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            section = re.fullmatch(r"\[(\S+)\]", line)
            if section:
                dll = section.group(1).lower()
                allowed.setdefault(dll, set())
            elif dll is None or len(line.split()) != 1:
                sys.exit(f"{path}:{number}: expected [DLL] or one function name: {line}")
            else:
                allowed[dll].add(line)
    return allowed


def read_imports(exe):
    """[(dll, function)] of the program's import table; an import by ordinal alone is
    given as "ordinal N"."""
    dump = subprocess.run([OBJDUMP, "-p", exe], capture_output=True, text=True)
    if dump.returncode != 0:
        sys.exit(f"{exe}: {OBJDUMP} cannot read it: {dump.stderr.strip()}")
    imports = []
    dll = None
    for line in dump.stdout.splitlines():
        named = re.match(r"\s*DLL Name: (\S+)", line)
        if named:
            dll = named.group(1)
            continue
        if dll is None:
            continue
        # "	12f710	   96  InitCommonControlsEx": address, hint, name.
        entry = re.fullmatch(r"\s*[0-9a-fA-F]+\s+(\d+)\s+(\S+)\s*", line)
        if entry:
            name = entry.group(2)
            imports.append((dll, f"ordinal {entry.group(1)}" if name == "<none>" else name))
        elif not line.strip() or line.lstrip().startswith("vma:"):
            continue
        else:
            dll = None  # the end of the import tables
    return imports


def check(exe, allowed):
    """The problems of one program, as lines to print."""
    problems = []
    imports = read_imports(exe)
    name = exe
    if not imports:
        problems.append(f"{name}: no import table found")
    for dll, function in imports:
        if dll.lower() not in allowed:
            problems.append(f"{name}: imports {dll}, a DLL not on the Windows XP list")
        elif function not in allowed[dll.lower()]:
            problems.append(f"{name}: imports {dll}:{function}, which is not on the Windows XP "
                            f"list ({LIST_NAME})")
    size = os.path.getsize(exe)
    if size >= SIZE_LIMIT:
        problems.append(f"{name}: {size} bytes, over the 2 MB a program may have")
    dlls = sorted({dll for dll, _ in imports}, key=str.lower)
    print(f"{name}: {size} bytes; imports {len(imports)} functions from {' '.join(dlls)}")
    return problems


def main(programs):
    if not programs:
        sys.exit(__doc__)
    allowed = read_allowed(ALLOWED_LIST)
    problems = []
    for exe in programs:
        problems += check(exe, allowed)
    for line in problems:
        print(line, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
