// The data layer on real SQLite files: schema, opening rules, every fixed
// statement of the program, the dialect, Cyrillic upper-casing, the prefix
// search, snapshots, row editing and two programs writing at once.
#include "Fixture.h"
#include "data/AppError.h"
#include "data/Dialect.h"
#include "data/Query.h"
#include "data/RowStore.h"
#include "data/Server.h"
#include "data/Statement.h"
#include "data/TableImages.h"
#include "data/Text.h"
#include "data/Transaction.h"
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <QtTest>
#include <limits>
#include <optional>

namespace {

// The record number is stored twice, as num and as num_v_kinv, while the date, the initials and
// the last column are fixed. Two calls with the same arguments therefore make rows equal in all
// eleven columns, which the test of identical rows relies on.
void addBook(TempDatabase& db, int num, int inv, const QString& surname, const QString& title = "T",
             int year = 2000, int price = 100)
{
    // The insert names no columns, so the values must stand in the table's column order, the one
    // the schema test checks. A column added to the table or moved has to be followed here.
    db.sql("insert into inventarnaia_kniga1 values(?,?,?,?,?,?,?,?,?,?,?)",
           {num, num, "2008-03-05", inv, surname, "И", "О", title, year, price, 0});
}

// The engine's words when a value is not a whole number for an integer column.
QString integerRefused()
{
    // The two engines word the same refusal differently, so callers look for this fragment inside
    // the message instead of comparing the whole text.
    return onServer() ? QStringLiteral("invalid input syntax for type bigint") : QStringLiteral("INTEGER column");
}

// Rows in the order the engine lists them, where only which rows matters:
// on the server a row written moves to the end of its table.
QList<QVariant> sortedOnServer(QList<QVariant> rows)
{
    // Callers pass both the rows found and the rows wanted through here. On the server both sides
    // are sorted, so the comparison shows which rows exist but not their order; on a file the list
    // comes back untouched and the order is still checked.
    if (onServer())
        std::sort(rows.begin(), rows.end(), [](const QVariant& a, const QVariant& b) { return a.toString() < b.toString(); });
    return rows;
}

// Reads one column from the rows the query already holds, by row number, so neither the current
// row nor a pending change is disturbed. A null and an empty text both come out as an empty
// string.
QStringList columnValues(Query& q, const QString& field)
{
    QStringList out;
    const int f = q.FieldIndex(field);
    for (int r = 0; r < q.RecordCount(); ++r) out << q.Value(r, f).toString();
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot named like a test with
// _data added fills the table whose rows that test is then run for, one call per row. The tests
// hand no data to one another: those that need a database make their own temporary one, so a test
// can be added or moved without touching the others.
class DataTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void schemaHasSixTablesAndTheEventsInColumnOrder();
    void engineRefusesBadValues_data();
    void engineRefusesBadValues();
    void openingRules();
    void dialect_data();
    void dialect();
    void statementsRunAsWrittenOnEitherEngine_data();
    void statementsRunAsWrittenOnEitherEngine();
    void fixedStatementsRunVerbatim_data();
    void fixedStatementsRunVerbatim();
    void numberingRule();
    void upperFoldsCyrillic();
    void prefixSearch_data();
    void prefixSearch();
    void snapshotStaysAsRead();
    void postAndDeleteTouchExactlyOneOfTwoIdenticalRows();
    void refusedValueStaysPending();
    void writeFailuresSayWhatHappened();
    void writesRefusedWhenTheRowChangedSinceRead_data();
    void writesRefusedWhenTheRowChangedSinceRead();
    void editableFieldsComeFromTheEngine_data();
    void editableFieldsComeFromTheEngine();
    void joinWritesEachFieldToItsOwnTable();
    void beforePostRefusesAndKeepsTheChange();
    void pendingChangeRules();
    void appendWritesANewRow();
    void parametersKeepTheirTypes();
    void twoProcessesWriteWithoutLocking();
    void desksAddingAtOnceDrawDistinctNumbers_data();
    void desksAddingAtOnceDrawDistinctNumbers();
    void generatorIsRepeatableAndFillsOnlyAnEmptyLibrary();
    void tableImagesAnswerExactlyAsTheStatement();
    void rowsSpanningChunksReadBackWhole();
    void valuesReadBackAtEveryWidth();
    void failingRollbackKeepsTheFirstError_data();
    void failingRollbackKeepsTheFirstError();
    void twoProgramsMakeOneNewLibrary();
};

// Compares the tables and columns found in the engine's own catalog with a list written out by
// hand. The list is deliberately independent of the Schema class, so a change of the schema has to
// be made here too before the test passes again. A new library must also hold no rows in these
// tables.
void DataTest::schemaHasSixTablesAndTheEventsInColumnOrder()
{
    TempDatabase db;
    const QHash<QString, QStringList> expected = {
        {"inventarnaia_kniga1", {"num", "num_v_kinv", "dat_zap_k", "inv_nomer", "fam_avtor", "imia_avtor",
                                 "otch_avtor", "nazvanie", "god_izdan", "cena", "num_ac_vib"}},
        {"formuliar_chitatelia2", {"num", "num_chit_b", "familia", "imia", "otchectvo", "cex", "gorod",
                                   "ulica", "num_doma", "num_kvart", "ceria_pacp", "num_pacp", "kem_vidan"}},
        {"vidacha_knig31", {"num", "inv_num", "num_chit_b", "data_vid", "data_vozvr", "coctoianie"}},
        {"razd", {"name"}},
        {"Goroda4", {"gorod"}},
        {"kem_vidan", {"vidan"}},
        // Version 2: the events of circulation, beside the six.
        {"sobytiia_vidachi", {"num", "inv_num", "num_chit_b", "sobytie", "vremia", "data_vozvr"}},
        // Version 3: stocktaking.
        {"inventarizatsiia", {"num", "nachalo", "konec"}},
        {"inventarizatsiia_skany", {"num", "nomer", "inv_num", "vremia", "rezultat", "fam_avtor", "nazvanie",
                                    "num_chit_b", "chitatel", "data_vozvr"}},
        // Version 4: the log of changed rows.
        {"zhurnal_izmenenii", {"num", "tablitsa", "stroka", "tranzaktsiia"}},
        // Version 5: the holds.
        {"broni", {"num", "num_chit_b", "fam_avtor", "imia_avtor", "otch_avtor", "nazvanie", "kluch", "ochered",
                   "sostoianie", "inv_num", "vremia", "data_do", "izmeneno", "prichina"}},
        // Version 6: the readers' PINs for the catalogue.
        {"pin_chitatelia", {"num_chit_b", "khesh", "vydan", "oshibki", "zapert_do"}},
    };
    // The engine's own catalog.
    const QString tablesSql = onServer() ? "select table_name from information_schema.tables "
                                           "where table_schema = current_schema() order by lower(table_name)"
                                         : "select name from sqlite_master where type='table' "
                                           "and name not like 'sqlite_%' order by lower(name)";
    // The placeholder takes the table's name as it is spelled in the list above. The server keeps
    // unquoted names in lower case, so the name is folded inside the query there; Goroda4 would
    // not be found otherwise.
    const QString columnsSql = onServer() ? "select column_name from information_schema.columns where table_schema "
                                            "= current_schema() and table_name = lower('%1') order by ordinal_position"
                                          : "select name from pragma_table_info('%1')";
    QStringList tables;
    // Names are lower-cased on both sides because one engine keeps the spelling of the create
    // statement and the other folds it: Goroda4 and goroda4 have to compare equal.
    for (const QVariant& v : db.sql(tablesSql)) tables << v.toString().toLower();
    QStringList want;
    for (const QString& t : expected.keys()) want << t.toLower();
    // A QHash gives its keys in no fixed order, so the wanted names are sorted to line up with the
    // catalog's sorted answer.
    std::sort(want.begin(), want.end());
    QCOMPARE(tables, want);
    // The columns are compared as lists and not as sets, because many statements insert without
    // naming columns: two columns changing places would put values into the wrong fields while the
    // set of names stayed the same.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        QStringList cols;
        for (const QVariant& v : db.sql(columnsSql.arg(it.key()))) cols << v.toString();
        QCOMPARE(cols, it.value());
        QCOMPARE(db.sql(QString("select count(*) from %1").arg(it.key())).value(0).toInt(), 0);
    }
}

void DataTest::engineRefusesBadValues_data()
{
    // The value as a parameter, as the windows write values (none: a literal).
    QTest::addColumn<QString>("statement");
    // An invalid QVariant means the statement carries its value as a literal and has no parameter
    // to set. An empty message in the last column means the engine must accept the statement.
    QTest::addColumn<QVariant>("bound");
    QTest::addColumn<QString>("message");
    const QString notInteger = integerRefused();
    // Accepted on both engines: a number given for a text column is no error, and the singular
    // value( is turned into values( before the engine sees it.
    QTest::newRow("number into a text column") << "insert into razd value(1)" << QVariant() << "";
    QTest::newRow("letters into year")
        << "insert into inventarnaia_kniga1 (god_izdan) values (:v)" << QVariant("19a5") << notInteger;
    // Bound as text, the way a value typed by hand arrives. The engine has to refuse it; storing
    // the letters or a leading 19 would go unnoticed by the librarian.
    QTest::newRow("fraction into price")
        << "insert into inventarnaia_kniga1 (cena) values (:v)" << QVariant(12.5) << notInteger;
    // The text has the right shape for a date but names a day that does not exist, so a check of
    // the pattern alone would let it through. The next row is the opposite case: a real day
    // written in the wrong form.
    QTest::newRow("31 February") << "insert into inventarnaia_kniga1 (dat_zap_k) values ('2008-02-31')" << QVariant()
                                 << "not a valid date";
    QTest::newRow("short date text in a date column")
        << "insert into vidacha_knig31 (data_vozvr) values ('05.03.2008')" << QVariant() << "not a valid date";
    QTest::newRow("valid date") << "insert into vidacha_knig31 (data_vozvr) values ('2008-03-05')" << QVariant()
                                << "";
}

void DataTest::engineRefusesBadValues()
{
    QFETCH(QString, statement);
    QFETCH(QVariant, bound);
    QFETCH(QString, message);
    TempDatabase db;
    Query q(DM->ADOConnection1);
    q.SetSQL({statement});
    if (bound.isValid()) q.SetParam(0, bound);
    // messageOf runs the call and hands back the text of the error it raised, or an empty string
    // when it raised none, so one line serves the accepted and the refused rows alike.
    const QString got = messageOf([&] { q.ExecSQL(); });
    if (message.isEmpty()) QCOMPARE(got, QString());
    else QVERIFY2(got.contains(message), qPrintable(got));
}

// Works on TDM directly instead of TempDatabase, because the opening itself is under test: a
// missing folder, an empty folder and a folder that already holds a database.
void DataTest::openingRules()
{
    if (onServer()) QSKIP("a database folder and its file");
    // A folder that does not exist is an error, not a silent new database.
    QTemporaryDir parent;
    const QString missing = parent.filePath("nowhere");
    QVERIFY(!messageOf([&] { TDM dm(missing); }).isEmpty());
    // The error alone is not enough: the folder must not have been created on the way, or a
    // mistyped path would open as an empty library at the next start.
    QVERIFY(!QFile::exists(missing));

    // An existing folder without a database gets the six tables; opening it
    // again keeps what was written.
    {
        TDM dm(parent.path());
        // The global DM is pointed at the local object by hand and set back to null before the
        // block ends, so it does not outlive the object. The query is declared after dm and so is
        // destroyed first, while its connection still exists.
        DM = &dm;
        Query q(DM->ADOConnection1);
        q.SetSQL({"insert into razd value(:name)"});
        q.SetParam(0, ParamType::Text, "Цех 5");
        q.ExecSQL();
        DM = nullptr;
    }
    // Opened only after the first TDM is gone, so the row read below comes from the file and not
    // from anything the first one still held.
    TDM again(parent.path());
    DM = &again;
    Query q(DM->ADOConnection1);
    q.SetSQL({"select * from razd"});
    q.Open();
    QCOMPARE(columnValues(q, "name"), QStringList{"Цех 5"});
    DM = nullptr;
}

// Each row gives a statement as written, the text the engine should receive and the parameter
// names in the order their question marks appear. Values are later bound by position, so the order
// of the names matters as much as the names.
void DataTest::dialect_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QStringList>("params");
    // Traced: the five names :q, :w, :e, :n and :t each become a question mark and are listed in
    // that order, while "Долг" becomes 'Долг', a text and no longer a quoted identifier as
    // standard SQL would have it.
    QTest::newRow("double-quoted word is a text value")
        << "insert into vidacha_knig31 values(:q,:w,:e,:n,:t,\"Долг\")"
        << "insert into vidacha_knig31 values(?,?,?,?,?,'Долг')" << QStringList{"q", "w", "e", "n", "t"};
    QTest::newRow("value( keyword") << "insert into razd value(:name)" << "insert into razd values(?)"
                                    << QStringList{"name"};
    // The letters value( also occur at the end of data_value(. Replacing them there would call a
    // function that does not exist, so the word must be matched from its beginning.
    QTest::newRow("value inside a word untouched") << "select data_value(x) from t" << "select data_value(x) from t"
                                                   << QStringList{};
    QTest::newRow("blank after the point") << "select inventarnaia_kniga1. fam_avtor from inventarnaia_kniga1"
                                           << "select inventarnaia_kniga1.fam_avtor from inventarnaia_kniga1"
                                           << QStringList{};
    QTest::newRow("single quotes kept, colon inside untouched")
        << "select * from t where a='12:30' and b= 'Долг' " << "select * from t where a='12:30' and b= 'Долг' "
        << QStringList{};
    // Changing the kind of quote changes what needs doubling: the apostrophe is plain inside
    // double quotes but would end a single-quoted text, so "O'Neil" has to become 'O''Neil'.
    QTest::newRow("apostrophe inside double quotes") << "select \"O'Neil\"" << "select 'O''Neil'" << QStringList{};
    QTest::newRow("lines joined") << "select *\nfrom t\nwhere 1=1" << "select *\nfrom t\nwhere 1=1"
                                  << QStringList{};
    // Three cases in one line: a doubled double quote shrinks to one, an already doubled
    // apostrophe stays doubled, and a lone apostrophe inside double quotes is doubled.
    QTest::newRow("doubled quotes inside either quote")
        << "select \"say \"\"hi\"\"\", 'it''s', \"it's\"" << "select 'say \"hi\"', 'it''s', 'it''s'" << QStringList{};
    // Nothing inside a comment is translated, and :x and :b in the comments do not count as
    // parameters. Counting them would shift the positions, and the value meant for :a would be
    // bound to the wrong place.
    QTest::newRow("comments kept as written")
        << "select * from t -- :x \"y\" value( t. c\nwhere a = :a /* :b \"z\" */"
        << "select * from t -- :x \"y\" value( t. c\nwhere a = ? /* :b \"z\" */" << QStringList{"a"};
    QTest::newRow("Cyrillic names and parameters") << "select имя from таблица where имя = :имя and t. год = :год2"
                                                   << "select имя from таблица where имя = ? and t.год = ?"
                                                   << QStringList{"имя", "год2"};
    // Colons in a cast, in a quoted time and directly after a word are left alone. A question mark
    // already in the text passes through without a name, so the result shows two question marks
    // but lists just p.
    QTest::newRow("a cast and a time are no parameters") << "select x::text, '10:30', y:z, ?, :p"
                                                         << "select x::text, '10:30', y:z, ?, ?" << QStringList{"p"};
    // A quote that is never closed runs to the end of the statement: the rest is copied unchanged,
    // and :x in it is text and not a parameter. The bracket before value( still counts as the
    // start of a word.
    QTest::newRow("brackets and a quote left open") << "select (value(1)), 'not closed :x"
                                                    << "select (values(1)), 'not closed :x" << QStringList{};
}

void DataTest::dialect()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QFETCH(QStringList, params);
    const TranslatedStatement t = translateStatement(in);
    QCOMPARE(t.sql, out);
    QCOMPARE(t.parameters, params);
}

// Statements written as the windows write them, with quotes, comments,
// brackets, parameters and Cyrillic where each engine's dialect could read
// them wrongly, run on the engine: the rows found are those meant, the
// parameters are those written, and a row found can be written back.
void DataTest::statementsRunAsWrittenOnEitherEngine_data()
{
    // The rows differ in how the statement is written; the seven department names they search are
    // the same and are inserted by the test itself.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QVariantList>("params");  // texts, by position
    QTest::addColumn<QStringList>("found");    // name
    QTest::newRow("double-quoted text holding an apostrophe")
        << QStringList{"select name from razd where name = \"Цех 'Б'\""} << QVariantList{} << QStringList{"Цех 'Б'"};
    QTest::newRow("doubled single quote") << QStringList{"select name from razd where name = 'Цех ''Б'''"}
                                          << QVariantList{} << QStringList{"Цех 'Б'"};
    QTest::newRow("doubled double quote") << QStringList{"select name from razd where name = \"Отдел \"\"А\"\"\""}
                                          << QVariantList{} << QStringList{"Отдел \"А\""};
    // Both comments hold an apostrophe, a colon name and a question mark. A translator that took
    // them for real would either see an unclosed text or expect more than the single parameter :n.
    QTest::newRow("comments holding quotes, words and parameters")
        << QStringList{"select name -- it's :x \"y\" ? from", "from razd /* ' :z ? like */ where name = :n"}
        << QVariantList{"100%"} << QStringList{"100%"};
    QTest::newRow("a leading comment that says select")
        << QStringList{"-- select the departments, upper(", "select name from razd where name = 'a_b'"}
        << QVariantList{} << QStringList{"a_b"};
    // Both sides fold to ЁЛКА, so the text ёЛКА finds Ёлка and ёлка, in the order they were
    // inserted. An upper that knew only Latin letters would find neither.
    QTest::newRow("Cyrillic parameter, folded on both sides")
        << QStringList{"select name from razd where upper(name) = upper(:имя)"} << QVariantList{"ёЛКА"}
        << QStringList{"Ёлка", "ёлка"};
    // The pattern is a\_b. With the backslash as an ordinary character and _ standing for one
    // character, it matches the four characters of a\zb. Were the backslash an escape, the pattern
    // would mean a_b and find that row instead.
    QTest::newRow("a backslash in a pattern is no escape")
        << QStringList{"select name from razd where name like :p"} << QVariantList{"a\\_b"} << QStringList{"a\\zb"};
    QTest::newRow("like in brackets, its pattern an expression")
        << QStringList{"select name from razd where (name like :p || '%') and 1=1"} << QVariantList{"Ц"}
        << QStringList{"Цех 'Б'"};
    QTest::newRow("question mark and colon in a text are no parameters")
        << QStringList{"select name from razd where name <> '? :n' and name = :n"} << QVariantList{"a_b"}
        << QStringList{"a_b"};
    QTest::newRow("blank after the point") << QStringList{"select razd. name from razd where razd. name = 'Ёлка'"}
                                           << QVariantList{} << QStringList{"Ёлка"};
    // The pattern is not folded here, so like tells ё from Ё: Ёлка is in the table as well and
    // must not be found.
    QTest::newRow("a select in brackets")
        << QStringList{"select name from razd where name in (select name from razd", "where name like 'ё%')"}
        << QVariantList{} << QStringList{"ёлка"};
}

void DataTest::statementsRunAsWrittenOnEitherEngine()
{
    QFETCH(QStringList, lines);
    QFETCH(QVariantList, params);
    QFETCH(QStringList, found);
    TempDatabase db;
    // The names are bound as parameters, so their quotes, percent signs and backslashes reach the
    // table unchanged and do not depend on the translation being tested.
    for (const char* name : {"Цех 'Б'", "Отдел \"А\"", "100%", "a_b", "a\\zb", "Ёлка", "ёлка"})
        db.sql("insert into razd values (?)", {QString::fromUtf8(name)});
    Query q(DM->ADOConnection1);
    q.SetSQL(lines);
    // The count is checked before anything is bound, which shows that colons and question marks in
    // comments and texts were not taken for parameters.
    QCOMPARE(q.ParamCount(), int(params.size()));
    for (int i = 0; i < params.size(); ++i) q.SetParam(i, ParamType::Text, params[i]);
    q.Open();
    QCOMPARE(columnValues(q, "name"), found);
    // The row read is the row written.
    q.SetFieldValue(0, found.first() + "*");
    q.Post();
    QCOMPARE(db.sql("select name from razd where name = ?", {found.first() + "*"}).size(), 1);
    QCOMPARE(db.sql("select count(*) from razd").value(0).toInt(), 7);
}

void DataTest::fixedStatementsRunVerbatim_data()
{
    // The lines are joined into one statement by the query. The counts of rows follow from the
    // three books, two readers, three loans and single directory entries that the test inserts, so
    // a change to that data changes the numbers here.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("rows");     // rows of the result; -1: a statement without a result
    QTest::addColumn<int>("fields");
    const QStringList L;
    QTest::newRow("all books") << QStringList{"select * from inventarnaia_kniga1", "where 1=1"} << 3 << 11;
    QTest::newRow("books list")
        << QStringList{"select  inv_nomer, nazvanie, fam_avtor, imia_avtor, otch_avtor, god_izdan,cena, dat_zap_k",
                       "from inventarnaia_kniga1", "where 1=1"}
        << 3 << 8;
    QTest::newRow("sum") << QStringList{"select sum(cena) from inventarnaia_kniga1"} << 1 << 1;
    QTest::newRow("next book") << QStringList{"select max(num)+1 from inventarnaia_kniga1"} << 1 << 1;
    QTest::newRow("inventory numbers") << QStringList{"select inv_nomer from inventarnaia_kniga1"} << 3 << 1;
    // The books are from 1979, 1980 and 2001. One row is right, because the comparison is strict
    // and 1980 itself does not count.
    QTest::newRow("older than 1980") << QStringList{"select * from inventarnaia_kniga1 where god_izdan<1980"} << 1
                                     << 11;
    QTest::newRow("show all") << QStringList{"select * from inventarnaia_kniga1"} << 3 << 11;
    QTest::newRow("all readers") << QStringList{"select * from formuliar_chitatelia2", "where 1=1"} << 2 << 13;
    QTest::newRow("readers list")
        << QStringList{"select num_chit_b,familia,imia,otchectvo,cex,gorod,ulica,num_doma,num_kvart,ceria_pacp,"
                       "num_pacp,kem_vidan ",
                       "from formuliar_chitatelia2", "where 1=1"}
        << 2 << 12;
    QTest::newRow("next reader") << QStringList{"select max(num)+1 from formuliar_chitatelia2"} << 1 << 1;
    QTest::newRow("tickets") << QStringList{"select num_chit_b from formuliar_chitatelia2"} << 2 << 1;
    QTest::newRow("next issue") << QStringList{"select max(num)+1 from vidacha_knig31"} << 1 << 1;
    QTest::newRow("open issues") << QStringList{"select * from vidacha_knig31 where coctoianie= 'Долг' "} << 2 << 6;
    QTest::newRow("return: on loan") << QStringList{"select * from  vidacha_knig31", "where coctoianie='Долг'"} << 2
                                     << 6;
    QTest::newRow("return filter 0") << QStringList{"select * from  vidacha_knig31 where coctoianie=\"Долг\" "} << 2
                                     << 6;
    QTest::newRow("return filter 1") << QStringList{"select * from  vidacha_knig31 where coctoianie=\"Сдана\" "}
                                     << 1 << 6;
    QTest::newRow("return filter 2") << QStringList{"select * from  vidacha_knig31"} << 3 << 6;
    // Two loans are open, but the one for inventory number 999 has no book to join with, and the
    // third loan is returned. That leaves one row, where the debtors statement below, which joins
    // nothing, lists two.
    QTest::newRow("report on a date")
        << QStringList{"select vidacha_knig31.data_vid, vidacha_knig31.data_vozvr, vidacha_knig31.coctoianie, "
                       "inventarnaia_kniga1. fam_avtor, vidacha_knig31.inv_num, formuliar_chitatelia2.familia, "
                       "vidacha_knig31.num_chit_b",
                       "from  vidacha_knig31, inventarnaia_kniga1, formuliar_chitatelia2",
                       "where  vidacha_knig31.inv_num=inventarnaia_kniga1.inv_nomer and "
                       "vidacha_knig31.coctoianie=\"Долг\" and   "
                       "vidacha_knig31.num_chit_b=formuliar_chitatelia2.num_chit_b"}
        << 1 << 7;
    QTest::newRow("debtors") << QStringList{"select inv_num, num_chit_b, data_vid, data_vozvr,coctoianie",
                                            " from  vidacha_knig31", "where coctoianie='Долг'"}
                             << 2 << 5;
    QTest::newRow("departments") << QStringList{"select * from razd"} << 1 << 1;
    QTest::newRow("cities") << QStringList{"select * from Goroda4"} << 1 << 1;
    QTest::newRow("passport offices") << QStringList{"select * from kem_vidan"} << 1 << 1;
    QTest::newRow("insert department") << QStringList{"insert into razd value(:name)"} << -1 << 0;
    // The table was created as Goroda4; the statement must reach it in lower case too.
    QTest::newRow("insert city, lower-case table") << QStringList{"insert into goroda4 value(:name)"} << -1 << 0;
    QTest::newRow("insert office") << QStringList{"insert into kem_vidan value(:name)"} << -1 << 0;
    QTest::newRow("insert book")
        << QStringList{"insert into inventarnaia_kniga1 values(:q,:w,:e,:r,:t,:y,:u,:i,:o,:p,:a)"} << -1 << 0;
    QTest::newRow("insert reader")
        << QStringList{"insert into formuliar_chitatelia2 values(:q,:w,:e,:r,:t,:y,:u,:i,:o,:p,:a,:s,:d)"} << -1
        << 0;
    QTest::newRow("insert issue") << QStringList{"insert into vidacha_knig31 values(:q,:w,:e,:n,:t,\"Долг\")"} << -1
                                  << 0;
}

void DataTest::fixedStatementsRunVerbatim()
{
    QFETCH(QStringList, lines);
    QFETCH(int, rows);
    QFETCH(int, fields);
    TempDatabase db;
    addBook(db, 0, 100, "Пушкин", "A", 1979);
    addBook(db, 1, 101, "Толстой", "B", 1980);
    addBook(db, 2, 102, "Чехов", "C", 2001);
    // Only three columns are given, so the other columns of the reader stay null and the
    // statements have to cope with that.
    db.sql("insert into formuliar_chitatelia2 (num, num_chit_b, familia) values (0, 7, 'Иванов')");
    db.sql("insert into formuliar_chitatelia2 (num, num_chit_b, familia) values (1, 8, 'Петров')");
    db.sql("insert into vidacha_knig31 values (0, 100, 7, '05.03.2008', '2008-03-15', 'Долг')");
    // Inventory number 999 belongs to no book on purpose: it separates the statements that join
    // the books from those that read the loans alone.
    db.sql("insert into vidacha_knig31 values (1, 999, 8, '06.03.2008', '2008-03-16', 'Долг')");
    db.sql("insert into vidacha_knig31 values (2, 101, 8, '06.03.2008', '2008-03-16', 'Сдана')");
    for (const char* t : {"razd", "Goroda4", "kem_vidan"}) db.sql(QString("insert into %1 values ('x')").arg(t));

    Query q(DM->ADOConnection1);
    q.SetSQL(lines);
    // Statements without a result are recognised by the -1 in the table. They are checked by their
    // effect, one row more in the table, and leave before the checks of the result set below.
    if (rows < 0) {
        // Every parameter as its window binds it: numbers, texts, a date-time.
        const QString target = lines.first().section(' ', 2, 2).section('(', 0, 0);
        // The types are listed in the order of the parameters, which is the order of the columns.
        // A loan has five for six columns, since its state is the literal "Долг" in the statement;
        // a directory entry falls through to a single text.
        const QList<ParamType> types =
            target == "inventarnaia_kniga1"
                ? QList<ParamType>{ParamType::Integer, ParamType::Integer, ParamType::DateTime, ParamType::Integer,
                                   ParamType::Text, ParamType::Text, ParamType::Text, ParamType::Text,
                                   ParamType::Integer, ParamType::Integer, ParamType::Integer}
            : target == "formuliar_chitatelia2"
                ? QList<ParamType>{ParamType::Integer, ParamType::Integer, ParamType::Text, ParamType::Text,
                                   ParamType::Text, ParamType::Text, ParamType::Text, ParamType::Text,
                                   ParamType::Integer, ParamType::Integer, ParamType::Integer, ParamType::Integer,
                                   ParamType::Text}
            : target == "vidacha_knig31"
                ? QList<ParamType>{ParamType::Integer, ParamType::Integer, ParamType::Integer, ParamType::Text,
                                   ParamType::DateTime}
                : QList<ParamType>{ParamType::Text};
        QCOMPARE(q.ParamCount(), int(types.size()));
        for (int i = 0; i < types.size(); ++i) {
            // One value per type serves all the tables. Position 3 gets a date written as text
            // because it is the loan's data_vid there; in a reader the same position is the first
            // name, where any text will do. Integers are 5, which is why the checks below look for
            // num = 5.
            const QVariant v = types[i] == ParamType::Integer ? QVariant(5)
                               : types[i] == ParamType::DateTime
                                   ? QVariant(QDateTime(QDate(2008, 3, 15), QTime(13, 45)))
                                   : QVariant(i == 3 ? "05.03.2008" : "текст");
            q.SetParam(i, types[i], v);
        }
        const QString table = target;
        const int before = db.sql("select count(*) from " + table).value(0).toInt();
        q.ExecSQL();
        QCOMPARE(db.sql("select count(*) from " + table).value(0).toInt(), before + 1);
        // The two dates of a loan are kept in different forms. data_vid is text and comes back as
        // 05.03.2008, exactly as bound, while data_vozvr was bound as 15 March 2008 with the time
        // 13:45 and must be stored as 2008-03-15 without the time.
        if (table == "vidacha_knig31")
            QCOMPARE(db.sql("select coctoianie || ' ' || data_vid || ' ' || data_vozvr from vidacha_knig31 "
                            "where num = 5")
                         .value(0)
                         .toString(),
                     QString("Долг 05.03.2008 2008-03-15"));
        if (table == "inventarnaia_kniga1")
            QCOMPARE(db.sql("select dat_zap_k from inventarnaia_kniga1 where num = 5").value(0).toString(),
                     QString("2008-03-15"));
        return;
    }
    q.Open();
    QVERIFY(q.Active());
    QCOMPARE(q.RecordCount(), rows);
    QCOMPARE(q.FieldCount(), fields);
}

// New records are numbered one above the largest number in their table, and the first one gets 0.
// One scratch query serves several tables in turn, so each call has to replace whatever statement
// it held.
void DataTest::numberingRule()
{
    TempDatabase db;
    Query scratch(DM->ADOConnection1);
    // The maximum over no rows is null, and so is null plus one; the rule has to turn that into 0.
    QCOMPARE(Data::nextRecordNumber(scratch, "inventarnaia_kniga1"), 0);
    addBook(db, 0, 1, "А");
    addBook(db, 41, 2, "Б");
    addBook(db, 41, 3, "В");  // two rows with the same number are accepted
    // The answer is 41 + 1 = 42. The gap between 0 and 41 is not filled, and the duplicate 41 does
    // not matter.
    QCOMPARE(Data::nextRecordNumber(scratch, "inventarnaia_kniga1"), 42);
    QCOMPARE(Data::nextRecordNumber(scratch, "vidacha_knig31"), 0);
}

void DataTest::upperFoldsCyrillic()
{
    TempDatabase db;
    Query q(DM->ADOConnection1);
    q.SetSQL({"select upper(:s)"});
    const QList<QPair<QString, QString>> cases = {
        {"иВаНоВ-петров", "ИВАНОВ-ПЕТРОВ"}, {"ёлкин Ёж", "ЁЛКИН ЁЖ"}, {"smith o'neil", "SMITH O'NEIL"},
        {"ґїієў", "ҐЇІЄЎ"}};
    // The same pairs go through the engine's upper and through Text::foldUpper. A prefix search
    // folds the column with one and the typed text with the other, so a letter on which the two
    // disagreed could never be found.
    for (const auto& [in, out] : cases) {
        // Opening an open query does nothing, so without the close the second pass would still
        // show the first text's result.
        q.Close();
        q.SetParam(0, ParamType::Text, in);
        q.Open();
        QCOMPARE(q.Field(0).toString(), out);
        QCOMPARE(Text::foldUpper(in), out);  // the program folds search text the same way
    }
    // The engine's quick path for common letters folds exactly as the program
    // does, character by character, and gives up on the rest.
    std::string fast;
    int handled = 0;
    // Covers the characters from the blank up to the end of the basic Cyrillic and its supplement,
    // one character at a time. Where the quick path returns false it makes no claim, and the
    // character is passed over; where it returns true the result must equal the program's own
    // folding.
    for (char16_t c = 0x20; c < 0x530; ++c) {
        if (c >= 0xD800) break;
        const QString one(QChar{c});
        const QByteArray utf8 = one.toUtf8();
        if (!Text::foldUpperUtf8(utf8.constData(), int(utf8.size()), fast)) continue;
        ++handled;
        QCOMPARE(QString::fromStdString(fast), Text::foldUpper(one));
    }
    // Guards against a quick path that gives up on everything, which would pass the loop without a
    // single comparison. The bound is the 95 characters from 0x20 to 0x7E plus the 96 from 0x400
    // to 0x45F.
    QVERIFY(handled >= 95 + 96);  // printable ASCII and Ѐ..џ
}

void DataTest::prefixSearch_data()
{
    // The expected names are in the order of insertion. Typed text is trimmed, folded to upper
    // case and given a closing percent sign; these rows show what follows from that.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("empty box lists every row") << "" << "fam_avtor"
                                               << QStringList{"Иванов", "иваненко", "Петров-Иванов", "O'Brien",
                                                              "50%", "Ёлкин", "a_b", "axb"};
    QTest::newRow("only blanks and control chars") << " \t\x01 " << "fam_avtor"
                                                   << QStringList{"Иванов", "иваненко", "Петров-Иванов",
                                                                  "O'Brien", "50%", "Ёлкин", "a_b", "axb"};
    // The text is trimmed to ива and folded, so the pattern is ИВА%. It fits the folded Иванов and
    // иваненко; Петров-Иванов holds the letters too, but not at its start.
    QTest::newRow("lower case finds mixed case, only at the start")
        << "  ива " << "fam_avtor" << QStringList{"Иванов", "иваненко"};
    QTest::newRow("ё") << "ёл" << "fam_avtor" << QStringList{"Ёлкин"};
    QTest::newRow("apostrophe is data") << "o'b" << "fam_avtor" << QStringList{"O'Brien"};
    // The pattern becomes %ИВАНОВ%, so the surname is also found after the hyphen. Wildcards typed
    // by the librarian keep their meaning and are not escaped.
    QTest::newRow("typed % stays a wildcard") << "%иванов" << "fam_avtor"
                                              << QStringList{"Иванов", "Петров-Иванов"};
    // The pattern A_% lets any character stand second, which brings in axb beside a_b.
    QTest::newRow("typed _ stays a wildcard") << "a_" << "fam_avtor" << QStringList{"a_b", "axb"};
    QTest::newRow("other column") << "КНИГА" << "nazvanie" << QStringList{"Иванов"};
    QTest::newRow("nothing") << "щ" << "fam_avtor" << QStringList{};
}

void DataTest::prefixSearch()
{
    QFETCH(QString, typed);
    QFETCH(QString, column);
    QFETCH(QStringList, found);
    TempDatabase db;
    int n = 0;
    // Only the first book has the title Книга and the others are called Том, so the search in the
    // other column has exactly one row to find.
    for (const char* s : {"Иванов", "иваненко", "Петров-Иванов", "O'Brien", "50%", "Ёлкин", "a_b", "axb"})
        addBook(db, n, n, s, n == 0 ? "Книга" : "Том"), ++n;
    Query q(DM->ADOConnection1);
    q.SetSQL({"select  inv_nomer, nazvanie from inventarnaia_kniga1", "where 1=1"});
    q.Open();
    // The query is already open with a two-column statement. The search must replace that
    // statement, run the new one and leave the query open, which the eleven columns below confirm.
    Data::prefixSearch(q, "inventarnaia_kniga1", column, typed);
    QVERIFY(q.Active());
    QCOMPARE(q.FieldCount(), 11);  // the search selects every column
    QCOMPARE(columnValues(q, "fam_avtor"), found);
    // The typed text never becomes part of the statement.
    QVERIFY(q.SQL().join('\n').endsWith("upper(" + column + ") like :pattern"));
}

// An open query shows the rows as they were when it was read. Writes made afterwards appear once
// it is closed and opened again, and not before.
void DataTest::snapshotStaysAsRead()
{
    TempDatabase db;
    addBook(db, 0, 1, "Первый");
    Query q(DM->ADOConnection1);
    q.SetSQL({"select * from inventarnaia_kniga1", "where 1=1"});
    q.Open();
    db.sql("insert into inventarnaia_kniga1 (num, fam_avtor) values (1, 'Второй')");
    db.sql("update inventarnaia_kniga1 set fam_avtor = 'Изменён' where num = 0");
    q.Open();  // open on an open query does nothing
    QCOMPARE(columnValues(q, "fam_avtor"), QStringList{"Первый"});
    q.Close();
    q.Open();
    QStringList now = columnValues(q, "fam_avtor");
    if (onServer()) now.sort();  // the row written moved to the end
    QCOMPARE(now, onServer() ? QStringList({"Второй", "Изменён"}) : QStringList({"Изменён", "Второй"}));
}

// The rows are equal in all their columns, so a write that looked for its row by values would
// reach all three at once. The write must find the one row the list is standing on.
void DataTest::postAndDeleteTouchExactlyOneOfTwoIdenticalRows()
{
    TempDatabase db;
    addBook(db, 5, 10, "Двойник");
    addBook(db, 5, 10, "Двойник");
    addBook(db, 5, 10, "Двойник");
    Query q(DM->ADOConnection1);
    q.SetSQL({"select * from inventarnaia_kniga1", "where 1=1"});
    q.Open();
    QVERIFY(q.CanModify());
    q.MoveTo(1);
    q.SetFieldValue(q.FieldIndex("fam_avtor"), "Изменён");
    // There is no call of Post here: leaving the changed row writes it. The check that follows
    // depends on this.
    q.MoveTo(2);  // moving posts
    QCOMPARE(sortedOnServer(db.sql("select fam_avtor from inventarnaia_kniga1 order by rowid")),
             sortedOnServer({"Двойник", "Изменён", "Двойник"}));
    // After the delete both the list and the table hold two rows, and the changed row is still
    // among them, so exactly one of the two untouched twins went.
    q.MoveTo(0);
    q.Delete();
    QCOMPARE(q.RecordCount(), 2);
    QCOMPARE(sortedOnServer(db.sql("select fam_avtor from inventarnaia_kniga1 order by rowid")),
             sortedOnServer({"Изменён", "Двойник"}));
}

void DataTest::refusedValueStaysPending()
{
    TempDatabase db;
    addBook(db, 0, 1, "Автор", "T", 1999);
    addBook(db, 1, 2, "Другой", "T", 2000);
    Query q(DM->ADOConnection1);
    q.SetSQL({"select * from inventarnaia_kniga1", "where 1=1"});
    q.Open();
    const int year = q.FieldIndex("god_izdan");
    // Text that is no whole number is passed on as it was typed instead of being turned into 0 or
    // null. The engine then refuses it, and the librarian still sees 19a5 in the field.
    q.SetFieldValue(year, Query::FromInput(ColumnType::Integer, "19a5"));
    // Moving posts first, and the refused post must stop the move. The checks below therefore find
    // the query on row 0, still in the Edit state, with the typed text in place and 1999 in the
    // table.
    const QString msg = messageOf([&] { q.MoveTo(1); });
    // Both engines name the column written through a list.
    QVERIFY2(msg.contains(QStringLiteral("inventarnaia_kniga1.god_izdan")), qPrintable(msg));
    QCOMPARE(q.RecNo(), 0);
    QCOMPARE(q.State(), QueryState::Edit);
    QCOMPARE(q.Field(year).toString(), QString("19a5"));
    QCOMPARE(db.sql("select god_izdan from inventarnaia_kniga1 where num = 0").value(0).toInt(), 1999);
    // Cancel brings back the value read from the table and ends the pending change, after which
    // the same move succeeds.
    q.Cancel();
    QCOMPARE(q.Field(year).toInt(), 1999);
    q.MoveTo(1);
    QCOMPARE(q.RecNo(), 1);
}

// A full disk is named as such, and the change stays pending to be written
// once there is room. A row written whose reading back fails is still told
// to the grid and navigator as written.
void DataTest::writeFailuresSayWhatHappened()
{
    if (onServer()) QSKIP("the file's page limit and the engine's authorizer stand in for the failures");
    TempDatabase db;
    addBook(db, 0, 1, "Автор");
    Query q(DM->ADOConnection1);
    q.SetSQL({"select * from inventarnaia_kniga1"});
    q.Open();
    const int f = q.FieldIndex("fam_avtor");
    sqlite3* engine = DM->ADOConnection1->handle();
    // The limit belongs to the connection and not to the file, so it has to be set on the very
    // connection the query writes through.
    const auto limitPages = [&](const QString& pages) {
        Statement(DM->ADOConnection1, "PRAGMA max_page_count = " + pages).step();
    };

    Statement pages(DM->ADOConnection1, "PRAGMA page_count");
    pages.step();
    // Allowing exactly the pages the file already has means it cannot grow, which gives the
    // engine's error for a full disk without filling one.
    limitPages(QString::number(pages.integer(0)));
    // The 20000 letters take two bytes each in UTF-8, about 40000 bytes, so the row needs new
    // pages and cannot fit into free space left in the existing ones.
    q.SetFieldValue(f, QString(20000, u'Я'));
    const QString full = messageOf([&] { q.Post(); });
    QVERIFY2(full.startsWith("Нет места на диске для файла базы данных " + DM->ADOConnection1->filePath()),
             qPrintable(full));
    QCOMPARE(q.State(), QueryState::Edit);
    limitPages("1073741823");
    // The value is not set again: the second Post writes the change that stayed pending after the
    // first one failed.
    q.Post();
    QCOMPARE(db.sql("select length(fam_avtor) from inventarnaia_kniga1").value(0).toInt(), 20000);

    QSignalSpy states(&q, &Query::stateChanged), rows(&q, &Query::rowChanged);
    q.SetFieldValue(f, "Новый");
    // Setting the field already sends signals, so the counters are emptied here. What they show
    // below comes from Post alone.
    states.clear();
    rows.clear();
    // The engine asks this callback while it prepares a statement. Refusing only select lets the
    // update through and makes the reading back of the written row fail, which is the moment the
    // test is after.
    sqlite3_set_authorizer(
        engine, [](void*, int action, const char*, const char*, const char*, const char*) {
            return action == SQLITE_SELECT ? SQLITE_DENY : SQLITE_OK;
        }, nullptr);
    const QString reread = messageOf([&] { q.Post(); });
    // Taken away before any check, because the connection could run no select as long as it is in
    // place. messageOf has caught the error, so this line is reached although Post failed.
    sqlite3_set_authorizer(engine, nullptr, nullptr);
    QVERIFY(!reread.isEmpty());
    QCOMPARE(db.sql("select fam_avtor from inventarnaia_kniga1"), QList<QVariant>{"Новый"});
    // The write itself succeeded, so the query must leave the Edit state and show the new value,
    // and listeners are told once each. Staying in Edit would invite the librarian to write the
    // same change again.
    QCOMPARE(q.State(), QueryState::Browse);
    QCOMPARE(q.Field(f).toString(), QString("Новый"));
    QCOMPARE(states.count(), 1);
    QCOMPARE(rows.count(), 1);
}

void DataTest::writesRefusedWhenTheRowChangedSinceRead_data()
{
    // What another program does between the read and the write, in the
    // table razd that has rows "Цех A", "Цех B", "Цех C".
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("deleting");
    // On a file the rows have rowids 1, 2 and 3. Deleting C and B leaves 1 as the largest, so the
    // new row D gets rowid 2, the one B had. A write that trusted the rowid alone would change or
    // delete D.
    const QString reused = "delete from razd where name = 'Цех C'; delete from razd where name = 'Цех B';"
                           "insert into razd values('Цех D')";
    QTest::newRow("post, row deleted, its rowid reused") << reused << false;
    QTest::newRow("delete, row deleted, its rowid reused") << reused << true;
    QTest::newRow("post, row changed") << "update razd set name = 'Цех B2' where name = 'Цех B'" << false;
    QTest::newRow("delete, row changed") << "update razd set name = 'Цех B2' where name = 'Цех B'" << true;
    QTest::newRow("post, row deleted") << "delete from razd where name = 'Цех B'" << false;
}

void DataTest::writesRefusedWhenTheRowChangedSinceRead()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, deleting);
    TempDatabase db;
    for (const char* n : {"Цех A", "Цех B", "Цех C"}) db.sql("insert into razd values(?)", {QString(n)});
    Query q(DM->ADOConnection1);
    q.SetSQL({"select * from razd"});
    q.Open();
    q.MoveTo(1);  // "Цех B"
    // The statements are run one by one, split at the semicolons, so no value in them may contain
    // one.
    for (const QString& st : meanwhile.split(';')) db.sql(st);
    // Read after the other program's writes, so comparing with it later shows that the refused
    // write changed nothing at all.
    const QList<QVariant> before = db.sql("select name from razd order by rowid");

    const QString msg = messageOf([&] {
        if (deleting) {
            q.Delete();
        } else {
            q.SetFieldValue(0, "Цех X");
            q.Post();
        }
    });
    QVERIFY2(msg.contains("изменена или удалена после того, как список был прочитан"), qPrintable(msg));
    QCOMPARE(db.sql("select name from razd order by rowid"), before);
    // The list is not shortened by a refused delete, and the query stays on the same row, so the
    // librarian can see which row the message is about.
    QCOMPARE(q.RecordCount(), 3);
    QCOMPARE(q.RecNo(), 1);
    if (!deleting) {
        // The change stays pending until the librarian cancels it.
        QCOMPARE(q.State(), QueryState::Edit);
        QCOMPARE(q.Field(0).toString(), QString("Цех X"));
        // Cancel returns to the value as it was read, Цех B, even where the table holds something
        // else by now: the list remains the snapshot it was.
        q.Cancel();
        QCOMPARE(q.Field(0).toString(), QString("Цех B"));
    }
}

void DataTest::editableFieldsComeFromTheEngine_data()
{
    // A field can be written back when it is a plain column of a named table and one row of the
    // result stands for one row of that table. An empty list means the whole result is read-only.
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<QStringList>("editable");  // fields that can be written back
    QTest::addColumn<QString>("write");         // the table and column a change of the first one reaches
    QTest::newRow("plain") << QStringList{"select * from razd"} << QStringList{"name"} << "razd.name";
    // Renaming a column keeps it writable, and the change goes to fam_avtor although the field is
    // called f. The computed c2 beside it is not writable, and does not make f read-only.
    QTest::newRow("alias") << QStringList{"select fam_avtor as f, cena*2 as c2 from inventarnaia_kniga1"}
                           << QStringList{"f"} << "inventarnaia_kniga1.fam_avtor";
    QTest::newRow("computed") << QStringList{"select upper(fam_avtor) from inventarnaia_kniga1"} << QStringList{}
                              << "";
    QTest::newRow("aggregate") << QStringList{"select fam_avtor, count(*) from inventarnaia_kniga1"}
                               << QStringList{} << "";
    // One row of this result may stand for several books, so there is no single row to write to.
    // The distinct and union cases are read-only for the same reason.
    QTest::newRow("group by") << QStringList{"select fam_avtor from inventarnaia_kniga1 group by fam_avtor"}
                              << QStringList{} << "";
    QTest::newRow("distinct") << QStringList{"select distinct fam_avtor from inventarnaia_kniga1"}
                              << QStringList{} << "";
    QTest::newRow("union") << QStringList{"select name from razd union select gorod from Goroda4"}
                           << QStringList{} << "";
    QTest::newRow("table alias") << QStringList{"select k.fam_avtor from inventarnaia_kniga1 k"} << QStringList{}
                                 << "";
    // The words group by, a bracket and distinct appear only inside quoted texts. Searching the
    // statement for these words would wrongly make the result read-only.
    QTest::newRow("parenthesised word") << QStringList{"select fam_avtor, '(group by)' from inventarnaia_kniga1",
                                                       "where nazvanie <> 'distinct'"}
                                        << QStringList{"fam_avtor"} << "inventarnaia_kniga1.fam_avtor";
    // Fields of two tables are writable in one row, each belonging to its own table, while the sum
    // num + 1 is not.
    QTest::newRow("join") << QStringList{"select vidacha_knig31.coctoianie, inventarnaia_kniga1. fam_avtor,",
                                         "vidacha_knig31.num + 1 as n",
                                         "from vidacha_knig31, inventarnaia_kniga1",
                                         "where vidacha_knig31.inv_num = inventarnaia_kniga1.inv_nomer"}
                          << QStringList{"coctoianie", "fam_avtor"} << "vidacha_knig31.coctoianie";
}

// Which fields a result can write back, and that a change through the first
// of them reaches exactly one row of its own table.
void DataTest::editableFieldsComeFromTheEngine()
{
    QFETCH(QStringList, sql);
    QFETCH(QStringList, editable);
    QFETCH(QString, write);
    if (onServer() && QTest::currentDataTag() == QLatin1String("aggregate"))
        QSKIP("the server refuses a plain column beside an aggregate without GROUP BY");
    TempDatabase db;
    addBook(db, 0, 7, "Первый");
    addBook(db, 1, 8, "Второй");
    db.sql("insert into razd values('Цех 1')");
    db.sql("insert into razd values('Цех 2')");
    db.sql("insert into vidacha_knig31 values(0, 7, 1, '05.03.2008', '2008-03-15', 'Долг')");
    db.sql("insert into vidacha_knig31 values(1, 8, 1, '05.03.2008', '2008-03-15', 'Долг')");
    Query q(DM->ADOConnection1);
    q.SetSQL(sql);
    q.Open();
    QVERIFY(q.RecordCount() > 0);
    QStringList got;
    for (int f = 0; f < q.FieldCount(); ++f)
        if (q.CanModifyField(f)) got << q.FieldName(f);
    QCOMPARE(got, editable);
    QCOMPARE(q.CanModify(), !editable.isEmpty());
    if (editable.isEmpty()) {
        // A read-only field refuses the value as it is set, not later when the row is posted, so
        // no change is left pending.
        QVERIFY(!messageOf([&] { q.SetFieldValue(0, "x"); }).isEmpty());
        return;
    }
    const QString table = write.section('.', 0, 0), column = write.section('.', 1);
    // Reads the whole column of the table the change should reach, so a change that hit a second
    // row as well would show up in the comparison.
    const QString all = QString("select %1 from %2 order by rowid").arg(column, table);
    QList<QVariant> want = db.sql(all);
    const QVariant old = q.Field(q.FieldIndex(editable.first()));
    // The first row with the old value is the one replaced. In the join both loans hold Долг, so
    // the first of them is expected to change and the other to keep its state.
    want[want.indexOf(old)] = "Новое";
    q.SetFieldValue(q.FieldIndex(editable.first()), "Новое");
    q.Post();
    QCOMPARE(sortedOnServer(db.sql(all)), sortedOnServer(want));
    QCOMPARE(q.Field(q.FieldIndex(editable.first())).toString(), QString("Новое"));
}

// The report's three-table list: a change of the state and of the author
// goes to the loan and to the book of that row, and both or neither are written.
void DataTest::joinWritesEachFieldToItsOwnTable()
{
    TempDatabase db;
    // One book and one reader serve both loans, so the list has two rows that share them: a change
    // of the author in one row is a change of the book itself.
    addBook(db, 0, 7, "Автор");
    db.sql("insert into formuliar_chitatelia2 (num, num_chit_b, familia) values(0, 1, 'Читатель')");
    db.sql("insert into vidacha_knig31 values(0, 7, 1, '05.03.2008', '2008-03-15', 'Долг')");
    db.sql("insert into vidacha_knig31 values(1, 7, 1, '06.03.2008', '2008-03-16', 'Долг')");
    Query q(DM->ADOConnection1);
    q.SetSQL({"select vidacha_knig31.data_vid, vidacha_knig31.coctoianie, inventarnaia_kniga1. fam_avtor, "
              "formuliar_chitatelia2.familia",
              "from  vidacha_knig31, inventarnaia_kniga1, formuliar_chitatelia2",
              "where  vidacha_knig31.inv_num=inventarnaia_kniga1.inv_nomer and vidacha_knig31.coctoianie=\"Долг\" "
              "and   vidacha_knig31.num_chit_b=formuliar_chitatelia2.num_chit_b"});
    q.Open();
    QCOMPARE(q.RecordCount(), 2);
    QVERIFY(!q.CanDelete());  // a row of three tables is not deleted or added here
    QVERIFY(!messageOf([&] { q.Delete(); }).isEmpty());
    // Two fields of different tables are changed in one row, and the move to row 0 posts them
    // together: the state goes to the second loan and the author to the book.
    q.MoveTo(1);
    q.SetFieldValue(q.FieldIndex("coctoianie"), "Сдана");
    q.SetFieldValue(q.FieldIndex("fam_avtor"), "Автор2");
    q.MoveTo(0);
    QCOMPARE(db.sql("select coctoianie from vidacha_knig31 order by num"), (QList<QVariant>{"Долг", "Сдана"}));
    QCOMPARE(db.sql("select fam_avtor from inventarnaia_kniga1"), QList<QVariant>{"Автор2"});

    // The reader changed meanwhile: neither the loan nor the reader is written.
    db.sql("update formuliar_chitatelia2 set familia = 'Другой'");
    // The state comes first, and the loan by itself could be written. The reader's name was
    // changed by another program since the list was read, so the whole post is refused; finding
    // the loan unchanged shows that the two writes are one unit.
    q.SetFieldValue(q.FieldIndex("coctoianie"), "Сдана");
    q.SetFieldValue(q.FieldIndex("familia"), "Третий");
    QVERIFY(messageOf([&] { q.Post(); }).contains("прочитан"));
    QCOMPARE(db.sql("select coctoianie from vidacha_knig31 order by num"), (QList<QVariant>{"Долг", "Сдана"}));
    QCOMPARE(db.sql("select familia from formuliar_chitatelia2"), QList<QVariant>{"Другой"});
}

void DataTest::beforePostRefusesAndKeepsTheChange()
{
    TempDatabase db;
    db.sql("insert into vidacha_knig31 values(0, 7, 1, '05.03.2008', '2008-03-15', 'Долг')");
    Query q(DM->ADOConnection1);
    q.SetSQL({"select * from vidacha_knig31"});
    // Runs inside Post, before anything is written, and sees the pending value instead of the
    // stored one. Raising an error is how it refuses; the change then stays in the Edit state.
    q.BeforePost = [&q] {
        if (q.FieldByName("coctoianie").toString() != "Сдана") throw AppError("Неверное состояние");
    };
    q.Open();
    q.SetFieldValue(q.FieldIndex("coctoianie"), "xyz");
    QCOMPARE(messageOf([&] { q.Post(); }), QString("Неверное состояние"));
    QCOMPARE(q.State(), QueryState::Edit);
    QCOMPARE(db.sql("select coctoianie from vidacha_knig31"), QList<QVariant>{"Долг"});
    // The row is still being edited after the refusal, so a corrected value can be set and posted
    // without starting over.
    q.SetFieldValue(q.FieldIndex("coctoianie"), "Сдана");
    q.Post();
    QCOMPARE(db.sql("select coctoianie from vidacha_knig31"), QList<QVariant>{"Сдана"});
}

void DataTest::pendingChangeRules()
{
    TempDatabase db;
    addBook(db, 0, 1, "Автор");
    addBook(db, 1, 2, "Другой");
    Query q(DM->ADOConnection1);
    q.SetSQL({"select * from inventarnaia_kniga1", "where 1=1"});
    q.Open();
    const int f = q.FieldIndex("fam_avtor");

    // Dropped when the statement is replaced (a search keystroke).
    q.SetFieldValue(f, "Не записано");
    // The search replaces the statement of the query, and the pending change goes with it
    // unwritten, without an error. A window that wants it kept has to post before it searches.
    Data::prefixSearch(q, "inventarnaia_kniga1", "fam_avtor", "");
    QCOMPARE(db.sql("select fam_avtor from inventarnaia_kniga1 where num = 0").value(0).toString(), QString("Автор"));

    // Dropped when the query is closed.
    q.SetFieldValue(f, "Тоже нет");
    q.Close();
    q.Open();
    QCOMPARE(columnValues(q, "fam_avtor"), (QStringList{"Автор", "Другой"}));

    // Written by Post, typed dates and numbers stored in their types.
    q.SetFieldValue(q.FieldIndex("dat_zap_k"), Query::FromInput(ColumnType::Date, "01.02.2003"));
    q.SetFieldValue(q.FieldIndex("cena"), Query::FromInput(ColumnType::Integer, " 250 "));
    q.Post();
    QCOMPARE(db.sql("select dat_zap_k from inventarnaia_kniga1 where num = 0"), QList<QVariant>{"2003-02-01"});
    const QVariant price = db.sql("select cena from inventarnaia_kniga1 where num = 0").value(0);
    // The type is checked beside the value, because the text 250 would compare the same on the
    // screen but not sort or add up as a number.
    QCOMPARE(price.typeId(), QMetaType::LongLong);
    QCOMPARE(price.toLongLong(), 250);
    QCOMPARE(q.Field(q.FieldIndex("dat_zap_k")).toDate(), QDate(2003, 2, 1));

    // A result of several tables or of an aggregate cannot be edited.
    q.SetSQL({"select max(num)+1 from inventarnaia_kniga1"});
    q.Open();
    QVERIFY(!q.CanModify());
    QVERIFY(!messageOf([&] { q.SetFieldValue(0, 1); }).isEmpty());
}

// Follows a new row through its three possible ends: posted with a value, cancelled, and left
// empty.
void DataTest::appendWritesANewRow()
{
    TempDatabase db;
    Query q(DM->ADOConnection1);
    q.SetSQL({"select * from razd"});
    q.Open();
    q.Append();
    q.SetFieldValue(0, "Отдел кадров");
    q.Post();
    q.Append();
    q.Cancel();
    QCOMPARE(q.RecordCount(), 1);
    // A row added and left without a value is dropped when the grid moves on.
    q.Append();
    q.MoveTo(0);
    QCOMPARE(q.RecordCount(), 1);
    QCOMPARE(q.RecNo(), 0);
    QCOMPARE(db.sql("select name from razd"), QList<QVariant>{"Отдел кадров"});
    q.Delete();
    QCOMPARE(db.sql("select count(*) from razd").value(0).toInt(), 0);
}

void DataTest::parametersKeepTheirTypes()
{
    TempDatabase db;
    Query q(DM->ADOConnection1);
    q.SetSQL({"insert into inventarnaia_kniga1 values(:q,:w,:e,:r,:t,:y,:u,:i,:o,:p,:a)"});
    // The types are declared once, and the values are then set without naming a type, so each
    // value has to be converted to the type of its position.
    q.DeclareParams({ParamType::Integer, ParamType::Integer, ParamType::DateTime, ParamType::Integer,
                     ParamType::Text, ParamType::Text, ParamType::Text, ParamType::Text, ParamType::Integer,
                     ParamType::Integer, ParamType::Integer});
    // Whole numbers arrive as floating-point values here, such as 12.0. They must be stored as
    // integers, which the types read back below confirm.
    const QVariantList values = {0.0, 12.0, QDate(2020, 1, 2), 77.0, "", "  Имя", "О", "Т", 1999.0, 300.0, 0};
    for (int i = 0; i < values.size(); ++i) q.SetParam(i, values[i]);
    q.ExecSQL();
    for (const char* column : {"num", "inv_nomer"})
        QCOMPARE(db.sql(QString("select %1 from inventarnaia_kniga1").arg(column)).value(0).typeId(),
                 QMetaType::LongLong);
    // The joined text would be null if any part were null, so its empty beginning shows that an
    // empty surname is stored as an empty text and not as null. The two blanks before the first
    // name are kept too.
    QCOMPARE(db.sql("select fam_avtor || '|' || dat_zap_k || '|' || imia_avtor from inventarnaia_kniga1"),
             QList<QVariant>{"|2020-01-02|  Имя"});
    // A fraction never reaches an integer column cut or rounded.
    QVERIFY(messageOf([&] { q.SetParam(9, 12.5); }).contains("12.5"));
}

void DataTest::twoProcessesWriteWithoutLocking()
{
    TempDatabase db;
    // Each single insert is a transaction of its own, so the number of rows decides how long the
    // programs compete for the database.
    const int perWriter = onServer() ? 1000 : 150;
    QList<QProcess*> writers;
    for (int w = 0; w < 2; ++w) {
        auto* p = new QProcess(this);
        // The other programs are this same executable, started in its writer mode. start returns
        // at once, so both writers and the loop below run at the same time.
        p->start(QCoreApplication::applicationFilePath(),
                 {"--writer", db.folder(), QString::number(w), QString::number(perWriter)});
        writers << p;
    }
    // On the server a third desk dies in the middle of its transaction.
    QProcess dying;
    if (onServer()) {
        dying.start(QCoreApplication::applicationFilePath(), {"--writer", db.folder(), "dying", "100"});
        // Waits for the line the dying writer prints after its last insert. From then on its rows
        // exist in an open transaction, and the others have to get on beside it.
        QVERIFY(dying.waitForReadyRead(60000));  // its rows are written, not committed
    }
    // This process reads and writes meanwhile too.
    Query q(DM->ADOConnection1);
    for (int i = 0; i < 50; ++i) {
        q.SetSQL({"insert into razd value(:name)"});
        q.SetParam(0, ParamType::Text, QString("main %1").arg(i));
        q.ExecSQL();
        q.SetSQL({"select * from razd"});
        q.Open();
    }
    for (QProcess* p : writers) {
        // A writer ends with 0 only when none of its inserts raised an error, so a single refusal
        // because of a lock fails the test, with the writer's own message.
        QVERIFY(p->waitForFinished(120000));
        QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
    }
    if (onServer()) {
        // Killed only now, after the others have finished, so its transaction was open during
        // their work. Its hundred rows were never committed and must have vanished.
        dying.kill();
        QVERIFY(dying.waitForFinished(10000));
        QCOMPARE(db.sql("select count(*) from razd where name like 'writer dying%'").value(0).toInt(), 0);
    }
    // Two writers and the fifty rows of this process: 2 * 150 + 50 = 350 on a file, 2050 on the
    // server. A lost or doubled row changes the sum.
    QCOMPARE(db.sql("select count(*) from razd").value(0).toInt(), 2 * perWriter + 50);
}

void DataTest::desksAddingAtOnceDrawDistinctNumbers_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("desks");
    QTest::addColumn<int>("perDesk");
    // The total is the number of desks times the rows of each: 600 books, or 480 readers or loans,
    // if no desk is refused.
    QTest::newRow("books, two desks") << "inventarnaia_kniga1" << 2 << 300;
    QTest::newRow("readers, eight desks") << "formuliar_chitatelia2" << 8 << 60;
    QTest::newRow("loans, eight desks") << "vidacha_knig31" << 8 << 60;
}

// Each desk reads the next number and adds its row at the same moments as
// the others: every number is drawn once, and none is skipped. On a busy
// machine a desk may wait for the others longer than the lock wait allows:
// it is then refused saying the file (or the records) are busy, and the row
// it was adding is not written; it says how many it added before.
void DataTest::desksAddingAtOnceDrawDistinctNumbers()
{
    QFETCH(QString, table);
    QFETCH(int, desks);
    QFETCH(int, perDesk);
    TempDatabase db;
    QList<QProcess*> adders;
    // The desks are started without waiting for one another, so their reads of the next number
    // overlap.
    for (int d = 0; d < desks; ++d) {
        auto* p = new QProcess(this);
        p->start(QCoreApplication::applicationFilePath(), {"--adder", db.folder(), table, QString::number(perDesk)});
        adders << p;
    }
    int added = 0, refused = 0;
    for (QProcess* p : adders) {
        QVERIFY(p->waitForFinished(240000));
        const QString said = QString::fromUtf8(p->readAllStandardError()).trimmed();
        bool isNumber = false;
        // An adder prints how many rows it wrote even when it was refused, so output that is no
        // number means it ended in some other way, and its error text is shown.
        const int count = QString::fromUtf8(p->readAllStandardOutput()).trimmed().toInt(&isNumber);
        QVERIFY2(isNumber && count >= 0 && count <= perDesk, qPrintable(said));
        // A desk that ends normally must have added its full share. Code 3 is accepted only
        // together with a message saying the database was busy; any other failure fails the test.
        if (p->exitCode() == 0) {
            QCOMPARE(count, perDesk);
        } else {
            QVERIFY2(p->exitCode() == 3 && said.contains("занят"), qPrintable(said));
            ++refused;
        }
        added += count;
    }
    QVERIFY2(refused < desks, "every desk was refused");
    QVERIFY(added > 0);
    // The three checks together leave one possibility. As many rows as were reported, as many
    // different numbers as rows, and a largest number one below the count mean the numbers run
    // from 0 without a gap: 600 rows are numbered 0 to 599.
    QCOMPARE(db.sql(QString("select count(*) from %1").arg(table)).value(0).toInt(), added);
    QCOMPARE(db.sql(QString("select count(distinct num) from %1").arg(table)).value(0).toInt(), added);
    QCOMPARE(db.sql(QString("select max(num) from %1").arg(table)).value(0).toInt(), added - 1);
    if (refused > 0) qInfo("%d of %d desks were refused after the lock wait", refused, desks);
}

void DataTest::generatorIsRepeatableAndFillsOnlyAnEmptyLibrary()
{
    if (onServer()) QSKIP("the generator fills a database folder");
    // Runs the generator as a separate program on a folder and returns its exit code, or -1 when
    // it did not end normally. All the settings but the seed are fixed, so the seed alone decides
    // whether two libraries may differ.
    const auto fill = [](const QString& dir, const QString& seed) {
        QProcess p;
        p.start(FOLIARII_FILL, {"--database", dir, "--books", "300", "--readers", "40", "--loans", "500", "--seed", seed});
        p.waitForFinished(60000);
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)  // (a refusal says why)
            qWarning() << "foliarii-fill:" << p.error() << p.errorString() << QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    // Turns a whole library into a list of lines, one per row with the table's name in front,
    // which makes two libraries comparable at once and lets the rows of one table be counted by
    // filtering.
    const auto content = [](const QString& dir) {
        QStringList rows;
        TDM dm(dir);
        DM = &dm;
        for (const TableDef& t : Schema::tables()) {
            Query q(DM->ADOConnection1);
            q.SetSQL({"select * from " + t.name});
            q.Open();
            for (int r = 0; r < q.RecordCount(); ++r) {
                QStringList values;
                for (int f = 0; f < q.FieldCount(); ++f) values << q.Value(r, f).toString();
                rows << t.name + ": " + values.join('|');
            }
        }
        // Cleared while dm still exists, so the global never points at a destroyed object between
        // two calls.
        DM = nullptr;
        return rows;
    };
    QTemporaryDir a, b, c;
    QCOMPARE(fill(a.path(), "7"), 0);
    QCOMPARE(fill(b.path(), "7"), 0);
    QCOMPARE(fill(c.path(), "8"), 0);
    const QStringList rows = content(a.path());
    QCOMPARE(rows.filter("inventarnaia_kniga1: ").size(), 300);
    QCOMPARE(rows.filter("formuliar_chitatelia2: ").size(), 40);
    QCOMPARE(rows.filter("vidacha_knig31: ").size(), 500);
    QVERIFY(!rows.filter("|Долг").isEmpty() && !rows.filter("|Сдана").isEmpty());
    // The lists are compared in order, so the same seed has to give the same rows in the same
    // sequence and not just the same set.
    QCOMPARE(content(b.path()), rows);
    QVERIFY(content(c.path()) != rows);
    // A library that holds records is never filled again.
    QCOMPARE(fill(a.path(), "7"), 1);
    QCOMPARE(content(a.path()), rows);
}

// Lists and prefix searches served from a table's shared image hold exactly
// the rows that running the statement gives (on the file in the same order;
// the server promises none), also after this program's and another
// program's writes. Where no image answers, a search for a plain prefix on a
// server is looked up as a range of the folded column: it holds exactly the
// rows the statement's like gives too.
void DataTest::tableImagesAnswerExactlyAsTheStatement()
{
    TempDatabase db;
    // Chosen for the places where folding and matching can differ: mixed case, Ё beside Е,
    // apostrophes, wildcards stored as data, leading blanks, an empty text, and letters outside
    // the Russian and English alphabets.
    const QStringList surnames = {"Иванов", "иванова", "ИВАНЕНКО", "Фёдоров", "фЁдорова", "Федоров", "O'Brien",
                                  "o'neil", "100% Иван", "Ив_ан", "  Иванов", "Римский-Корсаков", "ivanov", "IVAN",
                                  "Щукин", "", "Şahin", "Straße"};
    for (int i = 0; i < surnames.size(); ++i) addBook(db, i, 100 + i, surnames[i]);
    // Like is never true for null, so this row is missing from a search even with an empty box,
    // whose pattern is a bare %. The image has to leave it out too, while the plain list shows it.
    db.sql("insert into inventarnaia_kniga1 (num, inv_nomer) values (99, 999)");  // no surname at all
    // The statement as written, run by the engine on a connection without images.
    const auto withoutImages = [&] {
        auto c = onServer() ? std::make_unique<Connection>(ServerAddress{testServerUri()})
                            : std::make_unique<Connection>(db.folder());
        c->setTableImagesUsed(false);
        return c;
    };
    // Two separate connections without images: one runs the statement itself and gives the
    // expected rows, the other goes through prefixSearch so that a server may choose the range.
    const std::unique_ptr<Connection> engine = withoutImages(), ranges = withoutImages();
    // What the server ran last for the connection of the ranges.
    QVariant pid;
    // The process number identifies this connection on the server, so that another connection can
    // ask which statement it ran last.
    if (onServer()) {
        Query q(ranges.get());
        q.SetSQL({"select pg_backend_pid()"});
        q.Open();
        pid = q.Field(0);
    }
    const auto lastOnServer = [&] {
        return db.sql("select query from pg_stat_activity where pid = ?", {pid}).value(0).toString();
    };
    const QStringList typed = {"", "   ", "и", "ИВ", "ив", "Ив ", "ё", "Ё", "фё", "фе", "o'", "'", "%", "_", "Ив_",
                               "100%", "iv", "I", "z", "Щ", "  ив", "ş", "STRASSE", "strasse",
                               "%ов", "%_н", "и%н%", "__", "%ё%", "_В", "%'%", "o_b%", "%%", "%а"};
    // Turns a result into one text that starts with the first field's name and the number of
    // fields, so that results with other columns differ even when both are empty. On the server
    // the rows are sorted first, since no order is promised there.
    const auto rowsOf = [](Query& q) {
        QStringList rows;
        for (int r = 0; r < q.RecordCount(); ++r) {
            QStringList values;
            for (int f = 0; f < q.FieldCount(); ++f) values << q.Value(r, f).toString();
            rows << values.join('|');
        }
        if (onServer()) rows.sort();
        return q.FieldName(0) + QString::number(q.FieldCount()) + ": " + rows.join('\n');
    };
    int served = 0, ranged = 0;
    // Runs the whole set of typed texts on two columns and then the plain lists, and adds up how
    // often the image or the range answered. It is called again after each round of writes; the
    // argument says in a failure which round it was.
    const auto compareAll = [&](const char* when) {
        for (const QString& t : typed) {
            for (const char* column : {"fam_avtor", "nazvanie"}) {
                Query image(DM->ADOConnection1), statement(engine.get()), range(ranges.get());
                Data::prefixSearch(image, "inventarnaia_kniga1", column, t);
                served += image.FromTableImage();
                // The statement is taken from the query just searched, so both sides run the same
                // text. Its pattern is built here by the rule of the search: "Ив " is trimmed and
                // folded and becomes ИВ%.
                statement.SetSQL(image.SQL());
                statement.SetParam(0, ParamType::Text, Text::foldUpper(Text::trimBlanks(t)) + '%');
                statement.Open();
                // Makes sure the expected rows really come from the engine. If this side were
                // served from an image as well, the comparison would prove nothing.
                QVERIFY(!statement.FromTableImage());
                const QString expected = rowsOf(statement);
                QVERIFY2(rowsOf(image) == expected, qPrintable(QString("%1, %2 '%3'").arg(when, column, t)));
                if (onServer()) {
                    Data::prefixSearch(range, "inventarnaia_kniga1", column, t);
                    // The operator occurs in a lookup by range and not in a search by like. It has
                    // to be read before the next statement runs on that connection, because the
                    // server shows the last one only.
                    ranged += lastOnServer().contains("~>=~");
                    QVERIFY2(rowsOf(range) == expected, qPrintable(QString("range: %1, %2 '%3'").arg(when, column, t)));
                }
            }
        }
        for (const QStringList& sql : {QStringList{"select * from inventarnaia_kniga1", "where 1=1"},
                                        QStringList{"select  inv_nomer, nazvanie, fam_avtor, dat_zap_k",
                                                    "from inventarnaia_kniga1", "where 1=1"},
                                        QStringList{"select * from Goroda4"}}) {
            Query image(DM->ADOConnection1), statement(engine.get());
            image.SetSQL(sql);
            statement.SetSQL(sql);
            image.Open();
            statement.Open();
            served += image.FromTableImage();
            QVERIFY2(rowsOf(image) == rowsOf(statement), qPrintable(QString("%1, %2").arg(when, sql.join(' '))));
        }
    };
    compareAll("as written");
    // The image answered, not only the statement (on a server also the
    // range, for every text typed without a wildcard).
    QVERIFY(served > 40);
    // Eighteen of the typed texts are not blank and hold no wildcard, which gives 36 searches over
    // two columns; more than 30 of them must have used the range.
    QVERIFY(!onServer() || ranged > 30);

    // This program writes through a list served from the image: the image
    // itself is never changed, the list takes rows of its own.
    Query list(DM->ADOConnection1);
    Data::prefixSearch(list, "inventarnaia_kniga1", "fam_avtor", "ив");
    QVERIFY(list.FromTableImage());
    // Changes, deletes and empties a row through a list that came from the image. The comparison
    // afterwards would show any of it that was wrongly written into the shared image or missing
    // from it.
    list.SetFieldValue(list.FieldIndex("fam_avtor"), "Ивушкин");
    list.Post();
    list.MoveTo(1);
    list.Delete();
    list.MoveTo(0);
    // Sets the surname to null, so a row that the image used to find has to drop out of the
    // searches.
    list.SetFieldValue(list.FieldIndex("fam_avtor"), QVariant());
    list.Post();
    Query insert(DM->ADOConnection1);
    insert.SetSQL({"insert into inventarnaia_kniga1 (num, inv_nomer, fam_avtor) values (:q, :w, :e)"});
    insert.SetParam(0, ParamType::Integer, 60);
    insert.SetParam(1, ParamType::Integer, 600);
    insert.SetParam(2, ParamType::Text, "иволгин");
    insert.ExecSQL();
    // Counts the times an image was brought up to date from single rows. It is read before the
    // comparison, because the update happens when the next search needs the image.
    const qint64 patchedBefore = DM->ADOConnection1->images().patches();
    compareAll("after this program's writes");
    // Brought up to date from the rows written, not read whole again.
    QVERIFY(DM->ADOConnection1->images().patches() > patchedBefore);
    // Writes over writes: a row written before is written again or deleted,
    // and a row takes a freed rowid in the middle of the table.
    insert.SetParam(0, ParamType::Integer, 61);
    insert.SetParam(1, ParamType::Integer, 610);
    insert.SetParam(2, ParamType::Text, "Ивченко");
    insert.ExecSQL();
    compareAll("after the first writes were laid over the table");
    // The third statement looks for the lowest rowid with no successor and takes the place after
    // it. The delete through the list left such a gap, so the new row lands between old ones, and
    // the image has to show it there and not at the end.
    for (const char* sql : {"update inventarnaia_kniga1 set fam_avtor = 'ивашов' where num = 60",
                            "delete from inventarnaia_kniga1 where num = 61",
                            "insert into inventarnaia_kniga1 (rowid, num, inv_nomer, fam_avtor) "
                            "values ((select min(rowid) + 1 from inventarnaia_kniga1 a where not exists "
                            "(select 1 from inventarnaia_kniga1 b where b.rowid = a.rowid + 1)), 62, 620, 'Ивин')"}) {
        if (onServer() && QByteArray(sql).contains("rowid")) continue;  // a row's place is the server's
        Query write(DM->ADOConnection1);
        write.SetSQL({sql});
        write.ExecSQL();
    }
    const qint64 patchedAgain = DM->ADOConnection1->images().patches();
    compareAll("after writes over writes");
    QVERIFY(DM->ADOConnection1->images().patches() > patchedAgain);
    db.sql("insert into Goroda4 values('Орёл')");

    // Another program writes: the next search lays the rows it wrote over the image.
    db.sql("update inventarnaia_kniga1 set fam_avtor = 'иванцов' where num = 7");
    db.sql("delete from inventarnaia_kniga1 where num = 13");
    db.sql("insert into inventarnaia_kniga1 (num, inv_nomer, fam_avtor) values (50, 500, 'Ивлев')");
    compareAll("after another program's writes");

    // A list shown before a write stays the snapshot it was.
    Query before(DM->ADOConnection1);
    Data::prefixSearch(before, "inventarnaia_kniga1", "fam_avtor", "");
    const int rows = before.RecordCount();
    // Empties the table behind the back of an open list. That list keeps its rows, while a new
    // search must see none, so bringing the image up to date must not reach into lists already
    // handed out.
    db.sql("delete from inventarnaia_kniga1");
    QCOMPARE(before.RecordCount(), rows);
    Query after(DM->ADOConnection1);
    Data::prefixSearch(after, "inventarnaia_kniga1", "fam_avtor", "");
    QCOMPARE(after.RecordCount(), 0);
}

// Rows are packed in chunks of a megabyte and never span two: rows that
// cross a chunk's end, and a text larger than a chunk, read back whole.
void DataTest::rowsSpanningChunksReadBackWhole()
{
    RowStore store;
    QList<QList<QVariant>> rows;
    for (int i = 0; i < 40; ++i) {
        // The usual texts have 70000 letters and more, about 140000 bytes in UTF-8, so some seven
        // rows fill a chunk and the next one has to start another. Row 17, with over three million
        // letters, is larger than a whole chunk.
        const int size = i == 17 ? 3 << 20 : 70000 + i * 997;
        // The letter changes from row to row, and so does the length, so a row read from a
        // neighbour's place would not compare equal. The null and the fraction check that the
        // values after a long text are still found.
        rows << QList<QVariant>{i, QString(size, QChar(u'А' + i % 32)), QDate(2008, 3, 5).addDays(i), QVariant(), 2.5 * i};
        store.appendRow(rows.last());
    }
    // The new row is far shorter than the old one and has a number where a null was. The rows
    // around it must not notice.
    store.replaceRow(3, {3, QStringLiteral("заменено"), QDate(2001, 1, 1), 1, 0.5});
    rows[3] = {3, QStringLiteral("заменено"), QDate(2001, 1, 1), 1, 0.5};
    RowStore copy;
    RowStore whole;
    for (int i = 0; i < store.count(); ++i) {
        // Copies three columns in another order, so the copy's first value is the original's
        // fifth. The second store takes the first five columns as they stand.
        copy.copyRow(store, i, {4, 1, 0});
        whole.copyRow(store, i, 5);
    }
    QCOMPARE(store.count(), 40);
    for (int i = 0; i < 40; ++i) {
        QCOMPARE(store.row(i, 5), rows[i]);
        QCOMPARE(copy.row(i, 3), (QList<QVariant>{rows[i][4], rows[i][1], rows[i][0]}));
        QCOMPARE(whole.row(i, 5), rows[i]);
    }
}

// Values are stored in as few bytes as hold them: each width's bounds, texts
// either side of the short length (counted in bytes, so Cyrillic crosses it
// at half the letters) and dates read back exactly, in a row with others.
void DataTest::valuesReadBackAtEveryWidth()
{
    const qint64 big = std::numeric_limits<qint64>::max();
    // The numbers come in pairs on either side of a width's limit, such as 127 and 128. The texts
    // do the same: 246 and 247 Latin letters, and 123 and 124 Cyrillic ones, which are 246 and 248
    // bytes. The last date has a day number too large for 32 bits.
    const QList<QVariant> values{
        QVariant(), 0, -1, 127, 128, -128, -129, 32767, 32768, -32768, -32769,
        qlonglong(2147483647), qlonglong(2147483648LL), qlonglong(-2147483648LL),
        qlonglong(-2147483649LL), qlonglong(big), qlonglong(-big - 1), 0.1, -1e300,
        QString(""), QString("a"), QString(246, 'x'), QString(247, 'x'), QString(123, u'ё'),
        QString(124, u'ё'), QString(5000, u'Ж'), QDate(1900, 1, 1), QDate(2026, 12, 15),
        QDate(1, 1, 1), QDate::fromJulianDay(qint64(1) << 40)};
    RowStore store;
    // The row is added twice and the second one is read back, so its values do not start at the
    // beginning of the store.
    store.appendRow(values);
    store.appendRow(values);
    RowStore copy;
    copy.copyRow(store, 1, int(values.size()));
    for (const RowStore* s : {&store, &copy}) {
        const QList<QVariant> row = s->row(s->count() - 1, int(values.size()));
        for (int i = 0; i < values.size(); ++i) {
            // Integers come back as 64-bit values whatever width they were stored in, so the
            // expected int is widened before the types are compared. The other values must return
            // in the type they went in with.
            const QVariant want = values[i].typeId() == QMetaType::Int ? QVariant(values[i].toLongLong())
                                                                      : values[i];
            QVERIFY2(row[i] == want && row[i].typeId() == want.typeId(),
                     qPrintable(QString("value %1: %2").arg(i).arg(row[i].toString().left(20))));
        }
    }
}

void DataTest::failingRollbackKeepsTheFirstError_data()
{
    // How the rollback of the inner write (a savepoint in the outer one)
    // fails after a statement in it was refused.
    QTest::addColumn<QString>("how");
    // The inner write then has nothing to roll back to, and the attempt is an error of its own.
    // The other case depends on the engine, since a file has no link to cut and the server no
    // authorizer.
    QTest::newRow("its savepoint already released") << "released";
    if (onServer()) QTest::newRow("the link cut by the server") << "cut";
    else QTest::newRow("the rollback refused by the engine") << "refused";
}

// A write whose rollback fails as well: the librarian reads the error that
// stopped the write, nothing of it stays, and the connection writes again.
void DataTest::failingRollbackKeepsTheFirstError()
{
    QFETCH(QString, how);
    TempDatabase db;
    const Connection* conn = DM->ADOConnection1;
    // Runs one statement directly on the connection, without Query, so nothing but the two
    // transactions stands between the error and the rollback.
    const auto run = [&](const QString& sql, const QVariantList& values = {}) {
        Statement st(conn, sql);
        for (int i = 0; i < values.size(); ++i) st.bind(i, values[i]);
        st.step();
    };
    qint64 backend = 0;
    if (how == "cut") {
        // The number of the server process has to be asked for before the transactions begin;
        // afterwards it is what tells another connection which link to cut.
        Statement pid(conn, "select pg_backend_pid()");
        pid.step();
        backend = pid.integer(0);
    }
    const QString message = messageOf([&] {
        // Neither transaction is committed in here. The refused statement leaves the block by an
        // error, the inner one is destroyed first and the outer one after it, and each undoes its
        // own part on the way out.
        Transaction outer(conn);
        run("insert into razd values(?)", {"Цех 1"});
        Transaction inner(conn);
        run("insert into razd values(?)", {"Цех 2"});
        if (how == "released") run("release savepoint foliarii_write");
        if (how == "refused")
            sqlite3_set_authorizer(conn->handle(), [](void*, int action, const char* verb, const char*, const char*,
                                                      const char*) {
                // Refuses the rollback of a savepoint and nothing else, so opening the inner write
                // and undoing the outer one still work.
                return action == SQLITE_SAVEPOINT && QByteArray(verb) == "ROLLBACK" ? SQLITE_DENY : SQLITE_OK;
            }, nullptr);
        try {
            run("insert into inventarnaia_kniga1 (god_izdan) values (?)", {"19a5"});
        } catch (const AppError&) {
            // The link is cut after the statement was refused and before the transactions are
            // undone, so the refusal stays the first error. The call waits for the server process
            // to end, or the rollback might still find it alive.
            if (how == "cut") db.sql("select pg_terminate_backend(?, 10000)", {backend});
            throw;
        }
    });
    // Removed after messageOf has returned, when both transactions are already gone; earlier, the
    // inner rollback would have succeeded.
    if (how == "refused") sqlite3_set_authorizer(conn->handle(), nullptr, nullptr);
    // The message must be the refusal of the value 19a5. An error raised by the failing rollback
    // may not take its place, as it would tell the librarian nothing about the cause.
    QVERIFY2(message.contains(integerRefused()), qPrintable(message));
    QCOMPARE(db.sql("select count(*) from razd").value(0).toInt(), 0);
    // A new transaction on the same connection shows that no half-open one was left behind and,
    // where the link was cut, that the connection has been made again.
    Transaction again(conn);
    run("insert into razd values(?)", {"Цех 3"});
    again.commit();
    QCOMPARE(db.sql("select name from razd"), QList<QVariant>{"Цех 3"});
}

// Two programs start on the same new folder at once: the one that waits for
// the other's lock opens the tables the other made, instead of making them
// a second time.
void DataTest::twoProgramsMakeOneNewLibrary()
{
    if (onServer()) QSKIP("a database folder and its file");
    QTemporaryDir dir;
    sqlite3* first = nullptr;
    // The first program is played by a bare SQLite connection, so the test decides exactly when
    // its transaction ends.
    QCOMPARE(sqlite3_open_v2(QDir(dir.path()).filePath(Connection::FileName).toUtf8().constData(), &first,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
             SQLITE_OK);
    // begin immediate takes the write lock at once, before any table is made, so the second
    // program has to wait from its first attempt to write.
    QStringList making{"begin immediate"};
    for (const TableDef& t : Schema::tables()) making << Schema::createStatement(t);
    making << Schema::statementsAfter(1);
    // Both marks are set inside the same transaction as the tables, so another program sees either
    // an empty file or a complete library of the current version.
    making << QString("PRAGMA application_id=%1").arg(Connection::ApplicationId)
           << QString("PRAGMA user_version=%1").arg(Connection::SchemaVersion);
    QCOMPARE(sqlite3_exec(first, making.join(';').toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    // The first commits while the second waits for its lock.
    Connection::setWaitIndicator([&](bool waiting) {
        if (waiting) sqlite3_exec(first, "commit", nullptr, nullptr, nullptr);
    });
    const QString refused = messageOf([&] {
        TDM second(dir.path());
        DM = &second;
        Query q(DM->ADOConnection1);
        q.SetSQL({"insert into razd value(:name)"});
        q.SetParam(0, ParamType::Text, "Цех 5");
        q.ExecSQL();
        DM = nullptr;
    });
    // Taken back before the first connection is closed, because the function refers to this test's
    // local variables.
    Connection::setWaitIndicator({});
    // Autocommit is on again only if the commit was run, so this confirms that the second program
    // really waited and did not get past the lock.
    QCOMPARE(sqlite3_get_autocommit(first), 1);
    sqlite3_close(first);
    QCOMPARE(refused, QString());
    // Read through a third connection after the others are closed, so the row is known to be in
    // the file the first program made.
    const Connection again(dir.path());
    Statement names(&again, "select name from razd");
    QVERIFY(names.step());
    QCOMPARE(names.value(0).toString(), QString("Цех 5"));
}

// A second program writing the same database: `--writer DIR ID COUNT`.
static int runWriter(const QStringList& args)
{
    try {
        // Opens the database the parent process named, as a desk of its own. The arguments keep
        // their places from the command line, so the folder is at 2, the writer's name at 3 and
        // the count at 4.
        const auto dm = anotherDesk(args.at(2));
        DM = dm.get();
        // "dying": writes its rows in a transaction, says so and waits to be killed.
        const bool dying = args.at(3) == "dying";
        // Empty for an ordinary writer, whose inserts then commit one by one. It is declared after
        // dm and so is destroyed before the connection it works on.
        std::optional<Transaction> open;
        if (dying) open.emplace(dm->ADOConnection1);
        Query q(DM->ADOConnection1);
        for (int i = 0; i < args.at(4).toInt(); ++i) {
            q.SetSQL({"insert into razd value(:name)"});
            q.SetParam(0, ParamType::Text, QString("writer %1 row %2").arg(args.at(3)).arg(i));
            q.ExecSQL();
        }
        if (dying) {
            std::fputs("written\n", stdout);
            // Output to a pipe is buffered, so without the flush the parent would wait for the
            // line in vain.
            std::fflush(stdout);
            QThread::sleep(600);
        }
        DM = nullptr;
        return 0;
    } catch (const AppError& e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

// A desk adding numbered rows as the adding windows do: `--adder DIR TABLE COUNT`.
static int runAdder(const QStringList& args)
{
    // Declared outside the try so that the number is still known when an insert is refused.
    int added = 0;
    try {
        const auto dm = anotherDesk(args.at(2));
        DM = dm.get();
        const QString table = args.at(3);
        // The adding windows' statements, with the values of one row.
        const QHash<QString, QPair<QString, QVariantList>> rows = {
            {"inventarnaia_kniga1",
             {"insert into inventarnaia_kniga1 values(:q,:w,:e,:r,:t,:y,:u,:i,:o,:p,:a)",
              {1, QDate(2020, 1, 2), 7, "Автор", "И", "О", "Название", 1999, 100, 0}}},
            {"formuliar_chitatelia2",
             {"insert into formuliar_chitatelia2 values(:q,:w,:e,:r,:t,:y,:u,:i,:o,:p,:a,:s,:d)",
              {5, "Фамилия", "И", "О", "Цех", "Город", "Улица", 1, 2, 3, 4, "ОВД"}}},
            {"vidacha_knig31",
             {"insert into vidacha_knig31 values(:q,:w,:e,:n,:t,\"Долг\")", {7, 5, "02.01.2020", QDate(2020, 1, 12)}}},
        };
        Query insert(DM->ADOConnection1), scratch(DM->ADOConnection1);
        insert.SetSQL({rows[table].first});
        const QVariantList& values = rows[table].second;
        for (int i = 0; i < values.size(); ++i) {
            const int type = values[i].typeId();
            // The parameter's type follows from the C++ type of the value. The position is shifted
            // by one because position 0 belongs to the number: the first value of a book goes to
            // :w.
            insert.SetParam(i + 1, type == QMetaType::QDate ? ParamType::DateTime
                                   : type == QMetaType::Int ? ParamType::Integer
                                                            : ParamType::Text,
                            values[i]);
        }
        insert.DeclareParams({ParamType::Integer});
        try {
            // The counter goes up after the insert has succeeded, so when one is refused it equals
            // the rows already written, which is what the parent adds up.
            for (; added < args.at(4).toInt(); ++added) Data::insertNumbered(insert, scratch, table);
        } catch (const AppError& e) {
            // Refused while adding: says how many rows it added before, and why.
            printf("%d\n", added);
            fprintf(stderr, "%s\n", e.what());
            DM = nullptr;
            return 3;
        }
        printf("%d\n", added);
        DM = nullptr;
        return 0;
    } catch (const AppError& e) {
        // Refused before adding anything (the library could not be opened).
        printf("0\n");
        // The same code and the same two outputs as a refusal during the adding, so the parent can
        // treat both alike and count zero rows for this desk.
        fprintf(stderr, "%s\n", e.what());
        return 3;
    }
}

int main(int argc, char** argv)
{
    // Made before the mode is chosen, since both the child processes and the tests need it: the
    // parent finds its own executable through it.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The child modes are handled before Qt Test sees the command line, which does not know these
    // arguments. Five entries are needed: the program, the mode, the folder and two values.
    if (args.size() >= 5 && args.at(1) == "--writer") return runWriter(args);
    if (args.size() >= 5 && args.at(1) == "--adder") return runAdder(args);
    DataTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_data.moc"
