#!/usr/bin/env python3
"""Runs mmd-inspect on every PMX model of the shared test data and checks what it prints."""
import json
import subprocess
import sys

import test_data

# PMX 2.0 knows deform types 0 to 3; these carry type 4 and are refused as invalid data.
REFUSED = {"mixed-deform-types.pmx", "qdef-twist-cylinder.pmx"}
LIMITS = {1: 0xFF, 2: 0xFFFF, 4: 0xFFFFFFFF}


def check_model(name, model):
    errors = []
    if model["format"] != "PMX" or model["version"] != 2 or len(model["globals"]) != 8:
        errors.append("header")
    if sum(model["deforms"].values()) != model["vertices"]:
        errors.append("deform counts do not add up to the vertex count")
    if sum(m["index_count"] for m in model["materials"]) != model["face_indices"]:
        errors.append("material index counts do not add up to the face indices")
    bone_limit = LIMITS[model["globals"][5]]
    for bone in model["bones"]:
        if not (bone["parent"] < len(model["bones"]) or bone["parent"] == bone_limit):
            errors.append("parent of %s" % bone["name"])
        if bone["ik"] is not None and bone["ik"]["target"] >= len(model["bones"]):
            errors.append("IK target of %s" % bone["name"])
    body_limit = LIMITS[model["globals"][7]]
    for joint in model["joints"]:
        for body in (joint["a"], joint["b"]):
            if not (body < len(model["rigid_bodies"]) or body == body_limit):
                errors.append("joint %s" % joint["name"])
    return ["%s: %s" % (name, e) for e in errors]


def main():
    inspect, testdata = sys.argv[1], test_data.folder_or_skip(sys.argv[2])
    errors = []
    models = sorted(testdata.glob("*/*.pmx"))
    for path in models:
        run = subprocess.run([inspect, str(path)], capture_output=True)
        if path.name in REFUSED:
            if run.returncode != 1 or run.stderr.strip() != b"0x80000019 StatusBadData: the file holds data that is not valid":
                errors.append("%s: expected refusal 0x80000019, got %d %r" % (path.name, run.returncode, run.stderr))
            continue
        if run.returncode != 0:
            errors.append("%s: exit %d %r" % (path.name, run.returncode, run.stderr))
            continue
        errors += check_model(path.name, json.loads(run.stdout.decode("utf-8")))

    # The 114-bone test model with IK and 19 rigid bodies.
    model = json.loads(subprocess.run([inspect, str(testdata / "unity-mmd-loader/mmt_test_model.pmx")],
                                      capture_output=True, check=True).stdout)
    if len(model["bones"]) != 114 or len(model["rigid_bodies"]) != 19:
        errors.append("mmt_test_model: %d bones, %d bodies" % (len(model["bones"]), len(model["rigid_bodies"])))
    if not any(bone["ik"] for bone in model["bones"]):
        errors.append("mmt_test_model: no IK bone")

    missing = subprocess.run([inspect, str(testdata / "no-such-model.pmx")], capture_output=True)
    if missing.returncode != 1 or missing.stderr.strip() != b"0x8000001F StatusOpenFailed: the file cannot be opened":
        errors.append("missing file: %d %r" % (missing.returncode, missing.stderr))

    if not models:
        errors.append("no models found under %s" % testdata)
    for error in errors:
        print(error)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
