// Lists served from the table images while another program writes the same
// library: every answer equals the statement's own, run by the engine on a
// connection without images, whatever was inserted, changed or deleted
// between two keystrokes, while a commit lands during one, after the desk
// fell behind the log, and while the images are still being made in the
// background. On files and (FOLIARII_TEST_ENGINE=server) on the server.
#include "Fixture.h"
#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "data/AppError.h"
#include "data/ChangeLog.h"
#include "data/ImageBuilder.h"
#include "data/Query.h"
#include "data/Server.h"
#include "data/Statement.h"
#include "data/TableImage.h"
#include "data/TableImages.h"
#include "data/Text.h"
#include "data/Transaction.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sqlite3.h>
#include <string>

namespace {

const QStringList Surnames = {"Иванов", "иванова", "Петров", "Сидоров", "Смирнов", "Соколов", "Ершов",
                              "Пушкин", "Парамонов", "Ёлкин", "O'Brien", "100% Иван", "Ив_ан", ""};
const QStringList Titles = {"Сказки", "Стихи", "Повести", "Избранное", "сборник", "Война и мир"};

// The connection another program would read with: the engine answers every
// statement as written.
std::unique_ptr<Connection> engineOnly(const TempDatabase& db)
{
    auto c = onServer() ? std::make_unique<Connection>(ServerAddress{testServerUri()})
                        : std::make_unique<Connection>(db.folder());
    c->setTableImagesUsed(false);
    return c;
}

QStringList rowsOf(const Query& q)
{
    QStringList rows;
    for (int r = 0; r < q.RecordCount(); ++r) {
        QStringList values;
        for (int f = 0; f < q.FieldCount(); ++f) values << q.Value(r, f).toString();
        rows << values.join(u'|');
    }
    if (onServer()) rows.sort();  // the server promises no order
    return rows;
}

// The patterns every check types, by column of the inventory book.
const QList<QPair<QString, QString>> Typed = {
    {"fam_avtor", ""},    {"fam_avtor", "и"},   {"fam_avtor", "ИВ"}, {"fam_avtor", "с"},  {"fam_avtor", "%ов"},
    {"fam_avtor", "пар"}, {"fam_avtor", "_в"},  {"fam_avtor", "ё"},  {"fam_avtor", "o'"}, {"nazvanie", "с"},
    {"nazvanie", "%и%"},  {"nazvanie", "войн"},
};

// Each search of Typed and the whole loans' list answered from the images of
// conn and by the engine on engine: equal, or the first difference.
QString differences(Connection* conn, Connection* engine, const char* when)
{
    for (const auto& [column, typed] : Typed) {
        Query image(conn), statement(engine);
        Data::prefixSearch(image, "inventarnaia_kniga1", column, typed);
        statement.SetSQL(image.SQL());
        statement.SetParam(0, ParamType::Text, Text::foldUpper(Text::trimBlanks(typed)) + u'%');
        statement.Open();
        if (rowsOf(image) != rowsOf(statement))
            return QStringLiteral("%1: %2 «%3»: %4 rows from the image, %5 from the engine")
                .arg(QLatin1String(when), column, typed)
                .arg(image.RecordCount())
                .arg(statement.RecordCount());
    }
    Query image(conn), statement(engine);
    image.SetSQL({"select * from vidacha_knig31"});
    statement.SetSQL({"select * from vidacha_knig31"});
    image.Open();
    statement.Open();
    if (rowsOf(image) != rowsOf(statement)) return QStringLiteral("%1: the loans' list").arg(QLatin1String(when));
    return {};
}

// The other program: `--desk DIR SEED`, told on its input what to do.
//   batch N   N random changes to the books and loans in one transaction
//   pairs MS  two books of its own, then for MS milliseconds transactions
//             that each rename both to the same new surname "ПАРА k" (a
//             half-seen one shows as one row of a k)
//   quit
// It answers "ok" to each.
class OtherDesk {
public:
    OtherDesk(const TempDatabase& db, int seed)
    {
        process_.start(QCoreApplication::applicationFilePath(), {"--desk", db.folder(), QString::number(seed)});
        if (!process_.waitForStarted()) qFatal("the other desk did not start");
    }
    ~OtherDesk()
    {
        tell("quit");
        process_.waitForFinished(10000);
    }
    void tell(const QByteArray& command)
    {
        process_.write(command + '\n');
        process_.waitForBytesWritten();
    }
    bool done(int ms = 60000)
    {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(ms)) return false;
        return process_.readLine().trimmed() == "ok";
    }
    QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }

private:
    QProcess process_;
};

// A library this desk lists while the other desk has filled it with rows
// (batch books), the images taken and checked once.
struct Shared {
    Shared(int seed, int books) : other(db, seed)
    {
        other.tell("batch " + QByteArray::number(books));
        if (!other.done()) qFatal("the other desk did not fill the library");
        engine = engineOnly(db);
    }
    TempDatabase db;
    OtherDesk other;
    std::unique_ptr<Connection> engine;
    Connection* conn() const { return DM->ADOConnection1; }
    QString differences(const char* when) const { return ::differences(conn(), engine.get(), when); }
};

} // namespace

class ChangesTest : public QObject {
    Q_OBJECT
private slots:
    void answersEqualTheStatementBetweenAnotherDesksCommits();
    void aCommitDuringKeystrokesIsSeenWholeOrNotAtAll();
    void aDeskBehindTheLogReadsWholeAndIsStillRight();
    void imagesMadeInTheBackgroundMissNoCommit();
    void listsReadAPageAtATimeAnswerAsTheStatement();
    void aRowEditedBeforeItsImageIsWrittenAsRead();
    void aTransactionCommittedLateOnTheServerIsSeen();
    void aLargeTableIsReadWholeInPieces();
    void aTableRewrittenWithoutEntriesIsReadAgain_data();
    void aTableRewrittenWithoutEntriesIsReadAgain();
    void writesWithoutTheLogsTriggersAreSeen();
    void theLogIsTrimmedWhileTheDeskRuns();
    void theEndOfTheRunGivesTheBackgroundUp_data();
    void theEndOfTheRunGivesTheBackgroundUp();
};

// Between every two keystrokes the other desk inserts, changes and deletes
// books and loans; the answers are the statement's, and the images were
// brought up to date from the rows changed, not read whole again.
void ChangesTest::answersEqualTheStatementBetweenAnotherDesksCommits()
{
    Shared s(1, 300);
    OtherDesk& other = s.other;
    Connection* conn = s.conn();
    QCOMPARE(s.differences("at first"), QString());
    const qint64 wholeBefore = conn->images().wholeReads();
    for (int round = 0; round < 25; ++round) {
        other.tell("batch " + QByteArray::number(1 + round % 7));
        QVERIFY2(other.done(), qPrintable(other.errors()));
        const QString diff = s.differences(qPrintable(QStringLiteral("round %1").arg(round)));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }
    QCOMPARE(conn->images().wholeReads(), wholeBefore);
    QVERIFY(conn->images().patches() >= 25);
}

// The other desk commits all the time while this one types: an answer holds
// both books of a pair or neither, never one of them; once it stops, the
// answers are the statement's.
void ChangesTest::aCommitDuringKeystrokesIsSeenWholeOrNotAtAll()
{
    Shared s(2, 200);
    OtherDesk& other = s.other;
    Connection* conn = s.conn();
    QCOMPARE(s.differences("at first"), QString());
    other.tell("pairs 3000");
    QElapsedTimer typing;
    typing.start();
    int answers = 0, pairsSeen = 0;
    static const QRegularExpression pair(QStringLiteral("^ПАРА (\\d+)$"));
    while (typing.elapsed() < 2500) {
        for (const char* typed : {"", "п", "па", "пар", "%ра %"}) {
            Query q(conn);
            Data::prefixSearch(q, "inventarnaia_kniga1", "fam_avtor", typed);
            QHash<QString, int> members;
            for (int r = 0; r < q.RecordCount(); ++r) {
                const auto m = pair.match(q.Value(r, q.FieldIndex("fam_avtor")).toString());
                if (m.hasMatch()) ++members[m.captured(1)];
            }
            for (auto it = members.cbegin(); it != members.cend(); ++it)
                QVERIFY2(it.value() == 2, qPrintable(QStringLiteral("«%1»: %2 of pair %3").arg(typed).arg(it.value()).arg(it.key())));
            pairsSeen += int(members.size());
            ++answers;
        }
    }
    QVERIFY2(other.done(), qPrintable(other.errors()));
    QVERIFY(answers > 20);
    QVERIFY(pairsSeen > 0);
    QCOMPARE(s.differences("after the commits"), QString());
}

// Entries the desk had not read are trimmed away (a marker stands in their
// place): its next answer reads the tables whole and is right; so is one
// after bulk work, which leaves a marker instead of entries.
void ChangesTest::aDeskBehindTheLogReadsWholeAndIsStillRight()
{
    Shared s(3, 100);
    Connection* conn = s.conn();
    QCOMPARE(s.differences("at first"), QString());
    s.other.tell("batch 40");
    QVERIFY(s.other.done());
    {
        const auto trimmer = engineOnly(s.db);
        Transaction trimming(trimmer.get());
        QVERIFY(ChangeLog::trim(trimmer.get(), 5) > 0);
        trimming.commit();
    }
    const qint64 whole = conn->images().wholeReads();
    QCOMPARE(s.differences("behind the log"), QString());
    QVERIFY(conn->images().wholeReads() > whole);

    // Bulk work on another connection: the triggers away, a marker after.
    {
        const auto bulk = engineOnly(s.db);
        Transaction writing(bulk.get());
        ChangeLog::BulkWrite quiet(bulk.get());
        Statement(bulk.get(), "update inventarnaia_kniga1 set fam_avtor = 'Массово' where num % 3 = 0").step();
        quiet.finish();
        writing.commit();
        QCOMPARE(s.db.sql("select count(*) from zhurnal_izmenenii where tablitsa is null and num = "
                        "(select max(num) from zhurnal_izmenenii)").value(0).toInt(), 1);
    }
    QCOMPARE(s.differences("after bulk work"), QString());
}

// A fresh desk makes its images in the background while the other desk
// writes: until an image is ready the engine answers, and an image read
// before a commit it was handed after is brought up to date.
void ChangesTest::imagesMadeInTheBackgroundMissNoCommit()
{
    Shared s(4, 400);
    OtherDesk& other = s.other;
    for (int trial = 0; trial < 4; ++trial) {
        auto desk = anotherDesk(s.db.folder());
        Connection* conn = desk->ADOConnection1;
        Connection* engine = s.engine.get();
        conn->images().buildInBackground();
        // The other desk writes while they are made; then answers come from
        // whichever is ready, the engine answering the others.
        other.tell("batch 5");
        QVERIFY(other.done());
        QCOMPARE(differences(conn, engine, "while they are made"), QString());
        conn->images().waitForBackground();
        for (const TableDef& t : Schema::tables()) QVERIFY2(conn->images().ready(t), qPrintable(t.name));
        QCOMPARE(differences(conn, engine, "once they are made"), QString());
        Query q(conn);
        Data::prefixSearch(q, "inventarnaia_kniga1", "fam_avtor", "с");
        QVERIFY(q.FromTableImage());
    }
}

// The rows a grid shows of a list (Query::FetchedCount), each as text.
QStringList shownRows(const Query& q)
{
    QStringList rows;
    for (int r = 0; r < q.FetchedCount(); ++r) {
        QStringList values;
        for (int f = 0; f < q.FieldCount(); ++f) values << q.ReadValue(r, f).toString();
        rows << values.join(u'|');
    }
    return rows;
}

// The statement of a list as the engine answers it now (a search's with its
// pattern), each row as text.
QStringList answerNow(Connection* engine, const Query& list, const QString& pattern = {})
{
    Query statement(engine);
    statement.SetSQL(list.SQL());
    if (statement.ParamCount() == 1) statement.SetParam(0, ParamType::Text, pattern);
    statement.Open();
    QStringList rows;
    for (int r = 0; r < statement.RecordCount(); ++r) {
        QStringList values;
        for (int f = 0; f < statement.FieldCount(); ++f) values << statement.Value(r, f).toString();
        rows << values.join(u'|');
    }
    return rows;
}

// Holds a model to Qt's contract for rows coming and going: each change
// announced before it is made, of the rows it says, and none inside another.
// (Qt's own checker fetches more itself inside its handlers of these
// signals, which a model that fetches at once cannot satisfy.)
struct ModelWatch {
    explicit ModelWatch(QAbstractItemModel* m)
    {
        const auto before = [this, m](const char* what, int first, int last, int room) {
            if (inFlight) fault = QStringLiteral("%1 announced inside another change").arg(QLatin1String(what));
            else if (first < 0 || last < first || last >= room)
                fault = QStringLiteral("%1 of rows %2..%3 announced with %4 rows").arg(QLatin1String(what)).arg(first).arg(last).arg(m->rowCount());
            inFlight = true;
            expected = m->rowCount() + (std::strcmp(what, "an insertion") == 0 ? 1 : -1) * (last - first + 1);
        };
        const auto after = [this, m](const char* what) {
            if (!inFlight) fault = QStringLiteral("%1 made unannounced").arg(QLatin1String(what));
            else if (m->rowCount() != expected)
                fault = QStringLiteral("%1 left %2 rows, %3 announced").arg(QLatin1String(what)).arg(m->rowCount()).arg(expected);
            inFlight = false;
        };
        QObject::connect(m, &QAbstractItemModel::rowsAboutToBeInserted, m,
                         [=](const QModelIndex&, int first, int last) { before("an insertion", first, last, m->rowCount() + last - first + 1); });
        QObject::connect(m, &QAbstractItemModel::rowsInserted, m, [=] { after("an insertion"); });
        QObject::connect(m, &QAbstractItemModel::rowsAboutToBeRemoved, m,
                         [=](const QModelIndex&, int first, int last) { before("a removal", first, last, m->rowCount()); });
        QObject::connect(m, &QAbstractItemModel::rowsRemoved, m, [=] { after("a removal"); });
    }
    QString fault;
    bool inFlight = false;
    int expected = 0;
};

// Each search of Typed and the whole loans' list, taken in as a grid takes
// them: a page, then more as it scrolls, the other desk writing between
// pages when told while the list is read a page at a time. After each page
// the rows shown are the first rows of the statement's answer at that
// moment (on the server, which promises no order, rows of it), and once the
// list is whole, all of them (on the server as a set).
QString pagedDifferences(Connection* conn, Connection* engine, OtherDesk* writer, const char* when,
                         bool* paged = nullptr)
{
    QList<std::pair<QString, QString>> lists;
    for (const auto& [column, typed] : Typed) lists.append({column, typed});
    lists.append({QString(), QString()});  // the loans
    for (const auto& [column, typed] : lists) {
        // Shown in a grid, whose model is watched through every page and
        // every change a page brings.
        Query q(conn);
        DataSource source(&q);
        DBGrid grid;
        grid.setDataSource(&source);
        const ModelWatch watch(grid.model());
        const QString pattern = Text::foldUpper(Text::trimBlanks(typed)) + u'%';
        if (column.isEmpty()) {
            q.SetSQL({"select * from vidacha_knig31"});
            q.Open();
        } else {
            Data::prefixSearch(q, "inventarnaia_kniga1", column, typed);
        }
        const QString what = column.isEmpty() ? QStringLiteral("the loans")
                                              : QStringLiteral("%1 «%2»").arg(column, typed);
        for (int page = 0;; ++page) {
            const QStringList shown = shownRows(q);
            if (!watch.fault.isEmpty()) return QLatin1String(when) + u' ' + what + QStringLiteral(": ") + watch.fault;
            if (grid.model()->rowCount() != shown.size())
                return QStringLiteral("%1: %2, page %3: the grid shows %4 rows, the list %5")
                    .arg(QLatin1String(when), what)
                    .arg(page)
                    .arg(grid.model()->rowCount())
                    .arg(shown.size());
            QStringList answer = answerNow(engine, q, pattern);
            if (q.CanFetchMore()) {
                if (paged && q.ReadingPages()) *paged = true;
                if (!onServer() && shown != answer.mid(0, int(shown.size())))
                    return QStringLiteral("%1: %2, page %3: the %4 rows shown are not the statement's first")
                        .arg(QLatin1String(when), what)
                        .arg(page)
                        .arg(shown.size());
                if (onServer()) {
                    QStringList left = answer;
                    for (const QString& row : shown)
                        if (!left.removeOne(row))
                            return QStringLiteral("%1: %2, page %3: «%4» shown is not in the statement's answer")
                                .arg(QLatin1String(when), what)
                                .arg(page)
                                .arg(row);
                }
            } else {
                QStringList all = shown;
                if (onServer()) {
                    all.sort();
                    answer.sort();
                }
                if (all != answer)
                    return QStringLiteral("%1: %2, whole after %3 pages: %4 rows shown, %5 in the statement's answer")
                        .arg(QLatin1String(when), what)
                        .arg(page)
                        .arg(all.size())
                        .arg(answer.size());
                break;
            }
            // (A list shown from an image, or read whole, is one moment's:
            // written between pages only while read a page at a time.)
            if (writer && page % 2 == 0 && q.ReadingPages()) {
                writer->tell("batch 4");
                if (!writer->done()) return QStringLiteral("the other desk did not write");
            }
            q.FetchMore();
        }
    }
    return {};
}

// Holds the background's reads while it lives.
struct HeldImages {
    HeldImages() { ImageBuilder::holdReads = true; }
    ~HeldImages() { ImageBuilder::holdReads = false; }
};

// A desk whose images are held back lists a page at a time from the file
// while the other desk writes between pages: each page shows the first
// rows of the statement's answer at that moment, and the whole list all of
// them; the same while the images are being made, and after. A list read a
// page at a time before its image was made is shown from the image once it
// is, with the same rows. On the server likewise, the pages going by the
// rows' places.
void ChangesTest::listsReadAPageAtATimeAnswerAsTheStatement()
{
    Shared s(7, 1500);
    OtherDesk& other = s.other;
    auto held = std::make_unique<HeldImages>();
    auto desk = anotherDesk(s.db.folder());
    Connection* conn = desk->ADOConnection1;
    conn->images().buildInBackground();
    bool paged = false;
    QCOMPARE(pagedDifferences(conn, s.engine.get(), &other, "before the images", &paged), QString());
    QVERIFY(paged);

    // A list begun before its image, scrolled after it is made.
    Query early(conn);
    Data::prefixSearch(early, "inventarnaia_kniga1", "fam_avtor", "");
    QCOMPARE(early.FromTableImage(), false);
    QVERIFY(early.ReadingPages());
    held.reset();
    QCOMPARE(pagedDifferences(conn, s.engine.get(), &other, "while they are made"), QString());
    conn->images().waitForBackground();
    early.FetchMore();
    QVERIFY(early.FromTableImage());
    QStringList answer = answerNow(s.engine.get(), early, QStringLiteral("%"));
    if (onServer()) {
        for (const QString& row : shownRows(early)) QVERIFY2(answer.removeOne(row), qPrintable(row));
    } else {
        QCOMPARE(shownRows(early), answer.mid(0, early.FetchedCount()));
    }
    QCOMPARE(pagedDifferences(conn, s.engine.get(), &other, "once they are made"), QString());
}

// A row changed in an editable list read a page at a time is written as
// any: by its rowid and the values read, so that a row another desk changed
// since it was read is refused, and one unchanged is written.
void ChangesTest::aRowEditedBeforeItsImageIsWrittenAsRead()
{
    Shared s(8, 3000);
    HeldImages held;
    auto desk = anotherDesk(s.db.folder());
    Connection* conn = desk->ADOConnection1;
    conn->images().buildInBackground();
    Query q(conn);
    q.SetSQL({"select * from inventarnaia_kniga1", "where 1=1"});
    q.Open();
    QVERIFY(q.ReadingPages() && !q.FromTableImage());
    const int surname = q.FieldIndex("fam_avtor"), price = q.FieldIndex("cena"), num = q.FieldIndex("num");

    // Written: read from the list's first page, written by its rowid.
    q.MoveTo(5);
    const qlonglong written = q.Field(num).toLongLong();
    q.SetFieldValue(surname, QStringLiteral("Правка"));
    q.MoveTo(6);
    QCOMPARE(s.db.sql("select fam_avtor from inventarnaia_kniga1 where num = ?", {written}).value(0).toString(),
             QStringLiteral("Правка"));

    // Refused: another desk changed the row after it was read; reading
    // further pages leaves the row being changed as it was read.
    const qlonglong changed = q.Field(num).toLongLong();
    q.SetFieldValue(surname, QStringLiteral("Не записано"));
    s.db.sql("update inventarnaia_kniga1 set cena = cena + 1 where num = ?", {changed});
    q.FetchMore();
    QCOMPARE(q.RecNo(), 6);
    bool refused = false;
    try {
        q.Post();
    } catch (const AppError& e) {
        refused = e.message().startsWith(QStringLiteral("Запись изменена или удалена"));
    }
    QVERIFY(refused);
    q.Cancel();
    QVERIFY(s.db.sql("select fam_avtor from inventarnaia_kniga1 where num = ?", {changed}).value(0).toString()
            != QStringLiteral("Не записано"));
    // The row as it is now once the list is read again.
    q.Close();
    q.Open();
    QVERIFY(q.Locate("num", changed));
    QCOMPARE(q.Field(price).toLongLong(),
             s.db.sql("select cena from inventarnaia_kniga1 where num = ?", {changed}).value(0).toLongLong());
}

// On the server a transaction that began first may commit after one that
// began later: its entries are numbered before those the desk has read, and
// are read all the same.
void ChangesTest::aTransactionCommittedLateOnTheServerIsSeen()
{
    if (!onServer()) QSKIP("on the file one writer commits at a time, in order");
    Shared s(5, 50);
    QCOMPARE(s.differences("at first"), QString());
    ServerLink early(testServerUri()), late(testServerUri());
    early.run("begin; update inventarnaia_kniga1 set fam_avtor = 'Ранний' where num = (select min(num) from "
              "inventarnaia_kniga1)");
    late.run("update inventarnaia_kniga1 set fam_avtor = 'Поздний' where num = (select max(num) from "
             "inventarnaia_kniga1)");
    QCOMPARE(s.differences("the later committed"), QString());
    early.run("commit");
    QCOMPARE(s.differences("the earlier committed after it"), QString());
    Query q(s.conn());
    Data::prefixSearch(q, "inventarnaia_kniga1", "fam_avtor", "ранн");
    QCOMPARE(q.RecordCount(), 1);
}

// The file's tables are read in pieces: a table of two and a half pieces,
// with rows missing at the pieces' edges, is read whole, every row once.
void ChangesTest::aLargeTableIsReadWholeInPieces()
{
    Shared s(6, 20);
    const int rows = TableImage::ReadPiece * 5 / 2;
    s.db.sql(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                            "insert into inventarnaia_kniga1 select 1000 + i, i, '2008-03-05', 200000 + i, "
                            "'Сидоров ' || i, 'И', 'О', 'Том ' || i, 2000, 100, 0 from n")
                 .arg(rows));
    s.db.sql(QStringLiteral("delete from inventarnaia_kniga1 where num in (%1, %2, %3)")
                 .arg(1000 + TableImage::ReadPiece - 20)
                 .arg(1000 + TableImage::ReadPiece - 19)
                 .arg(1000 + 2 * TableImage::ReadPiece - 20));
    TDM desk = onServer() ? TDM(ServerAddress{testServerUri()}) : TDM(s.db.folder());
    desk.ADOConnection1->images().buildInBackground();
    desk.ADOConnection1->images().waitForBackground();
    QCOMPARE(differences(desk.ADOConnection1, s.engine.get(), "read in pieces"), QString());
    Query all(desk.ADOConnection1);
    Data::prefixSearch(all, "inventarnaia_kniga1", "fam_avtor", "");
    QVERIFY(all.FromTableImage());
    QCOMPARE(all.RecordCount(), s.db.sql("select count(*) from inventarnaia_kniga1").value(0).toInt());
}

// A desk whose images are made in the background, once they are all made.
std::unique_ptr<TDM> deskWithImages(const TempDatabase& db)
{
    auto desk = anotherDesk(db.folder());
    desk->ADOConnection1->images().buildInBackground();
    desk->ADOConnection1->images().waitForBackground();
    return desk;
}

// The books' list of the first letter typed, served from the image or not.
bool servedFromImage(Connection* conn)
{
    Query q(conn);
    Data::prefixSearch(q, "inventarnaia_kniga1", "fam_avtor", "");
    return q.FromTableImage();
}

// Another program rewrites the tables without writing an entry (on the file
// a VACUUM, which renumbers the rows of tables without a key; on the server
// VACUUM FULL or CLUSTER, which put every row at a new place): the images
// read before are read again in the background, the engine answering
// meanwhile, and entries that name the rows by their new numbers are laid
// over the right rows.
void ChangesTest::aTableRewrittenWithoutEntriesIsReadAgain_data()
{
    QTest::addColumn<QString>("rewrite");
    if (!onServer()) {
        QTest::newRow("vacuum") << "vacuum";
    } else {
        QTest::newRow("vacuum full") << "vacuum full inventarnaia_kniga1; vacuum full vidacha_knig31";
        QTest::newRow("cluster") << "cluster inventarnaia_kniga1 using inventarnaia_kniga1_inv_nomer; "
                                    "cluster vidacha_knig31 using vidacha_knig31_inv_num";
    }
}

void ChangesTest::aTableRewrittenWithoutEntriesIsReadAgain()
{
    QFETCH(QString, rewrite);
    Shared s(7, 300);
    // Rows gone from the front of the tables: a rewrite moves those after them.
    s.db.sql("delete from inventarnaia_kniga1 where num % 3 = 0 or num < 40");
    s.db.sql("delete from vidacha_knig31 where num % 2 = 0");
    const auto desk = deskWithImages(s.db);
    Connection* conn = desk->ADOConnection1;
    QCOMPARE(differences(conn, s.engine.get(), "at first"), QString());
    QVERIFY(servedFromImage(conn));

    for (const QString& one : rewrite.split(u';')) {
        if (onServer()) ServerLink(testServerUri()).run(one);
        else Statement::run(s.engine.get(), one);
    }
    QVERIFY(!servedFromImage(conn));  // read again behind, the engine answering
    QCOMPARE(differences(conn, s.engine.get(), "rewritten"), QString());
    s.other.tell("batch 30");
    QVERIFY(s.other.done());
    QCOMPARE(differences(conn, s.engine.get(), "rewritten, then changed"), QString());
    conn->images().waitForBackground();
    QVERIFY(servedFromImage(conn));
    s.other.tell("batch 30");
    QVERIFY(s.other.done());
    QCOMPARE(differences(conn, s.engine.get(), "read again, then changed"), QString());
}

// On the file another tool takes the triggers of the log away and writes:
// no entry tells the change, and the lists are still the statement's, read
// again behind at every commit while the triggers are gone. A commit that
// changes no listed table (a stocktaking scan) reads nothing again.
void ChangesTest::writesWithoutTheLogsTriggersAreSeen()
{
    if (onServer()) QSKIP("the server's tables are watched for a rewrite only");
    Shared s(8, 200);
    const auto desk = deskWithImages(s.db);
    Connection* conn = desk->ADOConnection1;
    Connection* engine = s.engine.get();
    QCOMPARE(differences(conn, engine, "at first"), QString());

    const qint64 whole = conn->images().wholeReads();
    s.db.sql("insert into inventarizatsiia values (1, '2024-01-01 10:00:00', null)");
    QCOMPARE(differences(conn, engine, "after a stocktaking began"), QString());
    QVERIFY(servedFromImage(conn));
    QCOMPARE(conn->images().wholeReads(), whole);

    // The books' triggers away: their changes write no entry.
    for (const QString& drop : Schema::changeLogDrops())
        if (drop.contains("inventarnaia_kniga1")) Statement::run(engine, drop);
    const QStringList writes = {
        "update inventarnaia_kniga1 set fam_avtor = 'Без записи' where num % 4 = 1",
        "insert into inventarnaia_kniga1 values (5000, 5000, '2008-03-05', 105000, 'Ивушкин', 'И', 'О', 'Сказки', "
        "2000, 100, 0)",
        "delete from inventarnaia_kniga1 where num % 5 = 2",
    };
    const QVariant newest = s.db.sql("select max(num) from zhurnal_izmenenii").value(0);
    for (const QString& write : writes) {
        Statement::run(engine, write);
        QVERIFY2(!servedFromImage(conn), qPrintable(write));
        QCOMPARE(differences(conn, engine, qPrintable(write)), QString());
        conn->images().waitForBackground();
        QCOMPARE(differences(conn, engine, qPrintable(write + " (read again)")), QString());
    }
    QCOMPARE(s.db.sql("select max(num) from zhurnal_izmenenii").value(0), newest);  // no entry written

    // The triggers back: entries tell the changes again.
    for (const QString& make : Schema::changeLogTriggerStatements())
        if (make.contains("inventarnaia_kniga1")) Statement::run(engine, make);
    s.other.tell("batch 20");
    QVERIFY(s.other.done());
    QCOMPARE(differences(conn, engine, "the triggers back"), QString());
    conn->images().waitForBackground();
    const qint64 patched = conn->images().patches();
    s.other.tell("batch 20");
    QVERIFY(s.other.done());
    QCOMPARE(differences(conn, engine, "entries again"), QString());
    QVERIFY(conn->images().patches() > patched);
}

// The log keeps its newest entries while a desk runs on: the background
// trims it again at each interval, not only at its start.
void ChangesTest::theLogIsTrimmedWhileTheDeskRuns()
{
    TempDatabase db;
    const auto write = [&](int from) {
        db.sql(QStringLiteral("with recursive n(i) as (select %1 union all select i + 1 from n where i < %1 + 39) "
                              "insert into razd select 'Цех ' || i from n")
                   .arg(from));
    };
    // The ten newest entries are kept, the oldest of them a marker.
    const auto trimmed = [&] {
        const QList<QVariant> r = db.sql("select count(*) || ' ' || (max(num) - min(num)) || ' ' || "
                                         "sum(case when tablitsa is null then 1 else 0 end) from zhurnal_izmenenii");
        return r.value(0).toString() == "10 9 1";
    };
    write(0);
    ImageBuilder builder(*DM->ADOConnection1, {}, ImageBuilder::Trimming{10, std::chrono::milliseconds(50)});
    QTRY_VERIFY(trimmed());
    for (int round = 1; round <= 3; ++round) {
        const qint64 newest = db.sql("select max(num) from zhurnal_izmenenii").value(0).toLongLong();
        write(round * 100);  // 40 entries more
        QTRY_VERIFY(trimmed());
        QVERIFY(db.sql("select min(num) from zhurnal_izmenenii").value(0).toLongLong() > newest);
    }
}

// At the end of the run the background gives its work up at once: a long
// read of a table, and a read or a trimming that waits for a lock another
// program holds, end when asked, the engine's statement (or wait)
// interrupted for it, and nothing is handed over or trimmed.
void ChangesTest::theEndOfTheRunGivesTheBackgroundUp_data()
{
    QTest::addColumn<int>("books");     // filled before
    QTest::addColumn<QString>("hold");  // what another program holds meanwhile
    QTest::addColumn<int>("work");      // ImageBuilder::Work given up
    QTest::addColumn<bool>("waitsForTheLock");
    const int reading = int(ImageBuilder::Work::Reading), trimming = int(ImageBuilder::Work::Trimming);
    QTest::newRow("a long read") << 300000 << "" << reading << false;
    QTest::newRow("a read waiting for a lock")
        << 10 << (onServer() ? "begin; lock table inventarnaia_kniga1 in access exclusive mode" : "begin exclusive")
        << reading << true;
    QTest::newRow("a trimming waiting for a lock")
        << 10
        << (onServer() ? "begin; select num from zhurnal_izmenenii where num = (select min(num) from zhurnal_izmenenii) "
                         "for update"
                       : "begin immediate")
        << trimming << true;
}

void ChangesTest::theEndOfTheRunGivesTheBackgroundUp()
{
    QFETCH(int, books);
    QFETCH(QString, hold);
    QFETCH(int, work);
    QFETCH(bool, waitsForTheLock);
    TempDatabase db;
    {
        const auto bulk = engineOnly(db);
        Transaction writing(bulk.get());
        ChangeLog::BulkWrite quiet(bulk.get());
        Statement::run(bulk.get(), QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                                  "insert into inventarnaia_kniga1 select i, i, '2008-03-05', i, "
                                                  "'Сидоров ' || i, 'И', 'О', 'Том ' || i, 2000, 100, 0 from n")
                                      .arg(books));
        quiet.finish();
        writing.commit();
    }
    db.sql("update inventarnaia_kniga1 set cena = 200 where num <= 20");  // entries for the trimming
    const int entries = db.sql("select count(*) from zhurnal_izmenenii").value(0).toInt();

    // Another program holds its lock from a connection of its own.
    std::unique_ptr<ServerLink> serverHolder;
    sqlite3* fileHolder = nullptr;
    if (!hold.isEmpty()) {
        if (onServer()) {
            serverHolder = std::make_unique<ServerLink>(testServerUri());
            serverHolder->run(hold);
        } else {
            QCOMPARE(sqlite3_open(QDir(db.folder()).filePath(Connection::FileName).toUtf8().constData(), &fileHolder), SQLITE_OK);
            QCOMPARE(sqlite3_exec(fileHolder, hold.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
    }
    const auto waiting = [&] {  // the server shows a statement waiting for a lock
        return serverHolder->rows("select count(*) from pg_locks where not granted").value(0).value(0).toInt() > 0;
    };
    const TableDef& table = Schema::tables().front();
    std::vector<const TableDef*> read;
    if (work == int(ImageBuilder::Work::Reading)) read.push_back(&table);
    {
        ImageBuilder builder(*DM->ADOConnection1, read, ImageBuilder::Trimming{5, std::chrono::hours(1)});
        while (builder.working() != ImageBuilder::Work(work)) QThread::msleep(1);
        if (serverHolder) QTRY_VERIFY(waiting());
        builder.stop();
        QCOMPARE(int(builder.gaveUp()), work);
        if (waitsForTheLock) QVERIFY(builder.interrupted());
        QVERIFY(builder.take().empty());
    }
    if (serverHolder) serverHolder->run("rollback");
    sqlite3_close(fileHolder);
    QCOMPARE(db.sql("select count(*) from zhurnal_izmenenii").value(0).toInt(), entries);
}

// ------------------------------------------------------------------ the other desk

static int runOtherDesk(const QStringList& args)
{
    try {
        const auto conn = onServer() ? std::make_unique<Connection>(ServerAddress{testServerUri()})
                                     : std::make_unique<Connection>(args.at(2));
        QRandomGenerator random(quint32(args.at(3).toUInt()));
        qint64 nextBook = 0, nextLoan = 0, pairs = 0;
        const auto one = [&](const QString& sql, const QVariantList& values) {
            Statement st(conn.get(), sql);
            for (int i = 0; i < values.size(); ++i) st.bind(i, values[i]);
            st.step();
        };
        const auto anyBook = [&] { return nextBook ? qint64(random.bounded(int(nextBook))) : 0; };
        std::string line;
        while (std::getline(std::cin, line)) {
            const QStringList words = QString::fromStdString(line).split(u' ');
            if (words[0] == "quit") break;
            if (words[0] == "batch") {
                Transaction write(conn.get());
                for (int i = 0; i < words.value(1).toInt(); ++i) {
                    const int what = i < 3 && nextBook < 10 ? 0 : int(random.bounded(6));
                    const QString surname = Surnames[int(random.bounded(int(Surnames.size())))]
                                            + (random.bounded(2) ? QString() : QStringLiteral(" %1").arg(i));
                    const QString title = Titles[int(random.bounded(int(Titles.size())))];
                    if (what <= 1) {
                        one("insert into inventarnaia_kniga1 values(?,?,?,?,?,?,?,?,?,?,?)",
                            {nextBook, nextBook, "2008-03-05", 100000 + nextBook, surname, "И", "О", title, 2000, 100, 0});
                        ++nextBook;
                    } else if (what == 2) {
                        one("update inventarnaia_kniga1 set fam_avtor = ? where num = ?", {surname, anyBook()});
                    } else if (what == 3) {
                        one("update inventarnaia_kniga1 set nazvanie = ?, fam_avtor = ? where num = ?",
                            {title, surname, anyBook()});
                    } else if (what == 4) {
                        one("delete from inventarnaia_kniga1 where num = ?", {anyBook()});
                    } else {
                        one("insert into vidacha_knig31 values(?,?,?,?,?,?)",
                            {nextLoan, 100000 + anyBook(), 1000, "01.02.2008", "2008-02-11", "Долг"});
                        one("update vidacha_knig31 set coctoianie = 'Сдана' where num = ?",
                            {qint64(random.bounded(int(nextLoan + 1)))});
                        ++nextLoan;
                    }
                }
                write.commit();
            } else if (words[0] == "pairs") {
                const qint64 a = nextBook++, b = nextBook++;
                {
                    Transaction write(conn.get());
                    for (qint64 num : {a, b})
                        one("insert into inventarnaia_kniga1 values(?,?,?,?,?,?,?,?,?,?,?)",
                            {num, num, "2008-03-05", 100000 + num, "ПАРА 0", "И", "О", "Пара", 2000, 100, 0});
                    write.commit();
                }
                QElapsedTimer t;
                t.start();
                while (t.elapsed() < words.value(1).toInt()) {
                    Transaction write(conn.get());
                    const QString name = QStringLiteral("ПАРА %1").arg(++pairs);
                    for (qint64 num : {a, b})
                        one("update inventarnaia_kniga1 set fam_avtor = ? where num = ?", {name, num});
                    write.commit();
                    QThread::msleep(2);  // a desk's pace, not a lock held without a pause
                }
            }
            std::cout << "ok" << std::endl;
        }
        return 0;
    } catch (const AppError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);  // (the lists are shown in grids too)
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args.at(1) == "--desk") return runOtherDesk(args);
    ChangesTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_changes.moc"
