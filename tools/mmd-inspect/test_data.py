"""The shared test-data folder check of the mmd-inspect scripts.

Files written by other tools live in ../shared/testdata beside the source tree. Without that folder a
script exits with SKIP (registered as the test's skip code) after one message naming the folder,
unless MV_REQUIRE_TESTDATA is set, as CI sets it: then the missing folder is a failure.
"""
import os
import pathlib
import sys

SKIP = 77


def folder_or_skip(argument):
    folder = pathlib.Path(argument)
    if folder.is_dir():
        return folder
    if os.environ.get("MV_REQUIRE_TESTDATA", "") not in ("", "0"):
        print("test data folder %s is required" % folder)
        sys.exit(1)
    print("Test data folder %s is missing: the checks that read it are skipped." % folder)
    sys.exit(SKIP)
