#!/usr/bin/env python3
"""The real-terminal matrix: the program in real terminal emulators, driven by real X key events.

Each terminal runs under its own Xvfb display. compat/inside.sh paints calibration cells (the cell
grid, the terminal's colour 7, colour 0 and colour 1, its default background), then starts the
program in a fresh card folder with the repository's help files, directly or inside GNU screen or
tmux. The key script below is typed through XTEST (xdotool key after windowfocus; key --window
would use XSendEvent, which xterm ignores); the numeric keypad's keys are pressed by keycode, with
Num Lock off for one card and on for another. After each save the card folder is compared byte for
byte with compat/expected/<checkpoint>/; screenshots of the root window are probed at known cells
for the light grey field boxes, the black background, the help window, and the cursor (visible,
underline in overwrite mode, block in insert mode).

One line per terminal: PASS, FAIL with what failed (a terminal that cannot be started fails
with the reason), or SKIP with the reason (its program is not installed). Exit status 1 if any terminal failed. Screenshots (PNG), the terminal's own
output, a log of every probe and the files each checkpoint found stay in the output folder.
"""

import argparse
import concurrent.futures
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED = os.path.join(HERE, 'expected')
FONT = 'DejaVu Sans Mono'
SCREEN_SIZE = (1000, 640)


# --- The terminals ---------------------------------------------------------------------------
# Each entry: how to start it with a command (a list), extra environment, files written into its
# home folder before it starts (its settings, where it has no option for them), whether F1 reaches
# the program (xfce4-terminal and terminator keep it for their own help, so help is opened with
# Shift+F1 there), and how the program is started inside (directly, or in GNU screen or tmux inside
# xterm). A terminal whose program is not installed is reported as skipped. Every terminal is
# brought to 80 x 25 cells: those without a size option (or with one in pixels) are resized until
# the terminal says so.
#
# Every terminal is given its font and size: through its own option, or its settings file, or for
# GNOME Terminal and Tilix the desktop's monospace font, which their default profiles follow (read
# from a settings file of the run's own through GLib's keyfile backend). fonts.conf leaves DejaVu
# as the only fonts there are, so that what a terminal falls back to is DejaVu too.

def xterm(extra=()):
    return lambda cmd: (['xterm', '-fa', FONT, '-fs', '10', '-geometry', '80x25', *extra, '-e', *cmd])


XTERM_BS = ('-xrm', 'XTerm*backarrowKeyIsErase: false', '-xrm', 'XTerm*backarrowKey: true')
GNOME_FONT = dict(env={'GSETTINGS_BACKEND': 'keyfile'},
                  files={'.config/glib-2.0/settings/keyfile':
                         f"[org/gnome/desktop/interface]\nmonospace-font-name='{FONT} 10'\n"})

TERMINALS = {
    'xterm': dict(argv=xterm()),
    'xterm-bs': dict(argv=xterm(XTERM_BS)),  # Backspace sends ^H (8) instead of DEL
    'urxvt': dict(argv=lambda cmd: ['urxvt', '-fn', f'xft:{FONT}:size=10', '+sb', '-geometry',
                                    '80x25', '-e', *cmd]),
    'st': dict(argv=lambda cmd: ['st', '-f', f'{FONT}:size=10', '-g', '80x25', '-e', *cmd]),
    'kitty': dict(argv=lambda cmd: ['kitty', '--config', 'NONE', '-o', f'font_family={FONT}', '-o',
                                    'font_size=10', '-o', 'initial_window_width=80c', '-o',
                                    'initial_window_height=25c', '-o', 'remember_window_size=no',
                                    *cmd],
                  env={'LIBGL_ALWAYS_SOFTWARE': '1'}),
    'alacritty': dict(argv=lambda cmd: ['alacritty', '--config-file', '/dev/null', '-o',
                                        'font.size=10', '-o', f'font.normal.family="{FONT}"', '-o',
                                        'window.dimensions.columns=80', '-o',
                                        'window.dimensions.lines=25', '-e', *cmd],
                      env={'LIBGL_ALWAYS_SOFTWARE': '1'}),
    'xfce4-terminal': dict(argv=lambda cmd: ['xfce4-terminal', '--disable-server', '--geometry',
                                             '80x25', '--font', f'{FONT} 10', '--hide-menubar',
                                             '--hide-toolbar', '--hide-scrollbar', '-x', *cmd],
                           f1_kept=True),
    'konsole': dict(argv=lambda cmd: ['konsole', '--nofork', '--hide-menubar', '--hide-tabbar', '-p',
                                      'TerminalColumns=80', '-p', 'TerminalRows=25', '-p',
                                      f'Font={FONT},10', '-e', *cmd],
                    env={'QT_QPA_PLATFORM': 'xcb'}),
    'screen': dict(argv=xterm(), mode='screen'),  # GNU screen inside xterm, bce off (its default)
    'tmux': dict(argv=xterm(), mode='tmux'),  # tmux inside xterm, status line off
    # GNOME Terminal needs a session bus and its server, which end with the bus; it passes F1 on
    # (its help shortcut is off by default).
    'gnome-terminal': dict(argv=lambda cmd: ['dbus-run-session', '--', 'gnome-terminal', '--wait',
                                             '--geometry=80x25+0+0', '--', *cmd],
                           program='gnome-terminal', own_bus=True, **GNOME_FONT),
    'terminator': dict(argv=lambda cmd: ['terminator', '--no-dbus', '-x', *cmd], f1_kept=True,
                       files={'.config/terminator/config':
                              '[profiles]\n  [[default]]\n    use_system_font = False\n'
                              f'    font = {FONT} 10\n'}),
    'tilix': dict(argv=lambda cmd: ['tilix', '--geometry=80x25', '-e', shlex.join(cmd)],
                  **GNOME_FONT),
    'sakura': dict(argv=lambda cmd: ['sakura', '-c', '80', '-r', '25', '-f', f'{FONT} 10', '-x',
                                     shlex.join(cmd)]),
    'lxterminal': dict(argv=lambda cmd: ['lxterminal', '--no-remote', '--geometry=80x25', '-e',
                                         shlex.join(cmd)],
                       files={'.config/lxterminal/lxterminal.conf':
                              f'[general]\nfontname={FONT} 10\n'}),
    'qterminal': dict(argv=lambda cmd: ['qterminal', '-e', shlex.join(cmd)],
                      env={'QT_QPA_PLATFORM': 'xcb'},
                      files={'.config/qterminal.org/qterminal.ini':
                             f'[General]\nfontFamily={FONT}\nfontSize=10\n'}),
    'mlterm': dict(argv=lambda cmd: ['mlterm', '-g', '80x25', '-w', '16', '-e', *cmd],
                   files={'.mlterm/aafont': f'DEFAULT = {FONT}\nISO10646_UCS4_1 = {FONT}\n'}),
}

# The keycodes of the numeric keypad in Xvfb's default keymap: what each key gives with Num Lock
# off (the keypad's moves) and on (digits, the point, operators). Keys are pressed by keycode, as a
# keyboard does, so that the lock state decides what they mean.
KEYPAD = {'Home': 79, 'Up': 80, 'Prior': 81, 'Left': 83, 'Begin': 84, 'Right': 85, 'End': 87,
          'Down': 88, 'Next': 89, 'Insert': 90, 'Delete': 91, 'Enter': 104,
          '7': 79, '8': 80, '9': 81, '4': 83, '5': 84, '6': 85, '1': 87, '2': 88, '3': 89,
          '0': 90, '.': 91, '-': 82, '+': 86, '*': 63, '/': 106}
NUM_LOCK = 77


# --- Screenshots -------------------------------------------------------------------------------

class Shot:
    """A screenshot of the root window as RGB bytes."""

    def __init__(self, ppm):
        # P6 <w> <h> <max>\n then the pixels; import writes no comments.
        fields, pos = [], 0
        while len(fields) < 4:
            while ppm[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not ppm[pos:pos + 1].isspace():
                pos += 1
            fields.append(ppm[start:pos])
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = ppm[pos + 1:]
        self.ppm = ppm

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def bbox(self, match, y_from=0, y_to=None):
        """Bounding box (x0, y0, x1, y1) of the pixels that match, or None."""
        y_to = self.height if y_to is None else y_to
        xs, ys = [], []
        for y in range(y_from, y_to):
            row = self.data[y * self.width * 3:(y + 1) * self.width * 3]
            for x in range(self.width):
                if match(row[3 * x], row[3 * x + 1], row[3 * x + 2]):
                    xs.append(x)
                    ys.append(y)
        return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def distance(a, b):
    return max(abs(p - q) for p, q in zip(a, b))


def luminance(c):
    def lin(v):
        v /= 255
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (lin(v) for v in c)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)))
    return (lb + 0.05) / (la + 0.05)


# Below this contrast with the cell a cursor counts as not visible. Faint cursors above it (the
# default cursor colours of some terminals on the light grey box) are reported, not failed.
MIN_CONTRAST = 1.1
FAINT_CONTRAST = 1.5


class Grid:
    """Cell geometry and reference colours, measured on the calibration screen."""

    def __init__(self, shot):
        # Pure red (terminator's title bar is a darker red, #cc0000).
        top = shot.bbox(lambda r, g, b: r > 235 and g < 60 and b < 60, 0, shot.height // 2)
        bottom = shot.bbox(lambda r, g, b: g > 200 and r < 60 and b < 60, shot.height // 3)
        if top is None or bottom is None:
            raise RuntimeError('calibration markers not found')
        self.x0, self.y0 = top[0], top[1]
        self.cw = (bottom[2] - self.x0 + 1) / 80
        self.ch = (bottom[3] - self.y0 + 1) / 25
        if not (4 <= self.cw <= 20 and 8 <= self.ch <= 40):
            raise RuntimeError(f'implausible cell size {self.cw:.2f}x{self.ch:.2f}')
        self.refs = {'grey': self.colour(shot, 1, 4), 'black': self.colour(shot, 1, 6),
                     'blue': self.colour(shot, 1, 8), 'default': self.colour(shot, 12, 40)}
        self.magenta = [self.ink(shot, 1, col) for col in (11, 12, 13)]  # SGR 35, 95, 1;35

    def cell_box(self, row, col):
        x = self.x0 + (col - 1) * self.cw
        y = self.y0 + (row - 1) * self.ch
        return int(round(x)), int(round(y)), int(round(x + self.cw)), int(round(y + self.ch))

    def colour(self, shot, row, col):
        """The most common colour of the inner half of a cell."""
        x0, y0, x1, y1 = self.cell_box(row, col)
        mx, my = (x1 - x0) // 4, (y1 - y0) // 4
        counts = {}
        for y in range(y0 + my, y1 - my):
            for x in range(x0 + mx, x1 - mx):
                p = shot.pixel(x, y)
                counts[p] = counts.get(p, 0) + 1
        return max(counts, key=counts.get)

    def ink(self, shot, row, col):
        """The colour a glyph is drawn in: of the cell's pixels, the one farthest from its
        background."""
        back = self.colour(shot, row, col)
        x0, y0, x1, y1 = self.cell_box(row, col)
        return max((shot.pixel(x, y) for y in range(y0, y1) for x in range(x0, x1)),
                   key=lambda p: distance(p, back))

    def nearest(self, colour):
        return min(self.refs, key=lambda k: distance(self.refs[k], colour))

    def cursor(self, shot, row, col, ref):
        """How a cursor on a blank cell whose background is ref shows: (shape, contrast). shape is 'none',
        'underline', 'block', 'bar' or 'other'."""
        x0, y0, x1, y1 = self.cell_box(row, col)
        # Keep off the outer pixel columns: a neighbour's glyph may bleed in. Rows stay whole, as
        # an underline cursor may be a single pixel row at the bottom of the cell.
        x0, x1 = x0 + 1, x1 - 1
        w, h = x1 - x0, y1 - y0
        rows_hit, cols_hit, changed = [], set(), []
        for y in range(y0, y1):
            hits = 0
            for x in range(x0, x1):
                p = shot.pixel(x, y)
                if distance(p, ref) > 8:
                    hits += 1
                    cols_hit.add(x)
                    changed.append(p)
            if hits >= w / 2:
                rows_hit.append(y - y0)
        if len(changed) < 0.03 * w * h:
            return 'none', 1.0
        avg = tuple(sum(c[i] for c in changed) // len(changed) for i in range(3))
        ratio = contrast(avg, ref)
        if ratio < MIN_CONTRAST:
            return 'none', ratio
        if len(rows_hit) >= 0.7 * h:
            return 'block', ratio
        if rows_hit and min(rows_hit) >= 0.55 * h:
            return 'underline', ratio
        if len(cols_hit) <= 0.4 * w and len(changed) >= 0.5 * len(cols_hit) * h:
            return 'bar', ratio
        return 'other', ratio


# --- The key script ----------------------------------------------------------------------------
# Steps: ('key', keysyms...) presses keys; ('type', text) types characters; ('esc',) presses a
# lone Esc and waits long enough for every terminal and multiplexer to pass it on alone;
# ('help',) opens the help (F1, or Shift+F1 where the terminal keeps F1); ('shot', name, probes)
# screenshots and probes; ('files', checkpoint) compares the card folder with expected/checkpoint.
# Probes: ('grey'|'black'|'blue', [(row, col), ...]) for cell colours, ('light-magenta', cells)
# for the rule under the form's title, ('cursor', row, col, 'underline'|'block') for a cursor on a
# blank grey cell.

def field_cells():
    """Blank cells of every field of an empty form: first, middle and last cell of each (the
    first cell of field 1, where the cursor stands, left out)."""
    fields = [(3, 15, 30), (4, 15, 8), (5, 12, 2), (6, 14, 15), (7, 15, 2), (8, 19, 2), (9, 15, 15)]
    fields += [(row, 4, 70) for row in range(12, 21)] + [(row, 5, 70) for row in range(21, 24)]
    fields += [(24, 22, 12)]
    cells = []
    for row, col, width in fields:
        for c in sorted({col, col + width // 2, col + width - 1}):
            if (row, c) != (3, 15):
                cells.append((row, c))
    return cells


BLACK_CELLS = [(10, 1), (10, 40), (10, 80), (3, 50), (3, 80), (5, 40), (11, 60), (24, 60),
               (25, 1), (25, 40), (25, 80)]
MENU_BLACK = [(10, 40), (15, 1), (20, 70), (25, 80)]
HELP_CELLS = [(20, 40), (12, 60), (9, 60)]  # blank body cells of the help window

SCRIPT = [
    # A card typed and thrown away with Esc and y to "Discard this card (y/N)?": nothing is written.
    ('key', 'c'), ('type', 'Junk'), ('esc',), ('type', 'y'),
    ('files', '1-discarded'),
    # Card 1: every editing key in the name, the End rule in the summon type, every moving key.
    ('key', 'c'),
    ('shot', 'form', [('grey', field_cells()), ('black', BLACK_CELLS),
                      ('light-magenta', [(2, 20), (2, 60)])]),
    ('type', 'Gobblin Kxng'),
    ('shot', 'name-overwrite', [('cursor', 3, 27, 'underline'), ('grey', [(3, 35), (3, 44)])]),
    ('key', 'Left', 'Left', 'BackSpace'), ('type', 'i'),          # Gobblin King
    ('key', 'Home', 'Right', 'Right', 'Right', 'Delete'),          # Goblin King
    ('key', 'Home', 'Insert'), ('type', 'Old '),                   # Old Goblin King, insert mode
    ('key', 'Insert'), ('type', 'G'),                              # overwrite again: G over G
    ('key', 'End'), ('type', 'XYZ'),                               # after the last character
    ('key', 'Left', 'Left', 'Left', 'ctrl+End'),                   # erased to the end
    ('key', 'Tab'), ('type', '2rg'), ('key', 'Return'),            # field 2, then field 3
    ('type', 's'), ('key', 'Down'),                                # field 3, then field 4
    # Summon type: the last cell holds a character, the one before it is blank: End goes to the
    # last cell, and Del there blanks it.
    ('type', 'Goblin'), ('key', *['Right'] * 8), ('type', 's'),
    ('key', 'Home', 'End', 'Delete'),                              # Goblin
    ('key', 'F2'), ('type', '2'), ('key', 'Tab'),                  # power 2, then toughness
    ('type', '1'), ('key', 'shift+Tab'), ('type', '3'),            # back to power: 3
    ('key', 'Down', 'Down', 'Down'),                               # text line 1
    ('type', 'Haste'),
    ('shot', 'line-overwrite', [('cursor', 12, 9, 'underline')]),
    ('key', 'Insert'),
    ('shot', 'line-insert', [('cursor', 12, 9, 'block')]),
    ('key', 'Home'), ('type', 'Fear, '), ('key', 'Insert'),        # Fear, Haste
    ('key', 'Down'), ('type', 'Tramples'),                         # text line 2
    ('help',),
    ('shot', 'help', [('blue', HELP_CELLS)]),
    ('esc-help',),  # Esc leaves the help; not pressed when no help opened, as it would ask to discard
    ('shot', 'help-closed', [('grey', [(12, 40), (3, 40), (24, 30), (23, 74)]),
                             ('black', [(10, 40), (11, 60)])]),
    ('type', ' walls'),                                            # Tramples walls
    ('key', 'Up'), ('type', 'Dread'),                              # Dread Haste
    ('key', 'Next'), ('type', 'gob.crd'), ('key', 'Prior', 'ctrl+s'),
    ('files', '2-goblin'),
    ('shot', 'menu', [('black', MENU_BLACK)]),
    # Card 2: an enchantment, saved first under a taken name (declined), then under its own.
    ('key', 'c'), ('type', 'Elf Blessing'), ('key', 'Tab'), ('type', '1g'), ('key', 'Tab'),
    ('type', 'e'), ('key', 'Down', 'Down', 'Down', 'Down'), ('type', 'Forest'),
    ('key', 'Down'), ('type', 'Blessed.'),
    ('key', 'Prior', 'shift+Tab'), ('type', 'gob.crd'),            # field 1 wraps to field 20
    ('key', 'ctrl+s'), ('type', 'n'), ('key', 'Return'),           # declined: the form again
    ('shot', 'form-again', [('grey', [(3, 35), (4, 20), (9, 29), (13, 40), (24, 30)]),
                            ('black', [(10, 40), (3, 50)])]),
    ('key', 'Up', 'ctrl+End'), ('type', 'elf.crd'), ('key', 'ctrl+s'),
    ('files', '3-elf'),
    # Card 3: a land saved over GOB.CRD after the question, answered y.
    ('key', 'c'), ('type', 'Forest'), ('key', 'Tab', 'Tab'), ('type', 'l'),
    ('key', 'Next'), ('type', 'GOB.CRD'), ('key', 'Return'),       # field 20 wraps to field 1
    ('key', 'End'), ('type', ' Glade'),
    ('key', 'ctrl+s'), ('type', 'y'), ('key', 'Return'),
    ('files', '4-forest'),
    # Card 4, a land, edited with the keypad's keys alone, Num Lock off: its Home, Ins, End, the
    # arrows, Del, PgDn, PgUp and Enter.
    ('numlock', False),
    ('key', 'c'), ('type', 'eypad Wallxs'),
    ('kp', 'Home', 'Insert'), ('type', 'K'),                       # Keypad Wallxs, inserted
    ('kp', 'Insert', 'End', 'Left', 'Delete', 'Left', 'Delete'),   # Keypad Wall
    ('kp', 'Left', 'Right', 'Enter'),                              # field 2
    ('type', '3'), ('kp', 'Down'), ('type', 'l'),                  # field 3: a land
    ('kp', 'Next'), ('type', 'kpoff.crd'),                         # field 20
    ('kp', 'Prior', 'Up'),                                         # field 1, then round to 20
    ('key', 'ctrl+s'),
    ('files', '5-keypad-off'),
    # Card 5, a summon, its numbers typed on the keypad with Num Lock on, keypad Enter moving on:
    # every digit, the point and the four operators.
    ('numlock', True),
    ('key', 'c'), ('type', 'Numbers'), ('kp', 'Enter'),
    ('kp', '7', '1', '0', 'Enter'),                                # casting cost 710
    ('type', 's'), ('kp', 'Enter'), ('type', 'Golem'), ('kp', 'Enter'),
    ('kp', '2', '3', 'Enter', '8', '9', 'Enter', 'Enter'),         # 23/89, past the enchant slot
    ('kp', '-', '1', '/', '-', '1'), ('type', ' '), ('kp', '*'), ('type', ' '),
    ('kp', '4', '+', '5', '6', '.'),                               # -1/-1 * 4+56.
    ('numlock', False),
    ('key', 'Next'), ('type', 'kpon.crd'), ('key', 'ctrl+s'),
    ('files', '6-keypad-on'),
    ('key', 'q'),
]


# --- One terminal ------------------------------------------------------------------------------

class Run:
    def __init__(self, name, setup, binary, out_dir, display):
        self.name, self.setup, self.binary = name, setup, binary
        self.out = os.path.join(out_dir, name)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        self.work = tempfile.mkdtemp(prefix=f'velloran-compat-{name}-')
        self.cards = os.path.join(self.work, 'cards')
        os.makedirs(self.cards)
        self.display = f':{display}'
        self.failures = []
        self.skipped = None  # the reason a terminal was not run
        self.notes = []
        self.faint = set()  # contrasts of cursors that show, but faintly
        self.help_open = False
        self.file_problems = set()
        self.procs = []
        self.grid = None
        self.window = None
        self.geometry = None  # the window's (x, y, width, height), settled, at calibration
        self.shots = 0
        self.numlock = False  # a new X server starts with Num Lock off
        self.esc_wait = 0.9 if setup.get('mode') in ('screen', 'tmux') else 0.3

    def env(self):
        runtime = os.path.join(self.work, 'runtime')
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'HOME': self.work,
               'DISPLAY': self.display, 'LANG': 'C.UTF-8', 'XDG_RUNTIME_DIR': runtime,
               'HELP': os.path.join(os.path.dirname(HERE), 'HELP'),
               'FONTCONFIG_FILE': os.path.join(HERE, 'fonts.conf')}
        # GTK programs would start a session bus of their own that outlives the run.
        if not self.setup.get('own_bus'):
            env['DBUS_SESSION_BUS_ADDRESS'] = f'unix:path={self.work}/no-bus'
        env.update(self.setup.get('env', {}))
        return env

    def log(self, text):
        with open(os.path.join(self.out, 'log.txt'), 'a') as f:
            f.write(f'{time.strftime("%H:%M:%S")} {text}\n')

    def fail(self, text):
        self.failures.append(text)
        self.log('FAIL ' + text)

    def x(self, *argv, timeout=10, check=True):
        r = subprocess.run(list(argv), env=self.env(), capture_output=True, timeout=timeout)
        if check and r.returncode != 0:
            raise RuntimeError(f'{argv[0]} failed: {r.stderr.decode(errors="replace").strip()}')
        return r.stdout

    def wait_for(self, predicate, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if predicate():
                return True
            time.sleep(0.05)
        return predicate()

    # Start-up: Xvfb, the terminal, calibration.
    def start(self):
        xvfb_log = open(os.path.join(self.out, 'xvfb.log'), 'w')
        self.procs.append(subprocess.Popen(
            ['Xvfb', self.display, '-screen', '0', f'{SCREEN_SIZE[0]}x{SCREEN_SIZE[1]}x24',
             '-nolisten', 'tcp', '-noreset'], stdout=xvfb_log, stderr=xvfb_log,
            start_new_session=True))
        if not self.wait_for(lambda: self.x('xdpyinfo', check=False, timeout=5) != b'', 10):
            raise RuntimeError('Xvfb did not start')
        for name, text in self.setup.get('files', {}).items():
            path = os.path.join(self.work, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(text)
        inside = [os.path.join(HERE, 'inside.sh'), self.setup.get('mode', 'direct'), self.work,
                  self.binary, self.cards]
        term_log = open(os.path.join(self.out, 'terminal.log'), 'w')
        self.terminal = subprocess.Popen(self.setup['argv'](inside), env=self.env(), cwd=self.work,
                                         stdout=term_log, stderr=term_log, start_new_session=True)
        self.procs.append(self.terminal)
        if not self.wait_for(lambda: os.path.exists(os.path.join(self.work, 'size')), 30):
            raise RuntimeError('the terminal did not start its command')
        self.window = self.find_window()
        self.fit()
        self.geometry = self.settled_geometry()
        open(os.path.join(self.work, 'sized'), 'w').close()
        if not self.wait_for(lambda: os.path.exists(os.path.join(self.work, 'ready')), 10):
            raise RuntimeError('the terminal did not paint the calibration cells')
        # The window may be mapped before the terminal has drawn the calibration cells.
        end = time.monotonic() + 15
        while True:
            shot = self.settled()
            try:
                self.grid = Grid(shot)
                break
            except RuntimeError:
                if time.monotonic() > end:
                    self.save(shot, 'calibration')
                    raise
                time.sleep(0.2)
        self.save(shot, 'calibration')
        with open(os.path.join(self.work, 'term')) as f:
            term = f.read().strip()
        refs = ' '.join(f'{k}=#{"%02x%02x%02x" % v}' for k, v in self.grid.refs.items())
        self.notes.append(f'TERM={term} cell={self.grid.cw:.2f}x{self.grid.ch:.2f} {refs}')
        self.log(self.notes[-1])
        open(os.path.join(self.work, 'go'), 'w').close()
        # The menu is up once the calibration cells are gone and the screen is still.
        if not self.wait_for(lambda: self.grid.colour(self.shoot(), 1, 4) != self.grid.refs['grey'],
                             15):
            raise RuntimeError('the program did not start')
        self.settled()
        inner = os.path.join(self.work, 'inner-term')
        if os.path.exists(inner):
            with open(inner) as f:
                self.notes[0] = self.notes[0].replace(' cell=', f' inside TERM={f.read().strip()} cell=')

    def find_window(self):
        end = time.monotonic() + 15
        while time.monotonic() < end:
            out = self.x('xdotool', 'search', '--onlyvisible', '--pid', str(self.terminal.pid),
                         check=False)
            ids = out.split()
            if not ids:
                out = self.x('xdotool', 'search', '--onlyvisible', '--name', '.', check=False)
                ids = out.split()
            best, area = None, 0
            for wid in ids:
                geo = self.x('xdotool', 'getwindowgeometry', '--shell', wid, check=False).decode()
                vals = dict(line.split('=', 1) for line in geo.split() if '=' in line)
                a = int(vals.get('WIDTH', 0)) * int(vals.get('HEIGHT', 0))
                if a > area:
                    best, area = wid.decode(), a
            if best and area >= 300 * 200:
                return best
            time.sleep(0.2)
        raise RuntimeError('terminal window not found')

    def size(self):
        """The terminal's size as stty reports it inside: (rows, columns)."""
        try:
            with open(os.path.join(self.work, 'size')) as f:
                rows, cols = f.read().split()
            return int(rows), int(cols)
        except (OSError, ValueError):
            return 0, 0

    def fit(self):
        """Resizes the window until the terminal has 80 x 25 cells."""
        for _ in range(8):
            rows, cols = self.size()
            if (rows, cols) == (25, 80):
                return
            if rows == 0 or cols == 0:
                time.sleep(0.2)
                continue
            geo = self.x('xdotool', 'getwindowgeometry', '--shell', self.window).decode()
            vals = dict(line.split('=', 1) for line in geo.split() if '=' in line)
            w, h = int(vals['WIDTH']), int(vals['HEIGHT'])
            width = round(w + (80 - cols) * w / cols)
            height = round(h + (25 - rows) * h / rows)
            self.x('xdotool', 'windowsize', self.window, str(width), str(height))
            self.wait_for(lambda: self.size() != (rows, cols), 3)
        raise RuntimeError('the terminal is %dx%d cells, not 80x25' % self.size()[::-1])

    def window_geometry(self):
        geo = self.x('xdotool', 'getwindowgeometry', '--shell', self.window).decode()
        vals = dict(line.split('=', 1) for line in geo.split() if '=' in line)
        return tuple(int(vals.get(k, -1)) for k in ('X', 'Y', 'WIDTH', 'HEIGHT'))

    def settled_geometry(self, timeout=10.0):
        """The window's place and size once they and the terminal's cell count have stayed the
        same for half a second: a terminal may still be resizing itself (to a font loaded late, to
        its own idea of the size) when it first reports 80 x 25."""
        end = time.monotonic() + timeout
        last, since = None, time.monotonic()
        while time.monotonic() < end:
            now = (self.window_geometry(), self.size())
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= 0.5:
                if now[1] != (25, 80):
                    raise RuntimeError('the terminal is %dx%d cells, not 80x25' % now[1][::-1])
                return now[0]
            time.sleep(0.1)
        raise RuntimeError(f'the window did not stop changing: {last}')

    def shoot(self):
        return Shot(self.x('import', '-window', 'root', '-depth', '8', 'ppm:-', timeout=20))

    def settled(self, timeout=4.0):
        """A screenshot once the screen has stopped changing (two equal pictures in a row)."""
        last = self.shoot()
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            time.sleep(0.12)
            now = self.shoot()
            if now.data == last.data:
                return now
            last = now
        return last

    def save(self, shot, name):
        self.shots += 1
        path = os.path.join(self.out, f'{self.shots:02d}-{name}.ppm')
        with open(path, 'wb') as f:
            f.write(shot.ppm)

    # Keys.
    def keys(self, *keysyms):
        self.x('xdotool', 'windowfocus', '--sync', self.window, 'key', '--delay', '40', *keysyms)
        time.sleep(0.05)

    def keypad(self, *names):
        codes = [str(KEYPAD[n]) for n in names]
        self.x('xdotool', 'windowfocus', '--sync', self.window, 'key', '--delay', '40', *codes)
        time.sleep(0.05)

    def set_numlock(self, on):
        if self.numlock != on:
            self.x('xdotool', 'windowfocus', '--sync', self.window, 'key', str(NUM_LOCK))
            self.numlock = on
            time.sleep(0.1)

    def type(self, text):
        self.x('xdotool', 'windowfocus', '--sync', self.window, 'type', '--delay', '40', text)
        time.sleep(0.05)

    # Checks.
    def probe(self, name, probes):
        """Screenshots and checks the probes; true if all held."""
        failures = len(self.failures)
        time.sleep(0.15)
        if self.window_geometry() != self.geometry:
            # The cell grid was measured on the window as it was: a moved or resized window makes
            # every probe misread, so it fails as itself.
            self.fail(f'{name}: the window changed from {self.geometry} to {self.window_geometry()}')
            return False
        shot = self.settled()
        self.save(shot, name)
        for probe in probes:
            kind = probe[0]
            if kind == 'cursor':
                _, row, col, want = probe
                got, ratio = 'none', 1.0
                # A blinking cursor may be off in one picture: look at a few.
                for attempt in range(4):
                    # Against the blank cell to its right: the cursor is judged on its own, the
                    # box colour has a probe of its own.
                    ref = self.grid.colour(shot, row, col + 1)
                    got, ratio = self.grid.cursor(shot, row, col, ref)
                    if got == want:
                        break
                    time.sleep(0.25)
                    shot = self.shoot()
                self.log(f'{name}: cursor at ({row},{col}) {got}, contrast {ratio:.2f}:1')
                if got == 'none':
                    self.fail(f'{name}: cursor not visible at ({row},{col})')
                elif got != want:
                    self.fail(f'{name}: cursor at ({row},{col}) is {got}, not {want}')
                elif ratio < FAINT_CONTRAST:
                    self.faint.add(f'{ratio:.1f}:1')
                continue
            if kind == 'light-magenta':
                # Drawn as the terminal draws light magenta (SGR 95, or bold magenta), not as its
                # plain magenta (SGR 35).
                plain, *light = self.grid.magenta
                for row, col in probe[1]:
                    ink = self.grid.ink(shot, row, col)
                    hex_of = lambda c: '#%02x%02x%02x' % c
                    self.log(f'{name}: ink at ({row},{col}) {hex_of(ink)}; SGR 35 {hex_of(plain)}, '
                             f'95 {hex_of(light[0])}, 1;35 {hex_of(light[1])}')
                    if min(distance(ink, c) for c in light) >= distance(ink, plain):
                        self.fail(f'{name}: ({row},{col}) is plain magenta, not light magenta')
                continue
            cells, bad = probe[1], []
            want = self.grid.refs[kind]
            for row, col in cells:
                c = self.grid.colour(shot, row, col)
                if distance(c, want) > 12:
                    bad.append(f'({row},{col}) {self.grid.nearest(c)}')
            if bad:
                more = f' +{len(bad) - 4} more' if len(bad) > 4 else ''
                self.fail(f'{name}: {len(bad)}/{len(cells)} cells not {kind}: '
                          f'{", ".join(bad[:4])}{more}')
        return len(self.failures) == failures

    def check_files(self, checkpoint):
        want_dir = os.path.join(EXPECTED, checkpoint)
        want = {n: open(os.path.join(want_dir, n), 'rb').read()
                for n in os.listdir(want_dir) if not n.startswith('.')}

        def have():
            return {n: open(os.path.join(self.cards, n), 'rb').read()
                    for n in os.listdir(self.cards)}
        self.wait_for(lambda: have() == want, 6)
        got = have()
        snap = os.path.join(self.out, 'files-' + checkpoint)
        os.makedirs(snap, exist_ok=True)
        for n, data in got.items():
            with open(os.path.join(snap, n), 'wb') as f:
                f.write(data)
        problems = []
        for n in sorted(set(want) | set(got)):
            if n not in got:
                problems.append(f'{n} missing')
            elif n not in want:
                problems.append(f'{n} unexpected')
            elif got[n] != want[n]:
                problems.append(f'{n} differs ({first_difference(got[n], want[n])})')
        # A file that went wrong earlier and was not written since is not reported again.
        problems = [p for p in problems if p not in self.file_problems]
        self.file_problems.update(problems)
        if problems:
            self.fail(f'files {checkpoint}: ' + '; '.join(problems))

    def step(self, step):
        kind = step[0]
        if kind == 'key':
            self.keys(*step[1:])
        elif kind == 'kp':
            self.keypad(*step[1:])
        elif kind == 'numlock':
            self.set_numlock(step[1])
        elif kind == 'type':
            self.type(step[1])
        elif kind == 'esc':
            time.sleep(0.1)
            self.keys('Escape')
            time.sleep(self.esc_wait)
        elif kind == 'help':
            # The help is open when its frame and topics have appeared, whatever their colours
            # (the frame alone changes some 200 cells).
            before = self.settled()
            self.keys('shift+F1' if self.setup.get('f1_kept') else 'F1')
            time.sleep(0.3)
            after = self.settled()
            self.help_open = changed_cells(self.grid, before, after) > 150
            if not self.help_open:
                self.fail('help did not open')
            elif self.setup.get('f1_kept'):
                self.notes.append('help reachable with Shift+F1 (the terminal keeps F1)')
        elif kind == 'esc-help':
            if self.help_open:
                self.step(('esc',))
        elif kind == 'shot':
            # The help's colours are not probed when it did not open: that has failed already.
            probes = step[2] if step[1] != 'help' or self.help_open else []
            self.probe(step[1], probes)
        elif kind == 'files':
            self.check_files(step[1])

    def finish(self):
        status = os.path.join(self.work, 'status')
        if not self.wait_for(lambda: os.path.exists(status), 8):
            self.fail('the program did not end on q')
            return
        with open(status) as f:
            code = f.read().strip()
        if code != '0':
            self.fail(f'the program ended with status {code}')

    def run(self):
        began = time.monotonic()
        program = self.setup.get('program', self.setup['argv'](['true'])[0])
        if shutil.which(program) is None:
            self.skipped = f'{program} is not installed'
            self.seconds = 0.0
            shutil.rmtree(self.work, ignore_errors=True)
            return self
        try:
            self.start()
            for step in SCRIPT:
                self.step(step)
            self.finish()
        except (OSError, RuntimeError, subprocess.TimeoutExpired) as e:
            self.fail(f'aborted: {e}')
        finally:
            self.stop()
        self.seconds = time.monotonic() - began
        return self

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for p in self.procs:
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        shutil.rmtree(self.work, ignore_errors=True)
        # Pictures as PNG, which keeps the artifacts small.
        for name in sorted(os.listdir(self.out)):
            if name.endswith('.ppm'):
                path = os.path.join(self.out, name)
                subprocess.run(['/usr/bin/convert', path, path[:-4] + '.png'], check=False)
                os.remove(path)


def changed_cells(grid, a, b):
    """How many cells look different in two screenshots (their middle pixel compared)."""
    count = 0
    for row in range(1, 26):
        for col in range(1, 81):
            x0, y0, x1, y1 = grid.cell_box(row, col)
            x, y = (x0 + x1) // 2, (y0 + y1) // 2
            count += a.pixel(x, y) != b.pixel(x, y) or a.pixel(x0 + 1, y0 + 1) != b.pixel(x0 + 1, y0 + 1)
    return count


def first_difference(got, want):
    got_lines, want_lines = got.split(b'\r\n'), want.split(b'\r\n')
    for i, (g, w) in enumerate(zip(got_lines, want_lines)):
        if g != w:
            return f'line {i + 1}: {g.decode("cp437")!r}, expected {w.decode("cp437")!r}'
    return f'{len(got_lines) - 1} lines, expected {len(want_lines) - 1}'


def free_displays(count, first=80):
    """Display numbers that no X server holds (no lock file, no socket)."""
    found, n = [], first
    while len(found) < count:
        if not (os.path.exists(f'/tmp/.X{n}-lock') or os.path.exists(f'/tmp/.X11-unix/X{n}')):
            found.append(n)
        n += 1
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--binary', required=True)
    parser.add_argument('--out', required=True)
    parser.add_argument('--jobs', type=int, default=3)
    parser.add_argument('terminals', nargs='*', help=f'default: all of {" ".join(TERMINALS)}')
    args = parser.parse_args()
    names = args.terminals or list(TERMINALS)
    unknown = [n for n in names if n not in TERMINALS]
    if unknown:
        parser.error(f'unknown terminals: {" ".join(unknown)}')
    binary = os.path.abspath(args.binary)
    os.makedirs(args.out, exist_ok=True)
    began = time.monotonic()
    displays = free_displays(len(names))
    runs = [Run(n, TERMINALS[n], binary, args.out, d) for n, d in zip(names, displays)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(Run.run, runs))
    failed, skipped, lines = 0, 0, []
    for r in results:
        if r.skipped:
            skipped += 1
            lines.append(f'{r.name:15} SKIP         {r.skipped}')
            continue
        verdict = 'PASS' if not r.failures else 'FAIL'
        failed += bool(r.failures)
        faint = f' faint cursor {"/".join(sorted(r.faint))}' if r.faint else ''
        lines.append(f'{r.name:15} {verdict} {r.seconds:5.1f}s  {r.notes[0] if r.notes else ""}{faint}')
        lines += [f'{"":23}+ {n}' for n in r.notes[1:]]
        lines += [f'{"":23}- {f}' for f in r.failures]
    ran = len(results) - skipped
    lines.append(f'{ran - failed}/{ran} terminals passed ({skipped} skipped) in '
                 f'{time.monotonic() - began:.0f}s; pictures and logs in {os.path.abspath(args.out)}')
    print('\n'.join(lines))
    with open(os.path.join(args.out, 'summary.txt'), 'w') as f:
        f.write('\n'.join(lines) + '\n')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
