#include "Schema.h"

#include <QHash>
#include <QList>
#include <QPair>

namespace Schema {

const std::vector<TableDef>& tables()
{
    using T = ColumnType;
    static const std::vector<TableDef> defs = {
        {"inventarnaia_kniga1",
         {{"num", T::Integer}, {"num_v_kinv", T::Integer}, {"dat_zap_k", T::Date},
          {"inv_nomer", T::Integer}, {"fam_avtor", T::Text}, {"imia_avtor", T::Text},
          {"otch_avtor", T::Text}, {"nazvanie", T::Text}, {"god_izdan", T::Integer},
          {"cena", T::Integer}, {"num_ac_vib", T::Integer}}},
        {"formuliar_chitatelia2",
         {{"num", T::Integer}, {"num_chit_b", T::Integer}, {"familia", T::Text},
          {"imia", T::Text}, {"otchectvo", T::Text}, {"cex", T::Text}, {"gorod", T::Text},
          {"ulica", T::Text}, {"num_doma", T::Integer}, {"num_kvart", T::Integer},
          {"ceria_pacp", T::Integer}, {"num_pacp", T::Integer}, {"kem_vidan", T::Text}}},
        {"vidacha_knig31",
         {{"num", T::Integer}, {"inv_num", T::Integer}, {"num_chit_b", T::Integer},
          {"data_vid", T::Text}, {"data_vozvr", T::Date}, {"coctoianie", T::Text}}},
        {"razd", {{"name", T::Text}}},
        {"Goroda4", {{"gorod", T::Text}}},
        {"kem_vidan", {{"vidan", T::Text}}},
    };
    return defs;
}

// The column list of a table in an engine's words: its integer type and the
// check that a date column holds a real calendar date (%1: the column).
static QString columnList(const TableDef& table, const QString& integerType, const QString& isDate)
{
    QStringList cols;
    for (const ColumnDef& c : table.columns) {
        switch (c.type) {
        case ColumnType::Integer: cols << c.name + u' ' + integerType; break;
        case ColumnType::Text: cols << c.name + " TEXT"; break;
        case ColumnType::Date:
            cols << QStringLiteral("%1 TEXT CONSTRAINT \"%1 is not a valid date\" CHECK (%1 IS NULL OR %2)")
                        .arg(c.name, isDate.arg(c.name));
            break;
        }
    }
    return cols.join(", ");
}

QString createStatement(const TableDef& table)
{
    return QStringLiteral("CREATE TABLE %1 (%2) STRICT")
        .arg(table.name, columnList(table, QStringLiteral("INTEGER"), QStringLiteral("date(%1, '+0 days') IS %1")));
}

QString serverCreateStatement(const TableDef& table)
{
    return QStringLiteral("CREATE TABLE %1 (%2)")
        .arg(table.name, columnList(table, QStringLiteral("bigint"), QStringLiteral("foliarii_is_date(%1)")));
}

const QStringList& searchedColumns()
{
    static const QStringList columns{"inventarnaia_kniga1.fam_avtor", "inventarnaia_kniga1.nazvanie",
                                     "formuliar_chitatelia2.familia", "formuliar_chitatelia2.cex",
                                     "vidacha_knig31.data_vid", "razd.name", "Goroda4.gorod", "kem_vidan.vidan"};
    return columns;
}

static const QHash<QString, ColumnType>& columnTypes()
{
    static const QHash<QString, ColumnType> types = [] {
        QHash<QString, ColumnType> h;
        for (const TableDef& t : tables())
            for (const ColumnDef& c : t.columns) h.insert(c.name.toLower(), c.type);
        return h;
    }();
    return types;
}

ColumnType typeOfColumn(const QString& name)
{
    return columnTypes().value(name.toLower(), ColumnType::Text);
}

// ------------------------------------------------------------ version 2

const TableDef& eventsTable()
{
    using T = ColumnType;
    static const TableDef def = {"sobytiia_vidachi",
                                 {{"num", T::Integer}, {"inv_num", T::Integer}, {"num_chit_b", T::Integer},
                                  {"sobytie", T::Text}, {"vremia", T::Text}, {"data_vozvr", T::Date}}};
    return def;
}

namespace {

// The columns read by the histories: a reader's loans, a book's loans, the
// events of a loan, and the book and reader a loan names.
const QList<QPair<QString, QString>> HistoryIndexes = {
    {"vidacha_knig31", "num_chit_b"},      {"vidacha_knig31", "inv_num"},
    {"sobytiia_vidachi", "num"},           {"inventarnaia_kniga1", "inv_nomer"},
    {"formuliar_chitatelia2", "num_chit_b"},
};

QStringList indexStatements()
{
    QStringList out;
    for (const auto& [table, column] : HistoryIndexes)
        out << QStringLiteral("CREATE INDEX %1_%2 ON %1 (%2)").arg(table, column);
    return out;
}

// A state change of a loan and the event it is: (trigger, condition, word).
struct EventRule {
    QString trigger;
    QString when;  // over old and new
    QString word;
};
const QList<EventRule>& updateRules()
{
    static const QList<EventRule> rules = {
        {"sobytiia_vidachi_vozvrat", "old.coctoianie = 'Долг' AND new.coctoianie = 'Сдана'", EventReturned},
        {"sobytiia_vidachi_otmena", "old.coctoianie = 'Сдана' AND new.coctoianie = 'Долг'", EventReturnUndone},
        {"sobytiia_vidachi_prodlenie",
         "old.coctoianie = 'Долг' AND new.coctoianie = 'Долг' AND new.data_vozvr IS DISTINCT FROM old.data_vozvr",
         EventRenewed},
    };
    return rules;
}

const QString IssueTrigger = QStringLiteral("sobytiia_vidachi_vidacha");

// The event row of the loan as it is after the change (%1: the word, %2: now
// as local time "yyyy-MM-dd HH:mm:ss" in the engine's words).
QString eventInsert(const QString& word, const QString& now)
{
    return QStringLiteral("INSERT INTO sobytiia_vidachi VALUES (new.num, new.inv_num, new.num_chit_b, '%1', ")
               .arg(word)
           + now + QStringLiteral(", new.data_vozvr);");
}

} // namespace

QStringList version2Statements()
{
    const QString now = QStringLiteral("strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime')");
    QStringList out{createStatement(eventsTable())};
    out << indexStatements();
    out << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON vidacha_knig31 BEGIN %2 END")
               .arg(IssueTrigger, eventInsert(EventIssued, now));
    for (const EventRule& r : updateRules()) {
        // (SQLite's IS NOT is the server's IS DISTINCT FROM.)
        QString when = r.when;
        when.replace(QLatin1String("IS DISTINCT FROM"), QLatin1String("IS NOT"));
        out << QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE ON vidacha_knig31 WHEN %2 BEGIN %3 END")
                   .arg(r.trigger, when, eventInsert(r.word, now));
    }
    return out;
}

QStringList serverVersion2Statements()
{
    QStringList out{serverCreateStatement(eventsTable())};
    out << indexStatements();
    // The desk's session keeps its local time zone (ServerLink), so the
    // clock's local time is the desk's.
    const QString now = QStringLiteral("to_char(clock_timestamp(), 'YYYY-MM-DD HH24:MI:SS')");
    QString body = QStringLiteral("IF TG_OP = 'INSERT' THEN %1 ").arg(eventInsert(EventIssued, now));
    for (const EventRule& r : updateRules())
        body += QStringLiteral("ELSIF %1 THEN %2 ").arg(r.when, eventInsert(r.word, now));
    out << QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN %2"
                          "END IF; RETURN NULL; END $f$")
               .arg(ServerEventFunction, body);
    out << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT OR UPDATE ON vidacha_knig31 FOR EACH ROW EXECUTE FUNCTION %2()")
               .arg(ServerEventTrigger, ServerEventFunction);
    return out;
}

const QStringList& eventTriggers()
{
    static const QStringList names = [] {
        QStringList n{IssueTrigger};
        for (const EventRule& r : updateRules()) n << r.trigger;
        return n;
    }();
    return names;
}

// ------------------------------------------------------------ version 3

const TableDef& stocktakingTable()
{
    using T = ColumnType;
    static const TableDef def = {"inventarizatsiia", {{"num", T::Integer}, {"nachalo", T::Text}, {"konec", T::Text}}};
    return def;
}

const TableDef& scansTable()
{
    using T = ColumnType;
    static const TableDef def = {"inventarizatsiia_skany",
                                 {{"num", T::Integer}, {"nomer", T::Integer}, {"inv_num", T::Integer},
                                  {"vremia", T::Text}, {"rezultat", T::Text}, {"fam_avtor", T::Text},
                                  {"nazvanie", T::Text}, {"num_chit_b", T::Integer}, {"chitatel", T::Text},
                                  {"data_vozvr", T::Date}}};
    return def;
}

namespace {

// A scan asks whether its number was counted before in the session and
// whether the book is on loan; the window lists a session's last scans; the
// counts and the result's lists read a session's scans by their result, and
// the books of the inventory book not counted and not on loan. (Whether a
// book is on loan is one look into the loans' index by book and state; an
// index led by the state would reorder the lists of open loans, which show
// the rows in the order they lie.)
const QStringList StocktakingIndexes = {
    QStringLiteral("CREATE INDEX inventarizatsiia_skany_inv_num ON inventarizatsiia_skany (num, inv_num)"),
    QStringLiteral("CREATE INDEX inventarizatsiia_skany_nomer ON inventarizatsiia_skany (num, nomer)"),
    QStringLiteral("CREATE INDEX inventarizatsiia_skany_rezultat ON inventarizatsiia_skany (num, rezultat)"),
    QStringLiteral("CREATE INDEX vidacha_knig31_inv_num_coctoianie ON vidacha_knig31 (inv_num, coctoianie)"),
};

// The statistics read the last return of each loan: the returns and undone
// returns alone, with what is read of them, so that one pass over them reads
// neither the issues and renewals nor the rows themselves.
QString returnsIndex()
{
    return QStringLiteral("CREATE INDEX sobytiia_vidachi_vozvraty ON sobytiia_vidachi "
                          "(num, sobytie, vremia, inv_num, num_chit_b) WHERE sobytie IN ('%1', '%2')")
        .arg(EventReturned, EventReturnUndone);
}

} // namespace

QStringList version3Statements()
{
    return QStringList{createStatement(stocktakingTable()), createStatement(scansTable())} << StocktakingIndexes
                                                                                         << returnsIndex();
}

QStringList serverVersion3Statements()
{
    return QStringList{serverCreateStatement(stocktakingTable()), serverCreateStatement(scansTable())}
           << StocktakingIndexes << returnsIndex();
}

// ------------------------------------------------------------ version 4

const TableDef& changeLogTable()
{
    using T = ColumnType;
    static const TableDef def = {"zhurnal_izmenenii",
                                 {{"num", T::Integer}, {"tablitsa", T::Text}, {"stroka", T::Integer},
                                  {"tranzaktsiia", T::Integer}}};
    return def;
}

QString changeLogMarker() { return QStringLiteral("insert into zhurnal_izmenenii (tablitsa, stroka) values (null, null)"); }

namespace {

// The file's triggers that log the changes of one table.
QStringList logTriggers(const QString& table)
{
    const QString name = table.toLower();
    const QString entry = QStringLiteral("INSERT INTO zhurnal_izmenenii (tablitsa, stroka) VALUES ('%1', %2.rowid);");
    return {QStringLiteral("CREATE TRIGGER zhurnal_%1_i AFTER INSERT ON %2 BEGIN %3 END")
                .arg(name, table, entry.arg(name, QStringLiteral("new"))),
            QStringLiteral("CREATE TRIGGER zhurnal_%1_u AFTER UPDATE ON %2 BEGIN %3 END")
                .arg(name, table, entry.arg(name, QStringLiteral("old"))),
            // A row keeps its rowid unless the update names a new one.
            QStringLiteral("CREATE TRIGGER zhurnal_%1_r AFTER UPDATE ON %2 WHEN new.rowid <> old.rowid BEGIN %3 END")
                .arg(name, table, entry.arg(name, QStringLiteral("new"))),
            QStringLiteral("CREATE TRIGGER zhurnal_%1_d AFTER DELETE ON %2 BEGIN %3 END")
                .arg(name, table, entry.arg(name, QStringLiteral("old")))};
}

QStringList logTriggerNames(const QString& table)
{
    QStringList n;
    for (const char* op : {"i", "u", "r", "d"}) n << QStringLiteral("zhurnal_%1_%2").arg(table.toLower(), QLatin1String(op));
    return n;
}

// The server's triggers that log the changes of one table.
QStringList serverLogTriggers(const QString& table)
{
    return {QStringLiteral("CREATE TRIGGER %1 AFTER INSERT OR UPDATE OR DELETE ON %2 "
                           "FOR EACH ROW EXECUTE FUNCTION %3()")
                .arg(ServerChangeTrigger, table, ServerChangeFunction),
            QStringLiteral("CREATE TRIGGER %1 BEFORE TRUNCATE ON %2 FOR EACH STATEMENT EXECUTE FUNCTION %3()")
                .arg(ServerTruncateTrigger, table, ServerTruncateFunction)};
}

} // namespace

QStringList changeLogTriggerStatements()
{
    QStringList out;
    for (const TableDef& t : tables()) out << logTriggers(t.name);
    return out;
}

const QStringList& changeLogTriggers()
{
    static const QStringList names = [] {
        QStringList n;
        for (const TableDef& t : tables()) n << logTriggerNames(t.name);
        return n;
    }();
    return names;
}

QStringList changeLogDrops()
{
    QStringList out;
    for (const QString& name : changeLogTriggers()) out << QStringLiteral("DROP TRIGGER %1").arg(name);
    return out;
}

QStringList version4Statements()
{
    return QStringList{QStringLiteral("CREATE TABLE zhurnal_izmenenii (num INTEGER PRIMARY KEY AUTOINCREMENT, "
                                      "tablitsa TEXT, stroka INTEGER, tranzaktsiia INTEGER) STRICT")}
           << changeLogTriggerStatements();
}

QStringList serverChangeLogTriggerStatements()
{
    QStringList out;
    for (const TableDef& t : tables()) out << serverLogTriggers(t.name);
    return out;
}

QStringList serverChangeLogDrops()
{
    QStringList out;
    for (const TableDef& t : tables())
        out << QStringLiteral("DROP TRIGGER %1 ON %2").arg(ServerChangeTrigger, t.name)
            << QStringLiteral("DROP TRIGGER %1 ON %2").arg(ServerTruncateTrigger, t.name);
    return out;
}

QStringList serverVersion4Statements()
{
    // A row's place (block, item) as the one number the program keeps.
    const QString place = QStringLiteral("((%1.ctid::text::point)[0]::bigint << 16 | (%1.ctid::text::point)[1]::bigint)");
    return QStringList{
               // Each entry carries its transaction: one that commits after a
               // desk read the log may hold entries numbered before the last
               // one the desk read (ChangeLog.h).
               QStringLiteral("CREATE TABLE zhurnal_izmenenii (num bigserial PRIMARY KEY, tablitsa text, stroka bigint, "
                              "tranzaktsiia bigint DEFAULT pg_current_xact_id()::text::bigint)"),
               QStringLiteral("CREATE INDEX zhurnal_izmenenii_tranzaktsiia ON zhurnal_izmenenii (tranzaktsiia)"),
               QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
                              "IF TG_OP <> 'INSERT' THEN INSERT INTO zhurnal_izmenenii (tablitsa, stroka) "
                              "VALUES (TG_TABLE_NAME, %2); END IF; "
                              "IF TG_OP <> 'DELETE' THEN INSERT INTO zhurnal_izmenenii (tablitsa, stroka) "
                              "VALUES (TG_TABLE_NAME, %3); END IF; RETURN NULL; END $f$")
                   .arg(ServerChangeFunction, place.arg(QStringLiteral("OLD")), place.arg(QStringLiteral("NEW"))),
               // A table emptied at once leaves a marker.
               QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
                              "%2; RETURN NULL; END $f$")
                   .arg(ServerTruncateFunction, changeLogMarker())}
           << serverChangeLogTriggerStatements();
}

// ------------------------------------------------------------ version 5

const TableDef& holdsTable()
{
    using T = ColumnType;
    static const TableDef def = {"broni",
                                 {{"num", T::Integer}, {"num_chit_b", T::Integer}, {"fam_avtor", T::Text},
                                  {"imia_avtor", T::Text}, {"otch_avtor", T::Text}, {"nazvanie", T::Text},
                                  {"kluch", T::Text}, {"ochered", T::Integer}, {"sostoianie", T::Text},
                                  {"inv_num", T::Integer}, {"vremia", T::Text}, {"data_do", T::Date},
                                  {"izmeneno", T::Text}, {"prichina", T::Text}}};
    return def;
}

namespace {

// A hold is found by its number; a title's queue by its key and state, in
// order of place; a reader's holds by card; the hold a copy is kept for by
// the copy; the list by state. A title's places are distinct, and a copy is
// kept for one reader at most: the engine refuses a second, whichever desk
// writes it.
QStringList holdsIndexes()
{
    return {QStringLiteral("CREATE UNIQUE INDEX broni_num ON broni (num)"),
            QStringLiteral("CREATE UNIQUE INDEX broni_ochered ON broni (kluch, ochered)"),
            QStringLiteral("CREATE INDEX broni_kluch_sostoianie ON broni (kluch, sostoianie, ochered)"),
            QStringLiteral("CREATE INDEX broni_num_chit_b ON broni (num_chit_b, sostoianie)"),
            QStringLiteral("CREATE INDEX broni_sostoianie ON broni (sostoianie, data_do)"),
            QStringLiteral("CREATE UNIQUE INDEX broni_otlozhena ON broni (inv_num) WHERE sostoianie = '%1'").arg(HoldKept)};
}

} // namespace

QStringList version5Statements()
{
    return QStringList{createStatement(holdsTable())} << holdsIndexes() << logTriggers(holdsTable().name);
}

QStringList serverVersion5Statements()
{
    return QStringList{serverCreateStatement(holdsTable())} << holdsIndexes() << serverLogTriggers(holdsTable().name);
}

const QStringList& holdsLogTriggers()
{
    static const QStringList names = logTriggerNames(holdsTable().name);
    return names;
}

// ------------------------------------------------------------ version 6

const TableDef& pinsTable()
{
    using T = ColumnType;
    static const TableDef def = {"pin_chitatelia",
                                 {{"num_chit_b", T::Integer}, {"khesh", T::Text}, {"vydan", T::Text},
                                  {"oshibki", T::Integer}, {"zapert_do", T::Text}}};
    return def;
}

QStringList version6Statements()
{
    return {createStatement(pinsTable()),
            QStringLiteral("CREATE UNIQUE INDEX pin_chitatelia_num_chit_b ON pin_chitatelia (num_chit_b)")};
}

QStringList serverVersion6Statements()
{
    return {serverCreateStatement(pinsTable()),
            QStringLiteral("CREATE UNIQUE INDEX pin_chitatelia_num_chit_b ON pin_chitatelia (num_chit_b)")};
}

QStringList statementsAfter(int version)
{
    QStringList out;
    if (version < 2) out << version2Statements();
    if (version < 3) out << version3Statements();
    if (version < 4) out << version4Statements();
    if (version < 5) out << version5Statements();
    if (version < 6) out << version6Statements();
    return out;
}

QStringList serverStatementsAfter(int version)
{
    QStringList out;
    if (version < 2) out << serverVersion2Statements();
    if (version < 3) out << serverVersion3Statements();
    if (version < 4) out << serverVersion4Statements();
    if (version < 5) out << serverVersion5Statements();
    if (version < 6) out << serverVersion6Statements();
    return out;
}

} // namespace Schema
