// Lists served from the table images while another program writes the same
// library: every answer equals the statement's own, run by the engine on a
// connection without images, whatever was inserted, changed or deleted
// between two keystrokes, while a commit lands during one, after the desk
// fell behind the log, and while the images are still being made in the
// background. On files and (FOLIARII_TEST_ENGINE=server) on the server.
#include "Fixture.h"
#include "data/AppError.h"
#include "data/ChangeLog.h"
#include "data/Query.h"
#include "data/Server.h"
#include "data/Statement.h"
#include "data/TableImage.h"
#include "data/TableImages.h"
#include "data/Text.h"
#include "data/Transaction.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QTest>
#include <cstdio>
#include <iostream>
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
    void aTransactionCommittedLateOnTheServerIsSeen();
    void aLargeTableIsReadWholeInPieces();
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
        auto desk = onServer() ? std::make_unique<TDM>(ServerAddress{testServerUri()})
                               : std::make_unique<TDM>(s.db.folder());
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
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args.at(1) == "--desk") return runOtherDesk(args);
    ChangesTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_changes.moc"
