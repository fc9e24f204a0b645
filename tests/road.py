#!/usr/bin/python3
"""The road of one loan, driven from outside the running program (drive.py):
reference lists, a book and a reader added, the book lent, listed among the
debtors and exported, the loan renewed, a second reader's hold placed on the
book, the book scanned back in and kept for her, the day's report printed. A step that does not come about within its time fails the
run with a picture of the screen.

Usage: road.py <program> <database folder> <documents folder> <pdf folder> <log folder>
"""
import csv
import datetime
import glob
import io
import os
import sqlite3
import subprocess
import sys
import time

import pyatspi

from drive import (ROLES, TITLE, StepFailed, answer_box, boxes_titled, cell, cells, click, fill_labelled, find, gone,
                   key, leave, menu, press, say, scan, screen_at_failure, selected_text, splash, start, text_of, type_into,
                   wait_until, walk, window)

PROGRAM, DB_DIR, DOCS_DIR, PDF_DIR, LOG_DIR = sys.argv[1:6]
# The library's server (road.sh with "server"); none: the file in DB_DIR.
SERVER = os.environ.get("ROAD_SERVER_URI") or None


# --- the road ---------------------------------------------------------------

TODAY = datetime.date.today()
DEPARTMENTS = ["Литейный цех", "Кузнечный цех"]
CITIES = ["Тула", "Алексин"]
OFFICES = ["ОВД Центрального района", "ОВД Заречного района"]
BOOK = dict(num_v_kinv="15", inv_nomer="1001", fam_avtor="Пушкин", imia_avtor="Александр",
            otch_avtor="Сергеевич", nazvanie="Капитанская дочка", god_izdan="1985", cena="120")
READER = dict(num_chit_b="501", familia="Иванов", imia="Пётр", otchectvo="Ильич", ulica="Ленина",
              num_doma="12", num_kvart="34", ceria_pacp="4501", num_pacp="123456")
# She asks for the book while Иванов has it.
WAITING = dict(num_chit_b="502", familia="Сидорова", imia="Анна", otchectvo="Павловна", ulica="Мира",
               num_doma="3", num_kvart="7", ceria_pacp="4502", num_pacp="654321")
# The Issue books window's pickers start at today's date and ten days on: the
# loan is made on the dates they show.
ISSUED = TODAY
DUE = ISSUED + datetime.timedelta(days=10)
# Renewed before it is due: ten days after the due date.
RENEWED = DUE + datetime.timedelta(days=10)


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


def add_reader(reader):
    menu("Файл", "Читатели")
    readers = window("Читатели")
    press(readers, "Добавление")
    add = window("Добавление в читательские карточки")
    for label, field in (("№  читательского  билета", "num_chit_b"), ("Фамилия", "familia"),
                         ("Имя", "imia"), ("Отчество", "otchectvo")):
        fill_labelled(add, label, reader[field])
    pick(add, 0, DEPARTMENTS[1])
    pick(add, 1, CITIES[1])
    pick(add, 2, OFFICES[1])
    for label, want in (("Цех", DEPARTMENTS[1]), ("Город", CITIES[1]), ("Кем   выдан", OFFICES[1])):
        box = find(add, "text", label)
        wait_until("«%s» picked into «%s»" % (want, label), lambda: text_of(box) == want, 5)
    for label, field in (("Улица", "ulica"), ("Дом", "num_doma"), ("Квартира", "num_kvart"),
                         ("Серия    паспорта", "ceria_pacp"), ("Номер   паспорт", "num_pacp")):
        fill_labelled(add, label, reader[field])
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


def renew():
    """The loan renewed with «Продлить»: nobody waits for the book yet."""
    menu("Книгооборот", "Возврат книг")
    form = window("Книгообарот - возврат книг")
    click(cell(form, BOOK["inv_nomer"]))
    press(form, "Продлить")
    renewed = RENEWED.strftime("%d.%m.%Y")
    wait_until("the due date %s in the list" % renewed, lambda: renewed in cells(form), 5)
    if DUE.strftime("%d.%m.%Y") in cells(form):
        raise StepFailed("the old due date is still listed")
    press(form, "Закрыть")
    gone("Книгообарот - возврат книг")


def labels_of(form):
    return " ".join(c.name for c in walk(form) if c.getRole() == pyatspi.ROLE_LABEL)


def hold():
    """Сидорова asks for the book Иванов has: «Бронь» in Книги, her ticket
    typed as a scanner types it; the window answers with her place."""
    menu("Файл", "Книги")
    books = window("Книги")
    click(cell(books, BOOK["nazvanie"]))
    press(books, "Бронь")
    form = window("Бронь")
    box = find(form, "text", "№ читательского билета")
    click(box)
    scan(WAITING["num_chit_b"])
    wait_until("the hold placed", lambda: "Место в очереди: 1." in labels_of(form), 5)
    say(labels_of(form))
    press(form, "Закрыть")
    gone("Бронь")
    press(books, "Закрыть")
    gone("Книги")


def scan_return():
    """The book scanned back in: its number typed into «Инвентарный №» as a
    scanner types it (5 ms a key, then Enter) selects the loan, and one
    Enter more records the return; the desk names Сидорова, who waits, and
    keeps the copy for her."""
    menu("Книгооборот", "Возврат книг")
    form = window("Книгообарот - возврат книг")
    box = find(form, "text", "Инвентарный №")
    click(box)
    say("scan «%s» into «Инвентарный №»" % BOOK["inv_nomer"])
    scan(BOOK["inv_nomer"])
    wait_until("«%s» in the box, looked up" % BOOK["inv_nomer"],
               lambda: text_of(box) == BOOK["inv_nomer"] and selected_text(box) == BOOK["inv_nomer"], 5)
    if boxes_titled(TITLE):
        raise StepFailed("a message came up after the scan")
    if "Сдана" in cells(form):
        raise StepFailed("the scan alone recorded the return")
    say("one Enter more")
    key("Return")
    answer_box(TITLE, "Да", "Отложить для читателя?")
    answer_box(TITLE, "Нет", "Напечатать листок для полки броней?")
    wait_until("«Сдана» in the list", lambda: "Сдана" in cells(form), 5)
    wait_until("the box emptied for the next scan", lambda: text_of(box) == "", 5)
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


# --- the rows written -------------------------------------------------------

class FileRows:
    """The rows of a table of the library's file, in the order written."""

    def __init__(self):
        files = sorted(os.path.basename(f) for f in glob.glob(os.path.join(DB_DIR, "*")))
        if files != ["backups", "foliarii.sqlite"]:
            raise StepFailed("the database folder holds %s" % files)
        # The copy of the day the program keeps by itself.
        copies = os.listdir(os.path.join(DB_DIR, "backups"))
        if copies != ["foliarii-%s.sqlite" % TODAY.isoformat()]:
            raise StepFailed("the copies folder holds %s" % copies)
        self.db = sqlite3.connect("file:%s?mode=ro" % os.path.join(DB_DIR, "foliarii.sqlite"), uri=True)

    def __call__(self, columns, table):
        return self.db.execute("select %s from %s order by rowid" % (columns, table)).fetchall()

    def close(self):
        self.db.close()


class ServerRows:
    """The rows of a table on the server, read with psql: each value as the
    server writes it in text (dates in ISO form), NULL as None. A table on
    the server has no order of writing; the rows are compared as a sorted list,
    the events by their time and serial order."""

    def __init__(self):
        if os.listdir(DB_DIR):
            raise StepFailed("the database folder holds %s although the library is on the server"
                             % os.listdir(DB_DIR))

    def __call__(self, columns, table):
        order = "vremia, ctid" if table == "sobytiia_vidachi" else "ctid"
        sql = "select %s from %s order by %s" % (columns, table, order)
        out = subprocess.run(["psql", "-X", "-q", "--csv", "-P", "null=\\N", SERVER, "-c", sql],
                             capture_output=True, text=True, timeout=30, env=dict(os.environ, PGDATESTYLE="ISO"))
        if out.returncode != 0:
            raise StepFailed("psql: %s" % out.stderr.strip())
        rows = list(csv.reader(io.StringIO(out.stdout)))[1:]
        return [tuple(None if v == "\\N" else v for v in row) for row in rows]

    def close(self):
        pass


def text_rows(rows):
    """Rows as the server's text gives them: numbers and dates as text."""
    return [tuple(None if v is None else str(v) for v in row) for row in rows]


def as_text(rows):
    return sorted(text_rows(rows))


def check_database():
    read = ServerRows() if SERVER else FileRows()
    same = (lambda got, want: as_text(got) == as_text(want)) if SERVER else (lambda got, want: got == want)
    want = {
        "razd": [(d,) for d in DEPARTMENTS],
        "Goroda4": [(c,) for c in CITIES],
        "kem_vidan": [(o,) for o in OFFICES],
        "inventarnaia_kniga1": [(0, 15, TODAY.isoformat(), 1001, BOOK["fam_avtor"], BOOK["imia_avtor"],
                                 BOOK["otch_avtor"], BOOK["nazvanie"], 1985, 120, 0)],
        "formuliar_chitatelia2": [(0, 501, READER["familia"], READER["imia"], READER["otchectvo"], DEPARTMENTS[1],
                                   CITIES[1], READER["ulica"], 12, 34, 4501, 123456, OFFICES[1]),
                                  (1, 502, WAITING["familia"], WAITING["imia"], WAITING["otchectvo"], DEPARTMENTS[1],
                                   CITIES[1], WAITING["ulica"], 3, 7, 4502, 654321, OFFICES[1])],
        "vidacha_knig31": [(0, 1001, 501, ISSUED.strftime("%d.%m.%Y"), RENEWED.isoformat(), "Сдана")],
    }
    for table, rows in want.items():
        got = read("*", table)
        if not same(got, rows):
            raise StepFailed("table %s holds %r, not %r" % (table, got, rows))
        # Byte for byte: the text stored is UTF-8 of exactly these words.
        for row in got:
            for v in row:
                if isinstance(v, str) and v.encode("utf-8") != v.encode("utf-8").strip():
                    raise StepFailed("table %s holds a value with blanks about it: %r" % (table, v))
        say("table %s: %r" % (table, got))
    # The loan's road as the library kept it: issued, renewed, returned.
    events = read("num, inv_num, num_chit_b, sobytie, data_vozvr", "sobytiia_vidachi")
    want_events = [(0, 1001, 501, "выдача", DUE.isoformat()), (0, 1001, 501, "продление", RENEWED.isoformat()),
                   (0, 1001, 501, "возврат", RENEWED.isoformat())]
    if (text_rows(events) if SERVER else events) != (text_rows(want_events) if SERVER else want_events):
        raise StepFailed("the events are %r, not %r" % (events, want_events))
    say("events: %r" % events)
    # Her hold: the copy kept for her, on the shelf until five days on.
    holds = read("num_chit_b, fam_avtor, nazvanie, ochered, sostoianie, inv_num, data_do", "broni")
    want_holds = [(502, BOOK["fam_avtor"], BOOK["nazvanie"], 1, "отложена", 1001,
                   (TODAY + datetime.timedelta(days=5)).isoformat())]
    if (text_rows(holds) if SERVER else holds) != (text_rows(want_holds) if SERVER else want_holds):
        raise StepFailed("the holds are %r, not %r" % (holds, want_holds))
    say("holds: %r" % holds)
    read.close()


def main():
    proc = None
    try:
        proc = start(PROGRAM, DB_DIR, LOG_DIR, SERVER)
        splash()
        reference_lists()
        add_book()
        add_reader(READER)
        add_reader(WAITING)
        issue()
        debtors_and_export()
        renew()
        hold()
        scan_return()
        form, started = issues_on_date()
        if os.environ.get("ROAD_PRINTING") == "yes":
            check_printed_page(printed(started))
        else:
            answer_box(TITLE, ["OK", "ОК"], "Печать невозможна: в системе не установлен принтер по умолчанию.")
        press(form, "Закрыть")
        gone("Отчет о выдаче книг на дату")
        leave(proc)
        check_database()
    except StepFailed as e:
        screen_at_failure(LOG_DIR, e)
        return 1
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
    say("the road of one loan: every step passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
