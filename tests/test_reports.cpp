// The report windows and the spreadsheet export driven as the librarian
// drives them, on a real database: the workbook is read back with openpyxl,
// the printed page is turned into a picture with pdftoppm.
#include "BarWatch.h"
#include "Fixture.h"

#include "books/Knigi19.h"
#include "readers/Chitatel20.h"
#include "controls/Choosers.h"
#include "controls/DBGrid.h"
#include "controls/Events.h"
#include "data/Query.h"
#include "data/Text.h"
#include "export/SpreadsheetExport.h"
#include "reports/Otchot122.h"
#include "reports/Otchot223.h"
#include "reports/Printing.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QStyle>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <memory>

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Reads the first sheet of a workbook: every cell with a value as the sheet
// shows it (dates dd.mm.yyyy, whole numbers without a point), the kind of
// every cell in the used range (number, date, text or blank) and its number
// format, the cells bordered thin on all four sides, the widths of the
// columns that have one, the font sizes of B1 and of row 1, the sheet names
// and the used size.
const char* ReadBack = R"(
import sys, json, datetime, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
widths = {k: v.width for k, v in list(ws.column_dimensions.items()) if v.customWidth}
def shown(v):
    if isinstance(v, datetime.datetime): return v.strftime('%d.%m.%Y')
    if isinstance(v, float) and v.is_integer(): return str(int(v))
    return str(v)
def kind(c):
    if c.value is None: return 'blank'
    if c.is_date: return 'date'
    if isinstance(c.value, (int, float)): return 'number'
    return 'text'
cells, kinds, formats, bordered = {}, {}, {}, []
for row in ws.iter_rows():
    for c in row:
        if c.value is not None:
            cells[c.coordinate] = shown(c.value)
        kinds[c.coordinate] = kind(c)
        formats[c.coordinate] = c.number_format
        b = c.border
        if all(s is not None and s.style == 'thin' for s in (b.left, b.right, b.top, b.bottom)):
            bordered.append(c.coordinate)
print(json.dumps({"sheets": wb.sheetnames, "cells": cells, "kinds": kinds, "formats": formats,
                  "bordered": bordered, "widths": widths,
                  "b1size": ws['B1'].font.sz, "row1size": ws.row_dimensions[1].font.sz,
                  "rows": ws.max_row, "columns": ws.max_column}))
)";

QJsonObject readWorkbook(const QString& path)
{
    QProcess py;
    // The system's python, where the distribution's openpyxl is installed.
    const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                  : QStringLiteral("python3");
    py.start(python, {QStringLiteral("-c"), QString::fromUtf8(ReadBack), path});
    if (!py.waitForFinished(60000) || py.exitCode() != 0) {
        qWarning() << py.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

QString column(int c) { return QString(QChar(u'A' + c - 1)); }

// The cells of rows top..bottom, columns left..right, as "B3".
QStringList block(int top, int left, int bottom, int right)
{
    QStringList out;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) out << column(c) + QString::number(r);
    return out;
}

QStringList row(const QJsonObject& wb, int r, int left, int right)
{
    QStringList out;
    const QJsonObject cells = wb[QStringLiteral("cells")].toObject();
    for (int c = left; c <= right; ++c) out << cells[column(c) + QString::number(r)].toString();
    return out;
}

QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

QStringList strings(const QJsonArray& a)
{
    QStringList out;
    for (const auto& v : a) out << v.toString();
    return out;
}

// The program's windows on a fresh database with books, readers and issues
// written as the other windows (or another program) write them.
struct ReportWindows : StartedForms {
    void book(int inv, const QString& author, const QString& entry = QStringLiteral("2008-03-05"),
              const QString& title = QStringLiteral("Сопротивление материалов")) const
    {
        db.sql(QStringLiteral("insert into inventarnaia_kniga1 values(?,?,?,?,?,?,?,?,?,?,0)"),
               {inv, 1, entry, inv, author, QStringLiteral("Иван"), QStringLiteral("Иванович"), title, 1999, 250});
    }
    void reader(int ticket, const QString& surname) const
    {
        db.sql(QStringLiteral("insert into formuliar_chitatelia2 values(?,?,?,'Пётр','Петрович','Цех 3','Орёл',"
                              "'Ленина',1,2,4501,123456,'ОВД')"),
               {ticket, ticket, surname});
    }
    void issue(int num, int inv, int ticket, const QString& issued, const QString& due,
               const QString& state = QStringLiteral("Долг")) const
    {
        db.sql(QStringLiteral("insert into vidacha_knig31 values(?,?,?,?,?,?)"), {num, inv, ticket, issued, due, state});
    }
    // Two loans with book and reader, one loan whose reader is missing, one return.
    void loans() const
    {
        book(501, QStringLiteral("Беляев"));
        book(502, QStringLiteral("Тимошенко"));
        reader(7, QStringLiteral("Сидорова"));
        reader(8, QStringLiteral("Козлов"));
        issue(0, 501, 7, QStringLiteral("14.11.2007"), QStringLiteral("2007-11-24"));
        issue(1, 502, 8, QStringLiteral("15.11.2007"), QStringLiteral("2007-11-25"));
        issue(2, 502, 99, QStringLiteral("15.11.2007"), QStringLiteral("2007-11-25"));
        issue(3, 501, 8, QStringLiteral("14.11.2007"), QStringLiteral("2007-11-24"), QStringLiteral("Сдана"));
    }
};

// A small filesystem of its own mounted over a folder for one test, taken
// off again at the end.
class SmallDisk {
public:
    // Empty when mounted, else why not (mounting needs root and a system
    // that allows it).
    QString mount(const QString& folder, bool readOnly)
    {
        const QByteArray at = QFile::encodeName(folder);
        if (::mount("foliarii-test", at.constData(), "tmpfs", readOnly ? MS_RDONLY : 0, "size=64k") != 0)
            return QStringLiteral("a small tmpfs cannot be mounted here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        at_ = at;
        return {};
    }
    // Writes a file until the disk takes no more.
    void fill(const QString& folder) const
    {
        QFile f(QDir(folder).filePath(QStringLiteral("filler")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
        const QByteArray chunk(1024, 'x');
        while (f.write(chunk) == chunk.size()) {
        }
    }
    ~SmallDisk()
    {
        if (!at_.isEmpty()) umount2(at_.constData(), MNT_DETACH);
    }

private:
    QByteArray at_;
};

// Root writes into any folder; while one lives, this thread (the one the
// windows run on) is held to the folders' permissions like any user.
class HeldToPermissions {
public:
    HeldToPermissions()
    {
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct held[2] = {saved_[0], saved_[1]};
        held[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        changed_ = syscall(SYS_capset, &header_, held) == 0;
    }
    ~HeldToPermissions()
    {
        if (changed_) syscall(SYS_capset, &header_, saved_);
    }

private:
    __user_cap_header_struct header_ = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool changed_ = false;
};

// The windows whose lists go to a spreadsheet, and the button that sends them.
enum class Exporting { Books, Readers, IssuesOnDate, AllIssues, Debtors };

QAbstractButton* exportButton(Exporting e)
{
    switch (e) {
    case Exporting::Books: return activate(Form19) ? Form19->Button6 : nullptr;
    case Exporting::Readers: return activate(Form20) ? Form20->Button6 : nullptr;
    case Exporting::IssuesOnDate: return activate(Form22) ? Form22->Button4 : nullptr;
    case Exporting::AllIssues:
        if (!activate(Form22)) return nullptr;
        Form22->Button5->click();  // "Отобразить все"
        return Form22->Button4;
    case Exporting::Debtors: return activate(Form23) ? Form23->Button3 : nullptr;
    }
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Exporting)


class TestReports : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<ReportWindows> w;
    std::unique_ptr<BoxRecorder> boxes;
    QStringList opened;
    bool programFound = true;
    QDate startedFrom, startedTo;  // the days the program's windows were made on

    QString documents() const { return home->filePath(QStringLiteral("Documents")); }
    // The one workbook the last export opened, read back.
    QJsonObject exported()
    {
        if (opened.size() != 1) return {};
        return readWorkbook(opened.last());
    }

private Q_SLOTS:
    void init()
    {
        // The librarian's documents folder is <home>/Documents.
        home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", home->path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home->filePath(QStringLiteral("config")).toLocal8Bit());
        startedFrom = QDate::currentDate();
        w = std::make_unique<ReportWindows>();
        startedTo = QDate::currentDate();
        boxes = std::make_unique<BoxRecorder>();
        opened.clear();
        programFound = true;
        SpreadsheetExport::setOpener([this](const QString& path) {
            opened << path;
            return programFound;
        });
    }
    void cleanup()
    {
        Text::setToday(QDate());
        SpreadsheetExport::setOpener({});
        boxes.reset();
        w.reset();
        home.reset();
    }

    // The Books window's export as it opens: tab, title, header B3:I3, the
    // books from row 4 with the entry dates in I, borders over the block,
    // B 16 wide, C..H fitted, I at the standard width; the grid ends on the
    // last book. A second export goes to a new file.
    void booksExport()
    {
        w->book(101, QStringLiteral("Пушкин"), QStringLiteral("2008-03-05"));
        w->book(102, QStringLiteral("Лермонтов-Кутузов"), QStringLiteral("2009-01-20"),
                QStringLiteral("Детали машин и основы конструирования"));
        QVERIFY(activate(Form19));
        Form19->Button6->click();
        QCOMPARE(boxes->texts(), QStringList());
        QCOMPARE(opened.size(), 1);
        QCOMPARE(QFileInfo(opened[0]).absolutePath(), documents());
        QVERIFY(QFileInfo(opened[0]).fileName().startsWith(QStringLiteral("Книжный фонд ")));
        QVERIFY(opened[0].endsWith(QStringLiteral(".xlsx")));

        const QJsonObject wb = exported();
        QCOMPARE(strings(wb[QStringLiteral("sheets")].toArray()), QStringList{QStringLiteral("Книжный фонд")});
        QCOMPARE(row(wb, 1, 1, 3), (QStringList{"", "Книги", ""}));
        QCOMPARE(wb[QStringLiteral("b1size")].toDouble(), 14.0);
        QCOMPARE(wb[QStringLiteral("row1size")].toDouble(), 14.0);
        QCOMPARE(row(wb, 3, 1, 10), (QStringList{"", "Инвентарный №", "Название", "Фамилия", "Имя", "Отчество",
                                                 "Год издания", "Цена", "Дата записи в инвентарную книгу", ""}));
        QCOMPARE(row(wb, 4, 2, 9), (QStringList{"101", "Сопротивление материалов", "Пушкин", "Иван", "Иванович",
                                                "1999", "250", "05.03.2008"}));
        QCOMPARE(row(wb, 5, 9, 9), QStringList{"20.01.2009"});
        QCOMPARE(wb[QStringLiteral("rows")].toInt(), 5);
        QCOMPARE(wb[QStringLiteral("columns")].toInt(), 9);
        QCOMPARE(sorted(strings(wb[QStringLiteral("bordered")].toArray())), sorted(block(3, 2, 5, 9)));

        const QJsonObject widths = wb[QStringLiteral("widths")].toObject();
        // The file holds a width with the cell padding: 16.7109375 is what
        // the spreadsheet shows as 16 characters.
        QCOMPARE(widths[QStringLiteral("B")].toDouble(), 16.7109375);
        QVERIFY(!widths.contains(QStringLiteral("A")));  // empty
        QVERIFY(!widths.contains(QStringLiteral("I")));  // the last column keeps the standard width
        const int longest[] = {37, 17, 4, 8, 11, 4};  // C..H: longest text of each
        for (int c = 3; c <= 8; ++c) {
            const double width = widths[column(c)].toDouble();
            QVERIFY2(width >= longest[c - 3] && width <= longest[c - 3] + 4, qPrintable(column(c)));
        }
        QCOMPARE(Form19->ADOQuery2->RecNo(), 1);

        // Never over an earlier workbook, even within the same second.
        const QByteArray first = [&] { QFile f(opened[0]); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        w->db.sql(QStringLiteral("delete from inventarnaia_kniga1"));
        Form19->Button6->click();
        QCOMPARE(opened.size(), 2);
        QVERIFY(opened[1] != opened[0]);
        QFile f(opened[0]);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), first);
        // Nothing else is left in the folder.
        QCOMPARE(QDir(documents()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // A long list goes to a workbook under a bar that moves while the desk
    // answers; "Отмена" stops it before its end: no workbook, not even a
    // temporary one, nothing opened, no message, and the window works on:
    // the next export writes its workbook.
    void cancelledExportLeavesNoFile()
    {
        w->db.sql(QStringLiteral(
            "insert into inventarnaia_kniga1 select n, 1, '2008-03-05', n, 'Автор' || n, 'Иван', 'Иванович', "
            "'Книга номер ' || n, 1999, 250, 0 from (with recursive t(n) as (select 1 union all select n + 1 from t "
            "where n < 200000) select n from t)"));
        QVERIFY(activate(Form19));
        {
            BarWatch watch;
            Form19->Button6->click();
            QVERIFY(watch.shown && watch.modal && watch.cancelled);
            QCOMPARE(watch.caption, QStringLiteral("Перевод в Excel"));
            QVERIFY2(watch.label.startsWith(QStringLiteral("Запись списка в книгу «Книжный фонд»\n"))
                         && watch.label.endsWith(QStringLiteral(" из 200\u00a0000 строк")),
                     qPrintable(watch.label));
            QVERIFY(watch.moved && watch.lastValue < watch.maximum);
        }
        QCOMPARE(opened, QStringList());
        QCOMPARE(boxes->texts(), QStringList());
        QTRY_COMPARE(QDir(documents()).entryList(QDir::Files | QDir::Hidden), QStringList());

        typeText(Form19->Edit3, QStringLiteral("Автор1999"));
        Form19->Button6->click();
        QCOMPARE(opened.size(), 1);
        // (A search lists every column of the table: the grid's come in the table's order.)
        QCOMPARE(row(exported(), 4, 2, 4), (QStringList{"05.03.2008", "1999", "Автор1999"}));
    }

    // The Debtors export: the list's five columns B..F as the window's
    // statement gives them, the hidden fifth titled by its field name and
    // holding "Долг" in every row, then the days late in G as numbers (empty
    // while a loan is not late); returned books not listed.
    void debtorsExport()
    {
        w->loans();
        Text::setToday(QDate(2007, 11, 25));
        QVERIFY(activate(Form23));
        Form23->Button3->click();
        const QJsonObject wb = exported();
        QCOMPARE(strings(wb[QStringLiteral("sheets")].toArray()), QStringList{QStringLiteral("Должники")});
        QCOMPARE(row(wb, 1, 2, 2), QStringList{QStringLiteral("Список должников")});
        QCOMPARE(row(wb, 3, 2, 7), (QStringList{"Инвентарный №", "№ читательского билета", "Дата выдачи",
                                                "Дата должного возврата", "coctoianie", "Просрочено, дн."}));
        QCOMPARE(wb[QStringLiteral("rows")].toInt(), 6);
        QCOMPARE(wb[QStringLiteral("columns")].toInt(), 7);
        QCOMPARE(row(wb, 4, 2, 7), (QStringList{"501", "7", "14.11.2007", "24.11.2007", "Долг", "1"}));
        QCOMPARE(row(wb, 5, 2, 7), (QStringList{"502", "8", "15.11.2007", "25.11.2007", "Долг", ""}));
        for (int r = 4; r <= 6; ++r) QCOMPARE(row(wb, r, 6, 6), QStringList{QStringLiteral("Долг")});
        const QJsonObject kinds = wb[QStringLiteral("kinds")].toObject();
        QCOMPARE(kinds[QStringLiteral("G4")].toString(), QStringLiteral("number"));
        QCOMPARE(kinds[QStringLiteral("G5")].toString(), QStringLiteral("blank"));
        QCOMPARE(kinds[QStringLiteral("G6")].toString(), QStringLiteral("blank"));
        QCOMPARE(sorted(strings(wb[QStringLiteral("bordered")].toArray())), sorted(block(3, 2, 6, 7)));
        QCOMPARE(Form23->ADOQuery1->RecNo(), 2);
    }

    // Days late on the day the program counts: due yesterday is 1, due today
    // or later is empty, counted across a year end and a leap day; a loan
    // without a due date is not late. The column cannot be typed into. A
    // late row is bold on a tint, the others as before.
    void daysLate_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QVariant>("due");
        QTest::addColumn<QString>("shown");
        QTest::newRow("due today") << QDate(2008, 3, 5) << QVariant("2008-03-05") << "";
        QTest::newRow("due yesterday") << QDate(2008, 3, 5) << QVariant("2008-03-04") << "1";
        QTest::newRow("due tomorrow") << QDate(2008, 3, 5) << QVariant("2008-03-06") << "";
        QTest::newRow("over a year end") << QDate(2008, 1, 2) << QVariant("2007-12-31") << "2";
        QTest::newRow("over a leap day") << QDate(2008, 3, 1) << QVariant("2008-02-28") << "2";
        QTest::newRow("a year late") << QDate(2009, 3, 4) << QVariant("2008-03-04") << "365";
        QTest::newRow("no due date") << QDate(2008, 3, 5) << QVariant() << "";
    }
    void daysLate()
    {
        QFETCH(QDate, today);
        QFETCH(QVariant, due);
        QFETCH(QString, shown);
        w->db.sql(QStringLiteral("insert into vidacha_knig31 values(0,501,7,'14.11.2007',?,'Долг')"), {due});
        Text::setToday(today);
        QVERIFY(activate(Form23));
        GridModel* m = Form23->DBGrid1->gridModel();
        const int late = gridColumn(Form23->DBGrid1, QStringLiteral("prosrocheno"));
        QCOMPARE(late, m->columnCount() - 1);
        QCOMPARE(m->headerData(late, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Просрочено, дн."));
        QCOMPARE(m->index(0, late).data().toString(), shown);
        QVERIFY(!(m->flags(m->index(0, late)) & Qt::ItemIsEditable));
        QVERIFY(m->flags(m->index(0, 0)) & Qt::ItemIsEditable);  // the list's own fields stay editable
        for (int c = 0; c < m->columnCount(); ++c) {
            QCOMPARE(m->index(0, c).data(Qt::FontRole).value<QFont>().bold(), !shown.isEmpty());
            QCOMPARE(m->index(0, c).data(Qt::BackgroundRole).isValid(), !shown.isEmpty());
        }
    }

    // Late rows stand out on screen as the grid paints them: the tint behind
    // them, white behind the others; the tint is light enough for black text
    // and dark enough to tell from white when printed in grey, and the rows
    // are bold besides, so colour is never the only sign.
    void lateRowsStandOut()
    {
        w->loans();  // due 24.11.2007 (two rows) and 25.11.2007
        w->issue(4, 501, 8, QStringLiteral("16.11.2007"), QStringLiteral("2007-11-26"));
        Text::setToday(QDate(2007, 11, 25));
        QVERIFY(activate(Form23));
        DBGrid* g = Form23->DBGrid1;
        moveTo(g, 3);  // the current row is painted as selected: away from the rows looked at
        QCoreApplication::processEvents();
        const QImage shot = g->viewport()->grab().toImage();
        const auto behind = [&](int row) {
            const QRect cell = g->visualRect(g->model()->index(row, 0));
            return QColor(shot.pixel(cell.right() - 2, cell.center().y()));
        };
        QCOMPARE(behind(0), GridModel::markTint());  // due 24.11: one day late
        QCOMPARE(behind(1), QColor(Qt::white));        // due today
        const int grey = qGray(GridModel::markTint().rgb());
        QVERIFY2(grey >= 190 && grey <= 235, qPrintable(QString::number(grey)));
        QVERIFY(g->model()->index(0, 1).data(Qt::FontRole).value<QFont>().bold());
        QVERIFY(!g->model()->index(1, 1).data(Qt::FontRole).value<QFont>().bold());
    }

    // A query with no rows: tab, title and the bordered header only.
    void emptyExport()
    {
        QVERIFY(activate(Form23));
        Form23->Button3->click();
        const QJsonObject wb = exported();
        QCOMPARE(wb[QStringLiteral("cells")].toObject().keys(),
                 (QStringList{"B1", "B3", "C3", "D3", "E3", "F3", "G3"}));
        QCOMPARE(wb[QStringLiteral("rows")].toInt(), 3);
        QCOMPARE(sorted(strings(wb[QStringLiteral("bordered")].toArray())), sorted(block(3, 2, 3, 7)));
        QCOMPARE(Form23->ADOQuery1->RecNo(), -1);
    }

    // The Issues-on-date export in its opening state: seven columns in the
    // statement's order under the grid's titles; loans with book and reader.
    void issuesOnDateExport()
    {
        w->loans();
        QVERIFY(activate(Form22));
        Form22->Button4->click();
        const QJsonObject wb = exported();
        QCOMPARE(strings(wb[QStringLiteral("sheets")].toArray()), QStringList{QStringLiteral("Дневной отчёт")});
        QCOMPARE(row(wb, 1, 2, 2), QStringList{QStringLiteral("Отчёт о выданных книгах за день")});
        QCOMPARE(row(wb, 3, 2, 8),
                 (QStringList{"Дата выдачи книги", "Дата должного возврата", "Состояние", "Фамилия автора",
                              "Инвентарный № выданной книги", "Фамилия читателя", "№ читательского билиета"}));
        QCOMPARE(row(wb, 4, 2, 8), (QStringList{"14.11.2007", "24.11.2007", "Долг", "Беляев", "501", "Сидорова", "7"}));
        QCOMPARE(row(wb, 5, 2, 8), (QStringList{"15.11.2007", "25.11.2007", "Долг", "Тимошенко", "502", "Козлов", "8"}));
        QCOMPARE(wb[QStringLiteral("rows")].toInt(), 5);
    }

    // Each value goes to the sheet in its type, whatever window sends it:
    // whole numbers as numbers, dates and the issue date kept as text as
    // dates shown dd.mm.yyyy, texts as texts even when made of digits; a
    // missing value is an empty bordered cell and an issue date that reads
    // as no date keeps its text. Expected: "cell kind text".
    void valuesInTheirTypes_data()
    {
        QTest::addColumn<Exporting>("window");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("Books") << Exporting::Books
                               << QStringList{"B4 number 101", "C4 text Сопротивление материалов", "D4 text 007",
                                              "G4 number 1999", "H4 number 250", "I4 date 05.03.2008",
                                              "B5 number 102", "F5 blank", "G5 blank", "H5 blank", "I5 blank"};
        QTest::newRow("Readers") << Exporting::Readers
                                 << QStringList{"B4 number 7", "C4 text 007", "E4 blank", "H4 text 12", "I4 number 5",
                                                "K4 number 4501", "L4 number 123456", "M4 text ОВД"};
        QTest::newRow("Issues-on-date") << Exporting::IssuesOnDate
                                        << QStringList{"B4 date 14.11.2007", "C4 date 24.11.2007", "D4 text Долг",
                                                       "E4 text 007", "F4 number 101", "G4 text 007", "H4 number 7",
                                                       "B5 text 14.11.07", "C5 date 25.11.2007"};
        QTest::newRow("Issues-on-date, every issue")  // (the record number, not in the grid, is left out)
            << Exporting::AllIssues
            << QStringList{"B4 number 101", "C4 number 7", "D4 date 14.11.2007", "E4 date 24.11.2007",
                           "F4 text Долг", "D5 text 14.11.07", "D6 date 16.11.2007", "F6 text Сдана"};
        QTest::newRow("Debtors") << Exporting::Debtors
                                 << QStringList{"B4 number 101", "C4 number 7", "D4 date 14.11.2007",
                                                "E4 date 24.11.2007", "F4 text Долг", "G4 number 1",
                                                "D5 text 14.11.07", "G5 blank"};
    }
    void valuesInTheirTypes()
    {
        QFETCH(Exporting, window);
        QFETCH(QStringList, expected);
        // A surname and a street of digits, a book and a reader with values missing.
        w->book(101, QStringLiteral("007"));
        w->db.sql(QStringLiteral("insert into inventarnaia_kniga1 values(1,1,null,102,'Лермонтов','Михаил',null,"
                                 "'Герой нашего времени',null,null,0)"));
        w->db.sql(QStringLiteral("insert into formuliar_chitatelia2 values(0,7,'007','Пётр',null,'Цех 3','Орёл',"
                                 "'12',5,2,4501,123456,'ОВД')"));
        w->issue(0, 101, 7, QStringLiteral("14.11.2007"), QStringLiteral("2007-11-24"));
        w->issue(1, 101, 7, QStringLiteral("14.11.07"), QStringLiteral("2007-11-25"));
        w->issue(2, 101, 7, QStringLiteral("16.11.2007"), QStringLiteral("2007-11-26"), QStringLiteral("Сдана"));
        Text::setToday(QDate(2007, 11, 25));

        QAbstractButton* button = exportButton(window);
        QVERIFY(button);
        button->click();
        QCOMPARE(boxes->texts(), QStringList());
        const QJsonObject wb = exported();
        const QJsonObject cells = wb[QStringLiteral("cells")].toObject();
        const QJsonObject kinds = wb[QStringLiteral("kinds")].toObject();
        const QJsonObject formats = wb[QStringLiteral("formats")].toObject();
        const QStringList bordered = strings(wb[QStringLiteral("bordered")].toArray());
        QVERIFY(!kinds.isEmpty());
        for (const QString& e : expected) {
            const QString at = e.section(u' ', 0, 0), kind = e.section(u' ', 1, 1), text = e.section(u' ', 2);
            QVERIFY2(kinds[at].toString() == kind, qPrintable(at + QStringLiteral(" is ") + kinds[at].toString()));
            QCOMPARE(cells[at].toString(), text);
            QVERIFY2(bordered.contains(at), qPrintable(at));
            if (kind == QStringLiteral("date")) QCOMPARE(formats[at].toString(), QStringLiteral("dd.mm.yyyy"));
        }
    }

    void searchedListsExportTheGridsColumns_data()
    {
        QTest::addColumn<Exporting>("window");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("Books after a search")
            << Exporting::Books
            << QStringList{"Дата записи в инвентарную книгу", "Инвентарный №", "Фамилия", "Имя", "Отчество",
                           "Название", "Год издания", "Цена"};
        QTest::newRow("Readers after a search")
            << Exporting::Readers
            << QStringList{"№ чит-ого билета", "Фамилия", "Имя", "Отчество", "Сех", "Город", "Улица", "№ дома",
                           "№ квартиры", "Серия паспорта", "№ паспорта", "Кем выдан"};
        QTest::newRow("Issues-on-date, every issue")
            << Exporting::AllIssues
            << QStringList{"Инвентарный № выданной книги", "№ читательского билиета", "Дата выдачи книги",
                           "Дата должного возврата", "Состояние"};
    }

    // After a search that selects every column of the table, the workbook
    // still has the grid's columns under the grid's titles, in the order of
    // the list's statement: no field the grid leaves out, no raw field name.
    void searchedListsExportTheGridsColumns()
    {
        QFETCH(Exporting, window);
        QFETCH(QStringList, titles);
        w->loans();
        QAbstractButton* button = exportButton(window);
        QVERIFY(button);
        if (window == Exporting::Books) typeText(Form19->Edit3, QStringLiteral("Б"));
        if (window == Exporting::Readers) typeText(Form20->Edit1, QStringLiteral("С"));
        button->click();
        QCOMPARE(boxes->texts(), QStringList());
        const QJsonObject wb = exported();
        const auto f = int(titles.size());
        QCOMPARE(row(wb, 3, 2, f + 1), titles);
        QCOMPARE(wb[QStringLiteral("columns")].toInt(), f + 1);
        if (window == Exporting::Books) QCOMPARE(row(wb, 4, 2, 4), (QStringList{"05.03.2008", "501", "Беляев"}));
        if (window == Exporting::Readers) QCOMPARE(row(wb, 4, 2, 3), (QStringList{"7", "Сидорова"}));
    }

    // Control characters in a text (pasted from another program) are
    // dropped from its cell; tab and line feed stay.
    void controlCharactersAreDropped()
    {
        w->book(101, QStringLiteral("Пуш\x01кин\x1f"), QStringLiteral("2008-03-05"),
                QStringLiteral("Сопротивление\rматериалов\tтом\n2\x0b"));
        QVERIFY(activate(Form19));
        Form19->Button6->click();
        const QJsonObject wb = exported();
        QCOMPARE(row(wb, 4, 2, 4), (QStringList{"101", "Сопротивлениематериалов\tтом\n2", "Пушкин"}));
    }

    void workbookHasTheLibrarysMode_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("library");
        for (const int mask : {022, 002})
            for (const int library : {0600, 0640, 0660}) {
                const QByteArray tag = QStringLiteral("library 0%1, umask 0%2").arg(library, 0, 8).arg(mask, 3, 8, QLatin1Char('0')).toLatin1();
                QTest::newRow(tag.constData()) << mask << library;
            }
    }

    // A workbook of a list (the readers' passports among them) is read by
    // whoever may read the library, whatever the umask.
    void workbookHasTheLibrarysMode()
    {
        QFETCH(int, mask);
        QFETCH(int, library);
        const QByteArray file = QFile::encodeName(QDir(w->db.folder()).filePath(QStringLiteral("foliarii.sqlite")));
        QCOMPARE(::chmod(file.constData(), mode_t(library)), 0);
        w->loans();
        const mode_t saved = ::umask(mode_t(mask));
        for (const Exporting e : {Exporting::Readers, Exporting::Debtors}) exportButton(e)->click();
        ::umask(saved);
        QCOMPARE(opened.size(), 2);
        for (const QString& path : opened) {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
            QCOMPARE(int(st.st_mode & 0777), library);
        }
    }

    // No program opens the workbook: a box names the saved file, which stays.
    void noProgramForWorkbook()
    {
        programFound = false;
        QVERIFY(activate(Form23));
        Form23->Button3->click();
        QCOMPARE(opened.size(), 1);
        QVERIFY(QFileInfo::exists(opened[0]));
        QCOMPARE(boxes->shown.size(), 1);
        QVERIFY(boxes->shown[0].text.contains(QDir::toNativeSeparators(opened[0])));
        QVERIFY(boxes->shown[0].text.contains(QStringLiteral("нет программы")));
    }

    // A workbook that cannot be written: the default error box says why,
    // nothing is opened and nothing is left behind.
    void failedWrite_data()
    {
        QTest::addColumn<bool>("folderIsFile");
        QTest::addColumn<QString>("says");
        QTest::newRow("no documents folder") << true << QStringLiteral("нет папки документов");
        QTest::newRow("text too long for a cell") << false << QStringLiteral("длиннее 32767 знаков");
    }
    void failedWrite()
    {
        QFETCH(bool, folderIsFile);
        QFETCH(QString, says);
        if (folderIsFile) {
            QFile f(documents());
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        w->book(101, QStringLiteral("Пушкин"), QStringLiteral("2008-03-05"), QString(40000, u'ж'));
        QVERIFY(activate(Form19));
        Form19->Button6->click();
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown[0].icon, Msg::Icon::Error);
        QVERIFY2(boxes->shown[0].text.contains(says), qPrintable(boxes->shown[0].text));
        QVERIFY(opened.isEmpty());
        if (!folderIsFile) QCOMPARE(QDir(documents()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A documents folder that takes no workbook: the error box says why in
    // the librarian's words and names the folder; nothing is opened and
    // nothing of the export is left there.
    void folderRefusesWorkbook_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("says");
        QTest::newRow("disk full") << QStringLiteral("full") << QStringLiteral("нет места на диске в папке «%1»");
        QTest::newRow("read-only disk") << QStringLiteral("read-only")
                                        << QStringLiteral("диск с папкой «%1» открыт только для чтения");
        QTest::newRow("no right to write") << QStringLiteral("no right")
                                           << QStringLiteral("нет прав на запись в папку «%1»");
    }
    void folderRefusesWorkbook()
    {
        QFETCH(QString, trouble);
        QFETCH(QString, says);
        QVERIFY(QDir().mkpath(documents()));
        SmallDisk disk;
        if (trouble != QStringLiteral("no right")) {
            const QString refused = disk.mount(documents(), trouble == QStringLiteral("read-only"));
            if (!refused.isEmpty()) QSKIP(qPrintable(refused));
            if (trouble == QStringLiteral("full")) disk.fill(documents());
        }
        QStringList before = QDir(documents()).entryList(QDir::Files | QDir::Hidden);
        w->book(101, QStringLiteral("Пушкин"));
        QVERIFY(activate(Form19));
        {
            std::unique_ptr<HeldToPermissions> held;
            if (trouble == QStringLiteral("no right")) {
                QVERIFY(QFile::setPermissions(documents(), QFile::ReadOwner | QFile::ExeOwner));
                held = std::make_unique<HeldToPermissions>();
            }
            Form19->Button6->click();
        }
        QFile::setPermissions(documents(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown[0].icon, Msg::Icon::Error);
        const QString text = boxes->shown[0].text;
        QVERIFY2(text.startsWith(QStringLiteral("Не удалось записать книгу «Книжный фонд ")), qPrintable(text));
        QVERIFY2(text.contains(says.arg(documents())), qPrintable(text));
        QVERIFY(opened.isEmpty());
        QCOMPARE(QDir(documents()).entryList(QDir::Files | QDir::Hidden), before);
    }

    // The window's picture printed to a PDF: one page, at the top left, at
    // the size it has on a 96 dpi screen, as the screen shows it.
    void printsPictureAtTopLeft()
    {
        w->loans();
        QVERIFY(activate(Form22));
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("page.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printWindowPicture(*Form22, printer);

        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY(info.waitForFinished(60000));
        QVERIFY(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+1\\n")));
        QProcess render;
        render.start(QStringLiteral("pdftoppm"),
                     {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                      pdf, out.filePath(QStringLiteral("page"))});
        QVERIFY(render.waitForFinished(60000));
        QCOMPARE(render.exitCode(), 0);
        const QImage page = QImage(out.filePath(QStringLiteral("page.png"))).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!page.isNull());

        // Where the page is not white.
        QRect inked;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (page.pixel(x, y) != qRgb(255, 255, 255)) inked |= QRect(x, y, 1, 1);
        QVERIFY2(qAbs(inked.left()) <= 1 && qAbs(inked.top()) <= 1, qPrintable(QStringLiteral("%1,%2").arg(inked.left()).arg(inked.top())));
        QVERIFY2(qAbs(inked.width() - 789) <= 2 && qAbs(inked.height() - 484) <= 2,
                 qPrintable(QStringLiteral("%1x%2").arg(inked.width()).arg(inked.height())));

        // The same picture as the screen's.
        const QImage screen = Form22->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int alike = 0, points = 0;
        for (int y = 5; y < 480; y += 7)
            for (int x = 5; x < 785; x += 7) {
                const QRgb a = screen.pixel(x, y), b = page.pixel(x, y);
                ++points;
                if (qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) < 60) ++alike;
            }
        QVERIFY2(alike > points * 95 / 100, qPrintable(QStringLiteral("%1 of %2").arg(alike).arg(points)));
    }

    // "Печать" with no default printer says so in the error box.
    void noDefaultPrinter()
    {
        if (!QPrinterInfo::defaultPrinter().isNull()) QSKIP("this machine has a default printer");
        QVERIFY(activate(Form22));
        Form22->Button2->click();
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown[0].icon, Msg::Icon::Error);
        QVERIFY(boxes->shown[0].text.contains(QStringLiteral("принтер по умолчанию")));
    }

    // The opening list: loans with book and reader, surname and author filled.
    // "Поиск" finds the picker's date in both states; another date finds
    // nothing; "Отобразить все" lists every issue row.
    void dateSearch()
    {
        w->loans();
        QVERIFY(activate(Form22));
        Query* q = Form22->ADOQuery1;
        QCOMPARE(fieldValues(q, QStringLiteral("familia")), (QVariantList{"Сидорова", "Козлов"}));
        QCOMPARE(fieldValues(q, QStringLiteral("fam_avtor")), (QVariantList{"Беляев", "Тимошенко"}));
        Form22->DateTimePicker2->setDate(QDate(2007, 11, 14));
        Form22->Button3->click();
        QCOMPARE(Form22->Edit1->text(), QStringLiteral("14.11.2007"));
        QCOMPARE(q->FieldCount(), 6);
        QCOMPARE(fieldValues(q, QStringLiteral("num")), (QVariantList{0, 3}));
        QCOMPARE(fieldValues(q, QStringLiteral("coctoianie")), (QVariantList{"Долг", "Сдана"}));

        Form22->DateTimePicker2->setDate(QDate(2007, 11, 16));
        Form22->Button3->click();
        QCOMPARE(q->RecordCount(), 0);

        Form22->Button5->click();
        QCOMPARE(Form22->Edit1->text(), QString());
        QCOMPARE(fieldValues(q, QStringLiteral("num")), (QVariantList{0, 1, 2, 3}));
        QCOMPARE(boxes->texts(), QStringList());
    }

    // The picker starts at the day the program was started, so "Поиск" at
    // once lists today's issues; each showing keeps the date the last left.
    void pickerStartsAtToday()
    {
        const QDate today = Form22->DateTimePicker2->date();
        QVERIFY2(today == startedFrom || today == startedTo, qPrintable(today.toString(Qt::ISODate)));
        w->loans();
        w->issue(4, 502, 7, Text::shortDate(today), today.addDays(10).toString(Qt::ISODate));
        QVERIFY(activate(Form22));
        QCOMPARE(Form22->DateTimePicker2->date(), today);
        Form22->Button3->click();
        QCOMPARE(fieldValues(Form22->ADOQuery1, QStringLiteral("num")), QVariantList{4});

        Form22->DateTimePicker2->setDate(QDate(2007, 11, 15));
        Form22->Button1->click();
        QVERIFY(activate(Form22));
        QCOMPARE(Form22->DateTimePicker2->date(), QDate(2007, 11, 15));
        Form22->Button3->click();
        QCOMPARE(fieldValues(Form22->ADOQuery1, QStringLiteral("num")), (QVariantList{1, 2}));
    }

    // Each showing reads the rows anew under the statement in force: the
    // opening join, then the last date searched.
    void issuesOnDateReadAtEveryShowing()
    {
        w->loans();
        QVERIFY(activate(Form22));
        w->issue(4, 501, 8, QStringLiteral("14.11.2007"), QStringLiteral("2007-11-24"));
        QVERIFY(activate(Form22));
        QCOMPARE(Form22->ADOQuery1->RecordCount(), 3);

        Form22->DateTimePicker2->setDate(QDate(2007, 11, 14));
        Form22->Button3->click();
        QCOMPARE(Form22->ADOQuery1->RecordCount(), 3);
        w->issue(5, 502, 7, QStringLiteral("14.11.2007"), QStringLiteral("2007-11-24"));
        w->issue(6, 502, 7, QStringLiteral("17.11.2007"), QStringLiteral("2007-11-27"));
        QVERIFY(activate(Form22));
        QCOMPARE(Form22->Edit1->text(), QStringLiteral("14.11.2007"));
        QCOMPARE(fieldValues(Form22->ADOQuery1, QStringLiteral("num")), (QVariantList{0, 3, 4, 5}));
    }

    // A book returned since the last showing is no longer listed as a debt.
    void debtorsReadAtEveryShowing()
    {
        w->loans();
        QVERIFY(activate(Form23));
        QCOMPARE(Form23->ADOQuery1->RecordCount(), 3);
        w->db.sql(QStringLiteral("update vidacha_knig31 set coctoianie='Сдана' where num=1"));
        QVERIFY(activate(Form23));
        QCOMPARE(fieldValues(Form23->ADOQuery1, QStringLiteral("inv_num")), (QVariantList{501, 502}));
        QCOMPARE(fieldValues(Form23->ADOQuery1, QStringLiteral("num_chit_b")), (QVariantList{7, 99}));
    }

    // The join's grid writes each field to its own table; a change typed
    // and not yet posted is written, not dropped, when the window is shown again.
    void joinGridWritesEachTable()
    {
        w->loans();
        QVERIFY(activate(Form22));
        typeIntoCell(Form22->DBGrid1, 0, QStringLiteral("familia"), QStringLiteral("Сидоренко"));
        typeIntoCell(Form22->DBGrid1, 0, QStringLiteral("fam_avtor"), QStringLiteral("Беляева"));
        moveTo(Form22->DBGrid1, 1);
        QCOMPARE(w->db.sql(QStringLiteral("select familia from formuliar_chitatelia2 where num_chit_b=7")),
                 QVariantList{"Сидоренко"});
        QCOMPARE(w->db.sql(QStringLiteral("select fam_avtor from inventarnaia_kniga1 where inv_nomer=501")),
                 QVariantList{"Беляева"});

        typeIntoCell(Form22->DBGrid1, 1, QStringLiteral("coctoianie"), QStringLiteral("Сдана"));
        QVERIFY(Form22->ADOQuery1->Modified());
        QVERIFY(activate(Form22));
        QCOMPARE(w->db.sql(QStringLiteral("select coctoianie from vidacha_knig31 where num=1")),
                 QVariantList{"Сдана"});
        QCOMPARE(boxes->texts(), QStringList());
    }

    // The windows as laid out: grid titles and the status hints.
    void layoutAndHints()
    {
        QCOMPARE(gridTitles(Form22->DBGrid1),
                 (QStringList{"Дата выдачи книги", "Инвентарный № выданной книги", "Фамилия читателя",
                              "Дата должного возврата", "№ читательского билиета", "Фамилия автора", "Состояние"}));
        QCOMPARE(gridTitles(Form23->DBGrid1).mid(0, 4),
                 (QStringList{"Инвентарный №", "№ читательского билета", "Дата выдачи", "Дата должного возврата"}));
        QVERIFY(Form23->DBGrid1->isColumnHidden(gridColumn(Form23->DBGrid1, QStringLiteral("coctoianie"))));
        QVERIFY(!Form22->Edit1->isVisible());

        // Every title reads whole in its header, and the columns fit beside
        // the scroll bar without scrolling sideways.
        for (DBGrid* g : {Form22->DBGrid1, Form23->DBGrid1}) {
            QHeaderView* header = g->horizontalHeader();
            const QFontMetrics fm(header->font());
            int widths = g->verticalHeader()->width() + 2 * g->frameWidth()
                         + g->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, g);
            for (int c = 0; c < header->count(); ++c) {
                if (g->isColumnHidden(c)) continue;
                widths += header->sectionSize(c);
                const QString title = gridTitles(g)[c];
                const QRect need = fm.boundingRect(QRect(0, 0, header->sectionSize(c) - 6, 1000),
                                                   Qt::TextWordWrap, title);
                QVERIFY2(need.width() <= header->sectionSize(c) - 6 && need.height() <= header->height() - 4,
                         qPrintable(QStringLiteral("%1: needs %2x%3, has %4x%5")
                                        .arg(title)
                                        .arg(need.width())
                                        .arg(need.height())
                                        .arg(header->sectionSize(c))
                                        .arg(header->height())));
            }
            QVERIFY2(widths <= g->width(), qPrintable(g->window()->objectName()));
        }
        for (QPushButton* b : {Form22->Button4, Form23->Button3}) {
            StatusHint::show(QString());
            mouseOver(b);
            QCOMPARE(StatusHint::current(), QStringLiteral("Для перевода информации из таблицы в Excel "));
        }
        // "Напоминания" between the two buttons of the bottom bar, which stay
        // at its left and right ends.
        QCOMPARE(Form23->Button2->text(), QStringLiteral("Напоминания"));
        QCOMPARE(Form23->Button2->parentWidget(), Form23->Panel1);
        QCOMPARE(Form23->Button3->geometry().left(), 8);
        QVERIFY(Form23->Button2->geometry().left() > Form23->Button3->geometry().right());
        QVERIFY(Form23->Button2->geometry().right() < Form23->Button1->geometry().left());
        QCOMPARE(Form23->Panel1->width() - Form23->Button1->geometry().right() - 1, 8);
        mouseOver(Form23->Button2);
        QCOMPARE(StatusHint::current(), QStringLiteral("Напоминания читателям о просроченных книгах"));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestReports t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_reports.moc"
