#!/usr/bin/python3
"""Driving the running program from outside, as a librarian would.

Every control is found in the accessibility tree under the name a screen
reader would speak (its caption, or the label that stands beside it), and
pressed or typed into with the mouse and keyboard of the X server (xdotool).
A step that does not come about within its time fails the run (StepFailed).
Used by road.py and scanner.py.
"""
import os
import subprocess
import time

import pyatspi

TITLE = "Фолиарий"
STEP_SECONDS = 15


class StepFailed(Exception):
    pass


# The name the lines of the run begin with.
NAME = "road"


def say(text):
    print(NAME + ": " + text, flush=True)


def wait_until(what, probe, seconds=STEP_SECONDS):
    """Polls probe() until it gives something true; fails naming what."""
    end = time.monotonic() + seconds
    while True:
        try:
            got = probe()
        except Exception:  # the tree changes under our feet: look again
            got = None
        if got:
            return got
        if time.monotonic() > end:
            raise StepFailed("timed out waiting for " + what)
        time.sleep(0.1)


# --- the accessibility tree -------------------------------------------------

def showing(acc):
    s = acc.getState()
    return s.contains(pyatspi.STATE_SHOWING) and s.contains(pyatspi.STATE_VISIBLE)


def app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        if a is not None and a.name == "foliarii":
            return a
    return None


def walk(acc, depth=0):
    """Every showing descendant, depth first, in the order of the tree."""
    for i in range(acc.childCount):
        c = acc.getChildAtIndex(i)
        if c is None or not showing(c):
            continue
        yield c
        if depth < 30:
            yield from walk(c, depth + 1)


def windows(title=None):
    a = app()
    if a is None:
        return []
    out = []
    for i in range(a.childCount):
        w = a.getChildAtIndex(i)
        if w is not None and showing(w) and (title is None or w.name == title):
            out.append(w)
    return out


def window(title, seconds=STEP_SECONDS):
    say("window «%s»" % title)
    return wait_until("the window «%s»" % title, lambda: (windows(title) or [None])[-1], seconds)


def gone(title):
    wait_until("the window «%s» to close" % title, lambda: not windows(title))


ROLES = {
    "button": (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON),
    "text": (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT),
    "spin": (pyatspi.ROLE_SPIN_BUTTON,),
    "combo": (pyatspi.ROLE_COMBO_BOX,),
    "cell": (pyatspi.ROLE_TABLE_CELL,),
    "table": (pyatspi.ROLE_TABLE,),
    "menu": (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_MENU),
}


def controls(within, kind, name):
    roles = ROLES[kind]
    return [c for c in walk(within) if c.getRole() in roles and c.name == name]


def find(within, kind, name, index=0):
    """The index-th showing control of this kind under this name."""
    def probe():
        found = controls(within, kind, name)
        return found[index] if len(found) > index else None
    return wait_until("%s «%s» in «%s»" % (kind, name, within.name), probe)


def centre(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if e.width <= 0 or e.height <= 0:
        raise StepFailed("«%s» has no place on the screen" % acc.name)
    return e.x + e.width // 2, e.y + e.height // 2


def text_of(acc):
    return acc.queryText().getText(0, -1)


def selected_text(acc):
    """The text selected in a box, or ""."""
    t = acc.queryText()
    if t.getNSelections() < 1:
        return ""
    start, end = t.getSelection(0)
    return t.getText(start, end)


# --- the mouse and the keyboard ---------------------------------------------

def xdo(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=10)


def click_at(x, y):
    # The pointer rests a moment first: some windows act on the mouse moving
    # over a button before it is pressed.
    xdo("mousemove", x, y)
    time.sleep(0.15)
    xdo("click", 1)
    time.sleep(0.15)


def click(acc, dx=None):
    x, y = centre(acc)
    if dx is not None:
        x = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).x + dx
    click_at(x, y)


def press(within, name, index=0):
    say("press «%s»" % name)
    click(find(within, "button", name, index))


def key(*names):
    for n in names:
        xdo("key", n)
        time.sleep(0.08)


def scan(number):
    """A barcode scanner: a keyboard that types the number's digits and Enter
    (the Return key, not a line feed), 5 ms a key, into what has the focus."""
    xdo("key", "--delay", 5, *list(number), "Return")


def type_into(box, text):
    """Types the text after what the box holds, a character at a time, each
    checked as it arrives: the X server's keyboard map is changed for every
    Cyrillic letter, and now and then a letter is lost or doubled."""
    for ch in text:
        before = text_of(box)
        for attempt in range(4):
            xdo("type", "--delay", 40, "--", ch)
            try:
                wait_until("«%s» typed" % ch, lambda: text_of(box) != before, 1)
            except StepFailed:
                continue  # lost: type it again
            time.sleep(0.02)
            now = text_of(box)
            if now == before + ch:
                break
            for _ in range(max(0, len(now) - len(before))):  # a wrong or doubled letter
                key("BackSpace")
        else:
            raise StepFailed("the letter «%s» does not reach the box «%s» (it holds «%s»)"
                             % (ch, box.name, text_of(box)))


def fill(box, text):
    """Types the text into the box, replacing what it held, and checks it."""
    click(box)
    key("ctrl+a", "BackSpace")
    wait_until("the box «%s» emptied" % box.name, lambda: text_of(box) == "", 3)
    type_into(box, text)
    if text_of(box) != text:
        raise StepFailed("the box «%s» holds «%s», not «%s»" % (box.name, text_of(box), text))


def fill_labelled(within, label, text, enter=False):
    say("type «%s» into «%s»" % (text, label))
    fill(find(within, "text", label), text)
    if enter:
        key("Return")


def menu(*path):
    """Chooses a menu item of the main window by clicking each level."""
    main = main_window()
    say("menu " + " → ".join(path))
    click(find(main, "menu", path[0]))
    for item in path[1:]:
        def probe():
            for w in windows():
                for c in controls(w, "menu", item):
                    return c
            return None
        click(wait_until("the menu item «%s»" % item, probe))


def main_window():
    def probe():
        for w in windows(TITLE):
            if controls(w, "menu", "Выход"):
                return w
        return None
    return wait_until("the main window", probe)


def answer_box(title, button, expect_text=None):
    box = window(title)
    if expect_text is not None:
        shown = " ".join(c.name for c in walk(box) if c.getRole() == pyatspi.ROLE_LABEL)
        if expect_text not in shown:
            raise StepFailed("the box says «%s», not «%s»" % (shown, expect_text))
    for name in ([button] if isinstance(button, str) else button):
        found = controls(box, "button", name)
        if found:
            say("answer the box with «%s»" % name)
            click(found[0])
            return
    raise StepFailed("the box «%s» has no button %s" % (title, button))


def cell(within, text, index=0):
    return find(within, "cell", text, index)


def cells(within):
    return [c.name for c in walk(within) if c.getRole() == pyatspi.ROLE_TABLE_CELL]


def boxes_titled(title):
    return [w for w in windows(title) if controls(w, "button", "OK") or controls(w, "button", "ОК")
            or controls(w, "button", "Да")]


# --- the program -------------------------------------------------------------

def start(program, db_dir, log_dir, server=None):
    """Starts the program on a database folder (or the server's URI, if one is
    given) and waits for it on the accessibility bus; its output goes to
    app.log in the log folder."""
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    # Now and then the X connection is refused to a program started at
    # the very moment the accessibility bus comes up: such a start (no
    # window, an early end) is tried again, twice at most.
    for attempt in range(3):
        app_log = open(os.path.join(log_dir, "app.log"), "a")
        where = ["--server", server] if server else ["--database", db_dir]
        proc = subprocess.Popen([program] + where, stdout=app_log, stderr=subprocess.STDOUT, env=env)
        wait_until("the program on the accessibility bus",
                   lambda: app() or (proc.poll() is not None and "ended"), 30)
        if proc.poll() is None:
            return proc
        say("the program ended at start with exit code %d" % proc.returncode)
        time.sleep(1)
    raise StepFailed("the program did not start three times running")


def splash():
    splash = window(TITLE, 30)
    press(splash, "Открыть главное окно")
    main_window()


def leave(proc):
    """"Выход", and the program ends by itself with exit code 0."""
    menu("Выход")
    say("waiting for the program to end")
    try:
        rc = proc.wait(15)
    except subprocess.TimeoutExpired:
        raise StepFailed("the program did not end after «Выход»")
    if rc != 0:
        raise StepFailed("the program ended with exit code %d" % rc)


def screen_at_failure(log_dir, error):
    say("FAIL: %s" % error)
    shot = os.path.join(log_dir, NAME + "-failure.png")
    subprocess.run(["import", "-window", "root", shot], timeout=30)
    say("the screen at the failure: %s" % shot)
