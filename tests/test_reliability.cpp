// Trust in the database file: files that are not the library's are refused
// and left as they were, a lock held by another program is waited for a few
// seconds and then named, a file that cannot be written is found at once,
// numbers are stored exactly, and a program killed while saving loses
// nothing it acknowledged.
#include "Fixture.h"
#include "data/AppError.h"
#include "data/Query.h"
#include "data/Text.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>
#include <sqlite3.h>
#include <unistd.h>

namespace {

QByteArray sha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QString ownTables()
{
    QString sql;
    for (const TableDef& t : Schema::tables()) sql += Schema::createStatement(t) + u';';
    return sql;
}

void insertBook(Query& q, const QVariant& num, const QString& inv)
{
    q.SetSQL({"insert into inventarnaia_kniga1 values(:q,:w,:e,:r,:t,:y,:u,:i,:o,:p,:a)"});
    q.DeclareParams({ParamType::Integer, ParamType::Integer, ParamType::DateTime, ParamType::Integer,
                     ParamType::Text, ParamType::Text, ParamType::Text, ParamType::Text, ParamType::Integer,
                     ParamType::Integer, ParamType::Integer});
    const QVariantList values{num, 1, QDate(2008, 3, 5), inv, "Автор", "И", "О", "Книга", 2000, 100, 0};
    for (int i = 0; i < values.size(); ++i) q.SetParam(i, values[i]);
    q.ExecSQL();
}

// The test program started again as a child: another program on the same file.
QProcess* child(QObject* parent, const QStringList& args)
{
    auto* p = new QProcess(parent);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QCoreApplication::applicationFilePath(), args);
    return p;
}

} // namespace

class ReliabilityTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void foreignFiles_data();
    void foreignFiles();
    void ownFilesAreMarkedAndTheJournalPinned();
    void lockHeldByAnotherProgram();
    void fileThatCannotBeWritten();
    void numbersStoredExactly_data();
    void numbersStoredExactly();
    void recordNumbersPast32Bits();
    void killedWhileSavingLosesNothingAcknowledged();
};

void ReliabilityTest::foreignFiles_data()
{
    // How the file is made, and the refusal's words; an empty message: accepted.
    QTest::addColumn<QString>("make");
    QTest::addColumn<QString>("message");
    QTest::newRow("not SQLite") << "text" << "file is not a database";
    QTest::newRow("truncated") << "truncate" << "короче, чем записано";
    QTest::newRow("damaged schema page") << "damage" << "повреждён";
    QTest::newRow("another program's database")
        << "create table people(name text, age integer); insert into people values('Анна', 30)"
        << "нет ни одной её таблицы";
    QTest::newRow("a view only") << "create view v as select 1" << "нет ни одной её таблицы";
    QTest::newRow("another program's mark") << "own; pragma application_id=7" << "файл другой программы";
    QTest::newRow("a table missing") << "own; drop table kem_vidan" << "нет таблицы kem_vidan";
    QTest::newRow("a column missing") << "own; alter table razd rename to r0; create table razd(other text) strict"
                                      << "на месте столбца name стоит other";
    QTest::newRow("a column too many") << "own; alter table Goroda4 add column extra text"
                                       << "в таблице Goroda4 лишний столбец extra";
    QTest::newRow("untyped table")
        << "own; drop table vidacha_knig31; create table vidacha_knig31(num integer, inv_num integer, "
           "num_chit_b integer, data_vid text, data_vozvr text, coctoianie text)"
        << "в таблице vidacha_knig31 столбец data_vozvr не проверяет, что в нём дата";
    QTest::newRow("not strict")
        << "own; drop table razd; create table razd(name TEXT)" << "таблица razd не проверяет типы значений";
    QTest::newRow("wrong type") << "own; drop table razd; create table razd(name INTEGER) strict"
                                << "столбец name имеет тип «INTEGER» вместо TEXT";
    QTest::newRow("zero length: a new library") << "empty" << "";
    QTest::newRow("own tables without the mark") << "own" << "";
}

void ReliabilityTest::foreignFiles()
{
    QFETCH(QString, make);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(Connection::FileName);
    if (make == "text") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("just some text, not a database file\n").repeated(200));
    } else if (make == "empty") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (make == "truncate" || make == "damage") {
        {
            TDM dm(dir.path());
        }
        sqliteTool(path, "insert into razd select hex(randomblob(500)) from "
                         "(with recursive n(i) as (select 1 union all select i+1 from n where i < 200) select i from n)");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        if (make == "truncate") {
            f.resize(f.size() / 2);
        } else {
            // The schema on page 1 (4096 bytes), after the header, to the
            // page's end, where the cells of a schema of many tables lie.
            f.seek(120);
            f.write(QByteArray(4096 - 120, '\x5a'));
        }
    } else {
        QString sql = make;
        sql.replace("own;", ownTables());
        if (make == "own") sql = ownTables();
        sqliteTool(path, sql);
    }
    const QByteArray before = sha256(path);

    const QString got = messageOf([&] { TDM dm(dir.path()); });
    if (message.isEmpty()) {
        QCOMPARE(got, QString());
        TDM dm(dir.path());
        DM = &dm;
        Query q(DM->ADOConnection1);
        q.SetSQL({"select * from formuliar_chitatelia2"});
        q.Open();
        QCOMPARE(q.FieldCount(), 13);
        DM = nullptr;
        return;
    }
    QVERIFY2(got.contains(message), qPrintable(got));
    QVERIFY2(got.contains(path), qPrintable(got));
    QCOMPARE(sha256(path), before);
}

void ReliabilityTest::ownFilesAreMarkedAndTheJournalPinned()
{
    TempDatabase db;
    QCOMPARE(db.sql("pragma application_id").value(0).toInt(), Connection::ApplicationId);
    QCOMPARE(db.sql("pragma user_version").value(0).toInt(), Connection::SchemaVersion);
    // Another tool switches the file to a write-ahead log, which a shared
    // network folder cannot serve: the program puts the rollback journal back.
    db.sql("pragma journal_mode=wal");
    QCOMPARE(db.sql("pragma journal_mode").value(0).toString(), QString("wal"));
    {
        TDM again(db.folder());
    }
    QCOMPARE(db.sql("pragma journal_mode").value(0).toString(), QString("delete"));
}

// Another program holds the file locked: a save, a grid post and start-up
// each wait a few seconds with the wait cursor, then say so; what was typed
// stays, and once the lock is gone the same save goes through.
void ReliabilityTest::lockHeldByAnotherProgram()
{
    TempDatabase db;
    db.sql("insert into razd values('Цех 1')");
    QList<bool> waits;
    Connection::setWaitIndicator([&](bool on) { waits << on; });
    Query grid(DM->ADOConnection1);
    grid.SetSQL({"select * from razd"});
    grid.Open();

    QProcess* holder = child(this, {"--hold", db.folder()});
    QVERIFY(holder->waitForReadyRead(10000));
    QCOMPARE(holder->readLine().trimmed(), QByteArray("held"));

    const auto refusedInTime = [&](const std::function<void()>& f) {
        QElapsedTimer t;
        t.start();
        const QString m = messageOf(f);
        QVERIFY2(m.contains("занят другой программой") && m.contains(db.folder()), qPrintable(m));
        QVERIFY2(t.elapsed() >= Connection::BusyWaitMs - 100 && t.elapsed() < Connection::BusyWaitMs + 2000,
                 qPrintable(QString::number(t.elapsed())));
    };
    Query save(DM->ADOConnection1);
    refusedInTime([&] { insertBook(save, 0, "5"); });
    QCOMPARE(waits, (QList<bool>{true, false}));
    grid.SetFieldValue(0, "Цех 2");
    refusedInTime([&] { grid.Post(); });
    QCOMPARE(grid.State(), QueryState::Edit);  // the change stays pending
    refusedInTime([&] { TDM other(db.folder()); });

    holder->write("release\n");
    QVERIFY(holder->waitForFinished(10000));
    insertBook(save, 0, "5");
    grid.Post();
    QCOMPARE(db.sql("select name from razd"), QList<QVariant>{"Цех 2"});
    QCOMPARE(db.sql("select count(*) from inventarnaia_kniga1").value(0).toInt(), 1);
    Connection::setWaitIndicator({});
}

// A read-only folder and file (checked as a user without rights, since the
// superuser may write anything): found when the library is opened, listed
// for viewing, every save refused with the same message.
void ReliabilityTest::fileThatCannotBeWritten()
{
    QTemporaryDir dir;
    {
        TDM dm(dir.path());
        DM = &dm;
        insertBook(*std::make_unique<Query>(DM->ADOConnection1), 0, "5");
        DM = nullptr;
    }
    QFile::setPermissions(dir.filePath(Connection::FileName), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                          | QFile::ReadOther | QFile::ExeOther);
    const QByteArray before = sha256(dir.filePath(Connection::FileName));
    QStringList args{"--view", dir.path()};
    QString program = QCoreApplication::applicationFilePath();
    if (geteuid() == 0) {
        if (QStandardPaths::findExecutable("setpriv").isEmpty()) QSKIP("no setpriv to drop the superuser's rights");
        args = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + args;
        program = QStandardPaths::findExecutable("setpriv");
    }
    QProcess p;
    p.start(program, args);
    QVERIFY(p.waitForFinished(30000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(p.exitCode() == 0, qPrintable(out + p.readAllStandardError()));
    const QStringList lines = out.split('\n');
    QCOMPARE(lines.value(0), QString("readOnly 1 rows 1"));
    QVERIFY2(lines.value(1).contains("только для чтения") && lines.value(1).contains(dir.path()), qPrintable(out));
    QCOMPARE(lines.value(2), lines.value(1));  // a grid post: the same message
    QCOMPARE(sha256(dir.filePath(Connection::FileName)), before);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void ReliabilityTest::numbersStoredExactly_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");  // empty: refused, with the text named
    QTest::newRow("2^53+1") << "9007199254740993" << "9007199254740993";
    QTest::newRow("largest 64-bit") << "9223372036854775807" << "9223372036854775807";
    QTest::newRow("past 64 bits") << "9223372036854775808" << "";
    QTest::newRow("twenty digits") << "99999999999999999999" << "";
    QTest::newRow("decimal written whole") << "12,0" << "12";
    QTest::newRow("fraction") << "12,5" << "";
    QTest::newRow("big decimal") << "9007199254740993,0" << "";
}

void ReliabilityTest::numbersStoredExactly()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    TempDatabase db;
    Query q(DM->ADOConnection1);
    const QString m = messageOf([&] { insertBook(q, 0, typed); });
    if (stored.isEmpty()) {
        QVERIFY2(m.contains(typed), qPrintable(m));
        QCOMPARE(db.sql("select count(*) from inventarnaia_kniga1").value(0).toInt(), 0);
    } else {
        QCOMPARE(m, QString());
        QCOMPARE(db.sql("select cast(inv_nomer as text) from inventarnaia_kniga1").value(0).toString(), stored);
    }
}

void ReliabilityTest::recordNumbersPast32Bits()
{
    TempDatabase db;
    Query q(DM->ADOConnection1), scratch(DM->ADOConnection1);
    insertBook(q, qlonglong(2147483647), "1");
    QCOMPARE(Data::nextRecordNumber(scratch, "inventarnaia_kniga1"), qlonglong(2147483648));
    insertBook(q, Data::nextRecordNumber(scratch, "inventarnaia_kniga1"), "2");
    QCOMPARE(db.sql("select max(num) from inventarnaia_kniga1").value(0).toLongLong(), qlonglong(2147483648));
}

// A saving program killed at random moments: the file stays sound and every
// row it acknowledged is there.
void ReliabilityTest::killedWhileSavingLosesNothingAcknowledged()
{
    TempDatabase db;
    QSet<QString> acknowledged;
    for (int round = 0; round < 8; ++round) {
        QProcess* saver = child(this, {"--save", db.folder(), QString::number(round)});
        QVERIFY(saver->waitForStarted());
        // Killed at a moment of its saving, however long its start took.
        QVERIFY2(saver->waitForReadyRead(60000), saver->readAllStandardError().constData());
        QTest::qWait(QRandomGenerator::global()->bounded(250));
        saver->kill();
        saver->waitForFinished();
        for (const QByteArray& line : saver->readAllStandardOutput().split('\n'))
            if (!line.isEmpty()) acknowledged << QString::fromUtf8(line);
        delete saver;
    }
    QVERIFY(acknowledged.size() >= 8);  // each round acknowledged a row at least
    QCOMPARE(db.sql("pragma integrity_check").value(0).toString(), QString("ok"));
    const QList<QVariant> rows = db.sql("select name from razd");
    QSet<QString> stored;
    for (const QVariant& r : rows) stored << r.toString();
    QVERIFY(stored.contains(acknowledged));
}

// ---------------------------------------------------------------- children

namespace {

// --hold DIR: takes the file's exclusive lock, says "held", keeps it until told.
int holdLock(const QString& folder)
{
    sqlite3* db = nullptr;
    sqlite3_open(QDir(folder).filePath(Connection::FileName).toUtf8().constData(), &db);
    if (sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) return 1;
    printf("held\n");
    fflush(stdout);
    char line[64];
    if (!fgets(line, sizeof line, stdin)) return 1;
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

// --view DIR: opens a library that cannot be written and tries to change it.
int viewOnly(const QString& folder)
{
    TDM dm(folder);
    DM = &dm;
    Query list(DM->ADOConnection1);
    list.SetSQL({"select * from inventarnaia_kniga1"});
    list.Open();
    printf("readOnly %d rows %d\n", int(dm.ADOConnection1->readOnly()), list.RecordCount());
    Query save(DM->ADOConnection1);
    printf("%s\n", qPrintable(messageOf([&] { insertBook(save, 1, "6"); })));
    list.SetFieldValue(list.FieldIndex("fam_avtor"), "Другой");
    printf("%s\n", qPrintable(messageOf([&] { list.Post(); })));
    DM = nullptr;
    return 0;
}

// --save DIR ROUND: adds rows one by one and prints each one written.
int saveRows(const QString& folder, const QString& round)
{
    TDM dm(folder);
    DM = &dm;
    Query q(DM->ADOConnection1);
    q.SetSQL({"insert into razd value(:name)"});
    for (int i = 0;; ++i) {
        const QString name = QStringLiteral("%1-%2").arg(round).arg(i);
        q.SetParam(0, ParamType::Text, name);
        q.ExecSQL();
        printf("%s\n", qPrintable(name));
        fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() >= 3 && args.at(1) == "--hold") return holdLock(args.at(2));
        if (args.size() >= 3 && args.at(1) == "--view") return viewOnly(args.at(2));
        if (args.size() >= 4 && args.at(1) == "--save") return saveRows(args.at(2), args.at(3));
    } catch (const AppError& e) {
        fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    ReliabilityTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_reliability.moc"
