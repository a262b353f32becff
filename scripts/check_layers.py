#!/usr/bin/env python3
"""Fails when a library, or its tests, includes a header of a library above it, or when code outside
the platform layers includes a header of the system.

The build names the layers, lowest first, each a folder of the source tree (the application's
core, panes and main window are folders of Marovindle, each a layer of its own). A source file may
include headers of its own layer and of the layers below it. Only the lowest layer, the platform
layers, includes the system's headers (POSIX, Linux, glibc's own, X11, OpenGL and EGL, GBM and DRM,
the sanitizers' interfaces); the tests, fuzz targets and benchmarks of the others may too, since they
set up and watch the system the program meets (a FIFO, a folder without access, a child process that
dies).
Usage: check_layers.py SOURCE_DIR LAYER...
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".inl"}

# The system's headers by name, and the folders that hold nothing else.
SYSTEM_HEADERS = {
    "aio.h", "dirent.h", "dlfcn.h", "elf.h", "execinfo.h", "fcntl.h", "fnmatch.h", "ftw.h", "gbm.h",
    "glob.h", "grp.h", "iconv.h", "ifaddrs.h", "langinfo.h", "libgen.h", "link.h", "malloc.h", "mntent.h",
    "mqueue.h", "netdb.h", "poll.h", "pthread.h", "pty.h", "pwd.h", "regex.h", "sched.h", "semaphore.h",
    "signal.h", "spawn.h", "strings.h", "syslog.h", "termios.h", "ucontext.h", "unistd.h", "utime.h",
    "wordexp.h", "xf86drm.h",
}
SYSTEM_FOLDERS = ("arpa/", "asm/", "bits/", "EGL/", "GL/", "GLES2/", "GLES3/", "gnu/", "KHR/", "linux/",
                  "net/", "netinet/", "sanitizer/", "sys/", "X11/", "xcb/")
# Folders inside a library that hold no code of the program.
HARNESS_FOLDERS = {"tests", "fuzz", "bench"}


def layer_of(layers, path):
    """The layer a path inside the source tree (or an include path) belongs to, or None."""
    # The deepest folder that matches: Marovindle/Core rather than Marovindle.
    for rank in sorted(range(len(layers)), key=lambda r: -len(layers[r])):
        if path == layers[rank] or path.startswith(layers[rank] + "/"):
            return rank
    return None


def is_system_header(header):
    return header in SYSTEM_HEADERS or header.startswith(SYSTEM_FOLDERS)


def is_harness(relative, layer):
    return not HARNESS_FOLDERS.isdisjoint(pathlib.PurePosixPath(relative[len(layer) + 1:]).parts[:-1])


def line_of(text, match):
    return text.count("\n", 0, match.start()) + 1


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
                    yield "%s:%d: %s includes %s of the layer above it, %s" % (
                        relative, line_of(text, match), layer, match.group(1), layers[included])
            if rank == 0 or is_harness(relative, layer):
                continue
            for match in SYSTEM_INCLUDE.finditer(text):
                if is_system_header(match.group(1)):
                    yield "%s:%d: %s includes <%s>, a header of the system, which only %s includes" % (
                        relative, line_of(text, match), layer, match.group(1), layers[0])


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[-1])
        return 2
    root, layers = pathlib.Path(sys.argv[1]), sys.argv[2:]
    found = list(violations(root, layers))
    for violation in found:
        print(violation)
    if found:
        print("%d include(s) against the layers" % len(found))
        return 1
    print("every library includes only its own layer and the layers below it, and only %s the system's "
          "headers" % layers[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
