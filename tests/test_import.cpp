// Moving in and keeping copies: the old FoxPro folder read into a new library
// (tables written by an independent writer, python3-dbf, in the test run),
// broken old folders refused with the target left as it was, and backups
// taken from the command, from the menu, and while another program writes.
#include "Fixture.h"
#include "app/Commands.h"
#include "app/Menu1.h"
#include "data/AppError.h"
#include "data/Backup.h"
#include "data/Progress.h"
#include "data/Query.h"
#include "data/Schema.h"
#include "data/Statement.h"
#include "import/DbfTable.h"
#include "import/FoxProImport.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <csignal>
#include <sqlite3.h>
#include <sys/resource.h>
#include <thread>

namespace {

using K = Dbf::Value::Kind;

// Writes the fixture tables of a variant into folder with python3-dbf.
void writeFixtures(const QString& folder, const QString& variant)
{
    const QString script = QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("dbf_fixtures.py"));
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {script, folder, variant});
    QVERIFY2(py.waitForFinished(60000), "python3-dbf did not finish");
    QVERIFY2(py.exitStatus() == QProcess::NormalExit && py.exitCode() == 0, py.readAllStandardError().constData());
}

QString dbFile(const QString& folder) { return QDir(folder).filePath(QLatin1String(Connection::FileName)); }

QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("(none)");
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Every row of a table through the program's query object, values joined
// with '|' (NULL as "∅").
QStringList rowsOf(Connection* conn, const QString& table)
{
    Query q(conn);
    q.SetSQL({QStringLiteral("select * from %1").arg(table)});
    q.Open();
    QStringList rows;
    for (int r = 0; r < q.RecordCount(); ++r) {
        QStringList cells;
        for (int f = 0; f < q.FieldCount(); ++f) {
            const QVariant v = q.Value(r, f);
            cells << (v.isNull() ? QStringLiteral("∅")
                      : v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate)
                                                       : v.toString());
        }
        rows << cells.join(u'|');
    }
    return rows;
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The six tables of a library, every row.
QStringList everyRow(const QString& folder)
{
    Connection conn(folder);
    QStringList all;
    for (const TableDef& t : Schema::tables()) all << t.name + u':' + rowsOf(&conn, t.name).join(u'\n');
    return all;
}

// Does to one file of an old folder what a case says, "verb file [n]":
// remove; garble (the start of another kind of file); cut n (the last n bytes
// go); append HEX; count n, +n or -n (the header's record count); headerlen
// +n or -n; pad n (n NULs after the field list's 0x0D, the header length
// raised to match); unpad n (the reverse).
void alter(const QString& folder, const QString& how)
{
    const QStringList w = how.split(u' ');
    const QString path = QDir(folder).filePath(w.value(1));
    if (w[0] == QLatin1String("remove")) {
        QVERIFY(QFile::remove(path));
        return;
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray b = f.readAll();
    const QString arg = w.value(2);
    const int n = arg.toInt();
    const auto get = [&](int at, int size) {
        qint64 v = 0;
        for (int i = 0; i < size; ++i) v |= qint64(quint8(b[at + i])) << 8 * i;
        return v;
    };
    const auto put = [&](int at, int size, qint64 v) {
        for (int i = 0; i < size; ++i) b[at + i] = char(v >> 8 * i);
    };
    int terminator = 32;
    while (b[terminator] != '\r') terminator += 32;
    if (w[0] == QLatin1String("garble")) b.replace(0, 4, "PK\x03\x04");
    else if (w[0] == QLatin1String("cut")) b.chop(n);
    else if (w[0] == QLatin1String("append")) b += QByteArray::fromHex(arg.toLatin1());
    else if (w[0] == QLatin1String("count")) put(4, 4, arg[0].isDigit() ? n : get(4, 4) + n);
    else if (w[0] == QLatin1String("headerlen")) put(8, 2, get(8, 2) + n);
    else if (w[0] == QLatin1String("pad")) {
        b.insert(terminator + 1, QByteArray(n, '\0'));
        put(8, 2, get(8, 2) + n);
    } else if (w[0] == QLatin1String("unpad")) {
        b.remove(terminator + 1, n);
        put(8, 2, get(8, 2) - n);
    } else QFAIL(qPrintable(how));
    QVERIFY(f.resize(0) && f.seek(0) && f.write(b) == b.size());
}

// Makes an old table longer: its first record copied extra times after the
// last, the header's count raised to match.
void grow(const QString& folder, const QString& file, int extra)
{
    QFile f(QDir(folder).filePath(file));
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray b = f.readAll();
    const auto get = [&](int at, int size) {
        qint64 v = 0;
        for (int i = 0; i < size; ++i) v |= qint64(quint8(b[at + i])) << 8 * i;
        return v;
    };
    const qint64 count = get(4, 4), header = get(8, 2), record = get(10, 2);
    const QByteArray first = b.mid(int(header), int(record));
    b.truncate(int(header + count * record));
    b.reserve(b.size() + extra * first.size() + 1);
    for (int i = 0; i < extra; ++i) b += first;
    b += '\x1a';
    const qint64 total = count + extra;
    for (int i = 0; i < 4; ++i) b[4 + i] = char(total >> 8 * i);
    QVERIFY(f.resize(0) && f.seek(0) && f.write(b) == b.size());
}

} // namespace

class TestImport : public QObject {
    Q_OBJECT

private slots:
    // The reader against the independent writer: every field type, a record
    // of nulls (Visual FoxPro's _NullFlags), texts in code page 1251.
    void readerReadsEveryFieldType()
    {
        QTemporaryDir dir;
        writeFixtures(dir.path(), QStringLiteral("types"));
        const Dbf::Table t(dir.filePath(QStringLiteral("types.dbf")));
        QCOMPARE(t.format(), QStringLiteral("Visual FoxPro"));
        QCOMPARE(t.codePage(), 1251);
        QCOMPARE(t.recordCount(), 3);
        QStringList names;
        for (const Dbf::Field& f : t.fields()) names << f.name.toLower() + u':' + QLatin1Char(f.type);
        QCOMPARE(names.join(u' '), QStringLiteral("c:C n:N f:F i:I d:D t:T l:L y:Y b:B"));

        const auto v = [&](int r, const char* field) { return t.value(r, t.fieldIndex(QLatin1String(field))); };
        QCOMPARE(v(0, "c").text, QStringLiteral("Щука ёж"));
        QCOMPARE(v(2, "c").text, QStringLiteral("два  пробела"));  // only the padding goes
        QCOMPARE(v(0, "n").text, QStringLiteral("-12.50"));
        QCOMPARE(v(0, "f").text, QStringLiteral("42"));
        QCOMPARE(v(0, "i").integer, -7);
        QCOMPARE(v(2, "i").integer, 2147483646);
        QCOMPARE(v(0, "d").date, QDate(2008, 3, 5));
        QCOMPARE(v(0, "t").dateTime, QDateTime(QDate(2008, 3, 5), QTime(14, 7, 9)));
        QCOMPARE(v(2, "t").dateTime, QDateTime(QDate(2024, 2, 29), QTime(0, 0)));
        QCOMPARE(v(0, "l").logical, true);
        QCOMPARE(v(2, "l").kind, K::Logical);
        QCOMPARE(v(2, "l").logical, false);
        QCOMPARE(v(0, "y").integer, 12345678);
        QCOMPARE(v(0, "y").scale, 4);
        QCOMPARE(v(2, "y").integer, -30000);
        QCOMPARE(v(0, "b").real, 2.25);
        for (const char* f : {"c", "n", "f", "i", "d", "t", "l", "y", "b"}) QCOMPARE(v(1, f).kind, K::Null);
    }

    // The round trip: every value of the six tables as the program reads it.
    void importCarriesEveryValue()
    {
        QTemporaryDir old, target;
        writeFixtures(old.path(), QStringLiteral("good"));
        const QString folder = target.filePath(QStringLiteral("Baza"));  // made by the import
        const QList<FoxPro::TableCount> counts = FoxPro::importFolder(old.path(), folder);
        QStringList summary;
        for (const auto& c : counts)
            summary << QStringLiteral("%1 %2/%3/%4").arg(c.table).arg(c.read).arg(c.written).arg(c.deleted);
        QCOMPARE(summary, (QStringList{"inventarnaia_kniga1 4/3/1", "formuliar_chitatelia2 3/2/1",
                                       "vidacha_knig31 2/2/0", "razd 2/2/0", "Goroda4 2/2/0", "kem_vidan 1/1/0"}));
        QVERIFY(FoxPro::report(counts).contains(
            QStringLiteral("inventarnaia_kniga1 (INVENTARNAIA_KNIGA1.DBF): прочитано записей 4, перенесено 3, "
                           "пропущено удалённых 1")));

        Connection conn(folder);  // the program's own check of the file passes
        // Dates as dates, an empty date as no value, padded numbers whole,
        // currency whole, C texts without their padding, the deleted book gone.
        QCOMPARE(rowsOf(&conn, QStringLiteral("inventarnaia_kniga1")),
                 (QStringList{"0|1|2008-03-05|100001|Толстой|Лев|Николаевич|Война и мир|1980|150|0",
                              "1|2|∅|100002|Чехов|Антон|Павлович|Рассказы  и повести|1975|45|0",
                              "3|4|2010-12-31|100004|Ёлкин|Пётр||Щёголь|∅|0|0"}));
        // dBase III without a language driver: code page 1251; 12.00 is 12.
        QCOMPARE(rowsOf(&conn, QStringLiteral("formuliar_chitatelia2")),
                 (QStringList{"0|5001|Иванова|Мария|Ивановна|Цех №1|Москва|Ленина|12|5|4501|123456|ОВД Ленинского района",
                              "1|5002|Петров|Пётр|Петрович|Отдел кадров|Екатеринбург|Мира|7|∅|4502|654321|ОВД "
                              "Ленинского района"}));
        // data_vid is the text it holds; the due date from a date-time; nulls kept.
        QCOMPARE(rowsOf(&conn, QStringLiteral("vidacha_knig31")),
                 (QStringList{"0|100001|5001|05.03.2008|2008-03-15|Долг", "1|100002|5002|06.03.2008|∅|Сдана"}));
        QCOMPARE(rowsOf(&conn, QStringLiteral("razd")), (QStringList{"Цех №1", "Отдел кадров"}));
        QCOMPARE(rowsOf(&conn, QStringLiteral("Goroda4")), (QStringList{"Москва", "Екатеринбург"}));  // cp866
        QCOMPARE(rowsOf(&conn, QStringLiteral("kem_vidan")), (QStringList{"ОВД Ленинского района"}));

        // Whole numbers are stored as integers, dates as the schema checks them.
        Statement types(&conn, QStringLiteral("select typeof(cena), typeof(dat_zap_k) from inventarnaia_kniga1 "
                                              "where num = 0"));
        QVERIFY(types.step());
        QCOMPARE(types.value(0).toString(), QStringLiteral("integer"));
        QCOMPARE(types.value(1).toString(), QStringLiteral("text"));

        // The library is made at the current version, with no copy of an
        // older one beside it; the old loans carry no events, as loans made
        // before events were kept, while a loan made now is recorded.
        QCOMPARE(conn.schemaVersion(), Connection::SchemaVersion);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{Connection::FileName});
        Statement events(&conn, QStringLiteral("select count(*) from sobytiia_vidachi"));
        QVERIFY(events.step());
        QCOMPARE(events.integer(0), 0);
        Statement(&conn, QStringLiteral("insert into vidacha_knig31 values (2, 100004, 5001, '07.03.2008', "
                                        "'2008-03-17', 'Долг')")).step();
        Statement issued(&conn, QStringLiteral("select num || ' ' || sobytie from sobytiia_vidachi"));
        QVERIFY(issued.step());
        QCOMPARE(issued.value(0).toString(), QStringLiteral("2 выдача"));
        // The rows imported are no entries of the log of changes, only its
        // marker; the loan made now is one, with its rowid.
        QCOMPARE(rowsOf(&conn, QStringLiteral("(select coalesce(tablitsa, 'метка') || ' ' || coalesce(stroka, '') "
                                              "from zhurnal_izmenenii order by num)")),
                 (QStringList{"метка ", "vidacha_knig31 3"}));
    }

    // A broken old folder stops the import with a message naming the file,
    // the record and the field; the target stays as it was, whether it was
    // a folder not yet made or a new empty library.
    void brokenInputsStopTheImport_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("damage");  // what the test does to the folder afterwards
        QTest::addColumn<QStringList>("said");
        QTest::newRow("fraction in a whole-number field")
            << "fraction" << "" << QStringList{"formuliar_chitatelia2.dbf, запись 2, поле NUM_DOMA", "«7.50» не является целым числом"};
        QTest::newRow("text in a whole-number field")
            << "text" << "" << QStringList{"formuliar_chitatelia2.dbf, запись 2, поле NUM_KVART", "«12а» не является целым числом"};
        QTest::newRow("impossible date")
            << "baddate" << "" << QStringList{"INVENTARNAIA_KNIGA1.DBF, запись 2, поле DAT_ZAP_K", "«20080231» не является датой"};
        QTest::newRow("memo field")
            << "memo" << "" << QStringList{"KEM_VIDAN.dbf, поле NOTE: мемо-поле (тип M)"};
        QTest::newRow("missing column")
            << "nocolumn" << "" << QStringList{"goroda4.dbf нет поля GOROD"};
        QTest::newRow("a value with no column in the library")
            << "extra" << "" << QStringList{"Razd.dbf, запись 2, поле RAZD: значение «важно»"};
        QTest::newRow("missing table")
            << "good" << "remove goroda4.dbf" << QStringList{"нет таблицы Goroda4 (файла Goroda4.dbf)"};
        QTest::newRow("truncated file")
            << "good" << "cut vidacha_knig31.dbf 20" << QStringList{"vidacha_knig31.dbf обрезан"};
        QTest::newRow("not a table")
            << "good" << "garble Razd.dbf" << QStringList{"Razd.dbf не является таблицей FoxPro или dBase"};
        // The header against the rest of the file: read as it says, these
        // would lose or invent records, or shift every value by a byte.
        QTest::newRow("record count one short")
            << "good" << "count Razd.dbf -1"
            << QStringList{"Razd.dbf повреждён: в заголовке записей 1, а в файле за заголовком их 2"};
        QTest::newRow("record count one long")
            << "good" << "count goroda4.dbf +1"
            << QStringList{"goroda4.dbf обрезан: в заголовке записей 3, а в файле целиком только 2"};
        QTest::newRow("record count zero")
            << "good" << "count formuliar_chitatelia2.dbf 0"
            << QStringList{"formuliar_chitatelia2.dbf повреждён: в заголовке записей 0, а в файле за заголовком их 3"};
        QTest::newRow("header length one short")
            << "good" << "headerlen formuliar_chitatelia2.dbf -1"
            << QStringList{"formuliar_chitatelia2.dbf повреждён: в заголовке длина заголовка 448, а по списку полей "
                           "(он кончается на байте 448) она 449"};
        QTest::newRow("header length one long, dBase")
            << "good" << "headerlen goroda4.dbf +1"
            << QStringList{"goroda4.dbf повреждён: в заголовке длина заголовка 66, а по списку полей "
                           "(он кончается на байте 64) она 65"};
        QTest::newRow("header length one long, Visual FoxPro")
            << "good" << "headerlen vidacha_knig31.dbf +1"
            << QStringList{"vidacha_knig31.dbf повреждён: в заголовке длина заголовка 521, а по списку полей "
                           "(он кончается на байте 256) она 520"};
        QTest::newRow("a byte cut from the last record")
            << "good" << "cut vidacha_knig31.dbf 1"
            << QStringList{"vidacha_knig31.dbf обрезан: в заголовке записей 2, а в файле целиком только 1 "
                           "и обрывок следующей"};
        QTest::newRow("bytes after the end-of-file byte")
            << "good" << "append goroda4.dbf 0000"
            << QStringList{"goroda4.dbf повреждён: в заголовке записей 2, а в файле за заголовком их 2 "
                           "и ещё лишние байты: 3"};
        QTest::newRow("a byte after the records, not the end-of-file byte")
            << "good" << "append Razd.dbf 00"
            << QStringList{"Razd.dbf повреждён: в заголовке записей 2, а в файле за заголовком их 2 "
                           "и ещё лишние байты: 1"};
    }

    void brokenInputsStopTheImport()
    {
        QFETCH(QString, variant);
        QFETCH(QString, damage);
        QFETCH(QStringList, said);
        QTemporaryDir old, target;
        writeFixtures(old.path(), variant);
        if (!damage.isEmpty()) alter(old.path(), damage);

        // A folder not yet made is not made.
        const QString fresh = target.filePath(QStringLiteral("new"));
        QString message = messageOf([&] { FoxPro::importFolder(old.path(), fresh); });
        for (const QString& s : said) QVERIFY2(message.contains(s), qPrintable(message));
        QVERIFY(!QFileInfo::exists(fresh));

        // A new empty library stays byte for byte, with nothing beside it.
        const QString empty = target.filePath(QStringLiteral("empty"));
        QDir().mkpath(empty);
        { Connection made(empty); }
        const QByteArray before = digest(dbFile(empty));
        message = messageOf([&] { FoxPro::importFolder(old.path(), empty); });
        for (const QString& s : said) QVERIFY2(message.contains(s), qPrintable(message));
        QCOMPARE(digest(dbFile(empty)), before);
        QCOMPARE(filesIn(empty), QStringList{QLatin1String(Connection::FileName)});

        // The command says it and ends with an error.
        QCOMPARE(runImport(old.path(), fresh), 1);
    }

    // An import told to stop (the command's Ctrl+C) while it reads the old
    // tables or writes the new library ends at once and leaves the target
    // as it was: a folder not yet made is not made, a new empty library
    // stays byte for byte.
    void stoppedImportLeavesTheTargetAsItWas_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::newRow("while reading") << QStringLiteral("Чтение vidacha_knig31.dbf");
        QTest::newRow("while writing") << QStringLiteral("Запись таблицы vidacha_knig31");
    }
    void stoppedImportLeavesTheTargetAsItWas()
    {
        QFETCH(QString, stage);
        QTemporaryDir old, target;
        writeFixtures(old.path(), QStringLiteral("good"));
        grow(old.path(), QStringLiteral("vidacha_knig31.dbf"), 200000);
        const QString empty = target.filePath(QStringLiteral("empty"));
        QDir().mkpath(empty);
        { Connection made(empty); }
        const QByteArray before = digest(dbFile(empty));

        for (const QString& folder : {target.filePath(QStringLiteral("new")), empty}) {
            Work::Progress progress;
            std::atomic<bool> ended{false};
            qint64 stoppedAt = -1;
            std::thread watcher([&] {
                while (!ended) {
                    const Work::Progress::Seen seen = progress.seen();
                    if (seen.what == stage && seen.done > 0) {
                        stoppedAt = seen.done;
                        progress.stop();
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            bool stopped = false;
            try {
                FoxPro::importFolder(old.path(), folder, &progress);
            } catch (const Work::Stopped&) {
                stopped = true;
            }
            ended = true;
            watcher.join();
            QVERIFY2(stopped, qPrintable(folder));
            QVERIFY(stoppedAt > 0 && stoppedAt < 200002);
        }
        QVERIFY(!QFileInfo::exists(target.filePath(QStringLiteral("new"))));
        QCOMPARE(digest(dbFile(empty)), before);
        QCOMPARE(filesIn(empty), QStringList{QLatin1String(Connection::FileName)});
    }

    // The command on a terminal: a line on the error output says how far
    // the import got, and Ctrl+C stops it while it writes; the program says
    // so, ends as a shell reports Ctrl+C, and makes no folder.
    void ctrlCStopsTheImportCommand()
    {
        QTemporaryDir old, target;
        writeFixtures(old.path(), QStringLiteral("good"));
        grow(old.path(), QStringLiteral("vidacha_knig31.dbf"), 200000);
        const QString folder = target.filePath(QStringLiteral("new"));
        const auto quoted = [](const QString& s) { return u'\'' + QString(s).replace(u'\'', QStringLiteral("'\\''")) + u'\''; };
        QProcess terminal;  // script(1) gives the program a terminal; what is typed reaches it as typed
        terminal.setProcessChannelMode(QProcess::MergedChannels);
        terminal.start(QStringLiteral("script"),
                       {QStringLiteral("-qfec"),
                        QStringLiteral("%1 --import %2 --database %3")
                            .arg(quoted(QStringLiteral(FOLIARII_PROGRAM)), quoted(old.path()), quoted(folder)),
                        QStringLiteral("/dev/null")});
        QVERIFY(terminal.waitForStarted());
        QByteArray out;
        while (!out.contains(QStringLiteral("Запись таблицы vidacha_knig31: ").toUtf8())
               && terminal.state() == QProcess::Running)
            if (terminal.waitForReadyRead(10000)) out += terminal.readAll();
        terminal.write("\x03");  // Ctrl+C
        QVERIFY(terminal.waitForFinished(60000));
        out += terminal.readAll();
        const QString said = QString::fromUtf8(out);
        QVERIFY2(QRegularExpression(QStringLiteral("\rЧтение vidacha_knig31\\.dbf: [0-9 ]+ из 200 002 записей \\([0-9]+%\\)"))
                     .match(said)
                     .hasMatch(),
                 qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("Импорт прерван: новая библиотека не создана, папка %1 оставлена как была.")
                                   .arg(folder)),
                 qPrintable(said));
        QCOMPARE(terminal.exitCode(), 128 + SIGINT);
        QVERIFY(!QFileInfo::exists(folder));
    }

    // What other writers leave between the field list and the records, and
    // after them, is no damage: such a folder imports as the one python3-dbf
    // wrote.
    void writersVariantsImportAlike_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a NUL after the field list (dBase III, Clipper)") << "pad formuliar_chitatelia2.dbf 1";
        QTest::newRow("no end-of-file byte after a dBase table") << "cut goroda4.dbf 1";
        QTest::newRow("an end-of-file byte after a Visual FoxPro table") << "append vidacha_knig31.dbf 1a";
        QTest::newRow("a zeroed link area, as python3-dbf writes FoxPro tables") << "pad KEM_VIDAN.dbf 263";
        QTest::newRow("a Visual FoxPro table without the link area") << "unpad Razd.dbf 263";
    }

    void writersVariantsImportAlike()
    {
        QFETCH(QString, change);
        QTemporaryDir old, target;
        writeFixtures(old.path(), QStringLiteral("good"));
        FoxPro::importFolder(old.path(), target.filePath(QStringLiteral("as written")));
        alter(old.path(), change);
        FoxPro::importFolder(old.path(), target.filePath(QStringLiteral("changed")));
        QCOMPARE(everyRow(target.filePath(QStringLiteral("changed"))),
                 everyRow(target.filePath(QStringLiteral("as written"))));
    }

    // A library that holds rows is never written into; an empty file given
    // as the target becomes the library, and goes back to empty on failure.
    void anExistingLibraryIsNeverOverwritten()
    {
        QTemporaryDir old, target;
        writeFixtures(old.path(), QStringLiteral("good"));
        QCOMPARE(runImport(old.path(), target.path()), 0);
        const QByteArray before = digest(dbFile(target.path()));
        const QString message = messageOf([&] { FoxPro::importFolder(old.path(), target.path()); });
        QVERIFY2(message.contains(QStringLiteral("уже есть библиотека (записей: 12)")), qPrintable(message));
        QCOMPARE(digest(dbFile(target.path())), before);
        QCOMPARE(runImport(old.path(), target.path()), 1);

        QTemporaryDir blank, broken;
        QFile(dbFile(blank.path())).open(QIODevice::WriteOnly);
        FoxPro::importFolder(old.path(), blank.path());
        QCOMPARE(rowsOf(std::make_unique<Connection>(blank.path()).get(), QStringLiteral("razd")).size(), 2);
        writeFixtures(broken.path(), QStringLiteral("baddate"));
        QTemporaryDir blank2;
        QFile(dbFile(blank2.path())).open(QIODevice::WriteOnly);
        QVERIFY(!messageOf([&] { FoxPro::importFolder(broken.path(), blank2.path()); }).isEmpty());
        QCOMPARE(QFileInfo(dbFile(blank2.path())).size(), 0);
    }

    // A backup taken while another program writes is a whole database with
    // only committed rows: each of the writer's transactions adds ten.
    void backupWhileAnotherConnectionWrites()
    {
        TempDatabase db;
        std::atomic<bool> stop{false};
        std::atomic<int> committed{0};
        std::thread writer([&] {
            sqlite3* w = nullptr;
            sqlite3_open_v2(QFile::encodeName(dbFile(db.folder())).constData(), &w, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_busy_timeout(w, 10000);
            sqlite3_exec(w, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);  // commits, quickly
            for (int batch = 0; !stop; ++batch) {
                std::string sql = "BEGIN IMMEDIATE;";
                for (int i = 0; i < 10; ++i)
                    sql += "insert into razd values('Цех " + std::to_string(batch * 10 + i) + "');";
                sql += "COMMIT;";
                if (sqlite3_exec(w, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) committed += 10;
                else sqlite3_exec(w, "ROLLBACK", nullptr, nullptr, nullptr);
            }
            sqlite3_close(w);
        });
        QTemporaryDir out;
        QList<int> seen;
        for (int i = 0; i < 8; ++i) {
            while (committed < 10 * (i + 1)) QThread::msleep(1);
            const int atLeast = committed;
            const QString file = out.filePath(QStringLiteral("copy%1.sqlite").arg(i));
            Backup::write(*DM->ADOConnection1, file);
            sqlite3* c = nullptr;
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(file).constData(), &c, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(c, "select (select integrity_check from pragma_integrity_check), "
                                  "(select count(*) from razd), (select application_id from pragma_application_id)",
                               -1, &st, nullptr);
            QCOMPARE(sqlite3_step(st), SQLITE_ROW);
            const QString integrity = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            const int rows = sqlite3_column_int(st, 1);
            const int mark = sqlite3_column_int(st, 2);
            sqlite3_finalize(st);
            sqlite3_close(c);
            QCOMPARE(integrity, QStringLiteral("ok"));
            QCOMPARE(mark, Connection::ApplicationId);
            QVERIFY2(rows >= atLeast && rows % 10 == 0, qPrintable(QStringLiteral("%1 rows").arg(rows)));
            seen << rows;
        }
        stop = true;
        writer.join();
        QVERIFY(seen.last() > seen.first());  // the writer ran on during the backups
        QCOMPARE(filesIn(out.path()).size(), 8);  // no temporary file left
        // The copy opens as the library.
        QDir().mkpath(out.filePath(QStringLiteral("restored")));
        QVERIFY(QFile::copy(out.filePath(QStringLiteral("copy7.sqlite")), dbFile(out.filePath(QStringLiteral("restored")))));
        Connection restored(out.filePath(QStringLiteral("restored")));
        QCOMPARE(rowsOf(&restored, QStringLiteral("razd")).size(), seen.last());
    }

    // A backup that fails part-way (the file may grow no further: a full
    // disk) says so, and the older backup under that name stays as it was.
    void failedBackupLeavesNoHalfWrittenFile()
    {
        TempDatabase db;
        db.sql(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                              "insert into razd select printf('Отдел номер %d с длинным названием', i) from n"));
        QTemporaryDir out;
        const QString file = out.filePath(QStringLiteral("backup.sqlite"));
        {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("older backup");
        }
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 16384;
        setrlimit(RLIMIT_FSIZE, &small);
        const QString message = messageOf([&] { Backup::write(*DM->ADOConnection1, file); });
        setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY2(message.startsWith(QStringLiteral("Резервная копия базы не записана в файл %1: ").arg(file)),
                 qPrintable(message));
        QFile kept(file);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("older backup"));
        QCOMPARE(filesIn(out.path()), QStringList{QStringLiteral("backup.sqlite")});

        // A folder that is not there, and the database itself, are refused.
        QVERIFY(messageOf([&] { Backup::write(*DM->ADOConnection1, out.filePath(QStringLiteral("no/x.sqlite"))); })
                    .contains(QStringLiteral("не существует")));
        QVERIFY(messageOf([&] { Backup::write(*DM->ADOConnection1, dbFile(db.folder())); })
                    .contains(QStringLiteral("это сам файл базы данных")));
        // The command: a copy of a folder without a library is refused, not made.
        QCOMPARE(runBackup(out.filePath(QStringLiteral("b.sqlite")), out.path()), 1);
        QVERIFY(!QFileInfo::exists(dbFile(out.path())));
        QCOMPARE(runBackup(out.filePath(QStringLiteral("b.sqlite")), db.folder()), 0);
        QVERIFY(QFileInfo::exists(out.filePath(QStringLiteral("b.sqlite"))));
    }

    // "Файл" → "Резервная копия базы…": its hint, the file dialog (a seam
    // here), the copy, and a box saying where it was written.
    void menuItemWritesABackup()
    {
        StartedForms started;
        BoxRecorder boxes;
        started.db.sql(QStringLiteral("insert into Goroda4 values ('Тула')"));
        QTemporaryDir out;
        const QString file = out.filePath(QStringLiteral("копия.sqlite"));
        QString offered;
        const auto saved = TForm1::chooseBackupFile;
        TForm1::chooseBackupFile = [&](QWidget*, const QString& suggested) {
            offered = suggested;
            return file;
        };
        QAction* item = Form1->findChild<QAction*>(QStringLiteral("N30"));
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("Резервная копия базы…"));
        QVERIFY(Form1->menuBar()->findChild<QMenu*>(QStringLiteral("N27"))->actions().contains(item));
        item->trigger();
        QCOMPARE(Form1->StatusBar1->panelText(0), QStringLiteral("Резервная копия базы данных в файл  "));
        QVERIFY(offered.endsWith(Backup::suggestedName()));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Резервная копия базы записана в файл %1").arg(file)});
        QTemporaryDir restored;
        QVERIFY(QFile::copy(file, dbFile(restored.path())));
        {
            Connection conn(restored.path());
            QCOMPARE(rowsOf(&conn, QStringLiteral("Goroda4")), QStringList{QStringLiteral("Тула")});
        }

        // Cancelled: nothing written, nothing said.
        boxes.clear();
        QVERIFY(QFile::remove(file));
        TForm1::chooseBackupFile = [](QWidget*, const QString&) { return QString(); };
        item->trigger();
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(!QFileInfo::exists(file));

        // A failure is the default error box.
        TForm1::chooseBackupFile = [&](QWidget*, const QString&) { return out.filePath(QStringLiteral("нет/к.sqlite")); };
        item->trigger();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].icon, Msg::Icon::Error);
        QVERIFY(boxes.shown[0].text.startsWith(QStringLiteral("Резервная копия базы не записана")));
        TForm1::chooseBackupFile = saved;
    }
};

QTEST_MAIN(TestImport)
#include "test_import.moc"
