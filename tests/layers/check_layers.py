#!/usr/bin/env python3
"""Checks that no folder under src/ includes a header of a folder above it.

The folders are layered, lowest first:
  platform < services < resources < data < net < render
  < appearance, audio, describe (side by side) < ui (with ui/windows) < app, updater
A file may include headers of its own layer and of the layers below it only.

A folder's subfolders belong to its layer and are named below too: ui/windows, and the
game loop's topics app/screens, app/world, app/play and app/hud (these call each other
through the frame, so they have no order among them).

  check_layers.py <src folder>
Prints every include that goes upwards and exits 1 when there is one; a folder or
subfolder that is not in the lists here is an error too, so a new folder gets its place
first.
"""
import os
import re
import sys

RANKS = {
    "platform": 0,
    "services": 1,
    "resources": 2,
    "data": 3,
    "net": 4,
    "render": 5,
    "appearance": 6,
    "audio": 6,
    "describe": 6,
    "ui": 7,
    "app": 8,
    "updater": 8,
}

SUBFOLDERS = {
    "ui": {"windows"},
    "app": {"screens", "world", "play", "hud"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]*"')


def main(root):
    problems = []
    for folder, _, files in sorted(os.walk(root)):
        relative = os.path.relpath(folder, root)
        if relative == ".":
            continue
        parts = relative.split(os.sep)
        top = parts[0]
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            shown = os.path.join(relative, name)
            if top not in RANKS:
                problems.append(f"{shown}: folder {top}/ has no place in the layer order")
                continue
            if len(parts) > 2 or (len(parts) == 2 and parts[1] not in SUBFOLDERS.get(top, ())):
                problems.append(f"{shown}: folder {relative}/ has no place in the layer order")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if target not in RANKS:
                        continue  # not one of our folders (a third-party header)
                    if RANKS[target] > RANKS[top]:
                        problems.append(f"{shown}:{number}: {top}/ includes {m.group(0).strip()} from a layer above it")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
