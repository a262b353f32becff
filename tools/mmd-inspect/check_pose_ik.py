#!/usr/bin/env python3
"""Poses the 114-bone test model by its motion with mmd-inspect --pose and checks that the leg and toe IK
brings each ankle and toe onto its IK bone at the key frames and between them, where the goal is within
the chain's reach."""
import json
import math
import subprocess
import sys

import test_data

TOLERANCE = 0.05
FRAMES = "0,1,2.5,4,5"


def head(position, matrix):
    """A rest position through a row-major 4x4 matrix (row vector)."""
    return [sum(p * matrix[4 * r + c] for r, p in enumerate(list(position) + [1.0])) for c in range(3)]


def chain_reach(bones, ik):
    """The nearest and farthest distances from the chain's last link at which its target can be."""
    lengths, joint = [], ik["target"]
    for link in ik["links"]:
        lengths.append(math.dist(bones[joint]["position"], bones[link["bone"]]["position"]))
        joint = link["bone"]
    return max(0.0, 2 * max(lengths) - sum(lengths)), sum(lengths)


def main():
    inspect, data = sys.argv[1], test_data.folder_or_skip(sys.argv[2]) / "unity-mmd-loader"
    model, motion = str(data / "mmt_test_model.pmx"), str(data / "mmt_test_model_test_motion.vmd")
    bones = json.loads(subprocess.run([inspect, model], capture_output=True, check=True).stdout)["bones"]
    ik_bones = [i for i, bone in enumerate(bones) if bone["ik"]]
    failures, checked = [], 0
    if len(ik_bones) != 4:
        failures.append(f"IK bones {ik_bones}, expected two legs and two toes")

    out = subprocess.run([inspect, "--pose", model, "--motion", motion, "--frames", FRAMES],
                         capture_output=True, check=True)
    for frame_pose in json.loads(out.stdout)["poses"]:
        globals_ = [bone["global"] for bone in frame_pose["bones"]]
        heads = [head(bone["position"], matrix) for bone, matrix in zip(bones, globals_)]
        for i in ik_bones:
            ik = bones[i]["ik"]
            goal, effector = heads[i], heads[ik["target"]]
            reach = math.dist(goal, heads[ik["links"][-1]["bone"]])
            nearest, farthest = chain_reach(bones, ik)
            # a one-link chain reaches one distance only: goals off it by rounding still count
            if not nearest - TOLERANCE / 2 <= reach <= farthest + TOLERANCE / 2:
                continue
            checked += 1
            if math.dist(goal, effector) >= TOLERANCE:
                failures.append(f"frame {frame_pose['frame']} {bones[i]['name']}: target "
                                f"{bones[ik['target']]['name']} misses by {math.dist(goal, effector)}")
    if checked < 2 * len(ik_bones):
        failures.append(f"only {checked} IK bones within reach")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
