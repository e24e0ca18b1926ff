#!/usr/bin/env python3
"""Runs clang-tidy with the project's .clang-tidy over the sources of a build's compile database.

    scripts/tidy.py BUILD_DIR [--all] [-j JOBS]

Without --all it checks the program's own sources, every folder (print/ and exchange/ included)
but not the tests, the end-to-end harness and the benchmarks; --all adds those, and the fuzz
targets when the fuzz build (build/fuzz) has been configured. The headers of every folder are
checked with the units that include them: a folder of headers that .clang-tidy's
HeaderFilterRegex leaves out fails the run. The translation units run in
parallel. A unit that came out clean is remembered under BUILD_DIR/tidy-cache/, keyed by the
clang-tidy version, the .clang-tidy file, its compile command and the contents of every file it
includes (from the compiler's dependency file), so a second run re-checks only what changed.
Prints each finding and exits 1 if there is any.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
# What --all adds: test files beside the code, and the folders that only test or measure it.
TEST_FILE = re.compile(r"(_test|_testing)\.cc$")
TEST_FOLDERS = ("e2e/", "bench/", "fuzz/", "testing/")


def is_test_source(relative):
    return TEST_FILE.search(relative) is not None or relative.startswith(TEST_FOLDERS)


class Hasher:
    """Hashes of file contents, each file read once per run."""

    def __init__(self):
        self.known = {}

    def of(self, path):
        if path not in self.known:
            try:
                self.known[path] = hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()
            except OSError:
                self.known[path] = "missing"
        return self.known[path]


def dependencies(entry):
    """The files the unit includes, from the depfile the compiler wrote beside its object."""
    arguments = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
    if "-o" not in arguments:
        return None
    depfile = pathlib.Path(entry["directory"]) / (arguments[arguments.index("-o") + 1] + ".d")
    try:
        text = depfile.read_text()
    except OSError:
        return None
    words = text.replace("\\\n", " ").split(":", 1)[-1].split()
    return sorted({os.path.normpath(os.path.join(entry["directory"], w)) for w in words})


def cache_key(entry, base, hasher):
    deps = dependencies(entry)
    if deps is None:
        return None  # never built: always checked
    h = hashlib.sha256(base.encode())
    h.update(entry.get("command", " ".join(entry.get("arguments", []))).encode())
    for dep in [entry["file"], *deps]:
        h.update(f"{dep}\0{hasher.of(dep)}\0".encode())
    return h.hexdigest()


def run_one(tidy, build, entry):
    result = subprocess.run([tidy, "-p", entry.get("database", str(build)), "--quiet", entry["file"]],
                            capture_output=True, text=True)
    findings = [line for line in result.stdout.splitlines()
                if re.search(r": (warning|error): ", line)]
    # clang-tidy exits non-zero for a compile error even when it prints no finding of its own.
    if result.returncode != 0 and not findings:
        findings = [f"{entry['file']}: clang-tidy failed: {result.stderr.strip()[-400:]}"]
    return findings, result.stdout


def headers_left_out():
    """The folders with headers that .clang-tidy's HeaderFilterRegex does not match: clang-tidy
    would say nothing of a finding in them, so a new folder cannot slip out of the check."""
    text = (ROOT / ".clang-tidy").read_text()
    match = re.search(r"^HeaderFilterRegex:\s*'([^']*)'", text, re.MULTILINE)
    pattern = re.compile(match.group(1) if match else "(?!)")
    left_out = set()
    for header in ROOT.rglob("*.h"):
        relative = header.relative_to(ROOT)
        if relative.parts[0] in ("build", ".git") or relative.parts[0].startswith("."):
            continue
        if not pattern.search(str(header)):
            left_out.add(relative.parent.as_posix() + "/")
    return sorted(left_out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--all", action="store_true", help="tests and benchmarks too")
    parser.add_argument("-j", type=int, default=os.cpu_count())
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    tidy = os.environ.get("CLANG_TIDY", "clang-tidy")
    try:
        version = subprocess.run([tidy, "--version"], capture_output=True, text=True,
                                 check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        print(f"tidy: {tidy} not found (Debian package clang-tidy)", file=sys.stderr)
        return 1
    left_out = headers_left_out()
    if left_out:
        print(f"tidy: .clang-tidy's HeaderFilterRegex leaves out {', '.join(left_out)}")
        return 1
    database = json.loads((build / "compile_commands.json").read_text())
    fuzz_database = ROOT / "build" / "fuzz" / "compile_commands.json"
    if args.all and fuzz_database.exists():
        database += [dict(e, database=str(fuzz_database.parent))
                     for e in json.loads(fuzz_database.read_text())
                     if os.path.relpath(e["file"], ROOT).startswith("fuzz/")]
    entries = []
    for entry in database:
        relative = os.path.relpath(entry["file"], ROOT)
        if relative.startswith("..") or relative.startswith("build"):
            continue
        if args.all or not is_test_source(relative):
            entries.append(entry)
    cache = build / "tidy-cache"
    cache.mkdir(exist_ok=True)
    base = version + (ROOT / ".clang-tidy").read_text()
    hasher = Hasher()
    to_check = []
    for entry in entries:
        key = cache_key(entry, base, hasher)
        if key is None or not (cache / key).exists():
            to_check.append((entry, key))
    findings = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.j)) as pool:
        futures = {pool.submit(run_one, tidy, build, e): (e, k) for e, k in to_check}
        for future in concurrent.futures.as_completed(futures):
            entry, key = futures[future]
            unit_findings, output = future.result()
            if unit_findings:
                findings.append(output.strip() or "\n".join(unit_findings))
            elif key is not None:
                (cache / key).touch()
    for text in sorted(findings):
        print(text)
    scope = "every source" if args.all else "the program's sources"
    # A finding in a header shows once for every unit that includes it: counted once.
    count = len({line for text in findings for line in text.splitlines()
                 if re.search(r": (warning|error): ", line)})
    print(f"tidy: {len(entries)} units of {scope}, {len(to_check)} checked now, "
          f"{count} finding(s)")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
