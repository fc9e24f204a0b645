"""Old FoxPro and dBase III tables for the import tests, written with
Debian's python3-dbf (an independent writer).

Usage: dbf_fixtures.py OUT_DIR VARIANT
VARIANT: good (the six tables), types (one table of every field type),
or a broken library: fraction, text, baddate, memo, nocolumn, extra.
"""
import datetime
import decimal
import os
import sys
import warnings

warnings.simplefilter("ignore")
import dbf  # noqa: E402

out, variant = sys.argv[1], sys.argv[2]
D = datetime.date
T = datetime.datetime


def table(name, fields, kind, rows, codepage="cp1251", deleted=()):
    path = os.path.join(out, name)
    t = dbf.Table(path, fields, dbf_type=kind, codepage=codepage)
    t.open(dbf.READ_WRITE)
    for row in rows:
        t.append(row)
    for i in deleted:
        dbf.delete(t[i])
    t.close()
    return path


def patch(path, at, data):
    with open(path, "r+b") as f:
        f.seek(at)
        f.write(data)


def record_offset(path, record, field_offset):
    with open(path, "rb") as f:
        h = f.read(12)
    header = int.from_bytes(h[8:10], "little")
    length = int.from_bytes(h[10:12], "little")
    return header + record * length + field_offset


if variant == "types":
    table("types.dbf",
          "c C(12) null; n N(9,2) null; f F(8,0) null; i I null; d D null; t T null; "
          "l L null; y Y null; b B null",
          "vfp",
          [("Щука ёж", decimal.Decimal("-12.50"), 42, -7, D(2008, 3, 5), T(2008, 3, 5, 14, 7, 9), True,
            decimal.Decimal("1234.5678"), 2.25),
           (dbf.Null,) * 9,
           ("два  пробела", decimal.Decimal("0"), 0, 2147483646, D(1901, 1, 1), T(2024, 2, 29, 0, 0, 0), False,
            decimal.Decimal("-3"), -0.5)])
    sys.exit(0)

books_fields = ("num I; num_v_kinv N(6,0); dat_zap_k D; inv_nomer N(10,0); fam_avtor C(30); imia_avtor C(20); "
              "otch_avtor C(20); nazvanie C(60); god_izdan N(4,0); cena Y; num_ac_vib I")
books = [(0, 1, D(2008, 3, 5), 100001, "Толстой", "Лев", "Николаевич", "Война и мир", 1980,
          decimal.Decimal("150"), 0),
         (1, 2, None, 100002, "Чехов", "Антон", "Павлович", "Рассказы  и повести", 1975, decimal.Decimal("45"), 0),
         (2, 3, D(2009, 1, 1), 100003, "Удалённая", "", "", "Списана", 1960, decimal.Decimal("1"), 7),
         (3, 4, D(2010, 12, 31), 100004, "Ёлкин", "Пётр", "", "Щёголь", None, decimal.Decimal("0"), 0)]
if variant == "baddate":
    books[1] = books[1][:2] + (D(2008, 2, 1),) + books[1][3:]
path = table("INVENTARNAIA_KNIGA1.DBF", books_fields, "vfp", books, deleted=[2])
if variant == "baddate":
    patch(path, record_offset(path, 1, 1 + 4 + 6), b"20080231")

readers_fields = ("num N(5,0); num_chit_b N(8,0); familia C(25); imia C(20); otchectvo C(20); cex C(30); "
                "gorod C(20); ulica C(30); num_doma N(6,2); num_kvart N(4,0); ceria_pacp N(6,0); "
                "num_pacp N(8,0); kem_vidan C(40)")
readers = [(0, 5001, "Иванова", "Мария", "Ивановна", "Цех №1", "Москва", "Ленина", decimal.Decimal("12.00"), 5,
            4501, 123456, "ОВД Ленинского района"),
           (1, 5002, "Петров", "Пётр", "Петрович", "Отдел кадров", "Екатеринбург", "Мира", 7, None, 4502, 654321,
            "ОВД Ленинского района"),
           (2, 5003, "Ушедший", "", "", "", "", "", 1, 1, 1, 1, "")]
if variant == "fraction":
    readers[1] = readers[1][:8] + (decimal.Decimal("7.5"),) + readers[1][9:]
if variant == "text":
    readers_fields = readers_fields.replace("num_kvart N(4,0)", "num_kvart C(4)")
    readers = [r[:9] + (str(r[9]) if r[9] is not None else "",) + r[10:] for r in readers]
    readers[1] = readers[1][:9] + ("12а",) + readers[1][10:]
path = table("formuliar_chitatelia2.dbf", readers_fields, "db3", readers, deleted=[2])
patch(path, 29, b"\x00")  # no language driver: the program takes code page 1251

table("vidacha_knig31.dbf",
      "num I null; inv_num N(10,0) null; num_chit_b F(10,0) null; data_vid C(10) null; data_vozvr T null; "
      "coctoianie C(5) null",
      "vfp",
      [(0, 100001, 5001, "05.03.2008", T(2008, 3, 15, 0, 0, 0), "Долг"),
       (1, 100002, 5002, "06.03.2008", None, "Сдана")])

razd_fields = "name C(40); razd L" if variant != "extra" else "name C(40); razd C(10)"
razd_rows = [("Цех №1", None), ("Отдел кадров", None)]
if variant == "extra":
    razd_rows[1] = ("Отдел кадров", "важно")
table("Razd.dbf", razd_fields, "vfp", razd_rows)

table("goroda4.dbf", "gorod C(30)" if variant != "nocolumn" else "city C(30)", "db3",
      [("Москва",), ("Екатеринбург",)], codepage="cp866")

table("KEM_VIDAN.dbf", "vidan C(60)" + ("; note M" if variant == "memo" else ""),
      "vfp" if variant == "memo" else "db3",
      [("ОВД Ленинского района",) + (("примечание",) if variant == "memo" else ())])
