#!/usr/bin/env python3
"""Runs mmd-inspect on every VMD motion of the shared test data and compares what it prints with the
file's own bytes, read here independently."""
import json
import struct
import subprocess
import sys

import test_data


def name(raw):
    return raw.split(b"\0", 1)[0].decode("cp932", errors="replace")


def read_motion(data):
    """The sections of a VMD file as plain values (all six sections present)."""
    pos = 50
    motion = {"model": name(data[30:50]), "bones": [], "morphs": [], "show_ik": []}

    def count():
        nonlocal pos
        (n,) = struct.unpack_from("<I", data, pos)
        pos += 4
        return n

    for _ in range(count()):
        fields = struct.unpack_from("<15sI3f4f64B", data, pos)
        motion["bones"].append((name(fields[0]), fields[1], list(fields[2:5]), list(fields[5:9]), list(fields[9:])))
        pos += 111
    for _ in range(count()):
        raw, frame, weight = struct.unpack_from("<15sIf", data, pos)
        motion["morphs"].append((name(raw), frame, weight))
        pos += 23
    for key, size in (("cameras", 61), ("lights", 28), ("self_shadows", 9)):
        motion[key] = count()
        pos += motion[key] * size
    for _ in range(count()):
        frame, show, entries = struct.unpack_from("<IBI", data, pos)
        pos += 9
        ik = []
        for _ in range(entries):
            raw, enabled = struct.unpack_from("<20sB", data, pos)
            ik.append([name(raw), enabled])
            pos += 21
        motion["show_ik"].append((frame, show, ik))
    return motion


def close(a, b):
    return all(abs(x - y) <= 1e-6 * max(1.0, abs(y)) for x, y in zip(a, b)) and len(a) == len(b)


def compare(path, printed, expected):
    errors = []
    if printed["format"] != "VMD" or printed["model"] != expected["model"]:
        errors.append("header")
    for key in ("cameras", "lights", "self_shadows"):
        if printed[key] != expected[key]:
            errors.append(key)
    bones = [(b["name"], b["frame"], b["position"], b["rotation"], b["interpolation"]) for b in printed["bones"]]
    if len(bones) != len(expected["bones"]) or any(
        p[0] != e[0] or p[1] != e[1] or not close(p[2], e[2]) or not close(p[3], e[3]) or p[4] != e[4]
        for p, e in zip(bones, expected["bones"])
    ):
        errors.append("bones")
    morphs = [(m["name"], m["frame"], m["weight"]) for m in printed["morphs"]]
    if len(morphs) != len(expected["morphs"]) or any(
        p[0] != e[0] or p[1] != e[1] or not close([p[2]], [e[2]]) for p, e in zip(morphs, expected["morphs"])
    ):
        errors.append("morphs")
    if [(s["frame"], s["show"], s["ik"]) for s in printed["show_ik"]] != expected["show_ik"]:
        errors.append("show_ik")
    return ["%s: %s" % (path.name, e) for e in errors]


def main():
    inspect, testdata = sys.argv[1], test_data.folder_or_skip(sys.argv[2])
    errors = []
    motions = sorted(testdata.glob("*/*.vmd"))
    for path in motions:
        run = subprocess.run([inspect, str(path)], capture_output=True)
        if run.returncode != 0:
            errors.append("%s: exit %d %s" % (path.name, run.returncode, run.stderr.decode()))
            continue
        errors += compare(path, json.loads(run.stdout), read_motion(path.read_bytes()))
    if not motions:
        errors.append("no VMD files in %s" % testdata)
    for error in errors:
        print(error)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
