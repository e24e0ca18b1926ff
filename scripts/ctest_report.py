#!/usr/bin/env python3
"""Reads the JUnit file of a ctest run (ctest --output-junit FILE) for the test summary.

    scripts/ctest_report.py counts FILE     one line: "N tests, N failed, N skipped"
    scripts/ctest_report.py skipped FILE    one line per skipped test: "NAME: the reason it gave"
    scripts/ctest_report.py failed FILE     one line per failed test: "NAME: its first failure line"

A test skipped with GTEST_SKIP() << "why" gives its why; a DISABLED_ test says so.
"""
import sys
import xml.etree.ElementTree as ElementTree


def skip_reason(case):
    if case.get("status") == "disabled":
        return "disabled"
    out = (case.findtext("system-out") or "").splitlines()
    # GoogleTest prints "file:line: Skipped", then the message, then "[  SKIPPED ] Name".
    for i, line in enumerate(out):
        if line.endswith(": Skipped"):
            reason = []
            for following in out[i + 1:]:
                if following.startswith("[  SKIPPED ]"):
                    break
                reason.append(following.strip())
            return " ".join(r for r in reason if r) or "no reason given"
    skipped = case.find("skipped")
    return (skipped.get("message") if skipped is not None else None) or "no reason given"


def failure_line(case):
    out = (case.findtext("system-out") or "").splitlines()
    for i, line in enumerate(out):
        if line.endswith(": Failure") or "runtime error:" in line or "ERROR: AddressSanitizer" in line:
            detail = " ".join(part.strip() for part in out[i:i + 3])
            return detail[:160]
    failure = case.find("failure")
    message = failure.get("message") if failure is not None else ""
    return message or "see the log"


def main():
    what, path = sys.argv[1], sys.argv[2]
    try:
        cases = ElementTree.parse(path).getroot().iter("testcase")
    except (OSError, ElementTree.ParseError):
        return 1
    cases = list(cases)
    failed = [c for c in cases if c.get("status") == "fail"]
    skipped = [c for c in cases if c.get("status") in ("notrun", "disabled")]
    if what == "counts":
        print(f"{len(cases)} tests, {len(failed)} failed, {len(skipped)} skipped")
    elif what == "skipped":
        for c in skipped:
            print(f"{c.get('name')}: {skip_reason(c)}")
    elif what == "failed":
        for c in failed:
            print(f"{c.get('name')}: {failure_line(c)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
