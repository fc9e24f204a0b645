#pragma once
// The six tables of the database, their columns in table order and the types
// the program gives them. Dates are kept as ISO text (yyyy-MM-dd) and the
// engine refuses anything that is not a real calendar date; integer columns
// refuse text (STRICT tables).
//
// Schema version 2 adds, beside the six tables, the circulation events: a
// table the engine itself writes, from triggers on vidacha_knig31, in the
// transaction of the change each event records. Schema version 3 adds the
// stocktaking: its sessions and the numbers scanned in each. Schema version 4
// adds the log of changed rows, written by triggers on the six tables.
// Schema version 5 adds the holds: a reader's request for a title whose
// copies are out, kept in a queue per title. Schema version 6 adds the
// readers' PINs for the catalogue.
#include <QString>
#include <QStringList>
#include <vector>

enum class ColumnType { Integer, Text, Date };

struct ColumnDef {
    QString name;
    ColumnType type;
};

struct TableDef {
    QString name;
    std::vector<ColumnDef> columns;
};

namespace Schema {

// The mark of the program's own files, and the first key of its server locks.
constexpr int ApplicationId = 0x464F4C49;  // "FOLI"

const std::vector<TableDef>& tables();

// The statement that creates a table.
QString createStatement(const TableDef& table);

// The same table on the database server: 64-bit integers, dates checked by
// the program's function foliarii_is_date.
QString serverCreateStatement(const TableDef& table);
// The columns whose searches the server answers from an index of their folded
// text, as "table.column".
const QStringList& searchedColumns();

// The type of a column known to the schema by its name (names mean the same
// in every table); Text for a name the schema does not know.
ColumnType typeOfColumn(const QString& name);

// ------------------------------------------------------------ version 2

// The events of circulation: one row per event of a loan. num, inv_num and
// num_chit_b are the loan's; sobytie one of the words below; vremia the
// local time of the change, "yyyy-MM-dd HH:mm:ss"; data_vozvr the loan's due
// date after it.
const TableDef& eventsTable();
inline const QString EventIssued = QStringLiteral("выдача");            // a loan inserted
inline const QString EventRenewed = QStringLiteral("продление");        // its due date changed while "Долг"
inline const QString EventReturned = QStringLiteral("возврат");         // "Долг" -> "Сдана"
inline const QString EventReturnUndone = QStringLiteral("отмена возврата");  // "Сдана" -> "Долг"

// What version 2 adds to a database of version 1, in order: the events
// table, the indexes the histories are read by (the loans' reader and book,
// the books' inventory number, the readers' card number, the events' loan
// number), and the triggers that write the events. On the file:
QStringList version2Statements();
// On the server (a trigger function of PL/pgSQL, foliarii_sobytie_vidachi):
QStringList serverVersion2Statements();
// The names of the file's triggers, which its check requires.
const QStringList& eventTriggers();
// The name of the server's trigger and of its function.
inline const QString ServerEventTrigger = QStringLiteral("sobytiia_vidachi");
inline const QString ServerEventFunction = QStringLiteral("foliarii_sobytie_vidachi");

// ------------------------------------------------------------ version 3

// The stocktaking sessions: num from 1; nachalo and konec the local times
// the session began and was closed ("yyyy-MM-dd HH:mm:ss"), konec null while
// it is open.
const TableDef& stocktakingTable();
// What a session found: one row per number scanned (nomer its place in the
// session from 1, inv_num the number, vremia the local time, rezultat one of
// the words below, fam_avtor and nazvanie the book's as it was then; for a
// book on loan the reader's card num_chit_b, his full name chitatel and the
// due date data_vozvr of the open loan). Closing a session adds a row "не найдена" (nomer null) for
// every book of the inventory book neither counted nor on loan, so that its
// result stays as it was found, books written off since included.
const TableDef& scansTable();
inline const QString ScanOnShelf = QStringLiteral("на полке");
inline const QString ScanOnLoan = QStringLiteral("на руках");
inline const QString ScanNotInBook = QStringLiteral("нет в книге");
inline const QString ScanRepeated = QStringLiteral("повторно");
inline const QString ScanMissing = QStringLiteral("не найдена");

// What version 3 adds to a database of version 2: the two tables and the
// indexes a scan and the result are read by (a session's scans by number and
// by place, the open loans by book). The same statements on either engine.
QStringList version3Statements();
QStringList serverVersion3Statements();

// ------------------------------------------------------------ version 4

// The log of changed rows (ChangeLog.h): num the entry's number, tablitsa
// the table in lower case (null: a marker), stroka the row's rowid (on the
// server its place as the program numbers it), tranzaktsiia on the server
// the writing transaction (null on the file).
const TableDef& changeLogTable();
// What version 4 adds: the log table and its triggers on the six tables.
QStringList version4Statements();
QStringList serverVersion4Statements();
// The triggers alone, to take away and put back around bulk work.
QStringList changeLogTriggerStatements();
QStringList serverChangeLogTriggerStatements();
QStringList changeLogDrops();
QStringList serverChangeLogDrops();
// The names of the file's triggers, which its check requires, and the
// server's (both on each of the six tables) and their functions.
const QStringList& changeLogTriggers();
inline const QString ServerChangeTrigger = QStringLiteral("zhurnal_izmenenii");
inline const QString ServerTruncateTrigger = QStringLiteral("zhurnal_izmenenii_ochistka");
inline const QString ServerChangeFunction = QStringLiteral("foliarii_zhurnal");
inline const QString ServerTruncateFunction = QStringLiteral("foliarii_zhurnal_ochistka");
// The statement that writes a marker.
QString changeLogMarker();

// ------------------------------------------------------------ version 5

// The holds (Holds.h): num the hold's number from 1; num_chit_b the reader's
// card; fam_avtor, imia_avtor, otch_avtor and nazvanie the title as the book
// it was placed for named it, kluch the same folded (Holds::titleKey), which
// every copy of the title shares; ochered its place among every hold ever
// placed on the title (from 1, without gaps); sostoianie one of the words
// below; inv_num the copy kept for the reader, then the one issued; vremia
// the local time it was placed, data_do the day until which a copy is kept,
// izmeneno the local time of its last change ("yyyy-MM-dd HH:mm:ss"),
// prichina who or why it was cancelled.
const TableDef& holdsTable();
inline const QString HoldWaiting = QStringLiteral("ждёт");
inline const QString HoldKept = QStringLiteral("отложена");
inline const QString HoldIssued = QStringLiteral("выдана");
inline const QString HoldCancelled = QStringLiteral("снята");
inline const QString HoldExpired = QStringLiteral("истекла");
// What version 5 adds: the table, its indexes (a copy is kept for one
// reader at most, a title's places are distinct) and its entries in the log
// of changed rows.
QStringList version5Statements();
QStringList serverVersion5Statements();
// The names of the file's triggers that log the holds' changes.
const QStringList& holdsLogTriggers();

// ------------------------------------------------------------ version 6

// A reader's PIN for the catalogue (Pins.h): num_chit_b the card's number,
// one PIN a card; khesh the PIN's salted slow hash in the hashing library's
// own text form (the PIN itself is kept nowhere); vydan the local time it
// was issued; oshibki the failed sign-ins since the last good one; zapert_do
// the local time until which sign-ins are refused, or null ("yyyy-MM-dd
// HH:mm:ss").
const TableDef& pinsTable();
QStringList version6Statements();
QStringList serverVersion6Statements();

// What the versions after version adds, in order: version 1 gives what
// versions 2 to 6 add; the newest gives nothing. A new library runs them
// after making the six tables, a move of an older one in its transaction.
QStringList statementsAfter(int version);
QStringList serverStatementsAfter(int version);

} // namespace Schema
