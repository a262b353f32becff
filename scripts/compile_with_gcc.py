#!/usr/bin/env python3
"""Fails when a source of the tree does not compile with GCC.

The test command's build is clang's, and the release build (scripts/build.sh) takes the system's
compiler, GCC, which refuses some of what clang takes. What it refuses is a matter of the language
(a capture, a lookup, a constant expression), which its front end decides: this check runs GCC's
front end alone over every source of the tree in SOURCE_DIR, with the command the GCC build
configured in BUILD_DIR compiles it with, without code generation and linking, in a fraction of a
build's time. With that build configured without precompiled headers (MV_PCH=OFF), it also finds a
source that compiles only with the headers they bring. A source that fails has the compiler's messages printed; the sources the
build generates (Qt's meta-object code) are left out.
Usage: compile_with_gcc.py SOURCE_DIR BUILD_DIR JOBS
"""
import concurrent.futures
import json
import pathlib
import shlex
import subprocess
import sys

# The options that name what a compile writes (an object file, its dependency list), with the
# number of arguments each takes.
OUTPUT_OPTIONS = {"-o": 1, "-MF": 1, "-MT": 1, "-MQ": 1, "-MD": 0, "-MMD": 0, "-c": 0}


def syntax_only(arguments):
    """The compile command without its outputs, checking the source only."""
    kept, skip = [], 0
    for argument in arguments:
        if skip:
            skip -= 1
        elif argument in OUTPUT_OPTIONS:
            skip = OUTPUT_OPTIONS[argument]
        else:
            kept.append(argument)
    return kept + ["-fsyntax-only"]


def source_compiles(root, build):
    """Every source of the tree the build compiles: (source, folder, arguments) each."""
    entries = json.loads((build / "compile_commands.json").read_text(encoding="utf-8"))
    for entry in entries:
        source = pathlib.Path(entry["file"]).resolve()
        if root in source.parents and build not in source.parents:
            yield source, entry["directory"], syntax_only(shlex.split(entry["command"]))


def check(compile):
    source, folder, arguments = compile
    result = subprocess.run(arguments, cwd=folder, capture_output=True, text=True)
    return source, result.returncode, result.stdout + result.stderr


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[-1])
        return 2
    root, build = (pathlib.Path(folder).resolve() for folder in sys.argv[1:3])
    jobs = int(sys.argv[3])
    compiles = list(source_compiles(root, build))
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        failed = [(source, output) for source, status, output in pool.map(check, compiles) if status != 0]
    for source, output in failed:
        print("%s does not compile with GCC:\n%s" % (source.relative_to(root), output))
    if failed:
        print("%d of %d sources do not compile with GCC" % (len(failed), len(compiles)))
        return 1
    print("GCC compiles every one of the %d sources" % len(compiles))
    return 0


if __name__ == "__main__":
    sys.exit(main())
