#!/usr/bin/python3
"""The readers' catalogue in a real browser: headless Chromium driven by
Selenium, against the service on a throwaway library made by the desk's data
layer.

    catalog_browser.py CATALOG DESK SHOTS_DIR [SERVER_URI_FILE]

With a server, the service reads the library from the PostgreSQL server whose
URI the file holds; the desk makes and lends on the server and, for the
statements the test compares with, on a file alike.

- typing a prefix shows the titles and availability the statements give
  (a table of cases), with the script and without it (the form sent by GET);
- a loan made by the desk shows at the next answer, and on the open page;
- the search used with the keyboard alone;
- no page fetched carries a reader's name, card or passport;
- a screenshot of every page, for a person to look at.
"""
import datetime
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

CATALOG, DESK, SHOTS = sys.argv[1], sys.argv[2], sys.argv[3]
SERVER = open(sys.argv[4]).read().strip() if len(sys.argv) > 4 else None
os.makedirs(SHOTS, exist_ok=True)
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


# ---------------------------------------------------------------- expected

def fold(text):
    """The desk's fold: blanks and control characters cut, upper case."""
    return (text or "").strip("".join(chr(c) for c in range(0x21))).upper()


def title_key(s, n, p, t):
    return "\x1f".join(fold(x).replace("Ё", "Е") for x in (s, n, p, t))


def plural(n, one, few, many):
    tens, units = n % 100, n % 10
    word = many if 11 <= tens <= 14 else one if units == 1 else few if 2 <= units <= 4 else many
    return f"{n} {word}"


def expected(db, typed, today):
    """The titles the desk's prefix statement finds on the author's surname
    or the title, each with its availability, in the catalogue's order."""
    if not fold(typed):
        return []
    pattern = fold(typed) + "%"
    keys = set()
    for col in ("fam_avtor", "nazvanie"):
        for r in db.execute(f"select fam_avtor, imia_avtor, otch_avtor, nazvanie from inventarnaia_kniga1 "
                            f"where 1=1 and upper({col}) like ?", (pattern,)):
            keys.add(title_key(*r))
    titles = {}
    for inv, s, n, p, t in db.execute("select inv_nomer, fam_avtor, imia_avtor, otch_avtor, nazvanie "
                                      "from inventarnaia_kniga1"):
        key = title_key(s, n, p, t)
        if key not in keys:
            continue
        if key not in titles:
            author = " ".join(x.strip() for x in (s, n, p) if x and x.strip())
            waiting = db.execute("select count(*) from broni where kluch = ? and sostoianie = 'ждёт'",
                                 (key,)).fetchone()[0]
            titles[key] = dict(title=t.strip(), author=author, copies=0, shelf=0, due=None, waiting=waiting)
        e = titles[key]
        e["copies"] += 1
        out, due = db.execute("select count(*), min(data_vozvr) from vidacha_knig31 "
                              "where inv_num = ? and coctoianie = 'Долг'", (inv,)).fetchone()
        kept = db.execute("select count(*) from broni where inv_num = ? and sostoianie = 'отложена'",
                          (inv,)).fetchone()[0]
        if out:
            e["due"] = min(e["due"] or due, due)
        elif not kept:
            e["shelf"] += 1
    rows = []
    for key in sorted(titles):
        e = titles[key]
        due = ""
        if e["due"]:
            d = datetime.date.fromisoformat(e["due"])
            due = ("должна была вернуться до " if d < today else "вернётся до ") + d.strftime("%d.%m.%Y")
        waiting = ""
        if e["waiting"]:
            w = e["waiting"]
            verb = "ждёт" if w % 10 == 1 and w % 100 != 11 else "ждут"
            waiting = f"{verb} {plural(w, 'читатель', 'читателя', 'читателей')} в очереди"
        rows.append((e["title"], e["author"],
                     f"{plural(e['copies'], 'экземпляр', 'экземпляра', 'экземпляров')}, на полке {e['shelf']}",
                     due, waiting))
    return rows


# ---------------------------------------------------------------- the command line

def run(*args):
    r = subprocess.run([CATALOG, *args], capture_output=True, text=True, encoding="utf-8", timeout=30)
    return r.returncode, r.stdout + r.stderr


for args, code, words in [
    ((), 2, "укажите библиотеку: --database ПАПКА или --server АДРЕС"),
    (("--database", "/nonexistent", "--server", "service=x"), 2, "--server и --database нельзя указывать вместе"),
    (("--database", "/tmp", "--listen", "localhost"), 2, "адрес --listen localhost не разобран"),
    (("--database", "/tmp", "--listen", "127.0.0.1:99999"), 2, "не разобран"),
    (("--database", "/nonexistent-folder",), 1, "Папка базы данных не найдена"),
    (("--help",), 0, "--listen <АДРЕС:ПОРТ>"),
    (("--verbose",), 2, "Неизвестный параметр «verbose»"),
]:
    got_code, said = run(*args)
    check(got_code == code and words in said, f"foliarii-catalog {' '.join(args)}: {got_code} {said!r}")
code, said = run("--help")
check("Использование" in said and "по умолчанию 127.0.0.1:8080" in " ".join(said.split()), "the help speaks Russian")

# ---------------------------------------------------------------- the service

work = tempfile.mkdtemp(prefix="foliarii-catalog-")
subprocess.run([DESK, "make", work], check=True)
if SERVER:
    subprocess.run([DESK, "make", SERVER], check=True)


def lend(inv, ticket):
    """A loan at the desk, on the library the service reads (and the file
    the statements read)."""
    for target in ([work, SERVER] if SERVER else [work]):
        subprocess.run([DESK, "lend", target, str(inv), str(ticket)], check=True)

db = sqlite3.connect(f"file:{work}/foliarii.sqlite?mode=ro", uri=True)
db.create_function("upper", 1, lambda s: s.upper() if isinstance(s, str) else s)
secrets = ["70011", "70012", "70013", "70021", "987654", "876543", "765432", "654321", "4511", "4514",
           "Потаённая", "Тайного"]
for surname, name, patronymic in db.execute("select familia, imia, otchectvo from formuliar_chitatelia2"):
    secrets += [surname, f"{name} {patronymic}"]

service = subprocess.Popen([CATALOG] + (["--server", SERVER] if SERVER else ["--database", work])
                           + ["--listen", "127.0.0.1:0"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, encoding="utf-8")
first = service.stdout.readline()
match = re.search(r"http://127\.0\.0\.1:(\d+)/", first)
if not match:
    print("the service did not start:", first, service.stdout.read(), flush=True)
    sys.exit(1)
base = f"http://127.0.0.1:{match.group(1)}"
fetched = []  # every page the browser or the test got


def fetch(path):
    try:
        with urllib.request.urlopen(base + path) as r:
            body = r.read().decode()
            status = r.status
    except urllib.error.HTTPError as e:
        body, status = e.read().decode(), e.code
    fetched.append((path, body))
    return status, body


def browser(script=True, phone=False):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
              "--window-size=1000,900", "--lang=ru"):
        options.add_argument(a)
    if phone:
        options.add_experimental_option("mobileEmulation",
                                        {"deviceMetrics": {"width": 390, "height": 844, "pixelRatio": 2}})
    if not script:
        options.add_experimental_option("prefs", {"profile.managed_default_content_settings.javascript": 2})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def shown(driver):
    """The titles on the page as a reader sees them (read at one moment: the
    page's script may replace them at any time)."""
    rows = driver.execute_script("""
        return Array.from(document.querySelectorAll('#rezultaty li.nazvanie')).map(function (li) {
          return ['h2', '.avtor', '.ekz', '.srok', '.ochered'].map(function (css) {
            var e = li.querySelector(css);
            return e ? e.innerText.trim() : '';
          });
        });""")
    return [tuple(r) for r in rows]


def keep(driver, shot=None):
    fetched.append((driver.current_url, driver.page_source))
    if shot:
        driver.save_screenshot(os.path.join(SHOTS, shot + ("-server" if SERVER else "") + ".png"))


def type_into(element, text):
    for ch in text:
        element.send_keys(ch)
        time.sleep(0.03)


today = datetime.date.today()
CASES = [
    ("фёд", 2),            # case; the title of 5101-5103 whole though 5103 is spelt Федоров
    ("ФЕД", 1),            # е is not ё in the desk's search
    ("  петров", 3),       # blanks cut; Петров-Водкин begins with Петров
    ("100%", 2),           # % is the desk's wildcard
    ("1_0", 2),            # and _
    ("о'б", 1),            # an apostrophe is data
    ("лит", 1),            # a title, three copies, one long overdue
    ("т", 2),              # "Тихий Дон", "Теория машин"
    ("яя", 0),
]

try:
    for typed, count in CASES:
        check(len(expected(db, typed, today)) == count, f"the fixture for {typed!r} gives {count} titles")

    d = browser()
    try:
        # --- typed prefixes against the statements, answered as typed
        d.get(base + "/")
        keep(d, "01-search-empty")
        for typed, _ in CASES:
            d.get(base + "/")
            box = d.find_element(By.ID, "q")
            box.click()
            type_into(box, typed)
            want = expected(db, typed, today)
            try:
                WebDriverWait(d, 10).until(lambda drv: shown(drv) == want and drv.find_elements(By.CSS_SELECTOR, ".itog"))
            except Exception:
                check(False, f"{typed!r}: shown {shown(d)} instead of {want}")
            check(urllib.parse.unquote(d.current_url).endswith("/?q=" + typed.replace(" ", "%20")) or
                  urllib.parse.unquote(d.current_url).endswith("/?q=" + typed),
                  f"{typed!r}: the address keeps the search ({d.current_url})")
            keep(d)
        d.get(base + "/")
        box = d.find_element(By.ID, "q")
        type_into(box, "фёд")
        WebDriverWait(d, 10).until(lambda drv: len(shown(drv)) == 2)
        keep(d, "02-search-results")
        status = d.find_element(By.ID, "soobshchenie").text
        check(status.startswith("Найдено 2 названия"), f"the results are announced ({status!r})")

        # --- a title's page
        d.find_element(By.LINK_TEXT, "Сталь и шлак").click()
        WebDriverWait(d, 10).until(lambda drv: drv.find_element(By.TAG_NAME, "h1").text == "Сталь и шлак")
        cells = [[c.text for c in r.find_elements(By.TAG_NAME, "td")]
                 for r in d.find_elements(By.CSS_SELECTOR, "table.ekzempliary tbody tr")]
        kept_until = db.execute("select data_do from broni where sostoianie = 'отложена'").fetchone()[0]
        due = lambda days: (today + datetime.timedelta(days=days)).strftime("%d.%m.%Y")
        check(cells == [["5101", "1980", f"выдана, вернётся до {due(6)}"],
                        ["5102", "1985", f"выдана, вернётся до {due(2)}"],
                        ["5103", "1990", "отложена для читателя до "
                         + datetime.date.fromisoformat(kept_until).strftime("%d.%m.%Y")]],
              f"the copies of the title: {cells}")
        keep(d, "03-title")

        # --- browsing by the first letter
        d.find_element(By.CSS_SELECTOR, "nav.bukvy a[href*='bukva=%D0%A8']").click()
        WebDriverWait(d, 10).until(lambda drv: drv.find_element(By.TAG_NAME, "h1").text == "Авторы на букву Ш")
        check(shown(d) == expected(db, "ш", today), f"authors on Ш: {shown(d)}")
        keep(d, "04-letter")

        # --- an unknown page
        d.get(base + "/net-takoi")
        check(d.find_element(By.TAG_NAME, "h1").text == "Страница не найдена", "the missing page says so")
        keep(d, "05-not-found")

        # --- a loan at the desk: the next answer has it, the open page shows it
        d.get(base + "/?q=" + urllib.parse.quote("орлов"))
        before = expected(db, "орлов", today)
        WebDriverWait(d, 10).until(lambda drv: shown(drv) == before)
        check(before[0][2] == "1 экземпляр, на полке 1", f"Орлов's book is on the shelf: {before}")
        lend(5501, 70012)
        lent = time.monotonic()
        after = expected(db, "орлов", today)
        check(after[0][2:4] == ("1 экземпляр, на полке 0", f"вернётся до {due(10)}"), f"the loan written: {after}")
        _, fragment = fetch("/poisk?q=" + urllib.parse.quote("орлов"))
        check(f"вернётся до {due(10)}" in fragment and "на полке 0" in fragment,
              "the service's next answer after the loan has it")
        try:
            WebDriverWait(d, 10, poll_frequency=0.05).until(lambda drv: shown(drv) == after)
            print(f"the open page showed the loan {time.monotonic() - lent:.2f} s after it was written", flush=True)
        except Exception:
            check(False, f"the open page still shows {shown(d)}")
        keep(d, "06-after-loan")

        # --- the keyboard alone: skip link, the box, the first result, its page
        d.get(base + "/")
        body = d.find_element(By.TAG_NAME, "body")
        body.send_keys(Keys.TAB)
        skip = d.switch_to.active_element
        check(skip.text == "Перейти к содержанию", f"the first Tab reaches the skip link ({skip.text!r})")
        outline = skip.value_of_css_property("outline-style")
        check(outline not in ("none", ""), f"the focus is visible ({outline})")
        keep(d, "07-keyboard-skip-link")
        for _ in range(5):
            if d.switch_to.active_element.get_attribute("id") == "q":
                break
            d.switch_to.active_element.send_keys(Keys.TAB)
        check(d.switch_to.active_element.get_attribute("id") == "q", "Tab reaches the search box")
        label = d.find_elements(By.CSS_SELECTOR, "label[for='q']")
        check(label and label[0].text == "Автор или название", "the box has its label")
        check(len(d.find_elements(By.CSS_SELECTOR, "main")) == 1 and d.find_elements(By.CSS_SELECTOR, "nav")
              and d.find_elements(By.CSS_SELECTOR, "form[role='search']"), "the page has its landmarks")
        type_into(d.switch_to.active_element, "шла")
        WebDriverWait(d, 10).until(lambda drv: len(shown(drv)) == 1)
        d.switch_to.active_element.send_keys(Keys.TAB)  # the button
        d.switch_to.active_element.send_keys(Keys.TAB)  # the first title
        link = d.switch_to.active_element
        check(link.text == "Литейное дело", f"Tab goes from the box to the first title ({link.text!r})")
        check(link.value_of_css_property("outline-style") not in ("none", ""), "the link's focus is visible")
        keep(d, "08-keyboard-result")
        link.send_keys(Keys.ENTER)
        WebDriverWait(d, 10).until(lambda drv: drv.find_element(By.TAG_NAME, "h1").text == "Литейное дело")
        keep(d)
    finally:
        d.quit()

    # --- without a script: the form sent by GET gives the same titles
    d = browser(script=False)
    try:
        d.get(base + "/")
        box = d.find_element(By.ID, "q")
        type_into(box, "петров")
        box.send_keys(Keys.ENTER)
        WebDriverWait(d, 10).until(lambda drv: "q=" in drv.current_url)
        check(shown(d) == expected(db, "петров", today), f"without a script: {shown(d)}")
        keep(d, "09-no-script")
    finally:
        d.quit()

    # --- on a phone's width
    d = browser(phone=True)
    try:
        d.get(base + "/?q=" + urllib.parse.quote("ф"))
        keep(d, "10-phone")
        width, screen = d.execute_script("return [document.documentElement.scrollWidth, window.innerWidth]")
        check(screen == 390 and width <= screen, f"nothing wider than the phone's screen ({width} px of {screen})")
    finally:
        d.quit()

    # --- answers the test asked itself
    status, _ = fetch("/kniga?inv=99999")
    check(status == 404, "an unknown copy is not found")
    status, body = fetch("/avtory?bukva=%D0%9F")
    check(status == 200 and "Петров-Водкин" in body, "the letter П lists Петров-Водкин")

    # --- a failure shows a page without internals: another tool takes the
    # holds' table away under the running service
    if SERVER:
        subprocess.run(["psql", "-q", SERVER, "-c", "drop table broni"], check=True,
                       env=dict(os.environ, LC_ALL="C.UTF-8"))
    else:
        raw = sqlite3.connect(f"{work}/foliarii.sqlite")
        raw.execute("drop table broni")
        raw.commit()
        raw.close()
    status, body = fetch("/poisk?q=" + urllib.parse.quote("фёд"))
    check(status == 500 and "Каталог не смог ответить" in body, f"a failure answers 500 in Russian ({status})")
    check(not re.search(r"broni|no such|sqlite|SELECT|select", body), "the failure's page tells no internals")

    # --- nothing private in any page fetched
    for where, page in fetched:
        for secret in secrets:
            check(secret not in page, f"{where} shows {secret!r}")
    print(f"{len(fetched)} pages searched for {len(secrets)} private texts", flush=True)
finally:
    service.terminate()
    log = service.communicate(timeout=10)[0]

# Every request logged with its path and status, none with what was typed.
check(re.search(r"GET /poisk 200 [0-9.]+ мс", log) is not None, "the log has the requests")
check("?q=" not in log and "орлов" not in log, "the log keeps no query")
check("ошибка:" in log and "GET /poisk 500" in log, "the log keeps the failure for the administrator")

if failures:
    print(f"{len(failures)} failures", flush=True)
    sys.exit(1)
print("catalogue in the browser: all checks passed", flush=True)
