#!/usr/bin/env python3
"""Checks that includes point down the layers: a file under src/<layer>/ includes only its own
layer and those below it; the engine includes no Qt; the report container stands alone and no
layer includes it. tools/, tests/, bench/ and fuzz/ sit above every layer. Inside a layer whose
folders are ranked (SUBLAYERS) the same holds between its folders. The utility's operations
(src/utility/core/) hold no window: they include neither the ui layer nor a Qt Widgets or Print
Support header. Prints each offending include with its file and line; exit status 1 when there
is one."""
import glob
import os
import re
import sys

# Bottom up. A new folder under src/ must be placed here before it can be built on.
LAYERS = ["engine", "statements", "platform", "framework", "data", "ui", "errors", "screening",
          "utility"]
# Folders of one layer, bottom up; a folder not listed stands beside them all.
SUBLAYERS = {"utility": ["objects", "core", "windows", "entry"]}
# Folders that hold no window code, and what that excludes.
NO_WINDOWS = [("utility", "core")]
WINDOW_LAYER = "ui"
WINDOW_MODULES = ["QtWidgets", "QtPrintSupport"]
ALONE = "reportcontainer"
ABOVE_ALL = ["tools", "tests", "bench", "fuzz"]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(path_parts):
    """The rank of a file or include path given as its parts below src/ (None: not a layer)."""
    return rank(path_parts[0])


def rank(folder):
    return LAYERS.index(folder) if folder in LAYERS else None


def sub_rank(parts):
    """The rank of a path's folder inside its layer (None: the layer's folders are not ranked)."""
    order = SUBLAYERS.get(parts[0])
    if not order or len(parts) < 3 or parts[1] not in order:
        return None
    return order.index(parts[1])


def window_headers():
    """The header names of the Qt modules that make windows, as installed (empty when not)."""
    names = set()
    for module in WINDOW_MODULES:
        for folder in glob.glob(f"/usr/include/*/qt6/{module}") + glob.glob(f"/usr/include/qt6/{module}"):
            names.update(os.listdir(folder))
    return names


WINDOW_HEADERS = window_headers()


def check(root):
    problems = []
    src = os.path.join(root, "src")
    for top in sorted(os.listdir(src)):
        if os.path.isdir(os.path.join(src, top)) and top not in LAYERS and top != ALONE:
            problems.append(f"src/{top}/: a folder that is not in the layer list of {__file__}")
    for base in ["src"] + ABOVE_ALL:
        for dirpath, _, files in os.walk(os.path.join(root, base)):
            rel_dir = os.path.relpath(dirpath, root)
            if rel_dir.startswith(os.path.join("tests", "corpus")):
                continue
            parts = rel_dir.split(os.sep)
            owner = parts[1] if base == "src" and len(parts) > 1 else base
            for name in sorted(files):
                where = parts[1:] + [name] if base == "src" else None
                if not name.endswith((".h", ".cpp", ".hpp", ".cc")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        why = verdict(owner, where, m.group(1), m.group(2))
                        if why:
                            problems.append(f"{os.path.relpath(path, root)}:{number}: "
                                            f"{m.group(2)}: {why}")
    return problems


def holds_no_windows(where):
    return where is not None and len(where) > 2 and (where[0], where[1]) in NO_WINDOWS


def verdict(owner, where, kind, target):
    if kind == "<":
        if owner == "engine" and re.match(r"Q[A-Za-z]|Qt", target):
            return "the engine uses no Qt"
        module = target.split("/", 1)[0]
        if holds_no_windows(where) and (module in WINDOW_MODULES or target in WINDOW_HEADERS):
            return f"{'/'.join(where[:2])} holds no window code"
        return None
    top = target.split("/", 1)[0]
    if "/" not in target or (rank(top) is None and top != ALONE):
        return None  # a file beside this one, or generated
    if owner in ABOVE_ALL:
        return None
    if owner == ALONE or top == ALONE:
        return None if owner == top else "the report container shares nothing with the layers"
    mine, theirs = layer_of(where), layer_of(target.split("/"))
    if theirs > mine:
        return f"{owner} may not include {target}, a layer above it"
    if holds_no_windows(where) and top == WINDOW_LAYER:
        return f"{'/'.join(where[:2])} holds no window code"
    if theirs == mine:
        inner, other = sub_rank(where), sub_rank(target.split("/"))
        if inner is not None and other is not None and other > inner:
            return f"{'/'.join(where[:2])} may not include {target}, a folder above it"
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    problems = check(os.path.abspath(root))
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) against the layer order "
              f"({' < '.join(LAYERS)}; see docs/ARCHITECTURE.md)")
        return 1
    print("layers: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
