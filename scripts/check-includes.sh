#!/usr/bin/env bash
# Finds includes of our own headers that reach into another folder without
# naming it. Includes name their folder from the source root
# ("memory/RemoteMemAPI.h"); a bare name ("RemoteMemAPI.h") is only for a
# header beside the including file. Prints each offending include as
#   file:line: "Name.h" -> folder/of/Name.h
# and ends non-zero when it found any.
#   scripts/check-includes.sh [FOLDER...]   (default: the whole tree)
# Headers that are not ours (system and library headers, files generated in
# the build tree) are left alone: only names of headers in the tree count.
set -euo pipefail
cd "$(dirname "$0")/.."

exec python3 - "$@" <<'EOF'
import os
import re
import subprocess
import sys


def tracked(*pathspecs):
    out = subprocess.run(["git", "ls-files", "--", *pathspecs], check=True,
                         capture_output=True, text=True).stdout
    # A file deleted but not yet committed is still listed: leave it out.
    return [path for path in out.split() if os.path.isfile(path)]


folders = [f.rstrip("/") for f in sys.argv[1:]] or ["."]
by_name = {}
for header in tracked("*.h", "*.hpp"):
    by_name.setdefault(os.path.basename(header), []).append(header)

include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# Our own header written as a system header: found only through an include
# path, which is what the rule keeps from reaching into other folders.
angled = re.compile(r'^\s*#\s*include\s*<([^>]+)>')
found = 0
for path in tracked(*folders):
    if not re.search(r"\.(h|hpp|c|cc|cpp)$", path):
        continue
    folder = os.path.dirname(path)
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            m = include.match(line)
            if not m:
                a = angled.match(line)
                if a and "/" not in a.group(1) and a.group(1) in by_name:
                    print(f'{path}:{number}: <{a.group(1)}> -> {" or ".join(by_name[a.group(1)])}')
                    found += 1
                continue
            name = m.group(1)
            if os.path.isfile(name):
                continue  # named from the source root
            beside = os.path.normpath(os.path.join(folder, name))
            if os.path.isfile(beside):
                if "/" not in name:
                    continue  # a header of the same folder
                # A path relative to the including file that leaves its folder.
                print(f'{path}:{number}: "{name}" -> {beside}')
                found += 1
                continue
            owners = [h for h in by_name.get(os.path.basename(name), [])
                      if h == name or h.endswith("/" + name)]
            if owners:
                print(f'{path}:{number}: "{name}" -> {" or ".join(owners)}')
                found += 1
sys.exit(1 if found else 0)
EOF
