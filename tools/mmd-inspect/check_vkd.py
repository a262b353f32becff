#!/usr/bin/env python3
"""Writes scene documents that refer to a model of the shared test data (once by its own path, once
by a Windows path in other letter case, once by a path that does not exist, once by none) and checks
what mmd-inspect prints for them."""
import json
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile

import test_data


def u32(v):
    return struct.pack("<I", v)


def text(s):
    b = s.encode("utf-16-le")
    return u32(len(b)) + b


def entries(values, pack):
    return u32(len(values)) + b"".join(text("名前") + text("name") + pack(v) + u32(0) for v in values)


def motion():
    body = b"Vocaloid Motion Data 0002".ljust(30, b"\0") + b"model".ljust(20, b"\0")
    body += u32(1) + b"bone".ljust(15, b"\0") + u32(30) + struct.pack("<7f", 0, 0, 0, 0, 0, 0, 1) + bytes(64)
    return body + u32(0) * 5


def record(name, path, translation, visible, counts, with_motion):
    r = text(name) + text(path)
    r += struct.pack("<16f", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, *translation, 1) + u32(visible)
    r += entries([2] * counts[0], lambda v: bytes([v]))
    r += entries([1] * counts[1], lambda v: u32(v) + struct.pack("<7f", 0, 0, 0, 1, 0, 0, 0) + u32(1))
    r += entries([0.5] * counts[2], lambda v: struct.pack("<f", v))
    r += u32(0) + (u32(1) + motion() if with_motion else u32(0)) + u32(0)
    return r


def main():
    inspect, testdata = sys.argv[1], test_data.folder_or_skip(sys.argv[2])
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        (folder / "Models").mkdir()
        model = folder / "Models" / "Cube.pmx"
        shutil.copy(testdata / "unity-mmd-loader" / "test_1bone_cube.pmx", model)
        windows = "C:" + str(folder / "MODELS" / "CUBE.PMX").replace("/", "\\")
        records = [
            record("一", str(model), (1, 2, 3), 1, (1, 2, 3), True),
            record("二", windows, (4, 5, 6), 0, (4, 5, 6), False),
            record("三", str(folder / "missing.pmx"), (7, 8, 9), 1, (0, 0, 0), False),
            record("四", "", (0, 0, 0), 1, (1, 1, 1), False),
        ]
        document = b"VKD " + bytes([0, 5, 8, 0]) + u32(0) + u32(len(records)) + b"".join(records)
        document += u32(1) + u32(250) + u32(0)
        path = folder / "scene.vkd"
        path.write_bytes(document)
        result = subprocess.run([inspect, str(path)], capture_output=True, check=True)
        printed = json.loads(result.stdout)

    expected = [
        ("一", str(model), 1, [1, 2, 3], 1, (1, 2, 3), 1),
        ("二", windows, 1, [4, 5, 6], 0, (4, 5, 6), 0),
        ("三", str(folder / "missing.pmx"), 0, [7, 8, 9], 1, (0, 0, 0), 0),
        ("四", "", 0, [0, 0, 0], 1, (1, 1, 1), 0),
    ]
    failures = []
    if printed["format"] != "VKD" or printed["version"] != "0.8.5.0":
        failures.append("header %s %s" % (printed["format"], printed["version"]))
    if printed["active_model"] != 1 or printed["frame"] != 250:
        failures.append("active model %s frame %s" % (printed["active_model"], printed["frame"]))
    if len(printed["models"]) != len(expected):
        failures.append("%d models" % len(printed["models"]))
    for got, (name, path, loaded, translation, visible, counts, has_motion) in zip(printed["models"], expected):
        want = {"name": name, "path": path, "loaded": loaded, "visible": visible, "materials": counts[0],
                "bones": counts[1], "morphs": counts[2], "has_motion": has_motion}
        for key, value in want.items():
            if got[key] != value:
                failures.append("%s: %s is %r, not %r" % (name, key, got[key], value))
        if got["placement"][3] != translation + [1]:
            failures.append("%s: placement %r" % (name, got["placement"]))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
