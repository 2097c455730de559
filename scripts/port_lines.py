#!/usr/bin/env python3
"""scripts/port_lines.py [WINDOWS_BUILD_DIR]

Prints the README's table of what a Windows port shares and replaces: every
C++ file under native/ that the Windows build of the core compiles (its
sources, and the headers they include) is shared; every other one is glue or
POSIX that a port replaces. Reads the Windows build folder's compile
commands and Ninja's dependency log (default: build-win32, as
scripts/test.sh makes it).
"""
import collections
import json
import os
import subprocess
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build-win32"))
native = os.path.join(root, "native")

# Files by their path in the source tree the build was configured from.
source = root
for line in open(os.path.join(build, "CMakeCache.txt")):
    if line.startswith("CMAKE_HOME_DIRECTORY:"):
        source = os.path.realpath(line.split("=", 1)[1].strip())
shared = set()
def note(path):
    shared.add(os.path.relpath(os.path.realpath(path), source))
for cmd in json.load(open(os.path.join(build, "compile_commands.json"))):
    note(os.path.join(cmd["directory"], cmd["file"]))
deps = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True, check=True).stdout
for line in deps.splitlines():
    if line.startswith("    "):
        note(os.path.join(build, line.strip()))

rows = collections.OrderedDict()
win32 = []
for dirpath, _, names in sorted(os.walk(native)):
    for name in sorted(names):
        if not name.endswith((".cpp", ".h", ".hh", ".c")):
            continue
        path = os.path.join(dirpath, name)
        rel = os.path.relpath(path, native)
        if os.path.splitext(name)[0].endswith("_win32"):
            win32.append((name, sum(1 for _ in open(path, encoding="utf-8"))))
            continue
        top = rel.split(os.sep)[0]
        folder = "native/" + top + ("/extension" if rel.startswith("web/extension") else "") + "/"
        lines = sum(1 for _ in open(path, encoding="utf-8"))
        inner = os.path.relpath(path, os.path.join(root, folder))
        side = 0 if os.path.relpath(path, root) in shared else 1
        rows.setdefault(folder, ([], []))[side].append((inner, lines))


def cell(files):
    if not files:
        return "—"
    return ", ".join(f"`{f}` {n}" for f, n in files) + f" (**{sum(n for _, n in files)}**)"


print("| folder | shared: pure, the same in a Windows port (lines) | replaced: glue to this desktop and POSIX (lines) |")
print("|---|---|---|")
totals = [[0, 0], [0, 0]]
for folder, sides in rows.items():
    print(f"| `{folder}` | {cell(sides[0])} | {cell(sides[1])} |")
    for i in (0, 1):
        totals[i][0] += len(sides[i])
        totals[i][1] += sum(n for _, n in sides[i])
print(f"| all | {totals[0][0]} files, **{totals[0][1]}** lines | {totals[1][0]} files, **{totals[1][1]}** lines |")
print()
print(f"The `_win32` files a port would start from add {sum(n for _, n in win32)} lines")
print("(" + ", ".join(f"`{f}`" for f, _ in win32) + ").")
