#!/usr/bin/env python3
"""Runs a real model's motion with physics through mmd-inspect --pose --physics and --bench --physics:
every bone is finite at every frame asked, the simulated bones move away from the pose without
physics, frames asked out of order give the same poses as in order, a step plays half a motion frame
(a time between two steps is taken at the step before it), and --bench adds the physics share to its
line."""
import json
import math
import subprocess
import sys

import test_data


def run(tool, *arguments):
    done = subprocess.run([tool, *arguments], capture_output=True, text=True, check=True)
    return done.stdout


def poses(tool, model, motion, frames, physics):
    arguments = ["--pose", model, "--motion", motion, "--frames", frames] + (["--physics"] if physics else [])
    return json.loads(run(tool, *arguments))["poses"]


def main():
    tool, data = sys.argv[1], test_data.folder_or_skip(sys.argv[2]) / "unity-mmd-loader"
    model, motion = str(data / "mmt_test_model.pmx"), str(data / "mmt_test_model_test_motion.vmd")
    simulated = poses(tool, model, motion, "0,60,120", True)
    plain = poses(tool, model, motion, "0,60,120", False)
    assert [p["frame"] for p in simulated] == [0, 60, 120]
    for pose in simulated:
        for bone in pose["bones"]:
            assert all(math.isfinite(v) for v in bone["global"]), (pose["frame"], bone["name"])
    moved = max(abs(a - b) for s, p in zip(simulated[1:], plain[1:]) for sb, pb in zip(s["bones"], p["bones"])
                for a, b in zip(sb["global"], pb["global"]))
    assert moved > 1e-3, "physics moved no bone"
    again = poses(tool, model, motion, "120,0,60", True)
    assert again[0] == simulated[2] and again[1] == simulated[0] and again[2] == simulated[1]
    half = poses(tool, model, motion, "10.5,10.7,11", True)
    assert [p["frame"] for p in half] == [10.5, 10.5, 11], [p["frame"] for p in half]
    assert half[0] == half[1] and half[1] != half[2]
    bench = json.loads(run(tool, "--bench", model, "--motion", motion, "--count", "10", "--physics"))
    assert 0 < bench["physics_us_per_frame"] < bench["us_per_frame"], bench
    print("physics playback ok")


if __name__ == "__main__":
    main()
