#!/usr/bin/env python3
"""Fails when a library, or its tests, includes a header of a library above it.

The build names the layers, lowest first, each a folder of the source tree (the application's
core, panes and main window are folders of Marovindle, each a layer of its own). A source file may
include headers of its own layer and of the layers below it.
Usage: check_layers.py SOURCE_DIR LAYER...
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".inl"}


def layer_of(layers, path):
    """The layer a path inside the source tree (or an include path) belongs to, or None."""
    # The deepest folder that matches: Marovindle/Core rather than Marovindle.
    for rank in sorted(range(len(layers)), key=lambda r: -len(layers[r])):
        if path == layers[rank] or path.startswith(layers[rank] + "/"):
            return rank
    return None


def violations(root, layers):
    for rank, layer in enumerate(layers):
        folder = root / layer
        if not folder.is_dir():
            continue
        for source in sorted(folder.rglob("*")):
            relative = source.relative_to(root).as_posix()
            # A layer inside this one's folder is scanned on its own turn.
            if source.suffix not in SOURCE_SUFFIXES or layer_of(layers, relative) != rank:
                continue
            text = source.read_text(encoding="utf-8", errors="replace")
            for match in INCLUDE.finditer(text):
                included = layer_of(layers, match.group(1))
                if included is not None and included > rank:
                    line = text.count("\n", 0, match.start()) + 1
                    yield "%s:%d: %s includes %s of the layer above it, %s" % (
                        relative, line, layer, match.group(1), layers[included])


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[-1])
        return 2
    root, layers = pathlib.Path(sys.argv[1]), sys.argv[2:]
    found = list(violations(root, layers))
    for violation in found:
        print(violation)
    if found:
        print("%d include(s) against the layer order" % len(found))
        return 1
    print("every library includes only its own layer and the layers below it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
