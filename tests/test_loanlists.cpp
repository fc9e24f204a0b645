// The lists of loans of Return books, Issue books, the Debtors and the
// report on issues, served from the table images while another program
// writes the same library: every list equals the window's statement run by
// the engine on a connection without images, whatever was issued, returned,
// renewed or deleted, and whatever books and readers came, went or share a
// number, also while the images are still being made; a row written through
// a served list is written and shown as it would be in a list read by the
// statement. On files and (FOLIARII_TEST_ENGINE=server) on the server.
#include "Fixture.h"

#include "circulation/KObarotS13.h"
#include "circulation/KObarotV15.h"
#include "controls/Choosers.h"
#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "data/AppError.h"
#include "data/ImageBuilder.h"
#include "data/LoanLists.h"
#include "data/Query.h"
#include "data/Server.h"
#include "data/Statement.h"
#include "data/TableImages.h"
#include "data/Transaction.h"
#include "reports/Otchot122.h"
#include "reports/Otchot223.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <cstdio>
#include <algorithm>
#include <iostream>
#include <map>
#include <string>

namespace {

// A connection that reads as another program would: the engine answers
// every statement as written.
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

// The statements of the four windows, as the windows hold them: Return
// books' as it opens and under each of its filters, Issue books' loans on
// loan, the Debtors', and the report's as it opens.
QList<QStringList> windowStatements()
{
    QList<QStringList> out;
    out << Form13->ADOQuery1->SQL();  // as the window is made: the loans on loan
    for (int item = 0; item < 3; ++item) {
        Form13->RadioGroup1->setItemIndex(item);
        out << Form13->ADOQuery1->SQL();
    }
    out << Form15->ADOQuery6->SQL() << Form23->ADOQuery1->SQL() << Form22->ADOQuery1->SQL();
    return out;
}

// Each statement answered on conn and by the engine on engine: empty when
// every answer is equal, else the first difference. served counts the
// answers given from the images.
QString differences(Connection* conn, Connection* engine, const QList<QStringList>& statements, const char* when,
                    int* served = nullptr)
{
    for (const QStringList& sql : statements) {
        Query listed(conn), statement(engine);
        listed.SetSQL(sql);
        statement.SetSQL(sql);
        listed.Open();
        statement.Open();
        if (served) *served += listed.FromTableImage();
        const QStringList a = rowsOf(listed), b = rowsOf(statement);
        if (a == b) continue;
        int i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
        return QStringLiteral("%1: «%2»: %3 rows listed, %4 by the engine; row %5: «%6», the engine «%7»")
            .arg(QLatin1String(when), sql.join(u' '))
            .arg(a.size())
            .arg(b.size())
            .arg(i)
            .arg(a.value(i), b.value(i));
    }
    // Issue books' next number, where the images tell it.
    if (const std::optional<qlonglong> next = LoanList::nextNumber(conn)) {
        Query max(engine);
        max.SetSQL({QStringLiteral("select max(num)+1 from vidacha_knig31")});
        max.Open();
        if (*next != max.Field(0).toLongLong())
            return QStringLiteral("%1: the next number %2, the engine %3")
                .arg(QLatin1String(when))
                .arg(*next)
                .arg(max.Field(0).toString());
        if (served) ++*served;
    }
    return {};
}

// The other program: `--desk DIR SEED`, told on its input what to do.
//   batch N   N random changes to the loans, books and readers in one
//             transaction: loans issued (a few in other states, with no
//             book, no reader or no number), returned, taken back, renewed
//             and deleted; books and readers added (some with a number
//             another has), renamed and deleted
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
    // Writes a batch of n changes and waits for it.
    bool batch(int n)
    {
        tell("batch " + QByteArray::number(n));
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(60000)) return false;
        return process_.readLine().trimmed() == "ok";
    }
    QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }

private:
    void tell(const QByteArray& command)
    {
        process_.write(command + '\n');
        process_.waitForBytesWritten();
    }
    QProcess process_;
};

// The rows a grid shows of a list, each as text.
QStringList shownRows(const Query& q)
{
    QStringList rows;
    for (int r = 0; r < q.FetchedCount(); ++r) {
        QStringList values;
        for (int f = 0; f < q.FieldCount(); ++f) values << q.Value(r, f).toString();
        rows << values.join(u'|');
    }
    return rows;
}

// Each statement's list taken in as a grid takes it, a page at a time, the
// other desk writing between pages while it is read so: after each page the
// rows shown are the first of the statement's answer at that moment (on the
// server, which promises no order, rows of it), and once whole all of it.
// With paged, a list longer than a page must be read a page at a time, and
// paged counts those that are.
QString pagedDifferences(Connection* conn, Connection* engine, const QList<QStringList>& statements,
                         OtherDesk* writer, const char* when, int* paged = nullptr)
{
    for (const QStringList& sql : statements) {
        Query q(conn);
        DataSource source(&q);
        DBGrid grid;
        grid.setDataSource(&source);
        q.SetSQL(sql);
        q.Open();
        const bool pages = q.ReadingPages();
        if (paged && pages) ++*paged;
        const QString what = QLatin1String(when) + QStringLiteral(": «") + sql.join(u' ') + QStringLiteral("»");
        for (int page = 0;; ++page) {
            Query statement(engine);
            statement.SetSQL(sql);
            statement.Open();
            QStringList answer;
            for (int r = 0; r < statement.RecordCount(); ++r) {
                QStringList values;
                for (int f = 0; f < statement.FieldCount(); ++f) values << statement.Value(r, f).toString();
                answer << values.join(u'|');
            }
            const QStringList shown = shownRows(q);
            if (paged && !pages && answer.size() > QueryRows::Page)
                return QStringLiteral("%1: %2 rows read whole").arg(what).arg(answer.size());
            if (grid.model()->rowCount() != shown.size())
                return QStringLiteral("%1, page %2: the grid shows %3 rows, the list %4")
                    .arg(what).arg(page).arg(grid.model()->rowCount()).arg(shown.size());
            if (!q.CanFetchMore()) {
                QStringList all = shown;
                if (onServer()) {
                    all.sort();
                    answer.sort();
                }
                if (all != answer)
                    return QStringLiteral("%1, whole after %2 pages: %3 rows shown, %4 in the statement's answer")
                        .arg(what).arg(page).arg(all.size()).arg(answer.size());
                break;
            }
            if (onServer()) {
                for (const QString& row : shown)
                    if (!answer.removeOne(row))
                        return QStringLiteral("%1, page %2: «%3» is not in the statement's answer").arg(what).arg(page).arg(row);
            } else if (shown != answer.mid(0, int(shown.size()))) {
                return QStringLiteral("%1, page %2: the %3 rows shown are not the statement's first")
                    .arg(what).arg(page).arg(shown.size());
            }
            if (writer && page % 2 == 0 && q.ReadingPages() && !writer->batch(6))
                return QStringLiteral("the other desk did not write");
            q.FetchMore();
        }
    }
    return {};
}

} // namespace

class LoanListsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<StartedForms> forms;
    std::unique_ptr<BoxRecorder> boxes;

private Q_SLOTS:
    void init()
    {
        forms = std::make_unique<StartedForms>();
        boxes = std::make_unique<BoxRecorder>();
    }
    void cleanup()
    {
        boxes.reset();
        forms.reset();
    }
    void listsEqualTheStatementWhileAnotherDeskWrites();
    void imagesMadeInTheBackgroundMissNoCommit();
    void readAPageAtATimeBeforeTheImages();
    void windowsOpenFromTheImages();
    void foundAheadOnceTheImagesAreMade();
    void oddValuesInTheRead_data();
    void oddValuesInTheRead();
    void writtenThroughAServedList();
};

// Between every two showings the other desk issues, returns, renews and
// deletes loans and changes books and readers; every list is the
// statement's, and the images answered.
void LoanListsTest::listsEqualTheStatementWhileAnotherDeskWrites()
{
    OtherDesk other(forms->db, 1);
    QVERIFY2(other.batch(200), qPrintable(other.errors()));
    // Two books share an inventory number and two cards a card number: a
    // loan of that book to that card is listed four times.
    for (const char* author : {"Первый", "Второй"})
        forms->db.sql("insert into inventarnaia_kniga1 values(9000,1,'2008-01-10',9000,?,'И','О','Том',2000,100,0)",
                      {author});
    for (const char* surname : {"Первая", "Вторая"})
        forms->db.sql("insert into formuliar_chitatelia2 values(9100,9100,?,'П','П','Цех','Город','Ул',1,2,3,4,'ОВД')",
                      {surname});
    forms->db.sql("insert into vidacha_knig31 values(9200,9000,9100,'01.02.2008','2008-02-11','Долг')");
    const auto engine = engineOnly(forms->db);
    const QList<QStringList> statements = windowStatements();
    int served = 0;
    QCOMPARE(differences(DM->ADOConnection1, engine.get(), statements, "at first", &served), QString());
    for (int round = 0; round < 30; ++round) {
        QVERIFY2(other.batch(1 + round % 9), qPrintable(other.errors()));
        const QString diff = differences(DM->ADOConnection1, engine.get(), statements,
                                         qPrintable(QStringLiteral("round %1").arg(round)), &served);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }
    QCOMPARE(served, 31 * int(statements.size() + 1));
    QVERIFY(DM->ADOConnection1->images().patches() >= 30);
}

// A desk makes its images in the background while the other desk writes:
// until they are ready the engine answers, then the images, and a list
// never misses a commit.
void LoanListsTest::imagesMadeInTheBackgroundMissNoCommit()
{
    OtherDesk other(forms->db, 2);
    QVERIFY(other.batch(300));
    const auto engine = engineOnly(forms->db);
    const QList<QStringList> statements = windowStatements();
    for (int trial = 0; trial < 3; ++trial) {
        auto desk = anotherDesk(forms->db.folder());
        Connection* conn = desk->ADOConnection1;
        conn->images().buildInBackground();
        QVERIFY(other.batch(5));
        QCOMPARE(differences(conn, engine.get(), statements, "while they are made"), QString());
        conn->images().waitForBackground();
        QVERIFY(other.batch(5));
        int served = 0;
        QCOMPARE(differences(conn, engine.get(), statements, "once they are made", &served), QString());
        QCOMPARE(served, int(statements.size()) + 1);
    }
}

// Before the images are made, each window's list is read a page at a time
// (a list of loans in a state, the report's loans joined to their books and
// readers, every loan), the other desk issuing, returning, deleting loans
// and renaming, renumbering and deleting books and readers between pages:
// each page shows the first rows of the statement's answer at that moment,
// and the whole list all of it. Likewise while the images are made and
// after; a list begun before them is shown from them once they are made.
void LoanListsTest::readAPageAtATimeBeforeTheImages()
{
    OtherDesk other(forms->db, 7);
    QVERIFY(other.batch(4000));
    // Loans enough on loan to books and readers there for the report's
    // joined list to take several pages.
    forms->db.sql("insert into vidacha_knig31 select 100000 + b.num * 1000 + r.num, b.inv_nomer, r.num_chit_b, "
                  "'01.02.2008', '2008-02-11', 'Долг' "
                  "from (select num, inv_nomer from inventarnaia_kniga1 order by num limit 100) b, "
                  "(select num, num_chit_b from formuliar_chitatelia2 order by num limit 30) r");
    const auto engine = engineOnly(forms->db);
    const QList<QStringList> statements = windowStatements();
    struct Held {
        Held() { ImageBuilder::holdReads = true; }
        ~Held() { ImageBuilder::holdReads = false; }
    };
    auto held = std::make_unique<Held>();
    auto desk = anotherDesk(forms->db.folder());
    Connection* conn = desk->ADOConnection1;
    conn->images().buildInBackground();
    int paged = 0;
    const QString before = pagedDifferences(conn, engine.get(), statements, &other, "before the images", &paged);
    Query early(conn);
    early.SetSQL(Form22->ADOQuery1->SQL());
    early.Open();
    const bool earlyPaged = early.ReadingPages();
    // A reader's surname typed into the report's list read a page at a
    // time: written to the card, and at the next page every row of that
    // card's loans shown says so, as the statement does.
    const int surname = early.FieldIndex("familia"), ticket = early.FieldIndex("num_chit_b");
    std::map<QString, int> loansOf;
    for (int r = 0; r < early.FetchedCount(); ++r) ++loansOf[early.Value(r, ticket).toString()];
    const QString card = std::max_element(loansOf.begin(), loansOf.end(), [](const auto& a, const auto& b) {
                             return a.second < b.second;
                         })->first;
    int at = 0;
    while (early.Value(at, ticket).toString() != card) ++at;
    early.MoveTo(at);
    early.SetFieldValue(surname, "Переписанный");
    early.Post();
    QVERIFY(forms->db.sql("select familia from formuliar_chitatelia2 where num_chit_b = ?", {card})
                .contains(QVariant("Переписанный")));
    early.MoveTo(0);
    early.FetchMore();
    QVERIFY(early.ReadingPages());
    int written = 0;
    for (int r = 0; r < early.FetchedCount(); ++r) written += early.Value(r, surname).toString() == "Переписанный";
    QVERIFY2(written > 1, qPrintable(QString::number(written)));  // (a card two readers share shows both)
    {
        Query statement(engine.get());
        statement.SetSQL(early.SQL());
        statement.Open();
        QStringList answer = rowsOf(statement);
        for (const QString& shown : shownRows(early)) QVERIFY2(answer.removeOne(shown), qPrintable(shown));
    }
    QVERIFY(other.batch(6));
    held.reset();
    QVERIFY2(before.isEmpty(), qPrintable(before));
    QVERIFY2(paged >= 4, qPrintable(QString::number(paged)));  // (the loans returned may fit in a page)
    QVERIFY(earlyPaged && !early.FromTableImage());

    QCOMPARE(pagedDifferences(conn, engine.get(), statements, &other, "while they are made"), QString());
    conn->images().waitForBackground();
    early.FetchMore();
    QVERIFY(early.FromTableImage());
    Query statement(engine.get());
    statement.SetSQL(early.SQL());
    statement.Open();
    QStringList answer = rowsOf(statement);
    for (const QString& row : shownRows(early)) QVERIFY2(answer.removeOne(row), qPrintable(row));
    if (!onServer()) QCOMPARE(shownRows(early), rowsOf(statement).mid(0, early.FetchedCount()));
    QCOMPARE(pagedDifferences(conn, engine.get(), statements, &other, "once they are made"), QString());
}

// Once a desk's images are made, what its lists of loans look for is found
// ahead, by the background before it hands them over: no list, nor the next number, looks at every loan again, also after
// another desk lent and returned books, nor joins them to their books and
// readers again before that; and every list is still the statement's.
void LoanListsTest::foundAheadOnceTheImagesAreMade()
{
    OtherDesk other(forms->db, 5);
    QVERIFY(other.batch(300));
    const auto engine = engineOnly(forms->db);
    const QList<QStringList> statements = windowStatements();
    auto desk = anotherDesk(forms->db.folder());
    Connection* conn = desk->ADOConnection1;
    LoanListsAhead ahead(conn, {Form22->ADOQuery1->SQL()});
    conn->images().buildInBackground();
    conn->images().waitForBackground();
    QVERIFY(ahead.done());  // before the images were handed over
    const int passes = LoanList::loanPasses(), joined = LoanList::readsJoined();
    int served = 0;
    QCOMPARE(differences(conn, engine.get(), statements, "found ahead", &served), QString());
    QCOMPARE(LoanList::readsJoined(), joined);
    QVERIFY(other.batch(8));
    QCOMPARE(differences(conn, engine.get(), statements, "after another desk's loans", &served), QString());
    QCOMPARE(served, 2 * (int(statements.size()) + 1));
    QCOMPARE(LoanList::loanPasses(), passes);
}

// Values another tool may have left in the loans: states the column's list
// of texts holds beside "Долг" but unequal to it, a state left out, a loan
// without a number. Read whole by the background (the pass compares the
// states' numbers, not their texts) and laid over the read afterwards, every
// list is the statement's, and so is the next number.
void LoanListsTest::oddValuesInTheRead_data()
{
    QTest::addColumn<QString>("values");
    QTest::newRow("states unequal to Долг") << "(9300,1,1,'01.02.2008','2008-02-11','Долг '),"
                                              "(9301,2,2,'01.02.2008','2008-02-11','долг'),"
                                              "(9302,3,3,'01.02.2008','2008-02-11',null)";
    QTest::newRow("a loan without a number") << "(null,1,1,'01.02.2008','2008-02-11','Долг'),"
                                                "(null,2,2,'01.02.2008','2008-02-11','Сдана')";
}

void LoanListsTest::oddValuesInTheRead()
{
    QFETCH(QString, values);
    OtherDesk other(forms->db, 6);
    QVERIFY(other.batch(100));
    forms->db.sql("insert into vidacha_knig31 values" + values);
    const auto engine = engineOnly(forms->db);
    const QList<QStringList> statements = windowStatements();
    auto desk = anotherDesk(forms->db.folder());
    Connection* conn = desk->ADOConnection1;
    LoanListsAhead ahead(conn, {Form22->ADOQuery1->SQL()});
    conn->images().buildInBackground();
    conn->images().waitForBackground();
    int served = 0;
    QCOMPARE(differences(conn, engine.get(), statements, "read whole", &served), QString());
    QCOMPARE(served, int(statements.size()) + 1);  // the next number too
    forms->db.sql("insert into vidacha_knig31 values" + values);  // the same rows once more
    QVERIFY(other.batch(5));
    QCOMPARE(differences(conn, engine.get(), statements, "laid over the read", &served), QString());
    QCOMPARE(served, 2 * (int(statements.size()) + 1));
}

// Each window's list as it opens, under each filter and after a return is
// given from the images.
void LoanListsTest::windowsOpenFromTheImages()
{
    OtherDesk other(forms->db, 3);
    QVERIFY(other.batch(100));
    for (TFormBase* form : {static_cast<TFormBase*>(Form13), static_cast<TFormBase*>(Form15),
                            static_cast<TFormBase*>(Form22), static_cast<TFormBase*>(Form23)}) {
        QVERIFY(activate(form));
        form->hide();
    }
    QVERIFY(Form13->ADOQuery1->FromTableImage());
    QVERIFY(Form15->ADOQuery6->FromTableImage());
    QVERIFY(Form22->ADOQuery1->FromTableImage());
    QVERIFY(Form23->ADOQuery1->FromTableImage());
    QVERIFY(Form22->ADOQuery1->RecordCount() > 0);
    QVERIFY(Form23->ADOQuery1->RecordCount() > 0);
    for (int item : {0, 1, 2}) {
        Form13->RadioGroup1->setItemIndex(item);
        QVERIFY2(Form13->ADOQuery1->FromTableImage(), qPrintable(QString::number(item)));
    }
    QVERIFY(!boxes->shown.size());
}

// A return posted in a list of every loan, a renewal, a row typed into the
// Debtors' grid, one added and one deleted there, a reader's surname typed
// into the report's joined list: each written to its table, shown by the
// list as it stands, and every list read afterwards is the statement's.
void LoanListsTest::writtenThroughAServedList()
{
    OtherDesk other(forms->db, 4);
    QVERIFY(other.batch(150));
    const auto engine = engineOnly(forms->db);
    const QList<QStringList> statements = windowStatements();

    Query all(DM->ADOConnection1), debts(DM->ADOConnection1), report(DM->ADOConnection1);
    all.SetSQL(statements[3]);
    debts.SetSQL(Form23->ADOQuery1->SQL());
    report.SetSQL(Form22->ADOQuery1->SQL());
    for (Query* q : {&all, &debts, &report}) {
        q->Open();
        QVERIFY(q->FromTableImage());
        QVERIFY(q->RecordCount() > 2);
    }
    const int rows = all.RecordCount();
    const int state = all.FieldIndex("coctoianie"), due = all.FieldIndex("data_vozvr");
    int onLoan = -1;
    for (int r = rows - 1; r >= 0 && onLoan < 0; --r)
        if (all.Value(r, state).toString() == "Долг") onLoan = r;
    QVERIFY(onLoan >= 0);
    const QVariant loanNum = all.Value(onLoan, all.FieldIndex("num"));
    all.MoveTo(onLoan);
    all.SetFieldValue(state, "Сдана");
    all.Post();
    all.SetFieldValue(due, QDate(2030, 1, 2));
    all.MoveTo(0);  // written by moving on
    QCOMPARE(all.RecordCount(), rows);
    QCOMPARE(all.Value(onLoan, state).toString(), QStringLiteral("Сдана"));
    QCOMPARE(all.Value(onLoan, due).toDate(), QDate(2030, 1, 2));
    QCOMPARE(forms->db.sql("select coctoianie || ' ' || data_vozvr from vidacha_knig31 where num = ?", {loanNum}),
             QList<QVariant>{"Сдана 2030-01-02"});

    // The Debtors' grid: a date typed, a row added, a row deleted.
    const int debtRows = debts.RecordCount();
    debts.MoveTo(1);
    const QVariant deleted = debts.Value(1, debts.FieldIndex("inv_num"));
    debts.Delete();
    QCOMPARE(debts.RecordCount(), debtRows - 1);
    debts.Append();
    debts.SetFieldValue(debts.FieldIndex("inv_num"), 4242);
    debts.SetFieldValue(debts.FieldIndex("coctoianie"), "Долг");
    debts.Post();
    QCOMPARE(debts.RecordCount(), debtRows);
    QCOMPARE(debts.Value(debtRows - 1, debts.FieldIndex("inv_num")).toInt(), 4242);
    QCOMPARE(forms->db.sql("select count(*) from vidacha_knig31 where inv_num = 4242").value(0).toInt(), 1);
    QVERIFY(deleted.isValid());

    // The report's joined list: the surname goes to the reader's card.
    const int surname = report.FieldIndex("familia");
    const QVariant ticket = report.Value(0, report.FieldIndex("num_chit_b"));
    report.MoveTo(0);
    report.SetFieldValue(surname, "Переписанный");
    report.Post();
    QCOMPARE(report.Value(0, surname).toString(), QStringLiteral("Переписанный"));
    QVERIFY(forms->db.sql("select familia from formuliar_chitatelia2 where num_chit_b = ?", {ticket})
                .contains(QVariant("Переписанный")));

    // What was written is in every list read now; another desk's change
    // since the lists were read is not in them until they are read again.
    QVERIFY(other.batch(20));
    QCOMPARE(differences(DM->ADOConnection1, engine.get(), statements, "after the writes"), QString());
    QCOMPARE(all.RecordCount(), rows);
}

// ------------------------------------------------------------------ the other desk

static int runOtherDesk(const QStringList& args)
{
    try {
        const auto conn = onServer() ? std::make_unique<Connection>(ServerAddress{testServerUri()})
                                     : std::make_unique<Connection>(args.at(2));
        QRandomGenerator random(quint32(args.at(3).toUInt()));
        qint64 books = 0, readers = 0, loans = 0;
        const auto one = [&](const QString& sql, const QVariantList& values) {
            Statement st(conn.get(), sql);
            for (int i = 0; i < values.size(); ++i) st.bind(i, values[i]);
            st.step();
        };
        const auto pick = [&](qint64 n) { return n ? qint64(random.bounded(int(n))) : 0; };
        // A number another row of the table may have too, or none.
        const auto number = [&](qint64 n, qint64 base) -> QVariant {
            const int roll = int(random.bounded(40));
            if (roll == 0) return QVariant();
            if (roll < 4) return base + pick(n);  // shared, or one a deleted row had
            return base + n;
        };
        const QStringList states = {"Долг", "Долг", "Долг", "Долг", "Сдана", "Сдана", "долг", "Долг ", ""};
        std::string line;
        while (std::getline(std::cin, line)) {
            const QStringList words = QString::fromStdString(line).split(u' ');
            if (words[0] == "quit") break;
            Transaction write(conn.get());
            for (int i = 0; i < words.value(1).toInt(); ++i) {
                const int what = books < 20 ? int(random.bounded(3)) : int(random.bounded(14));
                if (what == 0) {
                    one("insert into inventarnaia_kniga1 values(?,1,'2008-01-10',?,?,'И','О','Том',2000,100,0)",
                        {books, number(books, 100), QStringLiteral("Автор %1").arg(books)});
                    ++books;
                } else if (what == 1) {
                    one("insert into formuliar_chitatelia2 values(?,?,?,'Пётр','Петрович','Цех','Город','Ул',1,2,3,4,'ОВД')",
                        {readers, number(readers, 500), QStringLiteral("Читатель %1").arg(readers)});
                    ++readers;
                } else if (what <= 6) {
                    // A book that may be no one's, to a reader who may have no card.
                    const QVariant inv = random.bounded(12) ? QVariant(100 + pick(books + 2)) : QVariant();
                    const QVariant ticket = random.bounded(12) ? QVariant(500 + pick(readers + 2)) : QVariant();
                    const QString state = states[int(random.bounded(int(states.size())))];
                    one("insert into vidacha_knig31 values(?,?,?,?,?,?)",
                        {loans, inv, ticket, QDate(2008, 1, 1).addDays(loans % 300).toString("dd.MM.yyyy"),
                         QDate(2008, 1, 11).addDays(loans % 300).toString(Qt::ISODate),
                         state.isEmpty() ? QVariant() : QVariant(state)});
                    ++loans;
                } else if (what == 7) {
                    one("update vidacha_knig31 set coctoianie = 'Сдана' where num = ?", {pick(loans)});
                } else if (what == 8) {
                    one("update vidacha_knig31 set coctoianie = 'Долг' where num = ?", {pick(loans)});
                } else if (what == 9) {
                    one("update vidacha_knig31 set data_vozvr = '2009-05-05' where num = ?", {pick(loans)});
                } else if (what == 10) {
                    one("delete from vidacha_knig31 where num = ?", {pick(loans)});
                } else if (what == 11) {
                    one("update inventarnaia_kniga1 set fam_avtor = ?, inv_nomer = ? where num = ?",
                        {QStringLiteral("Другой %1").arg(i), number(books, 100), pick(books)});
                } else if (what == 12) {
                    if (random.bounded(2)) one("delete from inventarnaia_kniga1 where num = ?", {pick(books)});
                    else one("delete from formuliar_chitatelia2 where num = ?", {pick(readers)});
                } else {
                    one("update formuliar_chitatelia2 set familia = ? where num = ?",
                        {QStringLiteral("Новая %1").arg(i), pick(readers)});
                }
            }
            write.commit();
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
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args.at(1) == "--desk") return runOtherDesk(args);
    LoanListsTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_loanlists.moc"
