#!/usr/bin/python3
"""A barcode scanner at the desk: a keyboard that types a number and Enter,
5 ms a key. Against the real program (drive.py), on a filled library:
books and reader cards scanned one after another into the two search boxes
of Issue books, each found whole, and the last pair lent with «Записать»;
then books scanned into «Инвентарный №» of Return books, each loan returned
with one Enter more; then the shelves scanned into «Инвентарный №» of
Stocktaking, one number after another without a pause, each answered and
counted, and a scan after a refused text and the result opened and closed.
A character lost or doubled shows as a number not found, a wrong row, a
wrong return or a wrong count.

Usage: scanner.py <program> <database folder> <log folder>
"""
import datetime
import os
import sqlite3
import sys
import time

import drive
from drive import (TITLE, StepFailed, answer_box, boxes_titled, click, find, gone, key, leave, menu, press, say, scan,
                   screen_at_failure, selected_text, splash, start, text_of, wait_until, walk, window)

import pyatspi

PROGRAM, DB_DIR, LOG_DIR = sys.argv[1:4]
drive.NAME = "scanner"
SCANS = 8
TODAY = datetime.date.today()


def database(writable=False):
    library = os.path.join(DB_DIR, "foliarii.sqlite")
    return sqlite3.connect("file:%s?mode=%s" % (library, "rw" if writable else "ro"), uri=True)


def spread(values):
    """SCANS values from across the list."""
    step = max(1, len(values) // SCANS)
    return values[::step][:SCANS]


def numbers():
    db = database()
    books = spread([str(r[0]) for r in db.execute("select inv_nomer from inventarnaia_kniga1 order by rowid")])
    readers = spread([str(r[0]) for r in db.execute("select num_chit_b from formuliar_chitatelia2 order by rowid")])
    # Books with one loan on loan and returned loans beside it.
    loans = spread([(str(r[0]), r[1]) for r in db.execute(
        "select inv_num, max(case when coctoianie='Долг' then num end) from vidacha_knig31 group by inv_num "
        "having sum(coctoianie='Долг') = 1 and sum(coctoianie='Сдана') >= 1 order by min(rowid)")])
    db.close()
    if len(books) < SCANS or len(readers) < SCANS or len(loans) < SCANS:
        raise StepFailed("the library has too few rows to scan: %d books, %d readers, %d loans"
                         % (len(books), len(readers), len(loans)))
    return books, readers, loans


def states():
    db = database()
    got = dict(db.execute("select num, coctoianie from vidacha_knig31"))
    db.close()
    return got


def no_message():
    found = boxes_titled(TITLE)
    if found:
        said = " ".join(c.name for c in walk(found[0]) if c.getRole() == pyatspi.ROLE_LABEL)
        raise StepFailed("a message came up: «%s»" % said)


def issue(books, readers):
    menu("Книгооборот", "Выдача книг")
    form = window("Выдача книг")
    for label, shown, scanned in (("Поиск по автору", "Идентификационный № книги", books),
                                  ("Поиск по читателю", "№ читательского билета", readers)):
        box = find(form, "text", label)
        current = find(form, "text", shown)
        click(box)
        for number in scanned:
            say("scan %s into «%s»" % (number, label))
            scan(number)
            # Enter leaves the number selected for the next scan to replace.
            wait_until("%s found from «%s»" % (number, label),
                       lambda: selected_text(box) == number and text_of(current) == number or boxes_titled(TITLE), 5)
            no_message()
            if text_of(box) != number:
                raise StepFailed("the box «%s» holds «%s», not «%s»" % (label, text_of(box), number))
    before = states()
    press(form, "Записать")

    def lent():
        db = database()
        rows = db.execute("select inv_num, num_chit_b, data_vid, data_vozvr, coctoianie from vidacha_knig31 "
                          "where num not in (%s)" % ",".join(str(n) for n in before)).fetchall()
        db.close()
        return rows
    wait_until("the loan written", lent, 5)
    want = [(int(books[-1]), int(readers[-1]), TODAY.strftime("%d.%m.%Y"),
             (TODAY + datetime.timedelta(days=10)).isoformat(), "Долг")]
    if lent() != want:
        raise StepFailed("the loan written is %r, not %r" % (lent(), want))
    say("lent: %r" % want)
    press(form, "Закрыть")
    gone("Выдача книг")


def return_books(loans):
    before = states()
    menu("Книгооборот", "Возврат книг")
    form = window("Книгообарот - возврат книг")
    box = find(form, "text", "Инвентарный №")
    click(box)
    for number, loan in loans:
        say("scan %s into «Инвентарный №»" % number)
        scan(number)
        wait_until("%s in the box, looked up" % number,
                   lambda: text_of(box) == number and selected_text(box) == number or boxes_titled(TITLE), 5)
        no_message()
        time.sleep(0.2)
        if states() != before:
            raise StepFailed("the scan alone changed the loans")
        say("one Enter more")
        key("Return")
        before[loan] = "Сдана"
        wait_until("loan %d returned" % loan, lambda: states() == before or boxes_titled(TITLE), 5)
        no_message()
        wait_until("the box emptied for the next scan", lambda: text_of(box) == "", 5)
    press(form, "Закрыть")
    gone("Книгообарот - возврат книг")


def stocktaking():
    """Books on the shelf (one with leading zeros), a book on loan, a number
    the inventory book lacks and a repeat, scanned back to back; then each
    answer is checked in the library and the counts in the window."""
    db = database()
    shelf = spread([str(r[0]) for r in db.execute(
        "select inv_nomer from inventarnaia_kniga1 k where not exists (select 1 from vidacha_knig31 v "
        "where v.inv_num = k.inv_nomer and v.coctoianie = 'Долг') group by inv_nomer having count(*) = 1 "
        "order by min(rowid)")])[:5]
    lent = db.execute("select inv_num from vidacha_knig31 where coctoianie = 'Долг' order by rowid limit 1").fetchone()
    unknown = db.execute("select max(inv_nomer) + 1000 from inventarnaia_kniga1").fetchone()[0]
    db.close()
    scanned = shelf[:4] + ["00" + shelf[4], str(lent[0]), str(unknown), shelf[0]]
    want = [(int(n), "на полке") for n in shelf] + [(lent[0], "на руках"), (unknown, "нет в книге"),
                                                     (int(shelf[0]), "повторно")]
    menu("Книгооборот", "Инвентаризация")
    form = window("Инвентаризация")
    box = find(form, "text", "Инвентарный №")
    click(box)
    for number in scanned:
        say("scan %s into «Инвентарный №» of Stocktaking" % number)
        scan(number)

    def found():
        db = database()
        rows = db.execute("select inv_num, rezultat from inventarizatsiia_skany order by nomer").fetchall()
        db.close()
        return rows
    wait_until("%d scans recorded" % len(want), lambda: len(found()) >= len(want) or boxes_titled(TITLE), 10)
    no_message()
    if found() != want:
        raise StepFailed("the scans recorded are %r, not %r" % (found(), want))
    counts = "Проверено книг: 6 из"
    wait_until("the counts shown", lambda: any(c.name.startswith(counts) for c in walk(form)
                                               if c.getRole() == pyatspi.ROLE_LABEL), 5)
    shown = [c.name for c in walk(form) if c.getRole() == pyatspi.ROLE_LABEL and c.name.startswith(counts)][0]
    if "(на полке: 5, на руках: 1). Нет в книге: 1. Повторно: 1." not in shown:
        raise StepFailed("the counts read «%s»" % shown)
    if text_of(box) != "":
        raise StepFailed("the box holds «%s» after the last scan" % text_of(box))
    say("stocktaking: %s" % shown)

    # A text that is no number is refused and stays in the box; after «Итог»
    # was opened and closed, the next scan replaces it rather than joining it.
    say("scan «abc» into «Инвентарный №» of Stocktaking")
    scan("abc")
    answer_box(TITLE, ["OK", "ОК"], "не инвентарный номер")
    press(form, "Итог")
    press(window("Итог инвентаризации"), "Закрыть")
    gone("Итог инвентаризации")
    say("scan %s once more" % shelf[1])
    scan(shelf[1])
    want.append((int(shelf[1]), "повторно"))
    wait_until("the scan after «abc» recorded", lambda: len(found()) >= len(want) or boxes_titled(TITLE), 10)
    no_message()
    if found() != want:
        raise StepFailed("the scans recorded are %r, not %r" % (found(), want))
    if text_of(box) != "":
        raise StepFailed("the box holds «%s» after the scan" % text_of(box))
    press(form, "Закрыть")
    gone("Инвентаризация")


def main():
    proc = None
    try:
        books, readers, loans = numbers()
        proc = start(PROGRAM, DB_DIR, LOG_DIR)
        splash()
        issue(books, readers)
        return_books(loans)
        stocktaking()
        leave(proc)
    except StepFailed as e:
        screen_at_failure(LOG_DIR, e)
        return 1
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
    say("every number scanned whole")
    return 0


if __name__ == "__main__":
    sys.exit(main())
