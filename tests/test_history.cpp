// The history of circulation: a library of version 1 moved to version 2 with
// a copy of its file beside it, the events the engine writes with each change
// of a loan (and none with a change refused or rolled back), and the History
// window that lists a reader's or a book's loans from them.
#include "Fixture.h"
#include "app/Forms.h"
#include "app/Startup.h"
#include "books/Knigi19.h"
#include "books/ProsmK5.h"
#include "circulation/Istoriia24.h"
#include "circulation/KObarotS13.h"
#include "circulation/KObarotV15.h"
#include "controls/DBControls.h"
#include "controls/DBGrid.h"
#include "data/Holds.h"
#include "data/AppError.h"
#include "data/Query.h"
#include "data/Schema.h"
#include "data/Statement.h"
#include "data/Text.h"
#include "data/Transaction.h"
#include "export/SpreadsheetExport.h"
#include "readers/Chitatel20.h"
#include "readers/ProsmCh6.h"
#include "reports/Otchot223.h"

#include <QApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// A library as the program of version 1 made it: the six STRICT tables with
// their date checks, its mark and user_version 1; then a few rows as that
// program wrote them (a loan returned, a loan on loan).
const char* const VersionOneTables = R"(
CREATE TABLE inventarnaia_kniga1 (num INTEGER, num_v_kinv INTEGER, dat_zap_k TEXT CONSTRAINT "dat_zap_k is not a valid date" CHECK (dat_zap_k IS NULL OR date(dat_zap_k, '+0 days') IS dat_zap_k), inv_nomer INTEGER, fam_avtor TEXT, imia_avtor TEXT, otch_avtor TEXT, nazvanie TEXT, god_izdan INTEGER, cena INTEGER, num_ac_vib INTEGER) STRICT;
CREATE TABLE formuliar_chitatelia2 (num INTEGER, num_chit_b INTEGER, familia TEXT, imia TEXT, otchectvo TEXT, cex TEXT, gorod TEXT, ulica TEXT, num_doma INTEGER, num_kvart INTEGER, ceria_pacp INTEGER, num_pacp INTEGER, kem_vidan TEXT) STRICT;
CREATE TABLE vidacha_knig31 (num INTEGER, inv_num INTEGER, num_chit_b INTEGER, data_vid TEXT, data_vozvr TEXT CONSTRAINT "data_vozvr is not a valid date" CHECK (data_vozvr IS NULL OR date(data_vozvr, '+0 days') IS data_vozvr), coctoianie TEXT) STRICT;
CREATE TABLE razd (name TEXT) STRICT;
CREATE TABLE Goroda4 (gorod TEXT) STRICT;
CREATE TABLE kem_vidan (vidan TEXT) STRICT;
)";
const char* const VersionOneMark = "PRAGMA application_id=1179601993; PRAGMA user_version=1;";
const char* const VersionOneRows = R"(
INSERT INTO inventarnaia_kniga1 VALUES (0, 1, '2008-01-10', 301, 'Пушкин', 'Александр', 'Сергеевич', 'Стихи', 2000, 100, 0);
INSERT INTO inventarnaia_kniga1 VALUES (1, 2, '2008-01-10', 302, 'Лермонтов', 'Михаил', 'Юрьевич', 'Парус', 2001, 120, 0);
INSERT INTO formuliar_chitatelia2 VALUES (0, 55, 'Иванов', 'Пётр', 'Петрович', 'Цех 1', 'Город', 'Улица', 1, 2, 3, 4, 'ОВД');
INSERT INTO vidacha_knig31 VALUES (0, 301, 55, '01.02.2008', '2008-02-11', 'Сдана');
INSERT INTO vidacha_knig31 VALUES (1, 302, 55, '03.02.2008', '2008-02-13', 'Долг');
)";
// What version 3 adds: the file's objects, and the statements that take
// them from a library of version 3 back to version 2.
const QStringList VersionThreeObjects = {"index inventarizatsiia_skany_inv_num", "index inventarizatsiia_skany_nomer",
                                         "index inventarizatsiia_skany_rezultat",
                                         "index sobytiia_vidachi_vozvraty", "index vidacha_knig31_inv_num_coctoianie",
                                         "table inventarizatsiia", "table inventarizatsiia_skany"};
// What version 4 adds, and what takes a library of version 4 back to 3.
QStringList versionFourObjects()
{
    QStringList objects{"table zhurnal_izmenenii"};
    for (const QString& t : Schema::changeLogTriggers()) objects << "trigger " + t;
    return objects;
}
// What version 5 adds (the holds), and what takes a library of version 5 back to 4.
QStringList versionFiveObjects()
{
    QStringList objects{"table broni", "index broni_num", "index broni_ochered", "index broni_kluch_sostoianie",
                        "index broni_num_chit_b", "index broni_sostoianie", "index broni_otlozhena"};
    for (const QString& t : Schema::holdsLogTriggers()) objects << "trigger " + t;
    return objects;
}
const char* const VersionFiveAdds = "DROP TABLE broni; PRAGMA user_version=4;";
// What version 6 adds (the readers' PINs), and what takes a library of version 6 back to 5.
const QStringList VersionSixObjects = {"index pin_chitatelia_num_chit_b", "table pin_chitatelia"};
const char* const VersionSixAdds = "DROP TABLE pin_chitatelia; PRAGMA user_version=5;";
QString versionFourAdds()
{
    return Schema::changeLogDrops().join(';') + "; DROP TABLE zhurnal_izmenenii; PRAGMA user_version=3;";
}
const char* const VersionThreeAdds = "DROP TABLE inventarizatsiia; DROP TABLE inventarizatsiia_skany; "
                                     "DROP INDEX vidacha_knig31_inv_num_coctoianie; DROP INDEX sobytiia_vidachi_vozvraty; "
                                     "PRAGMA user_version=2;";
// Reader 55's history in that library: the returned loan without a return
// date ("—"), the loan on loan without one; no renewals.
const QStringList VersionOneHistory = {"301|Пушкин|Стихи|01.02.2008|11.02.2008|—|Сдана|0",
                                       "302|Лермонтов|Парус|03.02.2008|13.02.2008||Долг|0"};

// The engine's backup writes into its copy's header three counters of its
// own: the change counter (offset 24), the schema cookie (40) and the
// version the counter is valid for (92). Everything else is the file's.
QByteArray withoutCounters(QByteArray file)
{
    for (int at : {24, 40, 92})
        if (file.size() >= at + 4) file.replace(at, 4, QByteArray(4, '\0'));
    return file;
}

// Files in a folder other than the library itself, hidden ones included.
QStringList besideTheLibrary(const QString& folder)
{
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    files.removeAll(QLatin1String(Connection::FileName));
    return files;
}

// The engine's catalog: the tables, indexes and triggers of the file.
QStringList objectsOf(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select type || ' ' || name from sqlite_master where name not like 'sqlite_%' order by 1",
                       -1, &st, nullptr);
    QStringList out;
    while (sqlite3_step(st) == SQLITE_ROW) out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

int userVersion(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "pragma user_version", -1, &st, nullptr);
    const int v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
}

// What the grid of a window shows: each row's visible cells as "a|b|c".
QStringList shown(const DBGrid* g)
{
    QStringList rows;
    for (int r = 0; r < g->model()->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < g->model()->columnCount(); ++c)
            if (!g->isColumnHidden(c)) cells << g->model()->data(g->model()->index(r, c), Qt::DisplayRole).toString();
        rows << cells.join(u'|');
    }
    return rows;
}

// A date chosen in a grid's date cell, as the librarian does: the cell's date
// editor opens, takes the date, and Enter commits it.
void chooseDateInCell(DBGrid* g, int row, const QString& field, const QDate& date)
{
    const QModelIndex ix = g->model()->index(row, gridColumn(g, field));
    g->setFocus();
    g->setCurrentIndex(ix);
    g->edit(ix);
    QWidget* focus = QApplication::focusWidget();
    auto* editor = qobject_cast<QDateEdit*>(focus);
    if (!editor && focus) editor = qobject_cast<QDateEdit*>(focus->parentWidget());
    QVERIFY2(editor, "the cell opens no date editor");
    editor->setDate(date);
    pressKey(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
}

// With FOLIARII_WINDOW_PICTURES set, a picture of the window as it stands.
void picture(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("FOLIARII_WINDOW_PICTURES");
    if (folder.isEmpty()) return;
    QCoreApplication::processEvents();
    window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// The History window as a button opened it: its title, its grid and its
// counts, read while it is shown.
struct HistoryShown {
    int times = 0;
    QString title;
    QStringList rows;
    QString counts;
};

// Records what the History window shows whenever a window is shown modally;
// other windows are only recorded.
struct HistoryRecorder {
    HistoryShown last;
    std::function<void()> whileShown;
    ModalRecorder modal{[this](TFormBase* f) {
        if (f == Form24) {
            ++last.times;
            last.title = Form24->Label1->text();
            last.rows = shown(Form24->DBGrid1);
            last.counts = Form24->Label2->text();
            if (whileShown) whileShown();
        }
        return 0;
    }};
};

// The program as it starts on the library in folder: every window created.
struct ProgramOn {
    TDM dm;
    explicit ProgramOn(const QString& folder) : dm(folder)
    {
        DM = &dm;
        useProgramFont();
        CreateForms();
    }
    ~ProgramOn()
    {
        for (QWidget* w : AllForms()) w->hide();
        DestroyForms();
        DM = nullptr;
    }
};

// The reader in the first row of the Readers window, his history shown.
// A box that comes up is told instead of the counts. With a name, a picture
// of the History window is taken under it.
HistoryShown readerHistoryFromReadersWindow(const QString& pictureName = {})
{
    HistoryRecorder history;
    if (!pictureName.isEmpty()) history.whileShown = [pictureName] { picture(Form24, pictureName); };
    BoxRecorder boxes;
    if (!activate(Form20)) return {};
    Form20->Button7->click();
    Form20->hide();
    if (!boxes.shown.isEmpty()) history.last.counts = boxes.texts().join(u'\n');
    return history.last;
}

// A child of this test on a library that cannot be written: prints whether
// it opened for viewing, its version, and reader 55's history as the History
// window shows it. `--view-history DIR`
int viewHistory(const QString& folder)
{
    try {
        ProgramOn program(folder);
        const Connection* conn = DM->ADOConnection1;
        std::printf("readOnly %d version %d\n", int(conn->readOnly()), conn->schemaVersion());
        const HistoryShown h = readerHistoryFromReadersWindow(QStringLiteral("Form24-version-1-read-only"));
        std::printf("%s\n%s\n", qPrintable(h.counts), qPrintable(h.rows.join(u'\n')));
        return 0;
    } catch (const AppError& e) {
        std::printf("refused: %s\n", qPrintable(e.message()));
        return 1;
    }
}

} // namespace

class HistoryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileVersions_data();
    void fileVersions();
    void failedMoveLeavesVersionOne();
    void readOnlyVersionOneIsShownAsItIs();
    void eventsAreWrittenWithTheirChange();
    void historyOfAReaderAndOfABook();
    void everyListOpensTheHistoryOfItsCurrentRow_data();
    void everyListOpensTheHistoryOfItsCurrentRow();
    void historyGoesToASpreadsheet();
    void holdsUnderTheLoans();
};

void HistoryTest::fileVersions_data()
{
    // How the file is made; whether it is moved to the newest version (with
    // a copy beside it); the refusal's words, or none.
    QTest::addColumn<QString>("make");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("version 1") << "v1" << true << "";
    QTest::newRow("the six tables without mark or version") << "v0" << true << "";
    QTest::newRow("version 2") << "v2" << true << "";
    QTest::newRow("version 3") << "v3" << true << "";
    QTest::newRow("version 4") << "v4" << true << "";
    QTest::newRow("version 5") << "v5" << true << "";
    QTest::newRow("version 6") << "v6" << false << "";
    QTest::newRow("version 7") << "v7" << false << "её таблицы другой версии (7), программа знает версию 6";
    QTest::newRow("version 2 without the events") << "v2 no events" << false << "нет таблицы sobytiia_vidachi";
    QTest::newRow("version 2 without a trigger")
        << "v2 no trigger" << false << "нет триггера sobytiia_vidachi_otmena, который записывает события выдач";
}

// A library of version 1 or 2 opened by this program is moved to the newest
// version: a copy of the file as it was is written beside it under a name a
// librarian recognises, then what the later versions add (from version 1 the
// events table, the indexes of the histories and the triggers) lands with the
// new version, the rows untouched. A second start does nothing and writes no
// copy. A file of the newest version is opened as it is; a newer version, or
// a version 2 without what it adds, is refused and left as it was.
void HistoryTest::fileVersions()
{
    if (onServer()) QSKIP("a database file and its copy");
    QFETCH(QString, make);
    QFETCH(bool, moved);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString path = dir.filePath(Connection::FileName);
    if (make == "v2" || make == "v3" || make == "v4" || make == "v5" || make == "v6" || make == "v2 no trigger") {
        {
            TDM made(dir.path());
        }
        sqliteTool(path, VersionOneRows);
        if (make != "v6") sqliteTool(path, VersionSixAdds);
        if (make != "v5" && make != "v6") sqliteTool(path, VersionFiveAdds);
        if (make != "v4" && make != "v5" && make != "v6") sqliteTool(path, versionFourAdds());
        if (make == "v2" || make == "v2 no trigger") sqliteTool(path, VersionThreeAdds);
        if (make == "v2 no trigger") sqliteTool(path, "drop trigger sobytiia_vidachi_otmena");
    } else {
        QString sql = QString::fromUtf8(VersionOneTables) + VersionOneRows;
        if (make != "v0") sqliteTool(path, QString(VersionOneMark));
        if (make == "v7") sql += "PRAGMA user_version=7;";
        if (make == "v2 no events") sql += "PRAGMA user_version=2;";
        sqliteTool(path, sql);
    }
    const QByteArray before = fileContents(path);
    const QStringList objectsBefore = objectsOf(path);

    const QString got = messageOf([&] { TDM dm(dir.path()); });
    if (!refusal.isEmpty()) {
        QVERIFY2(got.contains("не является базой данных библиотеки") && got.contains(refusal),
                 qPrintable(got.isEmpty() ? QStringLiteral("accepted") : got));
        QCOMPARE(fileContents(path), before);
        QCOMPARE(besideTheLibrary(dir.path()), QStringList());
        return;
    }
    QCOMPARE(got, QString());
    QCOMPARE(userVersion(path), Connection::SchemaVersion);
    const QStringList beside = besideTheLibrary(dir.path());
    if (!moved) {
        QCOMPARE(fileContents(path), before);
        QCOMPARE(beside, QStringList());
    } else {
        // One copy, named for the moment it was taken, nothing half-written.
        QCOMPARE(beside.size(), 1);
        QVERIFY2(QRegularExpression("^foliarii-до-обновления-\\d{4}-\\d{2}-\\d{2}-\\d{6}\\.sqlite$")
                     .match(beside[0])
                     .hasMatch(),
                 qPrintable(beside[0]));
        const QString copy = dir.filePath(beside[0]);
        QCOMPARE(withoutCounters(fileContents(copy)), withoutCounters(before));
        QCOMPARE(userVersion(copy), make == "v0" ? 0 : make == "v2" ? 2 : make == "v3" ? 3 : make == "v4" ? 4 : make == "v5" ? 5 : 1);
        QCOMPARE(objectsOf(copy), objectsBefore);
        // What the later versions add, and nothing else.
        QStringList added = objectsOf(path);
        for (const QString& o : objectsBefore) added.removeOne(o);
        QStringList expected = VersionSixObjects;
        if (make != "v5") expected << versionFiveObjects();
        if (make != "v4" && make != "v5") expected << versionFourObjects();
        if (make != "v3" && make != "v4" && make != "v5") expected << VersionThreeObjects;
        if (make != "v2" && make != "v3" && make != "v4" && make != "v5")
            expected << QStringList{"index formuliar_chitatelia2_num_chit_b", "index inventarnaia_kniga1_inv_nomer",
                                    "index sobytiia_vidachi_num", "index vidacha_knig31_inv_num",
                                    "index vidacha_knig31_num_chit_b", "table sobytiia_vidachi",
                                    "trigger sobytiia_vidachi_otmena", "trigger sobytiia_vidachi_prodlenie",
                                    "trigger sobytiia_vidachi_vidacha", "trigger sobytiia_vidachi_vozvrat"};
        expected.sort();
        QCOMPARE(added, expected);
    }
    // A second start finds the newest version: the file as it was, no other copy.
    const QByteArray afterMove = fileContents(path);
    {
        TDM again(dir.path());
        QCOMPARE(again.ADOConnection1->schemaVersion(), Connection::SchemaVersion);
        QCOMPARE(again.ADOConnection1->upgradeCopy(), QString());
    }
    QCOMPARE(fileContents(path), afterMove);
    QCOMPARE(besideTheLibrary(dir.path()), beside);
    // The loans made before keep no events: the returned one shows "—".
    ProgramOn program(dir.path());
    const HistoryShown h = readerHistoryFromReadersWindow();
    QCOMPARE(h.counts, QStringLiteral("Выдач: 2, из них на руках: 1."));
    QCOMPARE(h.rows, VersionOneHistory);
}

// The move is one transaction: where it fails (here a table of another tool
// under the events' name) the program says so and why, and the file stays
// byte for byte at version 1. The copy written before stays beside it.
void HistoryTest::failedMoveLeavesVersionOne()
{
    if (onServer()) QSKIP("a database file");
    QTemporaryDir dir;
    const QString path = dir.filePath(Connection::FileName);
    sqliteTool(path, QString::fromUtf8(VersionOneTables) + VersionOneMark + VersionOneRows
                         + "CREATE TABLE sobytiia_vidachi (note TEXT);");
    const QByteArray before = fileContents(path);
    const QString got = messageOf([&] { TDM dm(dir.path()); });
    QVERIFY2(got.startsWith(QStringLiteral("Библиотеку %1 не удалось перевести на версию %2").arg(path).arg(Connection::SchemaVersion))
                 && got.contains("sobytiia_vidachi already exists") && got.endsWith("Файл остался прежним (версия 1)"),
             qPrintable(got));
    QCOMPARE(fileContents(path), before);
    QCOMPARE(userVersion(path), 1);
    const QStringList beside = besideTheLibrary(dir.path());
    QCOMPARE(beside.size(), 1);
    QVERIFY(beside[0].startsWith("foliarii-до-обновления-"));
}

// A library of version 1 that cannot be written opens for viewing as it is:
// no copy, no move. The History window shows what the loans tell (the dates
// of issue and due, "—" for the return of a returned loan and for renewals)
// and says why no more is known.
void HistoryTest::readOnlyVersionOneIsShownAsItIs()
{
    if (onServer()) QSKIP("a database file");
    QTemporaryDir dir;
    const QString path = dir.filePath(Connection::FileName);
    sqliteTool(path, QString::fromUtf8(VersionOneTables) + VersionOneMark + VersionOneRows);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                          | QFile::ReadOther | QFile::ExeOther);
    const QByteArray before = fileContents(path);
    QStringList args{"--view-history", dir.path()};
    QString program = QCoreApplication::applicationFilePath();
    if (geteuid() == 0) {
        if (QStandardPaths::findExecutable("setpriv").isEmpty()) QSKIP("no setpriv to drop the superuser's rights");
        args = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + args;
        program = QStandardPaths::findExecutable("setpriv");
    }
    QProcess p;
    p.start(program, args);
    QVERIFY(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY2(p.exitCode() == 0, qPrintable(out + p.readAllStandardError()));
    const QStringList lines = out.trimmed().split(u'\n');
    QCOMPARE(lines.value(0), QStringLiteral("readOnly 1 version 1"));
    QCOMPARE(lines.value(1), QStringLiteral("Выдач: 2, из них на руках: 1. Библиотека открыта только для просмотра и "
                                            "не переведена на версию 2: события выдач в ней не записаны, даты "
                                            "возврата и продления неизвестны (—)."));
    QCOMPARE(lines.mid(2), (QStringList{"301|Пушкин|Стихи|01.02.2008|11.02.2008|—|Сдана|—",
                                        "302|Лермонтов|Парус|03.02.2008|13.02.2008||Долг|—"}));
    QCOMPARE(fileContents(path), before);
    QCOMPARE(besideTheLibrary(dir.path()), QStringList());
}

// Every change of a loan made through the windows writes its event in the
// same transaction: "Записать" in Issue books an issue, "Сдана" posted in
// Return books a return, "Долг" posted after it the undoing of the return,
// a new due date typed into the Debtors list a renewal. A change refused by
// the window or by the engine, one rolled back, and one of another column
// write none.
void HistoryTest::eventsAreWrittenWithTheirChange()
{
    StartedForms forms;
    BoxRecorder boxes;
    const TempDatabase& db = forms.db;
    db.sql("insert into inventarnaia_kniga1 values(0,1,'2008-01-10',301,'Пушкин','А','С','Стихи',2000,100,0)");
    db.sql("insert into formuliar_chitatelia2 values(0,55,'Иванов','Пётр','Петрович','Цех 1','Город','Улица',1,2,3,4,"
           "'ОВД')");
    const auto events = [&] {
        QStringList out;
        for (const QVariant& v : db.sql("select num || '|' || inv_num || '|' || num_chit_b || '|' || sobytie || '|' || "
                                        "data_vozvr from sobytiia_vidachi order by rowid"))
            out << v.toString();
        return out;
    };
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);

    // Issue books: "Записать".
    QVERIFY(activate(Form15));
    const QDate due = Form15->DateTimePicker2->date();
    Form15->Button2->click();
    Form15->hide();
    QStringList want{"0|301|55|выдача|" + due.toString(Qt::ISODate)};
    QCOMPARE(events(), want);
    // Stamped with the local time of the change, to the second.
    const QDateTime stamped = QDateTime::fromString(db.sql("select vremia from sobytiia_vidachi").value(0).toString(),
                                                    "yyyy-MM-dd HH:mm:ss");
    QVERIFY2(stamped >= started && stamped <= QDateTime::currentDateTime(), qPrintable(stamped.toString()));

    // Return books: a word other than the two states is refused, and with it its event.
    QVERIFY(activate(Form13));
    moveTo(Form13->DBGrid1, 0);
    QToolButton* post = Form13->DBNavigator2->button(DBNavigator::Post);
    Form13->DBComboBox1->lineEdit()->selectAll();
    typeText(Form13->DBComboBox1->lineEdit(), "Утеряна");
    post->click();
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(events(), want);
    // "Сдана" posted: a return.
    Form13->DBComboBox1->lineEdit()->selectAll();
    typeText(Form13->DBComboBox1->lineEdit(), "Сдана");
    post->click();
    want << "0|301|55|возврат|" + due.toString(Qt::ISODate);
    QCOMPARE(events(), want);
    // "Долг" posted again: the return undone.
    Form13->DBComboBox1->lineEdit()->selectAll();
    typeText(Form13->DBComboBox1->lineEdit(), "Долг");
    post->click();
    want << "0|301|55|отмена возврата|" + due.toString(Qt::ISODate);
    QCOMPARE(events(), want);
    Form13->Button1->click();

    // Debtors: a new due date typed into the list of a loan on loan is a
    // renewal, written when the list is shown again; the issue date changed
    // writes nothing.
    QVERIFY(activate(Form23));
    chooseDateInCell(Form23->DBGrid1, 0, "data_vozvr", QDate(2031, 3, 25));
    QVERIFY(activate(Form23));
    want << "0|301|55|продление|2031-03-25";
    QCOMPARE(events(), want);
    typeIntoCell(Form23->DBGrid1, 0, "data_vid", "02.01.2008");
    QVERIFY(activate(Form23));
    Form23->hide();
    QCOMPARE(db.sql("select data_vid from vidacha_knig31"), QVariantList{"02.01.2008"});
    QCOMPARE(events(), want);
    QCOMPARE(boxes.shown.size(), 1);

    // Rolled back: the change and its event go together.
    const Connection* conn = DM->ADOConnection1;
    {
        Transaction undone(conn);
        Statement(conn, "update vidacha_knig31 set coctoianie = 'Сдана'").step();
        Statement(conn, "update vidacha_knig31 set data_vozvr = '2031-04-04'").step();
    }
    QCOMPARE(db.sql("select coctoianie || data_vozvr from vidacha_knig31"), QVariantList{"Долг2031-03-25"});
    // Refused by the engine: no such date.
    QVERIFY(messageOf([&] { Statement(conn, "update vidacha_knig31 set data_vozvr = '2031-02-30'").step(); })
                .contains("data_vozvr is not a valid date"));
    QCOMPARE(events(), want);

    // Return books: "Продлить" is a renewal; the book's number scanned and
    // one Enter more, a return.
    QVERIFY(activate(Form13));
    moveTo(Form13->DBGrid1, 0);
    Form13->Button3->click();
    want << "0|301|55|продление|2031-04-04";
    QCOMPARE(events(), want);
    Form13->Edit1->setFocus();
    typeText(Form13->Edit1, "301");
    pressKey(Form13->Edit1, Qt::Key_Return);
    pressKey(Form13->Edit1, Qt::Key_Return);
    want << "0|301|55|возврат|2031-04-04";
    QCOMPARE(events(), want);
    QCOMPARE(boxes.shown.size(), 1);
    Form13->Button1->click();
}

// The history of a reader and of a book, one row per loan in the order they
// were made: the return date is the day of the last return not undone since,
// "—" for a loan returned before events were kept, empty while on loan;
// renewals are counted.
void HistoryTest::historyOfAReaderAndOfABook()
{
    StartedForms forms;
    BoxRecorder boxes;
    const TempDatabase& db = forms.db;
    db.sql("insert into inventarnaia_kniga1 values(0,1,'2008-01-10',301,'Пушкин','А','С','Стихи',2000,100,0)");
    db.sql("insert into inventarnaia_kniga1 values(1,2,'2008-01-10',302,'Лермонтов','М','Ю','Парус',2001,120,0)");
    db.sql("insert into formuliar_chitatelia2 values(0,55,'Иванов','Пётр','Петрович','Цех 1','Город','Улица',1,2,3,4,"
           "'ОВД')");
    db.sql("insert into formuliar_chitatelia2 values(1,66,'Петров','Павел','Ильич','Цех 2','Город','Улица',1,2,3,4,"
           "'ОВД')");
    const auto issue = [&](int num, int inv, int reader, const QString& day, const QString& due, const QString& state) {
        db.sql("insert into vidacha_knig31 values(?,?,?,?,?,?)", {num, inv, reader, day, due, state});
    };
    const auto change = [&](int num, const QString& column, const QString& value) {
        db.sql(QString("update vidacha_knig31 set %1 = ? where num = ?").arg(column), {value, num});
    };
    // The event just written gets a time of the past, so that the dates read as set here.
    const auto stamp = [&](int num, const QString& word, const QString& when) {
        db.sql("update sobytiia_vidachi set vremia = ? where num = ? and sobytie = ? and vremia > '2021'",
               {when, num, word});
    };
    // Before events were kept: loans with none.
    issue(0, 301, 55, "01.02.2008", "2008-02-11", "Сдана");
    issue(1, 302, 66, "03.02.2008", "2008-02-13", "Долг");
    db.sql("delete from sobytiia_vidachi");
    // Issued, renewed twice, returned.
    issue(2, 302, 55, "03.03.2020", "2020-03-13", "Долг");
    change(2, "data_vozvr", "2020-03-23");
    change(2, "data_vozvr", "2020-04-02");
    change(2, "coctoianie", "Сдана");
    stamp(2, "возврат", "2020-03-30 10:00:00");
    // Returned, the return undone, renewed, returned again.
    issue(3, 301, 66, "05.03.2020", "2020-03-15", "Долг");
    change(3, "coctoianie", "Сдана");
    stamp(3, "возврат", "2020-03-10 09:00:00");
    change(3, "coctoianie", "Долг");
    stamp(3, "отмена возврата", "2020-03-10 09:05:00");
    change(3, "data_vozvr", "2020-03-25");
    change(3, "coctoianie", "Сдана");
    stamp(3, "возврат", "2020-03-12 16:30:00");
    // Returned and the return undone within one second: on loan.
    issue(4, 302, 66, "07.03.2020", "2020-03-17", "Долг");
    change(4, "coctoianie", "Сдана");
    change(4, "coctoianie", "Долг");

    HistoryRecorder history;
    history.whileShown = [] { picture(Form24, QStringLiteral("Form24-") + Form24->Label1->text().section(u':', 0, 0)); };
    QVERIFY(activate(Form20));
    Form20->Button7->click();
    QCOMPARE(history.last.times, 1);
    QCOMPARE(history.last.title, QStringLiteral("История выдач читателю: Иванов Пётр Петрович, читательский билет № 55"));
    QCOMPARE(gridTitles(Form24->DBGrid1),
             (QStringList{"Инвентарный №", "Автор", "Название", "Дата выдачи", "Дата должного возврата",
                          "Дата возврата", "Состояние", "Продлений"}));
    QCOMPARE(history.last.rows, (QStringList{"301|Пушкин|Стихи|01.02.2008|11.02.2008|—|Сдана|0",
                                             "302|Лермонтов|Парус|03.03.2020|02.04.2020|30.03.2020|Сдана|2"}));
    QCOMPARE(history.last.counts, QStringLiteral("Выдач: 2, из них на руках: 0."));
    Form20->hide();

    QVERIFY(activate(Form19));
    moveTo(Form19->DBGrid1, 1);
    Form19->Button4->click();
    QCOMPARE(history.last.times, 2);
    QCOMPARE(history.last.title, QStringLiteral("История выдач книги: инвентарный № 302, Лермонтов «Парус»"));
    QCOMPARE(gridTitles(Form24->DBGrid1),
             (QStringList{"№ читательского билета", "Фамилия", "Имя", "Дата выдачи", "Дата должного возврата",
                          "Дата возврата", "Состояние", "Продлений"}));
    QCOMPARE(history.last.rows, (QStringList{"66|Петров|Павел|03.02.2008|13.02.2008||Долг|0",
                                             "55|Иванов|Пётр|03.03.2020|02.04.2020|30.03.2020|Сдана|2",
                                             "66|Петров|Павел|07.03.2020|17.03.2020||Долг|0"}));
    QCOMPARE(history.last.counts, QStringLiteral("Выдач: 3, из них на руках: 2."));
    moveTo(Form19->DBGrid1, 0);
    Form19->Button4->click();
    QCOMPARE(history.last.rows, (QStringList{"55|Иванов|Пётр|01.02.2008|11.02.2008|—|Сдана|0",
                                             "66|Петров|Павел|05.03.2020|25.03.2020|12.03.2020|Сдана|1"}));
    Form19->hide();
    // The list is read-only.
    QVERIFY(Form24->DBGrid1->isReadOnly());
    QCOMPARE(boxes.shown.size(), 0);
}

void HistoryTest::everyListOpensTheHistoryOfItsCurrentRow_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");
    QTest::newRow("Readers") << "Form20" << "История выдач читателю: Иванов Пётр Петрович, читательский билет № 55";
    QTest::newRow("View readers") << "Form6" << "История выдач читателю: Иванов Пётр Петрович, читательский билет № 55";
    QTest::newRow("Books") << "Form19" << "История выдач книги: инвентарный № 301, Пушкин «Стихи»";
    QTest::newRow("View books") << "Form5" << "История выдач книги: инвентарный № 301, Пушкин «Стихи»";
}

// "История" in each of the four lists opens the History window for its
// current row; a list without a row says so and opens nothing.
void HistoryTest::everyListOpensTheHistoryOfItsCurrentRow()
{
    QFETCH(QString, window);
    QFETCH(QString, title);
    StartedForms forms;
    BoxRecorder boxes;
    forms.db.sql("insert into inventarnaia_kniga1 values(0,1,'2008-01-10',301,'Пушкин','А','С','Стихи',2000,100,0)");
    forms.db.sql("insert into formuliar_chitatelia2 values(0,55,'Иванов','Пётр','Петрович','Цех 1','Город','Улица',1,2,"
                 "3,4,'ОВД')");
    forms.db.sql("insert into vidacha_knig31 values(0,301,55,'01.02.2008','2008-02-11','Долг')");
    struct Entry {
        TFormBase* form;
        QPushButton* button;
        QLineEdit* search;
        QString none;
    };
    const QString noReader = QStringLiteral("В списке нет читателя: выберите читателя, историю выдач которого надо "
                                            "показать.");
    const QString noBook = QStringLiteral("В списке нет книги: выберите книгу, историю выдач которой надо показать.");
    const QHash<QString, Entry> entries = {
        {"Form20", {Form20, Form20->Button7, Form20->Edit1, noReader}},
        {"Form6", {Form6, Form6->Button2, Form6->Edit1, noReader}},
        {"Form19", {Form19, Form19->Button4, Form19->Edit3, noBook}},
        {"Form5", {Form5, Form5->Button2, Form5->Edit1, noBook}},
    };
    const Entry e = entries.value(window);
    HistoryRecorder history;
    QVERIFY(activate(e.form));
    picture(e.form, window + QStringLiteral("-history-button"));
    QCOMPARE(e.button->text(), QStringLiteral("История"));
    e.button->click();
    QCOMPARE(history.last.times, 1);
    QCOMPARE(history.last.title, title);
    QCOMPARE(history.last.rows.size(), 1);
    QCOMPARE(history.last.counts, QStringLiteral("Выдач: 1, из них на руках: 1."));
    // A search that finds nothing leaves no current row.
    e.search->setFocus();
    typeText(e.search, QStringLiteral("Щщщ"));
    e.button->click();
    QCOMPARE(history.last.times, 1);
    QCOMPARE(boxes.texts(), QStringList{e.none});
    e.form->hide();
}

// "Перевод в Excel" sends the history as the grid shows it: return dates as
// dates, "—" as a text, renewals as numbers.
void HistoryTest::historyGoesToASpreadsheet()
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    StartedForms forms;
    BoxRecorder boxes;
    QStringList opened;
    SpreadsheetExport::setOpener([&](const QString& path) {
        opened << path;
        return true;
    });
    const TempDatabase& db = forms.db;
    db.sql("insert into formuliar_chitatelia2 values(0,55,'Иванов','Пётр','Петрович','Цех 1','Город','Улица',1,2,3,4,"
           "'ОВД')");
    db.sql("insert into vidacha_knig31 values(0,301,55,'01.02.2008','2008-02-11','Сдана')");
    db.sql("delete from sobytiia_vidachi");
    db.sql("insert into vidacha_knig31 values(1,302,55,'03.03.2020','2020-03-13','Долг')");
    db.sql("update vidacha_knig31 set data_vozvr = '2020-03-23' where num = 1");
    db.sql("update vidacha_knig31 set coctoianie = 'Сдана' where num = 1");
    db.sql("update sobytiia_vidachi set vremia = '2020-03-20 12:00:00' where sobytie = 'возврат'");

    HistoryRecorder history;
    history.whileShown = [] { Form24->Button1->click(); };
    QVERIFY(activate(Form20));
    Form20->Button7->click();
    Form20->hide();
    SpreadsheetExport::setOpener({});
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(opened.size(), 1);
    QVERIFY(QFileInfo(opened[0]).fileName().startsWith(QStringLiteral("История выдач ")));

    // The workbook read back: sheet, title, the grid's titles, the rows.
    const char* readBack = R"(
import sys, json, datetime, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
def cell(c):
    v = c.value
    if v is None: return ''
    if isinstance(v, datetime.datetime): return 'date ' + v.strftime('%d.%m.%Y')
    if isinstance(v, (int, float)): return 'number %g' % v
    return 'text ' + v
print(json.dumps({'sheet': ws.title, 'rows': [[cell(c) for c in r] for r in ws.iter_rows(min_col=2)]}))
)";
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(readBack), opened[0]});
    QVERIFY(py.waitForFinished(60000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    const QJsonObject wb = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
    QCOMPARE(wb["sheet"].toString(), QStringLiteral("История выдач"));
    QStringList rows;
    for (const QJsonValue& r : wb["rows"].toArray()) {
        QStringList cells;
        for (const QJsonValue& c : r.toArray()) cells << c.toString();
        rows << cells.join(u'|');
    }
    QCOMPARE(rows.value(0).section(u'|', 0, 0),
             QStringLiteral("text История выдач читателю: Иванов Пётр Петрович, читательский билет № 55"));
    QCOMPARE(rows.value(2), QStringLiteral("text Инвентарный №|text Автор|text Название|text Дата выдачи|"
                                           "text Дата должного возврата|text Дата возврата|text Состояние|"
                                           "text Продлений"));
    QCOMPARE(rows.mid(3), (QStringList{"number 301|||date 01.02.2008|date 11.02.2008|text —|text Сдана|number 0",
                                       "number 302|||date 03.03.2020|date 23.03.2020|date 20.03.2020|text Сдана|"
                                       "number 1"}));
}

// Under the loans, a reader's holds and those of a book's title, every copy.
void HistoryTest::holdsUnderTheLoans()
{
    StartedForms forms;
    BoxRecorder boxes;
    const TempDatabase& db = forms.db;
    db.sql("insert into inventarnaia_kniga1 values(0,1,'2008-01-10',301,'Пушкин','Александр','Сергеевич','Стихи',2000,"
           "100,0)");
    db.sql("insert into inventarnaia_kniga1 values(1,2,'2008-01-10',302,'Пушкин','Александр','Сергеевич','Стихи',2000,"
           "100,0)");
    db.sql("insert into formuliar_chitatelia2 values(0,55,'Иванов','Пётр','Петрович','Цех 1','Город','Улица',1,2,3,4,"
           "'ОВД')");
    db.sql("insert into formuliar_chitatelia2 values(1,66,'Петров','Павел','Ильич','Цех 2','Город','Улица',1,2,3,4,"
           "'ОВД')");
    db.sql("insert into vidacha_knig31 values(0,301,55,'01.02.2008','2008-02-11','Долг')");
    const QDate today = Text::today();
    Holds::place(DM->ADOConnection1, 66, 301, today);  // 302 on the shelf: kept for him
    const QString day = Text::shortDate(today), until = Text::shortDate(today.addDays(Holds::settings().keepDays));

    QStringList holds;
    HistoryRecorder history;
    history.whileShown = [&] {
        holds = QStringList{Form24->Label3->text()} + shown(Form24->DBGrid2);
        picture(Form24, QStringLiteral("Form24-holds-") + Form24->Label1->text().section(u':', 0, 0));
    };
    QVERIFY(activate(Form20));
    moveTo(Form20->DBGrid2, 1);
    Form20->Button7->click();
    QCOMPARE(gridTitles(Form24->DBGrid2), (QStringList{"№", "Состояние", "Автор", "Название", "Экз. №", "Заказана",
                                                       "Отложена до", "Изменена", "Снята"}));
    QCOMPARE(holds, (QStringList{"Брони читателя",
                                 QStringLiteral("1|отложена|Пушкин А. С.|Стихи|302|%1|%2|%1|").arg(day, until)}));
    moveTo(Form20->DBGrid2, 0);
    Form20->Button7->click();
    QCOMPARE(holds, QStringList{"Брони читателя"});
    Form20->hide();

    QVERIFY(activate(Form19));
    moveTo(Form19->DBGrid1, 0);
    Form19->Button4->click();
    QCOMPARE(holds, (QStringList{"Брони книги Пушкин А. С. «Стихи» (всех её экземпляров)",
                                 QStringLiteral("1|отложена|66|Петров Павел Ильич|Цех 2|302|%1|%2|%1|").arg(day, until)}));
    Form19->hide();
    QCOMPARE(boxes.shown.size(), 0);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args.at(1) == "--view-history") return viewHistory(args.at(2));
    HistoryTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_history.moc"
