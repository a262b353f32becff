#!/usr/bin/env python3
"""Poses the inheritance (append) test models with mmd-inspect --pose and compares a few bones' global
matrices with values worked out by hand; checks that no pose has a NaN, that bad arguments are refused
and that --bench prints its one line."""
import json
import math
import pathlib
import struct
import subprocess
import sys
import tempfile

import test_data

C45 = math.sqrt(0.5)


def rows(rotation, translation):
    """A row-major 4x4 matrix from a 3x3 rotation (rows) and a translation row."""
    out = []
    for row in rotation:
        out += list(row) + [0.0]
    return out + list(translation) + [1.0]


def turn_x(degrees):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    return [(1, 0, 0), (0, c, s), (0, -s, c)]


def turn_z(degrees):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    return [(c, s, 0), (-s, c, 0), (0, 0, 1)]


def about_head_z(degrees, head, moved=(0, 0, 0)):
    """A turn about Z through the bone's head, then a move: translation row -p.R + t + p."""
    r = turn_z(degrees)
    turned = [head[0] * r[0][k] + head[1] * r[1][k] + head[2] * r[2][k] for k in range(3)]
    return rows(r, [head[k] - turned[k] + moved[k] for k in range(3)])


def multiply(a, b):
    """The row-vector product a.b of two row-major 4x4 matrices: a applies first."""
    return [sum(a[4 * r + k] * b[4 * k + c] for k in range(4)) for r in range(4) for c in range(4)]


IDENTITY = rows(turn_x(0), (0, 0, 0))

# test_append_bone: at frame 5 (and held after it) A親 turns 45° about X and moves by (-1, 0, 0), A turns
# 45° and moves by (1, 0, 0), B turns 45° and inherits A's turn and move, C inherits C親's 45° locally,
# D inherits B's whole turn (its own and A's) with ratio -1.
APPEND_AT_5 = {
    "A親": rows(turn_x(45), (-1, 0, 0)),
    "A": rows(turn_x(90), (0, 2, 2 * math.sqrt(2) - 2)),
    "B": rows(turn_x(90), (1, 4, 0)),
    "C": rows(turn_x(90), (0, 2, 2 * math.sqrt(2) - 2)),
    "D": rows(turn_x(-90), (0, 0, 0)),
}

# test_given_bone_comprehensive posed by a motion written here: 子ボーン1 turns 90° about Z and moves by
# (1, 0, 0), 付与元5 turns 90°, 付与元6 moves by (1, 0, 0); ローカル回転移動付与7 moves by (0, 0, 1) under a
# name that its 15 bytes cut inside a double-byte character, as VMD writers cut it.
GIVEN_KEYS = {"子ボーン1": ((1, 0, 0), 90), "付与元5": ((0, 0, 0), 90), "付与元6": ((1, 0, 0), 0),
              "ローカル回転移動付与7": ((0, 0, 1), 0)}
GIVEN = {
    "グローバル回転付与2": about_head_z(90, (4, 2, 0)),
    "グローバル移動付与3": rows(turn_z(0), (0.5, 0, 0)),
    "グローバル回転移動付与4": about_head_z(72, (8, 2, 0), (0.8, 0, 0)),
    # its parent 付与元5 turns 90° about (10, 0, 0) and it inherits that turn about its own head
    "ローカル回転付与5": rows(turn_z(180), (18, 2, 0)),
    "ローカル移動付与6": rows(turn_z(0), (1.7, 0, 0)),
    # a chain: 8A takes half of 子ボーン1's turn, 8B (a child of 8A) half of what 8A inherited
    "付与チェーン8A": about_head_z(45, (16, 2, 0)),
    "付与チェーン8B": multiply(about_head_z(22.5, (16, 4, 0)), about_head_z(45, (16, 2, 0))),
    "負の付与率9": about_head_z(-45, (18, 2, 0)),
    "付与率1.5_10": about_head_z(135, (20, 2, 0)),
    "ローカル回転移動付与7": rows(turn_z(0), (0, 0, 1)),
}


def quaternion_z(degrees):
    half = math.radians(degrees) / 2
    return (0.0, 0.0, math.sin(half), math.cos(half))


def write_motion(path, keys):
    """A VMD file with one bone key at frame 0 per entry and empty other sections."""
    data = b"Vocaloid Motion Data 0002\0\0\0\0\0" + b"\0" * 20 + struct.pack("<I", len(keys))
    for bone, (position, degrees) in keys.items():
        data += struct.pack("<15sI3f4f64B", bone.encode("cp932"), 0, *position, *quaternion_z(degrees), *([0] * 64))
    data += struct.pack("<5I", 0, 0, 0, 0, 0)
    path.write_bytes(data)


def pose(inspect, model, motion, frames):
    out = subprocess.run([inspect, "--pose", model, "--motion", motion, "--frames", frames],
                         capture_output=True, check=True)
    return json.loads(out.stdout)["poses"]


def expect_bones(failures, label, frame_pose, expected):
    bones = {bone["name"]: bone["global"] for bone in frame_pose["bones"]}
    for name, matrix in expected.items():
        actual = bones.get(name)
        if actual is None or any(a is None or abs(a - e) > 1e-4 for a, e in zip(actual, matrix)):
            failures.append(f"{label} frame {frame_pose['frame']} {name}: {actual} != {matrix}")


def expect_local(failures, label, frame_pose, name, rotation, translation):
    """The bone's local rotation (either sign of the quaternion) and translation."""
    bone = next((bone for bone in frame_pose["bones"] if bone["name"] == name), None)
    local = bone.get("local") if bone else None
    if local is None:
        failures.append(f"{label} frame {frame_pose['frame']} {name}: no local pose")
        return
    sign = -1 if local["rotation"][3] < 0 else 1
    actual = [sign * value for value in local["rotation"]] + local["translation"]
    if any(abs(a - e) > 1e-4 for a, e in zip(actual, list(rotation) + list(translation))):
        failures.append(f"{label} frame {frame_pose['frame']} {name}: local {local}")


def expect_finite(failures, label, poses):
    for frame_pose in poses:
        for bone in frame_pose["bones"]:
            if any(value is None for value in bone["global"]):
                failures.append(f"{label} frame {frame_pose['frame']} {bone['name']}: not finite")


def main():
    inspect, data = sys.argv[1], test_data.folder_or_skip(sys.argv[2]) / "unity-mmd-loader"
    failures = []

    model, motion = str(data / "test_append_bone.pmx"), str(data / "test_append_bone.vmd")
    poses = pose(inspect, model, motion, "0,2.5,5,10")
    expect_finite(failures, "append", poses)
    expect_bones(failures, "append", poses[0], {name: IDENTITY for name in APPEND_AT_5})
    for frame_pose in poses[2:]:
        expect_bones(failures, "append", frame_pose, APPEND_AT_5)
        # B: its own 45° with the 45° and the move it inherits from A; A: its own turn and move
        expect_local(failures, "append", frame_pose, "B", (C45, 0, 0, C45), (1, 0, 0))
        expect_local(failures, "append", frame_pose, "A", (math.sin(math.pi / 8), 0, 0, math.cos(math.pi / 8)),
                     (1, 0, 0))

    with tempfile.TemporaryDirectory() as folder:
        given_motion = pathlib.Path(folder) / "given.vmd"
        write_motion(given_motion, GIVEN_KEYS)
        poses = pose(inspect, str(data / "test_given_bone_comprehensive.pmx"), str(given_motion), "0,7.25")
        expect_finite(failures, "given", poses)
        for frame_pose in poses:
            expect_bones(failures, "given", frame_pose, GIVEN)

    for arguments, code in ((["--pose", model, "--frames", "-1"], 2), (["--pose", model, "--frames", "1,,2"], 2),
                            (["--pose", model], 2), (["--bench", model, "--count", "5"], 2),
                            (["--pose", model + ".missing", "--frames", "0"], 1)):
        result = subprocess.run([inspect] + arguments, capture_output=True)
        if result.returncode != code:
            failures.append(f"{arguments}: exit {result.returncode}, expected {code}")

    bench = subprocess.run([inspect, "--bench", model, "--motion", motion, "--count", "20"],
                           capture_output=True, check=True, text=True)
    line = json.loads(bench.stdout)
    if bench.stdout.count("\n") != 1 or line["frames"] != 20 or not line["seconds"] >= 0:
        failures.append(f"bench printed {bench.stdout!r}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
