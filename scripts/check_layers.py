#!/usr/bin/env python3
"""Checks that each folder includes only its own headers and those of the folders it stands on.

The program is built in layers; a folder may use the folders listed for it below and nothing above
it. A file belongs to the longest listed folder its own folder lies in (cards/screens/x.cc to
cards/screens, a sub-folder of print/ to print), and so does each header it includes. Test files
(*_test.cc, *_testing.*) may also include testing/; the test and measuring folders (testing, e2e,
bench, fuzz) stand on everything. Prints each include that breaks the rule, and each source in a
folder that is in neither list (a new folder must say what it stands on), and exits 1 if there is
any.
"""
import pathlib
import re
import sys

# Each folder and the folders it may include, lowest first. Keep in step with the CMakeLists.txt
# of each folder, whose links say the same.
LAYERS = {
    "base": [],
    "files": ["base"],
    "console": ["base"],
    "console/kits": ["console", "files", "base"],
    "screen": ["console/kits", "console", "base"],
    "entry": ["screen", "console/kits", "console", "base"],
    "cards": ["files", "base"],
    "cards/screens": ["cards", "entry", "screen", "console/kits", "console", "files", "base"],
    "print": ["cards", "files", "base"],
    "exchange": ["cards", "files", "base"],
    "app": ["cards/screens", "cards", "entry", "screen", "console/kits", "console", "files", "base"],
    "completion": ["base"],
}
# The folders that only test or measure the program: they may include anything.
FREE = ("testing", "e2e", "bench", "fuzz")
PROJECT_FOLDERS = {name.split("/")[0] for name in LAYERS} | set(FREE)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def listed_prefix(folder, names):
    """The longest of names that is folder itself or a folder it lies in; None for none."""
    parts = folder.split("/")
    for length in range(len(parts), 0, -1):
        prefix = "/".join(parts[:length])
        if prefix in names:
            return prefix
    return None


def folder_of(path):
    """The listed folder a file belongs to: the longest listed prefix of its folder."""
    return listed_prefix(path.parent.as_posix(), LAYERS)


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    problems = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cc", ".h") or "build" in path.relative_to(root).parts:
            continue
        relative = path.relative_to(root)
        if listed_prefix(relative.parent.as_posix(), FREE) is not None:
            continue
        folder = folder_of(relative)
        if folder is None:
            problems.append(f"{relative}: its folder is not listed in scripts/check_layers.py")
            continue
        is_test = re.search(r"_test\.cc$|_testing\.(h|cc)$", path.name) is not None
        allowed = {folder, *LAYERS[folder]} | ({"testing"} if is_test else set())
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included_folder = pathlib.PurePosixPath(match.group(1)).parent.as_posix()
            if included_folder.split("/")[0] not in PROJECT_FOLDERS:
                continue  # a library's header, such as "gtest/gtest.h"
            included = listed_prefix(included_folder, set(LAYERS) | set(FREE))
            if included not in allowed:
                problems.append(f"{relative}:{number}: {folder}/ may not include {match.group(1)}")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) reach a folder above their own")
        return 1
    print(f"layers: every include of {', '.join(LAYERS)} stays on its own folder or below")
    return 0


if __name__ == "__main__":
    sys.exit(main())
