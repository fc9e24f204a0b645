#!/usr/bin/python3
"""The road of one loan, driven from outside the running program.

Every control is found in the accessibility tree under the name a screen
reader would speak (its caption, or the label that stands beside it), and
pressed or typed into with the mouse and keyboard of the X server (xdotool).
A step that does not come about within its time fails the run; the caller
takes a picture of the screen.

Usage: road.py <program> <database folder> <documents folder> <pdf folder> <log folder>
"""
import datetime
import glob
import os
import sqlite3
import subprocess
import sys
import time

import pyatspi

PROGRAM, DB_DIR, DOCS_DIR, PDF_DIR, LOG_DIR = sys.argv[1:6]
TITLE = "Фолиарий"
STEP_SECONDS = 15


class StepFailed(Exception):
    pass


def say(text):
    print("road: " + text, flush=True)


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


# --- the road ---------------------------------------------------------------

TODAY = datetime.date.today()
DEPARTMENTS = ["Литейный цех", "Кузнечный цех"]
CITIES = ["Тула", "Алексин"]
OFFICES = ["ОВД Центрального района", "ОВД Заречного района"]
BOOK = dict(num_v_kinv="15", inv_nomer="1001", fam_avtor="Пушкин", imia_avtor="Александр",
            otch_avtor="Сергеевич", nazvanie="Капитанская дочка", god_izdan="1985", cena="120")
READER = dict(num_chit_b="501", familia="Иванов", imia="Пётр", otchectvo="Ильич", ulica="Ленина",
              num_doma="12", num_kvart="34", ceria_pacp="4501", num_pacp="123456")
# The Issue books window's pickers start at today's date and ten days on: the
# loan is made on the dates they show.
ISSUED = TODAY
DUE = ISSUED + datetime.timedelta(days=10)


def splash():
    splash = window(TITLE, 30)
    press(splash, "Открыть главное окно")
    main_window()


def reference_lists():
    menu("Файл", "Справочники")
    lists = window("Справочники")
    press(lists, "Добавление")
    add = window("Добавление")
    for label, entries, button in (("Цех", DEPARTMENTS, 0), ("Город", CITIES, 1), ("Кем выдан", OFFICES, 2)):
        for entry in entries:
            fill_labelled(add, label, entry)
            press(add, "Добавить", button)
            wait_until("the box «%s» emptied after adding" % label,
                       lambda: text_of(find(add, "text", label)) == "", 5)
    press(add, "Закрыть")
    gone("Добавление")
    for entry in DEPARTMENTS + CITIES + OFFICES:
        cell(lists, entry)
    press(lists, "Закрыть")
    gone("Справочники")


def add_book():
    menu("Файл", "Книги")
    books = window("Книги")
    press(books, "Добавление")
    add = window("Добавление в книжный фонд")
    # The Enter chain: each Enter moves on to the next box.
    fill_labelled(add, "№ в инвентарной книге", BOOK["num_v_kinv"], enter=True)
    key("Return")  # the date of the entry stays today's
    for label, field in (("Инвентарный №", "inv_nomer"), ("Фамилия  автора", "fam_avtor"),
                         ("Имя авртора", "imia_avtor"), ("Отчество автора", "otch_avtor"),
                         ("Название книги", "nazvanie"), ("Год издания", "god_izdan"), ("Цена", "cena")):
        box = find(add, "text", label)
        wait_until("the focus in «%s»" % label, lambda: box.getState().contains(pyatspi.STATE_FOCUSED), 5)
        say("type «%s» into «%s»" % (BOOK[field], label))
        type_into(box, BOOK[field])
        wait_until("«%s» in «%s»" % (BOOK[field], label), lambda: text_of(box) == BOOK[field], 5)
        key("Return")
    save = find(add, "button", "Записать")
    wait_until("the focus on «Записать»", lambda: save.getState().contains(pyatspi.STATE_FOCUSED), 5)
    key("space")
    answer_box(TITLE, "Да", "Вы действительно хотите добавить запись?")
    wait_until("the boxes emptied after saving",
               lambda: text_of(find(add, "text", "Инвентарный №")) == "", 5)
    press(add, "Отмена")
    gone("Добавление в книжный фонд")
    cell(books, BOOK["nazvanie"])
    press(books, "Закрыть")
    gone("Книги")


def pick(form, dots_index, entry):
    press(form, "...", dots_index)
    lists = window("Справочники")
    click(cell(lists, entry))
    press(lists, "Закрыть")
    gone("Справочники")


def add_reader():
    menu("Файл", "Читатели")
    readers = window("Читатели")
    press(readers, "Добавление")
    add = window("Добавление в читательские карточки")
    for label, field in (("№  читательского  билета", "num_chit_b"), ("Фамилия", "familia"),
                         ("Имя", "imia"), ("Отчество", "otchectvo")):
        fill_labelled(add, label, READER[field])
    pick(add, 0, DEPARTMENTS[1])
    pick(add, 1, CITIES[1])
    pick(add, 2, OFFICES[1])
    for label, want in (("Цех", DEPARTMENTS[1]), ("Город", CITIES[1]), ("Кем   выдан", OFFICES[1])):
        box = find(add, "text", label)
        wait_until("«%s» picked into «%s»" % (want, label), lambda: text_of(box) == want, 5)
    for label, field in (("Улица", "ulica"), ("Дом", "num_doma"), ("Квартира", "num_kvart"),
                         ("Серия    паспорта", "ceria_pacp"), ("Номер   паспорт", "num_pacp")):
        fill_labelled(add, label, READER[field])
    press(add, "Записать")
    wait_until("the boxes emptied after saving",
               lambda: text_of(find(add, "text", "Фамилия")) == "", 5)
    press(add, "Отмена")
    gone("Добавление в читательские карточки")
    press(readers, "Закрыть")
    gone("Читатели")


def issue():
    menu("Книгооборот", "Выдача книг")
    form = window("Выдача книг")
    fill_labelled(form, "Поиск по автору", BOOK["fam_avtor"][:3])
    fill_labelled(form, "Поиск по читателю", READER["familia"][:3])
    click(cell(form, BOOK["nazvanie"]))
    click(cell(form, READER["familia"]))
    picked = ISSUED.strftime("%d.%m.%Y")
    if text_of(find(form, "spin", "Дата выдачи")) != picked:
        raise StepFailed("the issue date shown is %s, not today's %s" % (text_of(find(form, "spin", "Дата выдачи")), picked))
    press(form, "Записать")
    wait_until("the loan listed among the loans",
               lambda: {BOOK["inv_nomer"], READER["num_chit_b"], picked, "Долг"} <= set(cells(form)), 5)
    due = DUE.strftime("%d.%m.%Y")
    if text_of(find(form, "spin", "Дата возврата")) != due:
        raise StepFailed("the due date shown is %s, not %s" % (text_of(find(form, "spin", "Дата возврата")), due))
    press(form, "Закрыть")
    gone("Выдача книг")


def debtors_and_export():
    menu("Отчёты", "Список литературы находящейся на руках у читателей")
    form = window("Должники")
    row = [BOOK["inv_nomer"], READER["num_chit_b"], ISSUED.strftime("%d.%m.%Y"), DUE.strftime("%d.%m.%Y")]
    wait_until("the loan in the debtors list", lambda: set(row) <= set(cells(form)), 5)
    press(form, "Перевод очёта в Excel")
    answer_box(TITLE, ["OK", "ОК"], "Книга сохранена в файл")
    books = wait_until("the workbook in the documents folder", lambda: glob.glob(os.path.join(DOCS_DIR, "*.xlsx")))
    if len(books) != 1:
        raise StepFailed("expected one workbook, found %s" % books)
    import openpyxl
    sheet = openpyxl.load_workbook(books[0]).active
    if sheet.title != "Должники" or sheet["B1"].value != "Список должников":
        raise StepFailed("the workbook is «%s» titled «%s»" % (sheet.title, sheet["B1"].value))
    titles = [sheet.cell(3, c).value for c in range(2, 6)]
    # The numbers as numbers, both dates (the issue date kept as text too) as dates.
    data = [sheet.cell(4, c).value for c in range(2, 6)]
    wanted = [int(BOOK["inv_nomer"]), int(READER["num_chit_b"]),
              datetime.datetime.combine(ISSUED, datetime.time()), datetime.datetime.combine(DUE, datetime.time())]
    if titles != ["Инвентарный №", "№ читательского билета", "Дата выдачи", "Дата должного возврата"]:
        raise StepFailed("the workbook's titles are %s" % titles)
    if data != wanted or sheet.cell(5, 2).value not in (None, ""):
        raise StepFailed("the workbook's rows begin %s, not %s" % (data, wanted))
    say("workbook %s read back: %s" % (os.path.basename(books[0]), data))
    press(form, "Закрыть")
    gone("Должники")


def return_book():
    menu("Книгооборот", "Возврат книг")
    form = window("Книгообарот - возврат книг")
    click(cell(form, BOOK["inv_nomer"]))
    combo = wait_until("the state box", lambda: [c for c in walk(form) if c.getRole() in ROLES["combo"]])[0]
    say("pick «Сдана» from the state box's list")
    width = combo.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width
    click(combo, dx=width - 8)

    def item():
        for w in windows():
            for c in walk(w):
                if c.getRole() in (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_MENU_ITEM) and c.name == "Сдана":
                    return c
        return None
    click(wait_until("«Сдана» in the state box's list", item))
    wait_until("«Сдана» in the list's row", lambda: "Сдана" in cells(form), 5)
    press(form, "Записать изменения")
    wait_until("«Сдана» in the list", lambda: "Сдана" in cells(form), 5)
    press(form, "Закрыть")
    gone("Книгообарот - возврат книг")


def issues_on_date():
    menu("Отчёты", "Выдача книг на дату")
    form = window("Отчет о выдаче книг на дату")
    picker = wait_until("the date picker", lambda: [c for c in walk(form) if c.getRole() in ROLES["spin"]])[0]
    # The picker starts at today's date, the day of the loan.
    wanted = ISSUED.strftime("%d.%m.%Y")
    if text_of(picker) != wanted:
        raise StepFailed("the report's date shown is %s, not today's %s" % (text_of(picker), wanted))
    press(form, "Поиск")
    wait_until("the issue of %s found" % wanted,
               lambda: {wanted, BOOK["inv_nomer"], READER["num_chit_b"], "Сдана"} <= set(cells(form)), 5)
    started = time.time()
    press(form, "Печать")
    return form, started


def printed(started):
    def probe():
        found = [p for p in glob.glob(os.path.join(PDF_DIR, "**", "*.pdf"), recursive=True)
                 if os.path.getmtime(p) >= started - 1 and os.path.getsize(p) > 0]
        return found
    pdfs = wait_until("the printed PDF", probe, 60)
    time.sleep(1)  # the backend closes its file
    pdf = pdfs[0]
    subprocess.run(["pdftoppm", "-r", "60", "-png", "-singlefile", "-f", "1", pdf,
                    os.path.join(LOG_DIR, "printed")], check=True, timeout=60)
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, timeout=30).stdout
    say("printed %s: %s" % (pdf, " ".join(l for l in info.splitlines() if l.startswith(("Pages", "Page size")))))
    return os.path.join(LOG_DIR, "printed.png")


def check_printed_page(png):
    """The first page shows the window: a light picture of its size with the
    dark lines of the grid, not a blank sheet."""
    out = subprocess.run(["convert", png, "-colorspace", "Gray", "-format", "%[fx:mean] %[fx:standard_deviation]",
                          "info:"], capture_output=True, text=True, timeout=30, check=True).stdout.split()
    mean, spread = float(out[0]), float(out[1])
    say("printed page: mean %.3f, spread %.3f" % (mean, spread))
    if spread < 0.05:
        raise StepFailed("the printed page is blank (mean %.3f, spread %.3f)" % (mean, spread))


def leave():
    menu("Выход")


# --- the rows written -------------------------------------------------------

def check_database():
    files = [f for f in glob.glob(os.path.join(DB_DIR, "*")) if not f.endswith(("-journal", "-wal", "-shm"))]
    if len(files) != 1:
        raise StepFailed("the database folder holds %s" % files)
    db = sqlite3.connect("file:%s?mode=ro" % files[0], uri=True)
    want = {
        "razd": [(d,) for d in DEPARTMENTS],
        "Goroda4": [(c,) for c in CITIES],
        "kem_vidan": [(o,) for o in OFFICES],
        "inventarnaia_kniga1": [(0, 15, TODAY.isoformat(), 1001, BOOK["fam_avtor"], BOOK["imia_avtor"],
                                 BOOK["otch_avtor"], BOOK["nazvanie"], 1985, 120, 0)],
        "formuliar_chitatelia2": [(0, 501, READER["familia"], READER["imia"], READER["otchectvo"], DEPARTMENTS[1],
                                   CITIES[1], READER["ulica"], 12, 34, 4501, 123456, OFFICES[1])],
        "vidacha_knig31": [(0, 1001, 501, ISSUED.strftime("%d.%m.%Y"), DUE.isoformat(), "Сдана")],
    }
    for table, rows in want.items():
        got = db.execute("select * from %s order by rowid" % table).fetchall()
        if got != rows:
            raise StepFailed("table %s holds %r, not %r" % (table, got, rows))
        # Byte for byte: the text stored is UTF-8 of exactly these words.
        for row in db.execute("select * from %s order by rowid" % table).fetchall():
            for v in row:
                if isinstance(v, str) and v.encode("utf-8") != v.encode("utf-8").strip():
                    raise StepFailed("table %s holds a value with blanks about it: %r" % (table, v))
        say("table %s: %r" % (table, got))
    db.close()


def main():
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    proc = None
    try:
        # Now and then the X connection is refused to a program started at
        # the very moment the accessibility bus comes up: such a start (no
        # window, an early end) is tried again, twice at most.
        for attempt in range(3):
            app_log = open(os.path.join(LOG_DIR, "app.log"), "a")
            proc = subprocess.Popen([PROGRAM, "--database", DB_DIR], stdout=app_log, stderr=subprocess.STDOUT,
                                    env=env)
            wait_until("the program on the accessibility bus",
                       lambda: app() or (proc.poll() is not None and "ended"), 30)
            if proc.poll() is None:
                break
            say("the program ended at start with exit code %d" % proc.returncode)
            time.sleep(1)
        else:
            raise StepFailed("the program did not start three times running")
        splash()
        reference_lists()
        add_book()
        add_reader()
        issue()
        debtors_and_export()
        return_book()
        form, started = issues_on_date()
        if os.environ.get("ROAD_PRINTING") == "yes":
            check_printed_page(printed(started))
        else:
            answer_box(TITLE, ["OK", "ОК"], "Печать невозможна: в системе не установлен принтер по умолчанию.")
        press(form, "Закрыть")
        gone("Отчет о выдаче книг на дату")
        leave()
        say("waiting for the program to end")
        try:
            rc = proc.wait(15)
        except subprocess.TimeoutExpired:
            raise StepFailed("the program did not end after «Выход»")
        if rc != 0:
            raise StepFailed("the program ended with exit code %d" % rc)
        check_database()
    except StepFailed as e:
        say("FAIL: %s" % e)
        shot = os.path.join(LOG_DIR, "road-failure.png")
        subprocess.run(["import", "-window", "root", shot], timeout=30)
        say("the screen at the failure: %s" % shot)
        return 1
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
    say("the road of one loan: every step passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
