// Stocktaking: each scanned number answered and counted, a session that
// outlives the program, its result's three lists, closing it, a library of an
// older version moved to the stocktaking's, and the window the librarian
// scans into.
#include "Fixture.h"
#include "WindowClicks.h"
#include "controls/DBGrid.h"
#include "data/Holds.h"
#include "data/Text.h"
#include "data/AppError.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "data/Statement.h"
#include "data/Schema.h"
#include "data/Stocktaking.h"
#include "export/SpreadsheetExport.h"
#include "reports/ListPrinting.h"
#include "stocktaking/Inventarizatsiia26.h"
#include "stocktaking/ItogInventarizatsii27.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QToolTip>
#include <QRegularExpression>
#include <QTest>
#include <sqlite3.h>

namespace {

// The fund of the tests: 301 on the shelf, 302 on loan to reader 55 (due
// 13.02.2008), 303 returned, 304 never lent, 305 on loan to a card no one has,
// 306 without author or title; loan 0 of 301 returned long ago.
const QStringList Fund = {
    "insert into inventarnaia_kniga1 values (0, 1, '2008-01-10', 301, 'Пушкин', 'Александр', 'Сергеевич', 'Стихи', 2000, 100, 0)",
    "insert into inventarnaia_kniga1 values (1, 2, '2008-01-10', 302, 'Лермонтов', 'Михаил', 'Юрьевич', 'Парус', 2001, 120, 0)",
    "insert into inventarnaia_kniga1 values (2, 3, '2008-01-10', 303, 'Гоголь', 'Николай', 'Васильевич', 'Нос', 1999, 90, 0)",
    "insert into inventarnaia_kniga1 values (3, 4, '2008-01-10', 304, 'Чехов', 'Антон', 'Павлович', 'Степь', 2003, 80, 0)",
    "insert into inventarnaia_kniga1 values (4, 5, '2008-01-10', 305, 'Толстой', 'Лев', 'Николаевич', 'Детство', 2004, 70, 0)",
    "insert into inventarnaia_kniga1 values (5, 6, '2008-01-10', 306, null, null, null, null, null, null, null)",
    "insert into formuliar_chitatelia2 values (0, 55, 'Иванов', 'Пётр', 'Петрович', 'Цех 1', 'Город', 'Улица', 1, 2, 3, 4, 'ОВД')",
    "insert into vidacha_knig31 values (0, 301, 55, '01.02.2008', '2008-02-11', 'Сдана')",
    "insert into vidacha_knig31 values (1, 302, 55, '03.02.2008', '2008-02-13', 'Долг')",
    "insert into vidacha_knig31 values (2, 303, 55, '03.02.2008', '2008-02-13', 'Сдана')",
    "insert into vidacha_knig31 values (3, 305, 77, '04.02.2008', '2008-02-14', 'Долг')",
};

void fill(const Connection* conn)
{
    for (const QString& sql : Fund) {
        Statement st(conn, sql);
        st.step();
    }
}

qlonglong scanRows(const Connection* conn)
{
    Statement st(conn, QStringLiteral("select count(*) from inventarizatsiia_skany"));
    st.step();
    return st.integer(0);
}

// A list of the session's result as "a|b|c" rows of the named fields.
QStringList listOf(const QStringList& statement, qlonglong session, const QStringList& fields)
{
    Query q(DM->ADOConnection1);
    q.SetSQL(statement);
    q.SetParam(0, ParamType::Integer, session);
    q.Open();
    QStringList rows;
    for (int r = 0; r < q.RecordCount(); ++r) {
        QStringList cells;
        for (const QString& f : fields) {
            const QVariant v = q.Value(r, q.FieldIndex(f));
            cells << (v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate) : v.toString());
        }
        rows << cells.join(u'|');
    }
    return rows;
}

QStringList rowsOf(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    QStringList out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        QStringList cells;
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            cells << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
        out << cells.join(u'|');
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

QStringList besideTheLibrary(const QString& folder)
{
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    files.removeAll(QLatin1String(Connection::FileName));
    return files;
}

// What takes a library of the newest version back to version 2, and from
// there to version 1, as the older programs made them.
QString toVersionThree()
{
    return "DROP TABLE pin_chitatelia; DROP TABLE broni; " + Schema::changeLogDrops().join(';') + "; DROP TABLE zhurnal_izmenenii; PRAGMA user_version=3;";
}
const QString ToVersionTwo = toVersionThree() + QStringLiteral("DROP TABLE inventarizatsiia; DROP TABLE inventarizatsiia_skany; "
                                            "DROP INDEX vidacha_knig31_inv_num_coctoianie; DROP INDEX sobytiia_vidachi_vozvraty; "
                                            "PRAGMA user_version=2;");
const QString ToVersionOne = QStringLiteral(
    "DROP TRIGGER sobytiia_vidachi_vidacha; DROP TRIGGER sobytiia_vidachi_vozvrat; DROP TRIGGER sobytiia_vidachi_otmena; "
    "DROP TRIGGER sobytiia_vidachi_prodlenie; DROP TABLE sobytiia_vidachi; DROP INDEX vidacha_knig31_num_chit_b; DROP INDEX vidacha_knig31_inv_num; "
    "DROP INDEX inventarnaia_kniga1_inv_nomer; DROP INDEX formuliar_chitatelia2_num_chit_b; PRAGMA user_version=1;");

// With FOLIARII_WINDOW_PICTURES set, a picture of the window as it stands.
void picture(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("FOLIARII_WINDOW_PICTURES");
    if (folder.isEmpty()) return;
    QCoreApplication::processEvents();
    window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// What a grid shows in a column, row by row.
QStringList columnOf(const DBGrid* g, const QString& field)
{
    QStringList out;
    const int c = gridColumn(g, field);
    for (int r = 0; r < g->model()->rowCount(); ++r) out << g->model()->index(r, c).data().toString();
    return out;
}

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class StocktakingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scansAreAnsweredAndCounted();
    void sessionOutlivesTheProgramUntilClosed();
    void resultListsWhatWasFoundAndKeepsItWhenClosed();
    void olderLibraryIsMovedAndThenScanned_data();
    void olderLibraryIsMovedAndThenScanned();
    void windowAnswersEachScanAndClosesTheSession();
    void scansListReadsWhole();
    void refusedTextIsReplacedByTheNextScan_data();
    void refusedTextIsReplacedByTheNextScan();
    void resultListsGoToASpreadsheetAndToPaper();
};

// One session's scans in order: each number's answer (or the message that
// refuses it, writing nothing) and the counts after it.
void StocktakingTest::scansAreAnsweredAndCounted()
{
    TempDatabase db;
    const Connection* conn = DM->ADOConnection1;
    fill(conn);
    struct Case {
        QString typed;
        QString answer;  // Scan::text(), or the message
        QString counts;  // after the scan: shelf, loan, not in book, repeated
    };
    const QList<Case> cases = {
        {"301", "301 — на полке: Пушкин А. С. «Стихи»", "1 0 0 0"},
        {"302",
         "302 — на руках: Лермонтов М. Ю. «Парус»; выдана Иванов Пётр Петрович (билет № 55), вернуть до 13.02.2008: "
         "проверьте выдачу",
         "1 1 0 0"},
        {"305", "305 — на руках: Толстой Л. Н. «Детство»; выдана читателю (билет № 77), вернуть до 14.02.2008: "
                "проверьте выдачу",
         "1 2 0 0"},
        {"999", "999 — нет в книге: такого номера нет в инвентарной книге", "1 2 1 0"},
        {"301", "301 — повторно (уже учтена в этой инвентаризации): Пушкин А. С. «Стихи»", "1 2 1 1"},
        {"00303", "303 — на полке: Гоголь Н. В. «Нос»", "2 2 1 1"},
        {" 306\t", "306 — на полке", "3 2 1 1"},
        {"0302", "302 — повторно (уже учтена в этой инвентаризации): Лермонтов М. Ю. «Парус»", "3 2 1 2"},
        {"999", "999 — повторно (уже учтена в этой инвентаризации)", "3 2 1 3"},
        {"0", "0 — нет в книге: такого номера нет в инвентарной книге", "3 2 2 3"},
        {"3O4", "«3O4» — не инвентарный номер: в нём могут быть только цифры", "3 2 2 3"},
        {"30 4", "«30 4» — не инвентарный номер: в нём могут быть только цифры", "3 2 2 3"},
        {"-304", "«-304» — не инвентарный номер: в нём могут быть только цифры", "3 2 2 3"},
        {"   ", "Введите или отсканируйте инвентарный номер книги", "3 2 2 3"},
        {"99999999999999999999", "Инвентарный номер 99999999999999999999 слишком длинный: такого номера не бывает",
         "3 2 2 3"},
        // Kept for a hold: in the library, on the hold shelf.
        {"304",
         QStringLiteral("304 — на полке: Чехов А. П. «Степь»; отложена для Иванов Пётр Петрович (билет № 55) до %1: "
                        "место книги на полке броней")
             .arg(Text::shortDate(Text::today().addDays(Holds::settings().keepDays))),
         "4 2 2 3"},
    };
    QCOMPARE(Holds::place(DM->ADOConnection1, 55, 304, Text::today()).kept, 304LL);
    for (const Case& c : cases) {
        const qlonglong before = scanRows(conn);
        QString answer;
        const QString refused = messageOf([&] { answer = Stocktaking::scan(conn, c.typed).text(); });
        QCOMPARE(refused.isEmpty() ? answer : refused, c.answer);
        QCOMPARE(scanRows(conn), before + (refused.isEmpty() ? 1 : 0));
        const auto session = Stocktaking::openSession(conn);
        QVERIFY(session);
        const Stocktaking::Counts n = Stocktaking::counts(conn, session->num);
        QCOMPARE(QStringLiteral("%1 %2 %3 %4").arg(n.onShelf).arg(n.onLoan).arg(n.notInBook).arg(n.repeated),
                 c.counts);
    }
    const auto session = Stocktaking::openSession(conn);
    QCOMPARE(Stocktaking::counts(conn, session->num).text(),
             QStringLiteral("Проверено книг: 6 из 6 (на полке: 4, на руках: 2). Нет в книге: 2. Повторно: 3."));
    QCOMPARE(listOf(Stocktaking::missingStatement(true), session->num, {"inv_nomer"}), QStringList{});
}

// A session begins with its first scan and lasts, across a restart of the
// program (a new connection to the same library), until it is closed; the
// next scan then begins a new one. A number counted before the restart is a
// repeat after it.
void StocktakingTest::sessionOutlivesTheProgramUntilClosed()
{
    TempDatabase db;
    fill(DM->ADOConnection1);
    QVERIFY(!Stocktaking::openSession(DM->ADOConnection1));
    QCOMPARE(messageOf([] { Stocktaking::close(DM->ADOConnection1); }),
             QStringLiteral("Открытой инвентаризации нет: закрывать нечего"));
    Stocktaking::scan(DM->ADOConnection1, "301");
    const qlonglong first = Stocktaking::openSession(DM->ADOConnection1)->num;
    {
        auto again = anotherDesk(db.folder());
        const Connection* conn = again->ADOConnection1;
        QCOMPARE(Stocktaking::openSession(conn)->num, first);
        QCOMPARE(Stocktaking::scan(conn, "301").result, Stocktaking::Result::Repeated);
        QCOMPARE(Stocktaking::scan(conn, "304").result, Stocktaking::Result::OnShelf);
        const Stocktaking::Session closed = Stocktaking::close(conn);
        QCOMPARE(closed.num, first);
        QVERIFY(!closed.isOpen());
        QVERIFY(!Stocktaking::openSession(conn));
    }
    const Stocktaking::Scan next = Stocktaking::scan(DM->ADOConnection1, "301");
    QCOMPARE(next.result, Stocktaking::Result::OnShelf);
    const QList<Stocktaking::Session> all = Stocktaking::sessions(DM->ADOConnection1);
    QCOMPARE(all.size(), 2);
    QVERIFY(all[0].isOpen() && all[0].num == first + 1);
    QVERIFY(!all[1].isOpen() && all[1].num == first);
    QVERIFY(all[1].title().startsWith(QStringLiteral("Инвентаризация № %1, начата ").arg(first)));
    QVERIFY(all[1].title().contains(QStringLiteral(", закрыта ")));
    const Stocktaking::Counts old = Stocktaking::counts(DM->ADOConnection1, first);
    QCOMPARE(QStringLiteral("%1 %2").arg(old.onShelf).arg(old.repeated), QStringLiteral("2 1"));
}

// Over the fund: counted 301 (twice), 302 and 305 (on loan, 305's to a card
// no one has), unknown 999 (twice) and 888. Missing: 303 (its loan
// returned), 304 and 306.
// Closing keeps the lists as they were: a loan returned, a book written off
// and a book added afterwards change nothing in them.
void StocktakingTest::resultListsWhatWasFoundAndKeepsItWhenClosed()
{
    TempDatabase db;
    const Connection* conn = DM->ADOConnection1;
    fill(conn);
    for (const char* typed : {"301", "999", "302", "301", "888", "0999", "305"}) Stocktaking::scan(conn, typed);
    const qlonglong num = Stocktaking::openSession(conn)->num;
    const QStringList missing = {"303|Гоголь|Нос", "304|Чехов|Степь", "306||"};
    const QStringList loans = {"302|Лермонтов|Парус|55|Иванов Пётр Петрович|2008-02-13",
                               "305|Толстой|Детство|77||2008-02-14"};
    const QStringList unknown = {"888|1", "999|2"};
    const QStringList bookFields{"inv_nomer", "fam_avtor", "nazvanie"};
    const QStringList loanFields{"inv_num", "fam_avtor", "nazvanie", "num_chit_b", "chitatel", "data_vozvr"};
    const QStringList unknownFields{"inv_num", "skanov"};
    QCOMPARE(listOf(Stocktaking::missingStatement(true), num, bookFields), missing);
    QCOMPARE(listOf(Stocktaking::loansToCheckStatement(), num, loanFields), loans);
    QCOMPARE(listOf(Stocktaking::unknownStatement(), num, unknownFields), unknown);

    Stocktaking::close(conn);
    for (const char* sql : {"update vidacha_knig31 set coctoianie = 'Сдана' where inv_num = 302",
                            "delete from inventarnaia_kniga1 where inv_nomer = 304",
                            "insert into inventarnaia_kniga1 values (6, 7, '2008-01-10', 307, 'Блок', 'А', 'А', 'Стихи', "
                            "2000, 10, 0)"}) {
        Statement st(conn, sql);
        st.step();
    }
    QCOMPARE(listOf(Stocktaking::missingStatement(false), num, bookFields), missing);
    QCOMPARE(listOf(Stocktaking::loansToCheckStatement(), num, loanFields), loans);
    QCOMPARE(listOf(Stocktaking::unknownStatement(), num, unknownFields), unknown);
    // A new session sees the fund as it is now.
    Stocktaking::scan(conn, "301");
    QCOMPARE(listOf(Stocktaking::missingStatement(true), Stocktaking::openSession(conn)->num, bookFields),
             (QStringList{"302|Лермонтов|Парус", "303|Гоголь|Нос", "306||", "307|Блок|Стихи"}));
}

void StocktakingTest::olderLibraryIsMovedAndThenScanned_data()
{
    QTest::addColumn<QString>("make");     // statements that make the older library
    QTest::addColumn<QString>("refusal");  // empty: moved
    QTest::newRow("version 1") << ToVersionTwo + ToVersionOne << QString();
    QTest::newRow("version 2") << ToVersionTwo << QString();
    QTest::newRow("version 2 with another tool's table of that name")
        << ToVersionTwo + "CREATE TABLE inventarizatsiia (note TEXT);"
        << "не удалось перевести на версию 6, в которой ведутся история выдач, инвентаризация, брони и PIN читателей для каталога: table inventarizatsiia "
           "already exists. Файл остался прежним (версия 2)";
}

// A library of version 1 or 2 is copied once, then moved in one transaction:
// the loans stay as they were and a session works at once; a second start
// neither copies nor changes anything. A move that fails leaves the file byte
// for byte as it was, with the copy beside it.
void StocktakingTest::olderLibraryIsMovedAndThenScanned()
{
    if (onServer()) QSKIP("a database file and its copy");
    QFETCH(QString, make);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString path = dir.filePath(Connection::FileName);
    {
        TDM made(dir.path());
        fill(made.ADOConnection1);
    }
    sqliteTool(path, make);
    const QByteArray before = fileContents(path);
    const char* const loans = "select * from vidacha_knig31 order by num";
    const QStringList loansBefore = rowsOf(path, loans);

    const QString got = messageOf([&] { TDM dm(dir.path()); });
    QCOMPARE(besideTheLibrary(dir.path()).size(), 1);
    if (!refusal.isEmpty()) {
        QVERIFY2(got.contains(refusal), qPrintable(got));
        QCOMPARE(fileContents(path), before);
        return;
    }
    QCOMPARE(got, QString());
    QCOMPARE(rowsOf(path, "pragma user_version"), QStringList{QString::number(Connection::SchemaVersion)});
    QCOMPARE(rowsOf(path, loans), loansBefore);
    QCOMPARE(fileContents(dir.filePath(besideTheLibrary(dir.path())[0])).size(), before.size());
    {
        TDM dm(dir.path());
        QCOMPARE(dm.ADOConnection1->upgradeCopy(), QString());
        QCOMPARE(Stocktaking::scan(dm.ADOConnection1, "302").result, Stocktaking::Result::OnLoan);
        QCOMPARE(Stocktaking::scan(dm.ADOConnection1, "301").result, Stocktaking::Result::OnShelf);
    }
    QCOMPARE(besideTheLibrary(dir.path()).size(), 1);
    QCOMPARE(rowsOf(path, loans), loansBefore);
}

// The window as the librarian uses it: numbers typed into the box, each with
// Enter, answered, listed newest first and counted; a text that is not a
// number refused with the box keeping it; "Закрыть инвентаризацию" asks,
// closes and shows the result, and the window then waits for a new session.
void StocktakingTest::windowAnswersEachScanAndClosesTheSession()
{
    StartedForms forms;
    fill(DM->ADOConnection1);
    BoxRecorder boxes;
    QVERIFY(activate(Form26));
    QCOMPARE(Form26->Label1->text(),
             QStringLiteral("Открытой инвентаризации нет: новая начнётся с первого отсканированного номера"));
    QVERIFY(!Form26->Button2->isEnabled());
    for (const char* typed : {"301", "0302", "999", "301"}) {
        typeText(Form26->Edit1, QString::fromLatin1(typed));
        pressKey(Form26->Edit1, Qt::Key_Return);
        QCOMPARE(Form26->Edit1->text(), QString());
    }
    QCOMPARE(boxes.texts(), QStringList());
    QVERIFY(Form26->Label1->text().startsWith(QStringLiteral("Инвентаризация № 1, начата ")));
    QCOMPARE(Form26->Label3->text(),
             QStringLiteral("301 — повторно (уже учтена в этой инвентаризации): Пушкин А. С. «Стихи»"));
    QCOMPARE(columnOf(Form26->DBGrid1, "inv_num"), (QStringList{"301", "999", "302", "301"}));
    QCOMPARE(columnOf(Form26->DBGrid1, "rezultat"), (QStringList{"повторно", "нет в книге", "на руках", "на полке"}));
    QCOMPARE(columnOf(Form26->DBGrid1, "chitatel"), (QStringList{"", "", "Иванов Пётр Петрович", ""}));
    QVERIFY(Form26->DBGrid1->gridModel()->isMarked(1) && !Form26->DBGrid1->gridModel()->isMarked(3));
    QCOMPARE(Form26->Label4->text(),
             QStringLiteral("Проверено книг: 2 из 6 (на полке: 1, на руках: 1). Нет в книге: 1. Повторно: 1."));
    picture(Form26, QStringLiteral("Form26-scans"));

    typeText(Form26->Edit1, QStringLiteral("30А"));
    pressKey(Form26->Edit1, Qt::Key_Return);
    QCOMPARE(boxes.texts(), QStringList{"«30А» — не инвентарный номер: в нём могут быть только цифры."});
    QCOMPARE(Form26->Edit1->text(), QStringLiteral("30А"));
    QCOMPARE(Form26->Edit1->selectedText(), QStringLiteral("30А"));
    QCOMPARE(Form26->DBGrid1->model()->rowCount(), 4);

    // Closing: "Нет" keeps the session, "Да" closes it and shows its result.
    boxes.clear();
    boxes.answers = {Msg::Button::No};
    Form26->Button2->click();
    QVERIFY(Stocktaking::openSession(DM->ADOConnection1));
    QStringList missing, tabs;
    ModalRecorder modal([&](TFormBase* w) {
        if (w == Form27) {
            missing = columnOf(Form27->DBGrid1, "inv_nomer");
            for (int i = 0; i < 3; ++i) tabs << Form27->PageControl1->tabText(i);
            picture(Form27, QStringLiteral("Form27-result"));
            Form27->PageControl1->setCurrentIndex(1);
            picture(Form27, QStringLiteral("Form27-loans"));
        }
        return 0;
    });
    boxes.answers = {Msg::Button::Yes};
    Form26->Button2->click();
    QCOMPARE(boxes.shown.size(), 2);
    QVERIFY(boxes.shown[1].text.startsWith(QStringLiteral("Закрыть инвентаризацию № 1?")));
    QCOMPARE(modal.shown, QList<TFormBase*>{Form27});
    QCOMPARE(missing, (QStringList{"303", "304", "306"}));
    QCOMPARE(tabs, (QStringList{"Не найдены (3)", "Выданы, но на месте: проверить выдачу (1)",
                                "Нет в инвентарной книге (1)"}));
    QVERIFY(!Stocktaking::openSession(DM->ADOConnection1));
    QCOMPARE(Form26->DBGrid1->model()->rowCount(), 0);
    QVERIFY(!Form26->Button2->isEnabled());
    Form26->hide();
}

// The scans list as the librarian reads it: each reader's full name whole in
// the cell, or, where the column cuts a long one, whole in the cell's
// tooltip (in the bold of a row that asks for a look); each scan's time as
// dd.MM.yyyy HH:mm.
void StocktakingTest::scansListReadsWhole()
{
    StartedForms forms;
    fill(DM->ADOConnection1);
    forms.db.sql("insert into formuliar_chitatelia2 values (1, 77, 'Константинопольский', 'Владислав', "
                 "'Александрович', 'Цех 2', 'Город', 'Улица', 1, 2, 3, 4, 'ОВД')");
    BoxRecorder boxes;
    QVERIFY(activate(Form26));
    for (const char* typed : {"302", "305", "301"}) {
        typeText(Form26->Edit1, QString::fromLatin1(typed));
        pressKey(Form26->Edit1, Qt::Key_Return);
    }
    QCOMPARE(boxes.texts(), QStringList());
    picture(Form26, QStringLiteral("Form26-readers"));
    DBGrid* g = Form26->DBGrid1;
    const int reader = gridColumn(g, "chitatel");
    const QStringList names{"", "Константинопольский Владислав Александрович", "Иванов Пётр Петрович"};
    QCOMPARE(columnOf(g, "chitatel"), names);
    for (int r = 0; r < names.size(); ++r) {
        const QModelIndex cell = g->model()->index(r, reader);
        const QVariant weight = cell.data(Qt::FontRole);
        const QFontMetrics shown(weight.isValid() ? weight.value<QFont>().resolve(g->font()) : g->font());
        const bool whole = shown.horizontalAdvance(names[r]) + 6 <= g->columnWidth(reader);
        const QRect place = g->visualRect(cell);
        QHelpEvent hover(QEvent::ToolTip, place.center(), g->viewport()->mapToGlobal(place.center()));
        QApplication::sendEvent(g->viewport(), &hover);
        const QString tip = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        QVERIFY2(whole || tip == names[r], qPrintable(names[r] + " cut, tooltip: " + tip));
        if (r == 2) QVERIFY2(whole, "a name of common length reads whole");
    }
    const QVariantList kept = forms.db.sql("select vremia from inventarizatsiia_skany order by nomer desc");
    QStringList times;
    for (const QVariant& t : kept)
        times << QDateTime::fromString(t.toString(), "yyyy-MM-dd HH:mm:ss").toString("dd.MM.yyyy HH:mm");
    QCOMPARE(columnOf(g, "vremia"), times);
    QVERIFY(!times.first().isEmpty());
    Form26->hide();
}

// A text refused at Enter stays in the box, selected, and the next scan
// replaces it: right away, after "Итог" was opened and closed, and after a
// click on the list and back into the box (the clicks come through the
// window, as the window system gives them, and move the focus as they do).
void StocktakingTest::refusedTextIsReplacedByTheNextScan_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("nothing") << "";
    QTest::newRow("Итог opened and closed") << "Итог";
    QTest::newRow("a click on the list and into the box") << "list";
}

void StocktakingTest::refusedTextIsReplacedByTheNextScan()
{
    QFETCH(QString, meanwhile);
    StartedForms forms;
    fill(DM->ADOConnection1);
    Stocktaking::scan(DM->ADOConnection1, "301");
    BoxRecorder boxes;
    ModalRecorder modal;
    QVERIFY(activate(Form26));
    typeText(Form26->Edit1, QStringLiteral("abc"));
    pressKey(Form26->Edit1, Qt::Key_Return);
    QCOMPARE(boxes.texts(), QStringList{"«abc» — не инвентарный номер: в нём могут быть только цифры."});
    if (meanwhile == "Итог") {
        windowClick(Form26->Button1);
        QCOMPARE(modal.shown, QList<TFormBase*>{Form27});
        Form26->activateWindow();  // as the window system does when Form27 closes
        QVERIFY(QTest::qWaitForWindowActive(Form26));
    } else if (meanwhile == "list") {
        windowClickRow(Form26->DBGrid1, 0);
        QVERIFY(!Form26->Edit1->hasFocus());
        windowClick(Form26->Edit1);
    }
    QVERIFY(Form26->Edit1->hasFocus());
    typeText(Form26->Edit1, QStringLiteral("302"));
    pressKey(Form26->Edit1, Qt::Key_Return);
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(Form26->Edit1->text(), QString());
    QCOMPARE(columnOf(Form26->DBGrid1, "inv_num"), (QStringList{"302", "301"}));
    Form26->hide();
}

// Each list of the result goes to a workbook (the grid's titles over the
// rows) and to paper (here a PDF read back as a person reads the page).
void StocktakingTest::resultListsGoToASpreadsheetAndToPaper()
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    StartedForms forms;
    fill(DM->ADOConnection1);
    for (const char* typed : {"301", "302", "999"}) Stocktaking::scan(DM->ADOConnection1, typed);
    BoxRecorder boxes;
    QStringList opened;
    SpreadsheetExport::setOpener([&](const QString& path) {
        opened << path;
        return true;
    });
    QString pdfText;
    ModalRecorder modal([&](TFormBase*) {
        Form27->PageControl1->setCurrentIndex(1);
        Form27->Button1->click();
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(home.filePath("list.pdf"));
        Form27->PageControl1->setCurrentIndex(0);
        printList(*Form27->ADOQuery1, Form27->DBGrid1->gridModel()->columns(), "Инвентаризация № 1: не найденные книги",
                  printer);
        pdfText = run("pdftotext", {"-layout", home.filePath("list.pdf"), "-"});
        return 0;
    });
    QVERIFY(activate(Form26));
    Form26->Button1->click();
    Form26->hide();
    SpreadsheetExport::setOpener({});
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(opened.size(), 1);
    const char* readBack = R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
for row in ws.iter_rows(values_only=True):
    print('|'.join('' if v is None else str(v) for v in row))
)";
    const QStringList sheet = run("/usr/bin/python3", {"-c", readBack, opened[0]}).split(u'\n');
    QCOMPARE(sheet.value(0).section(u'|', 1, 1), QStringLiteral("Инвентаризация № 1: выдачи для проверки"));
    QCOMPARE(sheet.value(2).section(u'|', 1, 4), QStringLiteral("Инвентарный №|Автор|Название|№ билета"));
    QCOMPARE(sheet.value(3).section(u'|', 1, 5), QStringLiteral("302|Лермонтов|Парус|55|Иванов Пётр Петрович"));
    QVERIFY2(pdfText.contains(QStringLiteral("Инвентаризация № 1: не найденные книги")), qPrintable(pdfText));
    const QStringList lines = pdfText.split(u'\n');
    for (const QString& book : {QStringLiteral("303 +Гоголь +Нос"), QStringLiteral("304 +Чехов +Степь")})
        QVERIFY2(!lines.filter(QRegularExpression(book)).isEmpty(), qPrintable(book + "\n" + pdfText));
    QVERIFY2(pdfText.contains(QStringLiteral("Строк: 3")) && pdfText.contains(QStringLiteral("лист 1 из 1")),
             qPrintable(pdfText));
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    StocktakingTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_stocktaking.moc"
