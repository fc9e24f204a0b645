// Holds: placing and its refusals, a title's queue, a returned copy kept for
// the first in it and issued to him, a kept copy lent to another reader,
// renewals refused while someone waits, expiry and cancellation passing the
// copy on, a reader's holds cancelled with his card, desks placing at once,
// a loan rolled back, the move of a version-4 library, and the list window.
#include "Fixture.h"
#include "controls/DBGrid.h"
#include "data/AppError.h"
#include "data/Connection.h"
#include "data/Holds.h"
#include "data/Query.h"
#include "data/Schema.h"
#include "data/Statement.h"
#include "data/Text.h"
#include "data/Transaction.h"
#include "controls/Choosers.h"
#include "holds/Broni31.h"
#include "holds/HoldPapers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

namespace {

const QDate Today(2026, 12, 18);

// Three copies of one title, written three ways (letter case, blanks at the
// ends, ё for е), all on loan to readers 21 to 23; two other titles, one copy
// each, on loan to reader 24; one title on the shelf. Readers 11 to 14 come
// to ask.
const QStringList Fund = {
    "insert into inventarnaia_kniga1 values (0, 1, '2008-01-10', 101, 'Пушкин', 'Александр', 'Сергеевич', 'Стихи о ёлке', 2000, 100, 0)",
    "insert into inventarnaia_kniga1 values (1, 2, '2008-01-10', 102, 'ПУШКИН', 'АЛЕКСАНДР', 'СЕРГЕЕВИЧ', 'СТИХИ О ЕЛКЕ', 2000, 100, 0)",
    "insert into inventarnaia_kniga1 values (2, 3, '2008-01-10', 103, ' пушкин ', 'александр', 'сергеевич', 'стихи о ёлке ', 2000, 100, 0)",
    "insert into inventarnaia_kniga1 values (3, 4, '2008-01-10', 104, 'Пушкин', 'Александр', 'Сергеевич', 'Сказки', 2000, 100, 0)",
    "insert into inventarnaia_kniga1 values (4, 5, '2008-01-10', 201, 'Лермонтов', 'Михаил', 'Юрьевич', 'Парус', 2001, 120, 0)",
    "insert into inventarnaia_kniga1 values (5, 6, '2008-01-10', 202, 'Гоголь', 'Николай', 'Васильевич', 'Нос', 1999, 90, 0)",
    "insert into inventarnaia_kniga1 values (6, 7, '2008-01-10', 301, 'Чехов', 'Антон', 'Павлович', 'Степь', 2003, 80, 0)",
    "insert into formuliar_chitatelia2 values (0, 11, 'Иванов', 'Пётр', 'Петрович', 'Цех 1', 'Город', 'Улица', 1, 2, 3, 4, 'ОВД')",
    "insert into formuliar_chitatelia2 values (1, 12, 'Сидорова', 'Анна', 'Петровна', 'Цех 2', 'Город', 'Улица', 1, 2, 3, 4, 'ОВД')",
    "insert into formuliar_chitatelia2 values (2, 13, 'Кузнецов', 'Олег', 'Ильич', 'ОТК', 'Город', 'Улица', 1, 2, 3, 4, 'ОВД')",
    "insert into formuliar_chitatelia2 values (3, 14, 'Морозов', 'Иван', 'Иванович', 'Цех 3', 'Город', 'Улица', 1, 2, 3, 4, 'ОВД')",
    "insert into formuliar_chitatelia2 values (4, 21, 'Первый', 'Читатель', '', 'Цех 1', 'Город', 'Улица', 1, 2, 3, 4, 'ОВД')",
    "insert into vidacha_knig31 values (0, 101, 21, '01.12.2026', '2026-12-11', 'Долг')",
    "insert into vidacha_knig31 values (1, 102, 22, '01.12.2026', '2026-12-11', 'Долг')",
    "insert into vidacha_knig31 values (2, 103, 23, '01.12.2026', '2026-12-11', 'Долг')",
    "insert into vidacha_knig31 values (3, 201, 24, '01.12.2026', '2026-12-11', 'Долг')",
    "insert into vidacha_knig31 values (4, 202, 24, '01.12.2026', '2026-12-11', 'Долг')",
    "insert into vidacha_knig31 values (5, 104, 11, '01.12.2026', '2026-12-11', 'Долг')",
};

Connection* conn() { return DM->ADOConnection1; }


void fill()
{
    for (const QString& sql : Fund) Statement::run(conn(), sql);
}

// A copy comes back.
void giveBack(qlonglong inv)
{
    Statement::run(conn(), "update vidacha_knig31 set coctoianie = 'Сдана' where inv_num = ? and coctoianie = 'Долг'",
                   {inv});
}

// A loan as Issue books writes it, with the holds marked in its transaction.
std::optional<qlonglong> lend(qlonglong inv, qlonglong ticket, bool commit = true)
{
    Transaction t(conn(), Transaction::Lock::Write);
    Statement::run(conn(), "insert into vidacha_knig31 values ((select coalesce(max(num), 0) + 1 from vidacha_knig31), "
                           "?, ?, '18.12.2026', '2026-12-28', 'Долг')",
                   {inv, ticket});
    const auto issued = Holds::markIssued(conn(), inv, ticket, Today);
    if (commit) t.commit();
    return issued;
}

// A hold as "state|reader|copy|kept until".
QString holdRow(qlonglong num)
{
    Statement st(conn(), "select sostoianie, num_chit_b, inv_num, data_do, prichina from broni where num = ?");
    st.bind(0, num);
    if (!st.step()) return "none";
    QStringList cells;
    for (int c = 0; c < 5; ++c) cells << st.value(c).toString();
    return cells.join(u'|');
}

void setSetting(const QString& key, const QVariant& value)
{
    QSettings s(QSettings::IniFormat, QSettings::UserScope, "foliarii", "foliarii");
    if (value.isValid()) s.setValue("holds/" + key, value);
    else s.remove("holds/" + key);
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

} // namespace

class HoldsTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { setSetting("limit", {}); }
    void placingIsRefused_data();
    void placingIsRefused();
    void queueReturnKeepAndIssue();
    void copyOnTheShelfIsKeptAtOnce();
    void keptCopyLentToAnotherReader();
    void renewalRefusedWhileSomeoneWaits();
    void expiryPassesTheCopyOn();
    void cancellingPassesTheCopyOnAndReadersHoldsGoWithHim();
    void rolledBackLoanLeavesTheHold();
    void aCopyIsNeverKeptForTwo();
    void desksPlacingAtOnceGetDistinctPlaces();
    void versionFourLibraryIsMoved();
    void listWindowFiltersSearchesAndAsks();
};

void HoldsTest::placingIsRefused_data()
{
    QTest::addColumn<QString>("before");  // holds placed first: "ticket:inv ..."
    QTest::addColumn<qlonglong>("ticket");
    QTest::addColumn<qlonglong>("inv");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("no such reader") << "" << 99LL << 101LL << 5 << "Читателя с билетом № 99 нет";
    QTest::newRow("waits for the title already, asked by another copy")
        << "12:101" << 12LL << 103LL << 5 << "Читатель Сидорова Анна Петровна уже ждёт книгу Пушкин А. С. «Стихи о ёлке»";
    QTest::newRow("has the title on loan") << "" << 11LL << 104LL << 5 << "уже выдана читателю Иванов Пётр Петрович";
    QTest::newRow("has the limit of open holds")
        << "12:101 12:201" << 12LL << 202LL << 2 << "У читателя Сидорова Анна Петровна уже 2 открытые брони";
    QTest::newRow("under the limit") << "12:101" << 12LL << 202LL << 2 << "";
    QTest::newRow("no such book") << "" << 12LL << 999LL << 5 << "Книги с инвентарным номером 999 нет";
}

void HoldsTest::placingIsRefused()
{
    QFETCH(QString, before);
    QFETCH(qlonglong, ticket);
    QFETCH(qlonglong, inv);
    QFETCH(int, limit);
    QFETCH(QString, refusal);
    TempDatabase db;
    fill();
    setSetting("limit", limit);
    for (const QString& h : before.split(' ', Qt::SkipEmptyParts))
        Holds::place(conn(), h.section(':', 0, 0).toLongLong(), h.section(':', 1).toLongLong(), Today);
    const int holdsBefore = db.sql("select count(*) from broni").value(0).toInt();
    const QString got = messageOf([&] { Holds::place(conn(), ticket, inv, Today); });
    if (refusal.isEmpty()) {
        QCOMPARE(got, QString());
        return;
    }
    QVERIFY2(got.startsWith(refusal) || got.contains(refusal), qPrintable(got));
    QCOMPARE(db.sql("select count(*) from broni").value(0).toInt(), holdsBefore);
}

// Three readers ask for a title whose three copies are out: places 1, 2, 3.
// A copy returned is offered to the first, kept for him, and issued to him:
// his hold is "выдана" and the second is first.
void HoldsTest::queueReturnKeepAndIssue()
{
    TempDatabase db;
    fill();
    QList<Holds::Placed> placed;
    // (Each asks by another copy of the title.)
    for (const auto& [ticket, inv] : {std::pair{11, 101}, {12, 103}, {13, 102}})
        placed << Holds::place(conn(), ticket, inv, Today);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(placed[i].place, i + 1);
        QCOMPARE(placed[i].copies, 3);
        QCOMPARE(placed[i].out, 3);
        QCOMPARE(placed[i].kept, 0LL);
    }
    QVERIFY2(placed[1].text().contains("Место в очереди: 2. Экземпляров: 3, выдано: 3."), qPrintable(placed[1].text()));
    QCOMPARE(db.sql("select ochered from broni order by num"), (QVariantList{1, 2, 3}));

    giveBack(102);
    const auto waiting = Holds::waitingFor(conn(), 102);
    QVERIFY(waiting);
    QCOMPARE(waiting->hold, placed[0].num);
    QCOMPARE(waiting->waiting, 3);
    QCOMPARE(waiting->text(), QString("Книгу Пушкин А. С. «Стихи о ёлке» ждёт Иванов Пётр Петрович, билет № 11, "
                                      "отдел «Цех 1». В очереди: 3 читателя."));
    const Holds::Kept kept = Holds::keep(conn(), waiting->hold, 102, Today);
    QCOMPARE(kept.until, Today.addDays(5));
    QCOMPARE(holdRow(placed[0].num), QString("отложена|11|102|2026-12-23|"));
    QCOMPARE(Holds::waitingFor(conn(), 102)->reader.ticket, 12LL);  // the next, should another copy come

    QCOMPARE(lend(102, 11), std::optional<qlonglong>(placed[0].num));
    QCOMPARE(holdRow(placed[0].num), QString("выдана|11|102|2026-12-23|"));
    QCOMPARE(Holds::waitingCount(conn(), 101), 2);
    // A reader whose hold waits takes another copy: his hold is issued too.
    giveBack(103);
    QCOMPARE(lend(103, 13), std::optional<qlonglong>(placed[2].num));
    QCOMPARE(holdRow(placed[2].num), QString("выдана|13|103||"));
    QCOMPARE(holdRow(placed[1].num), QString("ждёт|12|||"));
    // A loan without a hold changes none.
    QCOMPARE(lend(301, 14), std::nullopt);
}

void HoldsTest::copyOnTheShelfIsKeptAtOnce()
{
    TempDatabase db;
    fill();
    giveBack(102);
    const Holds::Placed p = Holds::place(conn(), 12, 101, Today);
    QCOMPARE(p.kept, 102LL);
    QCOMPARE(p.out, 2);
    QCOMPARE(p.until, Today.addDays(5));
    QVERIFY2(p.text().contains("Экземпляр № 102 на полке: снимите его с полки и отложите до 23.12.2026."), qPrintable(p.text()));
    // The next reader finds no copy on the shelf: the kept one is taken.
    const Holds::Placed q = Holds::place(conn(), 13, 101, Today);
    QCOMPARE(q.kept, 0LL);
    QCOMPARE(q.place, 1);
}

// Issue books asks before lending a copy kept for another; lent all the
// same, the reader it was kept for waits again, first as before.
void HoldsTest::keptCopyLentToAnotherReader()
{
    TempDatabase db;
    fill();
    const auto first = Holds::place(conn(), 11, 101, Today);
    const auto second = Holds::place(conn(), 12, 101, Today);
    giveBack(101);
    Holds::keep(conn(), first.num, 101, Today);
    const auto other = Holds::keptForAnother(conn(), 101, 14);
    QVERIFY(other);
    QCOMPARE(other->reader.fullName(), QString("Иванов Пётр Петрович"));
    QCOMPARE(other->hold, first.num);
    QVERIFY(!Holds::keptForAnother(conn(), 101, 11));
    QVERIFY(!Holds::keptForAnother(conn(), 102, 14));

    QCOMPARE(lend(101, 14), std::nullopt);
    QCOMPARE(holdRow(first.num), QString("ждёт|11|||"));
    QCOMPARE(Holds::waitingFor(conn(), 102)->hold, first.num);
    QCOMPARE(holdRow(second.num), QString("ждёт|12|||"));
}

void HoldsTest::renewalRefusedWhileSomeoneWaits()
{
    TempDatabase db;
    fill();
    QCOMPARE(messageOf([] { Holds::checkRenewal(conn(), 101); }), QString());
    Holds::place(conn(), 12, 103, Today);
    Holds::place(conn(), 13, 101, Today);
    QCOMPARE(messageOf([] { Holds::checkRenewal(conn(), 102); }),
             QString("Продлить нельзя: эту книгу ждут — в очереди 2 читателя"));
    QCOMPARE(messageOf([] { Holds::checkRenewal(conn(), 201); }), QString());  // another title
}

// A copy kept past its day: at the next day's expiry the hold is "истекла"
// and the copy kept for the next in the queue; a second run finds nothing.
void HoldsTest::expiryPassesTheCopyOn()
{
    TempDatabase db;
    fill();
    const auto first = Holds::place(conn(), 11, 101, Today);
    const auto second = Holds::place(conn(), 12, 101, Today);
    giveBack(101);
    Holds::keep(conn(), first.num, 101, Today);
    QCOMPARE(Holds::expire(conn(), Today.addDays(5)), 0);  // the last day kept
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QCOMPARE(Holds::expire(conn(), Today.addDays(6)), 1);
    QCOMPARE(holdRow(first.num), QString("истекла|11|101|2026-12-23|"));
    QCOMPARE(holdRow(second.num), QString("отложена|12|101|2026-12-29|"));
    QCOMPARE(Holds::expire(conn(), Today.addDays(6)), 0);
    QCOMPARE(Holds::expiredSince(conn(), before), 1);
    QCOMPARE(Holds::expiredSince(conn(), QDateTime::currentDateTime().addSecs(2)), 0);
    // Once a day: the second call of the day runs nothing.
    setSetting("expired", {});
    QCOMPARE(Holds::expireOncePerDay(conn(), Today.addDays(12)), 1);
    QCOMPARE(holdRow(second.num).section('|', 0, 0), QString("истекла"));
}

void HoldsTest::cancellingPassesTheCopyOnAndReadersHoldsGoWithHim()
{
    TempDatabase db;
    fill();
    const auto first = Holds::place(conn(), 11, 101, Today);
    const auto second = Holds::place(conn(), 12, 101, Today);
    const auto third = Holds::place(conn(), 13, 101, Today);
    Holds::place(conn(), 12, 201, Today);
    giveBack(101);
    Holds::keep(conn(), first.num, 101, Today);
    const auto passed = Holds::cancel(conn(), first.num, Holds::Reason::Reader, Today);
    QVERIFY(passed);
    QCOMPARE(passed->reader.ticket, 12LL);
    QCOMPARE(holdRow(first.num), QString("снята|11|101|2026-12-23|по просьбе читателя"));
    QCOMPARE(holdRow(second.num), QString("отложена|12|101|2026-12-23|"));
    QCOMPARE(messageOf([&] { Holds::cancel(conn(), first.num, Holds::Reason::Librarian, Today); }),
             QString("Бронь № %1 уже закрыта: она снята").arg(first.num));

    // Reader 12 leaves: both his holds go, the copy kept for him to reader 13.
    QCOMPARE(Holds::openHoldsOf(conn(), 12), 2);
    QCOMPARE(Holds::cancelAllOf(conn(), 12, Today), 2);
    QCOMPARE(Holds::openHoldsOf(conn(), 12), 0);
    QCOMPARE(db.sql("select prichina from broni where num_chit_b = 12"),
             (QVariantList{"читатель выбыл", "читатель выбыл"}));
    QCOMPARE(holdRow(third.num), QString("отложена|13|101|2026-12-23|"));
}

void HoldsTest::rolledBackLoanLeavesTheHold()
{
    TempDatabase db;
    fill();
    const auto p = Holds::place(conn(), 11, 101, Today);
    giveBack(101);
    Holds::keep(conn(), p.num, 101, Today);
    QCOMPARE(lend(101, 11, false), std::optional<qlonglong>(p.num));
    QCOMPARE(holdRow(p.num), QString("отложена|11|101|2026-12-23|"));
    QCOMPARE(db.sql("select count(*) from vidacha_knig31 where inv_num = 101 and coctoianie = 'Долг'").value(0).toInt(), 0);
}

// The same copy offered to two holds: the second keep is refused, and the
// engine itself refuses a second "отложена" for a copy, whoever writes it.
void HoldsTest::aCopyIsNeverKeptForTwo()
{
    TempDatabase db;
    fill();
    const auto first = Holds::place(conn(), 11, 101, Today);
    const auto second = Holds::place(conn(), 12, 101, Today);
    giveBack(101);
    Holds::keep(conn(), first.num, 101, Today);
    QVERIFY(messageOf([&] { Holds::keep(conn(), second.num, 101, Today); }).startsWith("Экземпляр № 101 уже отложен"));
    QVERIFY(!messageOf([&] {
                db.sql("update broni set sostoianie = 'отложена', inv_num = 101 where num = ?", {second.num});
            }).isEmpty());
    QCOMPARE(holdRow(second.num), QString("ждёт|12|||"));
}

// Desks placing holds on one title at the same moments, each for readers of
// its own: every place is drawn once and none is skipped.
void HoldsTest::desksPlacingAtOnceGetDistinctPlaces()
{
    TempDatabase db;
    fill();
    const int desks = 4, perDesk = 15;
    for (int d = 0; d < desks; ++d)
        for (int r = 0; r < perDesk; ++r)
            Statement::run(conn(), "insert into formuliar_chitatelia2 (num, num_chit_b, familia) values (?, ?, 'Читатель')",
                           {100 + d * perDesk + r, 1000 + d * perDesk + r});
    QList<QProcess*> placers;
    for (int d = 0; d < desks; ++d) {
        auto* p = new QProcess(this);
        p->start(QCoreApplication::applicationFilePath(),
                 {"--placer", db.folder(), QString::number(1000 + d * perDesk), QString::number(perDesk)});
        placers << p;
    }
    int placed = 0;
    for (QProcess* p : placers) {
        QVERIFY(p->waitForFinished(240000));
        const QString said = QString::fromUtf8(p->readAllStandardError()).trimmed();
        const int count = QString::fromUtf8(p->readAllStandardOutput()).trimmed().toInt();
        // A desk waiting longer than the lock wait allows is refused as busy.
        QVERIFY2(p->exitCode() == 0 || (p->exitCode() == 3 && said.contains("занят")), qPrintable(said));
        placed += count;
    }
    QVERIFY(placed > 0);
    QCOMPARE(db.sql("select count(*) from broni").value(0).toInt(), placed);
    QCOMPARE(db.sql("select count(distinct ochered) from broni").value(0).toInt(), placed);
    QCOMPARE(db.sql("select max(ochered) from broni").value(0).toInt(), placed);
    QCOMPARE(db.sql("select count(distinct num) from broni").value(0).toInt(), placed);
}

// A library of version 4 is copied, then moved: the holds' table and its
// log triggers appear, the six tables and the events stay as they were, a
// second start copies and changes nothing; a newer library is refused.
void HoldsTest::versionFourLibraryIsMoved()
{
    if (onServer()) {
        TempDatabase db;
        fill();
        db.sql("drop table broni");
        db.sql("drop table pin_chitatelia");
        db.sql("comment on table inventarnaia_kniga1 is 'foliarii 4'");
        {
            TDM moved(ServerAddress{testServerUri()});
            QCOMPARE(moved.ADOConnection1->schemaVersion(), Connection::SchemaVersion);
            QCOMPARE(Holds::place(moved.ADOConnection1, 11, 101, Today).place, 1);
        }
        QCOMPARE(db.sql("select obj_description('inventarnaia_kniga1'::regclass, 'pg_class')").value(0).toString(),
                 QString("foliarii 6"));
        db.sql("comment on table inventarnaia_kniga1 is 'foliarii 7'");
        const QString got = messageOf([] { TDM dm(ServerAddress{testServerUri()}); });
        db.sql("comment on table inventarnaia_kniga1 is 'foliarii 6'");
        QVERIFY2(got.contains("другой версии (7), программа знает версию 6"), qPrintable(got));
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(Connection::FileName);
    {
        TDM made(dir.path());
        DM = &made;
        fill();
        DM = nullptr;
    }
    sqliteTool(path, "DROP TABLE broni; DROP TABLE pin_chitatelia; PRAGMA user_version=4;");
    const char* six = "select (select group_concat(inv_nomer) from inventarnaia_kniga1), "
                      "(select group_concat(num_chit_b) from formuliar_chitatelia2), "
                      "(select group_concat(inv_num || coctoianie) from vidacha_knig31), "
                      "(select count(*) from sobytiia_vidachi)";
    const QStringList before = rowsOf(path, six);
    const qint64 size = QFileInfo(path).size();
    {
        TDM dm(dir.path());
        QVERIFY(!dm.ADOConnection1->upgradeCopy().isEmpty());
        QCOMPARE(QFileInfo(dm.ADOConnection1->upgradeCopy()).size(), size);
        QCOMPARE(dm.ADOConnection1->schemaVersion(), Connection::SchemaVersion);
    }
    QCOMPARE(rowsOf(path, "pragma user_version"), QStringList{"6"});
    QCOMPARE(rowsOf(path, six), before);
    QCOMPARE(rowsOf(path, "select count(*) from sqlite_master where name like 'zhurnal_broni_%'"), QStringList{"4"});
    const qsizetype files = QDir(dir.path()).entryList(QDir::Files).size();
    {
        TDM again(dir.path());
        QCOMPARE(again.ADOConnection1->upgradeCopy(), QString());
        DM = &again;
        QCOMPARE(Holds::place(conn(), 11, 101, Today).place, 1);
        DM = nullptr;
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), files);
    // The holds' changes are logged as the six tables' are.
    QCOMPARE(rowsOf(path, "select count(*) from zhurnal_izmenenii where tablitsa = 'broni'"), QStringList{"1"});

    sqliteTool(path, "PRAGMA user_version=7;");
    const QByteArray newer = fileContents(path);
    const QString got = messageOf([&] { TDM dm(dir.path()); });
    QVERIFY2(got.contains("другой версии (7), программа знает версию 6"), qPrintable(got));
    QCOMPARE(fileContents(path), newer);
}

namespace {

QString pdfText(const QString& path)
{
    QProcess p;
    p.start("pdftotext", {"-layout", path, "-"});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// With FOLIARII_WINDOW_PICTURES set, a picture of the window, and the PDF's
// pages as pictures, in that folder.
void picture(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("FOLIARII_WINDOW_PICTURES");
    if (!folder.isEmpty()) window->grab().save(QDir(folder).filePath(name + ".png"));
}
void pdfPicture(const QString& pdf, const QString& name)
{
    const QString folder = qEnvironmentVariable("FOLIARII_WINDOW_PICTURES");
    if (folder.isEmpty()) return;
    QProcess p;
    p.start("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", pdf, QDir(folder).filePath(name)});
    p.waitForFinished(30000);
}

} // namespace

// The list as the librarian uses it: opened, it lets a hold kept past its
// day expire and says so; the filters list waiting, kept and expired holds
// and all; typing narrows by the reader's surname or the title; "Снять
// бронь" asks and, answered Yes, cancels; the notices are one page per
// reader whose books are kept; the slip names reader, card, department,
// title, copy and day.
void HoldsTest::listWindowFiltersSearchesAndAsks()
{
    StartedForms forms;
    fill();
    const QDate today = Text::today();
    const auto waiting11 = Holds::place(conn(), 11, 101, today);
    const auto waiting12 = Holds::place(conn(), 12, 201, today);
    giveBack(202);
    const auto kept13 = Holds::place(conn(), 13, 202, today);
    const auto late14 = Holds::place(conn(), 14, 301, today);
    QCOMPARE(kept13.kept, 202LL);
    QCOMPARE(late14.kept, 301LL);
    forms.db.sql("update broni set data_do = '2000-01-01' where num = ?", {late14.num});
    // A second card with reader 12's number: the first card names him, once.
    forms.db.sql("insert into formuliar_chitatelia2 values (9, 12, 'Другая', 'Карточка', '', 'Цех 9', 'Город', "
                 "'Улица', 1, 2, 3, 4, 'ОВД')");
    Holds::markListOpened(QDateTime::currentDateTime().addSecs(-60));

    BoxRecorder boxes;
    QVERIFY(activate(Form31));
    QVERIFY2(Form31->Label1->text().contains("истекло: 1 бронь"), qPrintable(Form31->Label1->text()));
    const auto nums = [] { return fieldValues(Form31->ADOQuery1, "num"); };
    QCOMPARE(nums(), (QVariantList{waiting12.num, waiting11.num}));
    picture(Form31, "holds-list");
    Form31->RadioGroup1->setItemIndex(1);
    QCOMPARE(nums(), QVariantList{kept13.num});
    Form31->RadioGroup1->setItemIndex(2);
    QCOMPARE(nums(), QVariantList{late14.num});
    Form31->RadioGroup1->setItemIndex(3);
    QCOMPARE(nums().size(), 4);
    QCOMPARE(fieldValues(Form31->ADOQuery1, "chitatel").value(int(nums().indexOf(QVariant(waiting12.num)))),
             QVariant("Сидорова Анна Петровна"));
    QCOMPARE(fieldValues(Form31->ADOQuery1, "cex").value(int(nums().indexOf(QVariant(waiting12.num)))),
             QVariant("Цех 2"));
    picture(Form31, "holds-list-all");

    typeText(Form31->Edit1, "сид");
    QCOMPARE(nums(), QVariantList{waiting12.num});
    Form31->Edit1->clear();
    Form31->RadioGroup2->setItemIndex(1);
    typeText(Form31->Edit1, "пар");
    QCOMPARE(nums(), QVariantList{waiting12.num});
    typeText(Form31->Edit1, "ж");
    QCOMPARE(nums(), QVariantList());
    Form31->Edit1->clear();
    pressKey(Form31->Edit1, Qt::Key_Shift);
    QCOMPARE(nums().size(), 4);

    // "Снять бронь" asks: No leaves it, Yes cancels it.
    moveTo(Form31->DBGrid1, int(nums().indexOf(QVariant(waiting11.num))));
    boxes.answers << Msg::Button::No;
    Form31->Button1->click();
    QCOMPARE(boxes.shown.size(), 1);
    QVERIFY2(boxes.shown[0].text.startsWith(QString("Снять бронь № %1?").arg(waiting11.num)), qPrintable(boxes.shown[0].text));
    QCOMPARE(holdRow(waiting11.num).section('|', 0, 0), QString("ждёт"));
    moveTo(Form31->DBGrid1, int(nums().indexOf(QVariant(waiting11.num))));
    boxes.answers << Msg::Button::Yes;
    Form31->Button1->click();
    QCOMPARE(holdRow(waiting11.num), QString("снята|11|||библиотекарем"));
    QCOMPARE(Form31->Label2->text(), QString("Бронь № %1 снята.").arg(waiting11.num));

    // The notices: one page for reader 13, whose book is kept.
    QTemporaryDir out;
    const QString pdf = out.filePath("notices.pdf");
    FileChooser::setResponder([&](const QString&, const QString&) { return pdf; });
    Form31->Button3->click();
    FileChooser::setResponder({});
    const QString notices = pdfText(pdf);
    QVERIFY2(notices.contains("Кузнецов Олег Ильич") && notices.contains("экземпляр № 202") && !notices.contains("Морозов"),
             qPrintable(notices));
    QCOMPARE(notices.count(u'\f'), 1);
    pdfPicture(pdf, "holds-notice");
    QVERIFY2(Form31->Label2->text().startsWith("Уведомления (1 страница) сохранены"), qPrintable(Form31->Label2->text()));

    const QString slip = out.filePath("slip.pdf");
    HoldPapers::saveSlipAsPdf(*Holds::keptForAnother(conn(), 202, 0), slip);
    const QString slipText = pdfText(slip).simplified();
    for (const QString& part : {QString("БРОНЬ № %1").arg(kept13.num), QString("Кузнецов Олег Ильич"),
                                QString("билет № 13"), QString("ОТК"), QString("Гоголь Н. В. «Нос»"),
                                QString("инв. №) 202"), Text::shortDate(kept13.until)})
        QVERIFY2(slipText.contains(part), qPrintable(part + " / " + slipText));
    pdfPicture(slip, "holds-slip");
    QCOMPARE(boxes.shown.size(), 2);
    Form31->hide();
}

// A desk placing holds on one title: `--placer DIR FIRST-TICKET COUNT`.
static int runPlacer(const QStringList& args)
{
    int placed = 0;
    try {
        const auto dm = anotherDesk(args.at(2));
        DM = dm.get();
        const qlonglong first = args.at(3).toLongLong();
        try {
            for (; placed < args.at(4).toInt(); ++placed) Holds::place(conn(), first + placed, 101, Today);
        } catch (const AppError& e) {
            printf("%d\n", placed);
            fprintf(stderr, "%s\n", e.what());
            DM = nullptr;
            return 3;
        }
        printf("%d\n", placed);
        DM = nullptr;
        return 0;
    } catch (const AppError& e) {
        fprintf(stderr, "%s\n", e.what());
        return 2;
    }
}

int main(int argc, char** argv)
{
    // Settings of their own: the tests change the holds' limits.
    QTemporaryDir config;
    if (!qEnvironmentVariableIsSet("FOLIARII_HOLDS_CONFIG")) {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qputenv("FOLIARII_HOLDS_CONFIG", "1");
    }
    if (argc >= 5 && QByteArray(argv[1]) == "--placer") {
        QCoreApplication app(argc, argv);
        return runPlacer(app.arguments());
    }
    QApplication app(argc, argv);
    HoldsTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_holds.moc"
