// The library on a PostgreSQL server: what differs from a file. The data
// layer's and the books windows' own tests run on the server as well
// (data_server, books_server); these cover the dialect, the fold, the schema
// check, locks held by another desk and a link lost and found again.
#include "Fixture.h"
#include "data/AppError.h"
#include "data/Query.h"
#include "data/Dialect.h"
#include "data/Server.h"
#include "data/Statement.h"
#include "data/Text.h"
#include "data/UDM.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The list of departments holding the given names, open on q.
void openDepartments(const TempDatabase& db, Query& q, const QStringList& names)
{
    for (const QString& name : names) db.sql("insert into razd values (?)", {name});
    q.SetSQL({"select * from razd"});
    q.Open();
}
} // namespace

class ServerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void dialect_data();
    void dialect();
    void foldIsTheProgramsLetterByLetter();
    void prefixAsARangeFindsWhatLikeFinds();
    void schemaOfAnotherProgramIsRefused_data();
    void schemaOfAnotherProgramIsRefused();
    void versionOneIsMovedInOneTransaction();
    void passwordComesFromLibpqOrIsAskedFor_data();
    void passwordComesFromLibpqOrIsAskedFor();
    void rowHeldByAnotherDeskWaitsThenSaysSo();
    void twoDesksChangeDifferentRows();
    void lostLinkSaysSoAndTheNextActionWorks();
    void serverRestartedUnderTheProgram();
    void refusedAddressNamesWhereItLeads_data();
    void refusedAddressNamesWhereItLeads();
};

void ServerTest::init()
{
    // Naming a refused address needs no server.
    if (!onServer() && QByteArray(QTest::currentTestFunction()) != "refusedAddressNamesWhereItLeads")
        QSKIP("runs with the library on the test server (server_server)");
}

void ServerTest::dialect_data()
{
    QTest::addColumn<QString>("sqlite");
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("parameters");
    QTest::newRow("parameters") << "insert into razd values(?, ?)" << "insert into razd values($1, $2)" << 2;
    QTest::newRow("search") << "select * from razd where 1=1 and upper(name) like ?"
                            << "select * from razd where 1=1 and foliarii_upper(name) like $1 escape ''" << 1;
    QTest::newRow("rowid of a table") << "select razd.rowid, name from razd"
                                      << "select razd.ctid, name from razd" << 0;
    QTest::newRow("row by its place") << "select name from razd where rowid = ?"
                                      << "select name from razd where ctid = $1" << 1;
    QTest::newRow("nulls compare equal") << "delete from razd where rowid = ? and name IS ?"
                                         << "delete from razd where ctid = $1 and name IS NOT DISTINCT FROM $2"
                                         << 2;
    QTest::newRow("literals untouched") << "select 'rowid ? upper(x) IS ?' from razd where name like 'a%'"
                                        << "select 'rowid ? upper(x) IS ?' from razd where name like 'a%' escape ''"
                                        << 0;
    QTest::newRow("written row") << "update razd set name = ? where rowid = ? returning rowid"
                                 << "update razd set name = $1 where ctid = $2 returning ctid"
                                 << 2;
    QTest::newRow("comments untouched")
        << "select name from razd -- rowid IS ? upper( like\nwhere name IS ? /* ? rowid */"
        << "select name from razd -- rowid IS ? upper( like\nwhere name IS NOT DISTINCT FROM $1 /* ? rowid */" << 1;
    QTest::newRow("doubled quotes, a quoted name, Cyrillic")
        << "select name as \"Имя ? \"\"upper(\"\"\", 'it''s ?' from razd where upper(name) = верх(?)"
        << "select name as \"Имя ? \"\"upper(\"\"\", 'it''s ?' from razd where foliarii_upper(name) = верх($1)" << 1;
    QTest::newRow("like in brackets") << "select * from razd where (upper(name) like ?) and name is not null"
                                      << "select * from razd where (foliarii_upper(name) like $1 escape '') and name "
                                         "is not null"
                                      << 1;
    QTest::newRow("like of an expression") << "select * from razd where name like ? || '%' and 1=1"
                                           << "select * from razd where name like $1 || '%' escape '' and 1=1" << 1;
    QTest::newRow("like with its own escape") << "select * from razd where name like ? escape '!'"
                                              << "select * from razd where name like $1 escape '!'" << 1;
    QTest::newRow("texts compared byte for byte")
        << "select * from razd where upper(name) >= ? collate binary and upper(name) < ? collate binary"
        << "select * from razd where foliarii_upper(name) ~>=~ $1 and foliarii_upper(name) ~<~ $2" << 2;
    QTest::newRow("other comparisons untouched") << "select * from inventarnaia_kniga1 where god_izdan<1980 and cena >= ?"
                                                 << "select * from inventarnaia_kniga1 where god_izdan<1980 and cena >= $1"
                                                 << 1;
}

void ServerTest::dialect()
{
    QFETCH(QString, sqlite);
    QFETCH(QString, server);
    QFETCH(int, parameters);
    int n = -1;
    QCOMPARE(serverDialect(sqlite, &n), server);
    QCOMPARE(n, parameters);
}

// The server's fold of every letter of code page 1251, and of words, is the
// program's, whatever the server's locale.
void ServerTest::foldIsTheProgramsLetterByLetter()
{
    TempDatabase db;
    QByteArray page;
    for (int b = 0x20; b < 0x100; ++b) page += char(b);
    QStringList texts;
    const QString letters = QStringDecoder("windows-1251").decode(page);
    for (const QChar ch : letters)
        if (!ch.isNull() && ch != QChar::ReplacementCharacter) texts << QString(ch);
    texts << "Фёдоров-Щедрин" << "o'brien ёлкин" << "  % _ \\";
    for (const QString& t : texts) {
        const QString server = db.sql("select foliarii_upper(?)", {t}).value(0).toString();
        QVERIFY2(server == Text::foldUpper(t),
                 qPrintable(QString("%1 (U+%2): server %3, program %4")
                                .arg(t, QString::number(t[0].unicode(), 16), server, Text::foldUpper(t))));
    }
}

// A typed prefix is looked up as a range of the folded column; a pattern
// with a wildcard inside ("…%%") still goes through like. Both give the
// same rows in the same order, at the edges of the alphabets too.
void ServerTest::prefixAsARangeFindsWhatLikeFinds()
{
    TempDatabase db;
    const QStringList surnames = {"Яковлев", "яя", "Ёлкин", "ёж", "Жук", "Иванов", "иванова", "ИВАНЕНКО", "O'Brien",
                                  "ob", "~тильда", "Back\\slash", "ѐлка", "Ѐ", "абв", "z", "Zz", "{", "Ω", "", "  "};
    for (const QString& s : surnames) db.sql("insert into razd values (?)", {s});
    db.sql("insert into razd values (null)");
    const QStringList typed = {"я", "Я", "ё", "ЯЯ", "o", "O'", "~", "back\\", "и", "ив", "Ѐ", "z", "y", "Ω", "а", " "};
    Query ranged(DM->ADOConnection1), like(DM->ADOConnection1);
    for (const QString& t : typed) {
        Data::prefixSearch(ranged, "razd", "name", t);
        Data::prefixSearch(like, "razd", "name", t + "%");
        QVERIFY2(fieldValues(&ranged, "name") == fieldValues(&like, "name"), qPrintable(t));
        QVERIFY2(ranged.RecordCount() > 0 || t == "y", qPrintable(t));
    }
}

void ServerTest::schemaOfAnotherProgramIsRefused_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");
    QTest::newRow("only other tables") << "drop schema public cascade; create schema public; create table t (a int)"
                                       << "нет ни одной таблицы библиотеки";
    QTest::newRow("a table missing") << "drop table kem_vidan" << "нет таблицы kem_vidan";
    QTest::newRow("a column more") << "alter table razd add column x text" << "лишний столбец x";
    QTest::newRow("another type") << "alter table razd alter column name type varchar(10)" << "имеет тип";
    QTest::newRow("date unchecked")
        << "alter table vidacha_knig31 drop constraint \"data_vozvr is not a valid date\"" << "дата";
    QTest::newRow("a newer version") << "comment on table inventarnaia_kniga1 is 'foliarii 7'"
                                     << "другой версии (7), программа знает версию 6";
    QTest::newRow("version 2 without the events") << "drop table sobytiia_vidachi" << "нет таблицы sobytiia_vidachi";
    QTest::newRow("version 2 without the trigger") << "drop trigger sobytiia_vidachi on vidacha_knig31"
                                                   << "нет триггера sobytiia_vidachi";
    QTest::newRow("version 3 without the scans") << "drop table inventarizatsiia_skany"
                                                 << "нет таблицы inventarizatsiia_skany";
}

void ServerTest::schemaOfAnotherProgramIsRefused()
{
    QFETCH(QString, change);
    QFETCH(QString, message);
    {
        TempDatabase db;
    }
    ServerLink(testServerUri()).run(change);
    const QString got = messageOf([] { Connection c(ServerAddress{testServerUri()}); });
    QVERIFY2(got.contains("не является базой данных библиотеки") && got.contains(message), qPrintable(got));
}

// A database of version 1 (as that program made it: no events, their trigger
// and function, nor the indexes of the histories, nor the stocktaking) is
// moved to the newest version in
// one transaction at the first connection: where that fails, the program
// says why and the database stays at version 1 as it was; once moved, the
// loans made before keep no events and a new one writes its own. A second
// connection finds nothing to do.
void ServerTest::versionOneIsMovedInOneTransaction()
{
    {
        TempDatabase db;
        db.sql("insert into vidacha_knig31 values (0, 301, 55, '01.02.2008', '2008-02-11', 'Сдана')");
    }
    ServerLink link(testServerUri());
    link.run("drop trigger sobytiia_vidachi on vidacha_knig31; drop function foliarii_sobytie_vidachi(); "
             "drop table sobytiia_vidachi; drop index vidacha_knig31_num_chit_b, vidacha_knig31_inv_num, "
             "inventarnaia_kniga1_inv_nomer, formuliar_chitatelia2_num_chit_b; "
             "drop table inventarizatsiia, inventarizatsiia_skany; drop index vidacha_knig31_inv_num_coctoianie; "
             "drop table broni; drop table pin_chitatelia; drop table zhurnal_izmenenii; "
             "drop function foliarii_zhurnal, foliarii_zhurnal_ochistka cascade; "
             "comment on table inventarnaia_kniga1 is 'foliarii 1'");
    const auto state = [&] {
        return link.rows("select obj_description('inventarnaia_kniga1'::regclass, 'pg_class'), "
                         "(select count(*) from pg_trigger where tgrelid = 'vidacha_knig31'::regclass), "
                         "(select count(*) from pg_indexes where schemaname = current_schema()), "
                         "to_regclass('sobytiia_vidachi') is not null, (select count(*) from vidacha_knig31)")
            .value(0)
            .join(u' ');
    };
    const QString versionOne = state();
    QVERIFY2(versionOne.startsWith("foliarii 1 0 "), qPrintable(versionOne));

    // A table of another program under the events' name: the move fails whole.
    link.run("create table sobytiia_vidachi (note text)");
    const QString refused = messageOf([] { Connection c(ServerAddress{testServerUri()}); });
    QVERIFY2(refused.startsWith("База данных") && refused.contains("её не удалось перевести на версию 6")
                 && refused.contains("sobytiia_vidachi") && refused.endsWith("Она осталась прежней (версия 1)"),
             qPrintable(refused));
    link.run("drop table sobytiia_vidachi");
    QCOMPARE(state(), versionOne);

    {
        Connection c(ServerAddress{testServerUri()});
        QCOMPARE(c.schemaVersion(), 6);
    }
    const QString moved = state();
    // (The loans' triggers: the events' and the two of the log of changes.)
    QVERIFY2(moved.startsWith("foliarii 6 3 ") && moved.endsWith(" t 1"), qPrintable(moved));
    QCOMPARE(link.rows("select count(*) from sobytiia_vidachi").value(0).value(0), QStringLiteral("0"));
    {
        Connection again(ServerAddress{testServerUri()});
        Statement(&again, "insert into vidacha_knig31 values (1, 302, 55, '03.02.2008', '2008-02-13', 'Долг')").step();
    }
    QCOMPARE(state().section(u' ', 0, 3), moved.section(u' ', 0, 3));
    QCOMPARE(link.rows("select num || ' ' || sobytie || ' ' || data_vozvr from sobytiia_vidachi"),
             QList<QStringList>{{"1 выдача 2008-02-13"}});
}

// The role foliarii_password must give its password (the test server asks
// it of that role alone). The program takes it only where libpq looks.
void ServerTest::passwordComesFromLibpqOrIsAskedFor_data()
{
    QTest::addColumn<QString>("password");  // in the password file; none: no file
    QTest::addColumn<QString>("message");   // empty: connected
    QTest::newRow("none") << QString() << "Сервер требует пароль для входа";
    QTest::newRow("wrong") << "не тот" << "Пароль для входа на сервер не подошёл";
    QTest::newRow("right") << "пароль библиотеки" << QString();
}

void ServerTest::passwordComesFromLibpqOrIsAskedFor()
{
    QFETCH(QString, password);
    QFETCH(QString, message);
    {
        TempDatabase db;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath("pgpass");
    if (!password.isNull()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(("*:*:*:foliarii_password:" + password + "\n").toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    qputenv("PGPASSFILE", QFile::encodeName(file));
    QString uri = testServerUri();
    uri.replace("user=foliarii", "user=foliarii_password");
    const QString got = messageOf([&] { Connection c(ServerAddress{uri}); });
    qunsetenv("PGPASSFILE");
    if (message.isEmpty()) QCOMPARE(got, QString());
    else QVERIFY2(got.startsWith(message) && !got.contains(password.isNull() ? "\x01" : password), qPrintable(got));
}

// Another desk holds the row in a transaction: the write waits a few
// seconds, then says so in Russian; the change stays pending and is written
// once the row is free.
void ServerTest::rowHeldByAnotherDeskWaitsThenSaysSo()
{
    TempDatabase db;
    Query q(DM->ADOConnection1);
    openDepartments(db, q, {"Цех 1"});
    ServerLink other(testServerUri());
    other.run("begin; update razd set name = name");
    q.SetFieldValue(0, "Цех 2");
    QList<bool> cursor;  // the wait cursor shown and taken away
    Connection::setWaitIndicator([&](bool on) { cursor << on; });
    QElapsedTimer t;
    t.start();
    const QString got = messageOf([&] { q.Post(); });
    Connection::setWaitIndicator({});
    QCOMPARE(cursor, (QList<bool>{true, false}));
    QVERIFY2(got.contains("заняты другим рабочим местом"), qPrintable(got));
    QVERIFY(t.elapsed() >= ServerLink::LockWaitMs - 100 && t.elapsed() < 3 * ServerLink::LockWaitMs);
    QCOMPARE(q.State(), QueryState::Edit);
    other.run("rollback");
    q.Post();
    QCOMPARE(db.sql("select name from razd"), QList<QVariant>{"Цех 2"});
}

// Two desks each change their own row at once: neither waits or is refused.
void ServerTest::twoDesksChangeDifferentRows()
{
    TempDatabase db;
    Query mine(DM->ADOConnection1);
    openDepartments(db, mine, {"Цех 1", "Цех 2"});
    ServerLink other(testServerUri());
    other.run("begin; update razd set name = 'Цех 2б' where name = 'Цех 2'");
    mine.SetFieldValue(0, "Цех 1а");
    mine.Post();
    other.run("commit");
    QStringList names;
    for (const QVariant& v : db.sql("select name from razd")) names << v.toString();
    names.sort();
    QCOMPARE(names, (QStringList{"Цех 1а", "Цех 2б"}));
}

// The server ends this desk's session (as a restart does): the next action
// says the link is lost, the one after works without a new start.
void ServerTest::lostLinkSaysSoAndTheNextActionWorks()
{
    TempDatabase db;
    Query q(DM->ADOConnection1);
    openDepartments(db, q, {"Цех 1"});
    db.sql("select pg_terminate_backend(pid) from pg_stat_activity where pid <> pg_backend_pid() "
           "and datname = current_database() and usename = current_user");
    q.SetFieldValue(0, "Цех 9");
    const QString lost = messageOf([&] { q.Post(); });
    QVERIFY2(lost.contains("Связь с сервером потеряна"), qPrintable(lost));
    QCOMPARE(q.Field(0).toString(), QString("Цех 9"));  // nothing typed is lost
    q.Post();
    QCOMPARE(db.sql("select name from razd"), QList<QVariant>{"Цех 9"});
}

// The administrator restarts the server while the program runs: the next
// action says so, the one after works.
void ServerTest::serverRestartedUnderTheProgram()
{
    TempDatabase db;
    Query q(DM->ADOConnection1);
    openDepartments(db, q, {"Цех 1"});
    const QString dir = QFileInfo(QString::fromLocal8Bit(qgetenv("FOLIARII_TEST_SERVER"))).absolutePath();
    QProcess restart;
    restart.start(FOLIARII_PG_SCRIPT, {"restart", dir});
    QVERIFY(restart.waitForFinished(60000));
    QVERIFY2(restart.exitCode() == 0, restart.readAllStandardError().constData());
    const QString lost = messageOf([&] { Data::prefixSearch(q, "razd", "name", "Ц"); });
    QVERIFY2(lost.contains("Связь с сервером потеряна"), qPrintable(lost));
    Data::prefixSearch(q, "razd", "name", "Ц");
    QCOMPARE(fieldValues(&q, "name"), QVariantList{"Цех 1"});
}

void ServerTest::refusedAddressNamesWhereItLeads_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("named");
    QTest::newRow("a parameter libpq does not know")
        << "postgresql://biblioteka.zavod/foliarii?bogus=1" << "база данных foliarii на сервере biblioteka.zavod";
    QTest::newRow("port, role, an encoded name and good parameters beside the wrong one")
        << "postgresql://chitatel@biblioteka.zavod:5433/fo%6Ciarii?sslmode=disable&bogus=1&user=x"
        << "база данных foliarii на сервере biblioteka.zavod";
    QTest::newRow("server and database as parameters")
        << "postgresql:///?host=/run/postgresql&dbname=lib&bogus" << "база данных lib на сервере /run/postgresql";
    QTest::newRow("several servers") << "postgresql://pg1,pg2:5433/lib?bogus=1" << "база данных lib на сервере pg1,pg2";
    QTest::newRow("keywords, a quoted value") << "host=biblioteka.zavod dbname='my lib' bogus=1"
                                              << "база данных my lib на сервере biblioteka.zavod";
    QTest::newRow("a service with a wrong parameter") << "service=biblioteka bogus=1" << "служба biblioteka";
    QTest::newRow("a service nobody defined") << "service=foliarii-no-such-service" << "служба foliarii-no-such-service";
    QTest::newRow("a server that does not answer")
        << "postgresql://127.0.0.1:1/lib" << "база данных lib на сервере 127.0.0.1";
    QTest::newRow("nothing readable") << "biblioteka" << "адрес не разобран";
}

// An address the server link refuses says what it tried to reach, read from
// the address as far as it can be read.
void ServerTest::refusedAddressNamesWhereItLeads()
{
    QFETCH(QString, address);
    QFETCH(QString, named);
    const QString got = messageOf([&] { Connection c(ServerAddress{address}); });
    QVERIFY2(got.startsWith(QStringLiteral("Не удалось подключиться к серверу базы данных (%1). ").arg(named)),
             qPrintable(got));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ServerTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_server.moc"
