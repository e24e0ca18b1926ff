#!/usr/bin/env python3
"""Every writable global of the program is put back by the tests' one reset, or is no state a test
could see.

    testing/check_globals.py LIBRARY_OR_PROGRAM...

Lists, with nm, each object of the velloran namespaces that lies in a writable section (.bss,
.data, thread-local; not the read-only .rodata and .data.rel.ro) of the program's libraries and
programs, and holds each one against two tables: RESET, the globals that
ResetProcessStateForTesting (testing/process_state_testing.cc) puts back, each with the call that
does it, which must be in that file; and NO_STATE, the globals no test can see left over, each
with the reason. A global in neither table fails the check, and so does an entry of either table
that no longer names a global, so the tables stay true. Names are written without parameter lists:
a function's static is `velloran::ns::Function()::name`.
"""
import pathlib
import re
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent

# The global, and the call in process_state_testing.cc that puts it back.
RESET = {
    "velloran::(anonymous namespace)::trap_in_force": "ResetErrorTrapForTesting()",
    "velloran::console::TheScreen()::screen": "console::TheScreen() = console::Screen{}",
    "velloran::console::(anonymous namespace)::backend": "console::InstallScriptedConsole()",
    "velloran::console::(anonymous namespace)::paste": "console::InstallScriptedConsole()",
    "velloran::console::(anonymous namespace)::monochrome": "console::SetMonochromeDisplay(false)",
    "velloran::console::(anonymous namespace)::Probe()::probe": "console::SetAdapterProbeForTesting({})",
    "velloran::entry::(anonymous namespace)::state": "entry::ResetFieldEditorForTesting()",
    "velloran::entry::(anonymous namespace)::typed_text": "entry::ResetFieldEditorForTesting()",
    "velloran::entry::(anonymous namespace)::editing": "entry::ResetFieldEditorForTesting()",
    "velloran::files::(anonymous namespace)::seam": "files::ResetSyscallsForTesting()",
    "velloran::files::(anonymous namespace)::scans": "files::ForgetJournalsSeenForTesting()",
    "velloran::files::(anonymous namespace)::noticed": "files::ForgetJournalsSeenForTesting()",
    "velloran::files::(anonymous namespace)::journal_notice": "files::SetJournalNotice(nullptr)",
    "velloran::files::(anonymous namespace)::state_root_for_testing":
        "files::SetStateRootForTesting(\"\")",
}

# The terminal is started only in a child process on a pseudo-terminal in the tests (and in the
# programs themselves), so its state never reaches a second test.
TERMINAL = "started only in a child process on a pseudo-terminal, never in a test's own process"
NO_STATE = {
    "velloran::cp437::FromUnicode()::reverse": "a table built once from constants",
    "velloran::print::(anonymous namespace)::CharAdvance()::advances":
        "a cache of the rules font's measured advances, the same for every test of a run",
    "velloran::print::(anonymous namespace)::CharAdvance()::height":
        "a cache of the rules font's measured line height, the same for every test of a run",
    "velloran::print::(anonymous namespace)::Lengths()::lengths":
        "a table built once from constants",
    "velloran::print::(anonymous namespace)::WriteBand()::tokens":
        "a buffer every call fills before it reads what it filled",
    "velloran::print::AppendPngImageData()::rows":
        "a buffer every call fills before it reads what it filled",
    "velloran::print::AppendPngImageData()::packed":
        "a buffer every call fills before it reads what it filled",
    "velloran::print::AppendPngImageData()::zeros": "a row of zeros every call assigns wholly",
    "velloran::print::RenderCardPng()::pixels":
        "a buffer every call paints over wholly before it reads it",
    "velloran::files::(anonymous namespace)::NewGeneration()::device":
        "a source of random numbers, whose draws no test can tell from another's",
    "velloran::files::(anonymous namespace)::scans_mutex": "a mutex, free between calls",
    "velloran::files::(anonymous namespace)::notice_mutex": "a mutex, free between calls",
    "velloran::cards::(anonymous namespace)::open_form":
        "set and cleared by a guard around the open card form, on every way out of it",
    "velloran::files::(anonymous namespace)::leftover_counter":
        "a counter that only makes temporary names unique within the process",
    "velloran::console::terminal::(anonymous namespace)::the_terminal": TERMINAL,
    "velloran::console::terminal::(anonymous namespace)::g_lost_signal": TERMINAL,
    "velloran::console::terminal::(anonymous namespace)::g_kitty_pushed": TERMINAL,
    "velloran::console::terminal::(anonymous namespace)::g_lost_handler":
        "called only by the terminal (" + TERMINAL + "); the card form's guard clears it",
    "velloran::console::terminal::(anonymous namespace)::g_left_for_stop": TERMINAL,
    "velloran::console::terminal::(anonymous namespace)::g_lost_signal_ms": TERMINAL,
    "velloran::console::terminal::(anonymous namespace)::g_after_first_frame":
        "set only by the program's main; run only by the terminal (" + TERMINAL + ")",
    "velloran::console::terminal::(anonymous namespace)::g_restore_modes_size": TERMINAL,
    "velloran::console::terminal::(anonymous namespace)::g_restore_modes": TERMINAL,
    "velloran::console::terminal::(anonymous namespace)::g_saved": TERMINAL,
    "velloran::console::terminal::(anonymous namespace)::g_active": TERMINAL,
    "velloran::console::terminal::(anonymous namespace)::g_signal_pipe": TERMINAL,
    "velloran::console::terminal::(anonymous namespace)::InstallCrashHandlers()::crash_stack":
        TERMINAL,
    "velloran::console::terminal::(anonymous namespace)::EndLost()::ending": TERMINAL,
}

WRITABLE = re.compile(r"^\.(bss|data|tbss|tdata)(\.|$)")
READ_ONLY = re.compile(r"^\.data\.rel\.ro(\.|$)")


def without_parameters(name):
    """The name with each parameter list emptied: f(int, std::string)::x becomes f()::x."""
    name = name.replace("(anonymous namespace)", "<anonymous>")
    previous = None
    while previous != name:
        previous = name
        name = re.sub(r"\(([^()]|\(\))+\)", "()", name)
    return name.replace("<anonymous>", "(anonymous namespace)")


def globals_of(path):
    """The writable objects of the velloran namespaces that the file defines."""
    output = subprocess.run(["nm", "-C", "--format=sysv", "--defined-only", path],
                            capture_output=True, text=True, check=True).stdout
    found = set()
    for line in output.splitlines():
        fields = [f.strip() for f in line.split("|")]
        if len(fields) < 7:
            continue
        name, kind, section = fields[0], fields[3], fields[6]
        if kind not in ("OBJECT", "TLS") or not WRITABLE.match(section) or READ_ONLY.match(section):
            continue
        if not name.startswith("velloran::"):
            continue  # the libraries' own, such as the standard library's
        found.add(without_parameters(name))
    return found


def main():
    found = set()
    for path in sys.argv[1:]:
        found |= globals_of(path)
    reset_source = (HERE / "process_state_testing.cc").read_text()
    problems = []
    for name in sorted(found - RESET.keys() - NO_STATE.keys()):
        problems.append(f"{name}: a global that ResetProcessStateForTesting does not put back; "
                        "give it a reset there and list it in testing/check_globals.py")
    for name in sorted((RESET.keys() | NO_STATE.keys()) - found):
        problems.append(f"{name}: listed in testing/check_globals.py but no longer a global")
    for name, call in sorted(RESET.items()):
        if call not in reset_source:
            problems.append(f"{name}: its reset {call} is not in process_state_testing.cc")
    for problem in problems:
        print(problem)
    if not found:
        problems.append("no global found: nm read nothing")
        print(problems[-1])
    if problems:
        return 1
    print(f"globals: {len(found)} writable globals, {len(found & RESET.keys())} put back by the "
          f"reset, {len(found & NO_STATE.keys())} no state a test could see")
    return 0


if __name__ == "__main__":
    sys.exit(main())
