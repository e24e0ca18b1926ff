#!/usr/bin/env python3
"""The layer check on small trees of its own: what it must let through and what it must refuse."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parent / "check_layers.py"


def check(files):
    """Runs the check over a tree of {path: text}; its exit status and output."""
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = pathlib.Path(root, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        result = subprocess.run([sys.executable, str(CHECK), root], capture_output=True, text=True)
        return result.returncode, result.stdout


class LayerCheckTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            # (what it shows, the tree, passes?, a word the output must hold)
            ("an include below", {"cards/a.cc": '#include "files/b.h"\n'}, True, "layers:"),
            ("an include above", {"cards/a.cc": '#include "app/b.h"\n'}, False, "cards/a.cc:1"),
            ("a listed sub-folder is its own layer",
             {"cards/screens/a.cc": '#include "entry/b.h"\n'}, True, "layers:"),
            ("a folder under a listed one belongs to it, not to nothing",
             {"print/fonts/a.cc": '#include "app/b.h"\n'}, False, "print/fonts/a.cc:1"),
            ("a header of a sub-folder counts as its listed folder",
             {"app/a.cc": '#include "print/fonts/b.h"\n'}, False, "app/a.cc:1"),
            ("a sub-folder's header below is allowed",
             {"print/a.cc": '#include "cards/extra/b.h"\n'}, True, "layers:"),
            ("a folder in no list fails", {"gallery/a.cc": '#include "base/b.h"\n'}, False,
             "gallery/a.cc: its folder is not listed"),
            ("the test folders stand on everything", {"fuzz/a.cc": '#include "app/b.h"\n',
                                                      "e2e/x/a.cc": '#include "app/b.h"\n'},
             True, "layers:"),
            ("a test file may include testing/",
             {"cards/a_test.cc": '#include "testing/b.h"\n'}, True, "layers:"),
            ("a program file may not", {"cards/a.cc": '#include "testing/b.h"\n'}, False,
             "cards/a.cc:1"),
        ]
        for what, files, passes, word in cases:
            with self.subTest(what):
                status, output = check(files)
                self.assertEqual(status == 0, passes, output)
                self.assertIn(word, output)


if __name__ == "__main__":
    unittest.main()
