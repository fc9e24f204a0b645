/*
 * Holds the database connection with its table images, and provides the prefix search and the
 * numbering of new rows. insertNumbered() opens a transaction, reads the number through
 * nextRecordNumber() and inserts before committing. Its two queries must be different objects on
 * one connection, as the scratch query's statement is replaced.
 */
#include "UDM.h"
#include "Query.h"
#include "Text.h"
#include "AppError.h"
#include "Schema.h"
#include "Server.h"
#include "TableImages.h"
#include "Transaction.h"

#include <QStandardPaths>

TDM* DM = nullptr;

TDM::TDM(const QString& folder, QObject* parent)
    : QObject(parent), connection_(std::make_unique<Connection>(folder)),
      images_(std::make_unique<TableImages>(connection_.get()))
{
    setObjectName(QStringLiteral("DM"));
    ADOConnection1 = connection_.get();
}

TDM::TDM(const ServerAddress& server, QObject* parent)
    : QObject(parent), connection_(std::make_unique<Connection>(server)),
      images_(std::make_unique<TableImages>(connection_.get()))
{
    setObjectName(QStringLiteral("DM"));
    ADOConnection1 = connection_.get();
}

TDM::~TDM()
{
    // Another module's pointer in DM is left alone.
    if (DM == this) DM = nullptr;
}

QString TDM::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
           + QStringLiteral("/Baza");
}

namespace Data {

// table and column go into the SQL as they stand, so they must be valid names; only the pattern is
// bound. Typed " ив" is searched as "ИВ%".
void prefixSearch(Query& query, const QString& table, const QString& column, const QString& typed)
{
    query.Search({table, column, prefixPattern(typed),
                  {QStringLiteral("select * from %1").arg(table),
                   QStringLiteral("where 1=1 and upper(%1) like :pattern").arg(column)}});
}

QString prefixPattern(const QString& typed) { return Text::foldUpper(Text::trimBlanks(typed)) + u'%'; }

qlonglong nextRecordNumber(Query& scratch, const QString& table)
{
    scratch.Close();
    scratch.SetSQL({QStringLiteral("select max(num)+1 from %1").arg(table)});
    scratch.Open();
    const QVariant next = scratch.Field(0);
    // max() over no rows is null, and null + 1 stays null. With 41 as the highest number the next
    // is 42.
    if (next.isNull()) return 0;
    if (next.typeId() != QMetaType::LongLong)  // the engine went over to a decimal past 2^63
        throw AppError(QStringLiteral("Номера записей таблицы %1 исчерпаны").arg(table));
    return next.toLongLong();
}

qlonglong insertNumbered(Query& insert, Query& scratch, const QString& table)
{
    const Connection* conn = insert.connection();
    Transaction write(conn, Transaction::Lock::Write);
    if (conn->onServer()) {
        // Desks drawing numbers of one table take turns; nothing else waits.
        int key = 0;
        // The key is the table's place in Schema::tables(), so programs sharing the server must
        // agree on that order; an unlisted table gets the list's size. The lock lasts until the
        // transaction ends, so the next desk reads max(num) with this row committed.
        while (key < int(Schema::tables().size())
               && Schema::tables()[size_t(key)].name.compare(table, Qt::CaseInsensitive) != 0)
            ++key;
        conn->server()->run(QStringLiteral("select pg_advisory_xact_lock(%1, %2)").arg(Connection::ApplicationId).arg(key));
    }
    const qlonglong number = nextRecordNumber(scratch, table);
    insert.SetParam(0, number);
    insert.ExecSQL();
    write.commit();
    return number;
}

} // namespace Data
