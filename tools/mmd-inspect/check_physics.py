#!/usr/bin/env python3
"""Runs a real model's motion with physics through mmd-inspect --pose --physics and --bench --physics:
every bone is finite at every frame asked, the simulated bones move away from the pose without
physics, frames asked out of order give the same poses as in order, and --bench adds the physics
share to its line."""
import json
import math
import pathlib
import subprocess
import sys


def run(tool, *arguments):
    done = subprocess.run([tool, *arguments], capture_output=True, text=True, check=True)
    return done.stdout


def poses(tool, model, motion, frames, physics):
    arguments = ["--pose", model, "--motion", motion, "--frames", frames] + (["--physics"] if physics else [])
    return json.loads(run(tool, *arguments))["poses"]


def main():
    tool, data = sys.argv[1], pathlib.Path(sys.argv[2]) / "unity-mmd-loader"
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
    bench = json.loads(run(tool, "--bench", model, "--motion", motion, "--count", "10", "--physics"))
    assert 0 < bench["physics_us_per_frame"] < bench["us_per_frame"], bench
    print("physics playback ok")


if __name__ == "__main__":
    main()
