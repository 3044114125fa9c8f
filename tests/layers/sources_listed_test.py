"""Every source file in the tree is named in a CMake file that builds it: the
build lists its files by name, so a new file nobody listed would be left out
without a word (a test never run, a function never linked).

A file is named when a CMakeLists.txt or *.cmake in its folder or a folder
above names it by its path from that folder: tests/CMakeLists.txt names
tests/form_test.cpp as form_test.cpp, tests/unix.cmake names
tests/unix/process_test.cpp as unix/process_test.cpp.

    sources_listed_test.py SOURCE_DIR
"""

import os
import re
import subprocess
import sys

# Folders whose CMake files make the names from a list of stems.
COMPOSED = {
    "fuzz": "fuzz targets are ${target}_fuzz.cpp",
    "tests/dos": "the DOS test tools are ${tool}.S",
}
SOURCE = re.compile(r"\.(cpp|S)$")


def tracked_sources(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others",
                              "--exclude-standard"], check=True, capture_output=True,
                             text=True).stdout.split("\n")
    except (OSError, subprocess.CalledProcessError):
        out = []
        for folder, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
            out += [os.path.relpath(os.path.join(folder, f), root) for f in files]
    return sorted(p for p in out if SOURCE.search(p) and os.path.exists(os.path.join(root, p)))


def cmake_files(root, folder):
    path = os.path.join(root, folder)
    if not os.path.isdir(path):
        return []
    return [os.path.join(path, f) for f in sorted(os.listdir(path))
            if f == "CMakeLists.txt" or f.endswith(".cmake")]


def named(root, source, cache):
    parts = source.split("/")
    for depth in range(len(parts) - 1, -1, -1):
        folder = "/".join(parts[:depth])
        relative = "/".join(parts[depth:])
        # The name as a whole path piece: after a separator, a quote, a
        # bracket or the start of a line; before one or the end.
        pattern = re.compile(r'(^|[\s/("}])' + re.escape(relative) + r'($|[\s)"])', re.M)
        for cmake in cmake_files(root, folder):
            if cmake not in cache:
                with open(cmake, encoding="utf-8") as f:
                    cache[cmake] = f.read()
            if pattern.search(cache[cmake]):
                return True
    return False


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    cache = {}
    checked = missing = 0
    for source in tracked_sources(root):
        if any(source.startswith(folder + "/") for folder in COMPOSED):
            continue
        checked += 1
        if not named(root, source, cache):
            print("%s is named in no CMake file of its folder or above" % source)
            missing += 1
    print("sources_listed: %d files, %d not named" % (checked, missing))
    # A tree moved away from where this looks would pass while checking nothing.
    if checked < 30:
        print("too few source files found: is %s the source tree?" % root)
        return 1
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
