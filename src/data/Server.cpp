/*
 * Runs the program's SQLite statements on a PostgreSQL server through libpq. A ServerStatement
 * translates its text with serverDialect(), gets a prepared statement from the ServerLink,
 * collects values as text and executes at the first step(); the rows are then read with SQLite's
 * type codes. The link owns the connection, the session settings and the cache of prepared
 * statements. When a call finds the connection broken, connectAgain() restores it and raises
 * generation_, by which execute() knows that a statement must be prepared again. Failed results
 * pass through checked() to failure(), which chooses the message.
 */
#include "Server.h"
#include "AppError.h"
#include "Dialect.h"
#include "Text.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QTimeZone>
#include <cerrno>
#include <cstdlib>
#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>

// Gives two strings of equal length, where the letter at a position in the first folds to the one
// at the same position in the second. The candidates are the characters of the windows-1251 page
// from 0x20 up.
std::pair<QString, QString> serverFoldLetters()
{
    QString from, to;
    QByteArray page;
    for (int b = 0x20; b < 0x100; ++b) page += char(b);
    const QString letters = QStringDecoder("windows-1251").decode(page);
    for (const QChar ch : letters) {
        // Skips bytes the code page leaves undefined and characters already taken, so each letter
        // appears once in the first string.
        if (ch.isNull() || ch == QChar::ReplacementCharacter || from.contains(ch)) continue;
        const QString folded = Text::foldUpper(QString(ch));
        // A letter whose folded form is longer than one character is left out, since it would
        // shift every later pair.
        if (folded.size() == 1 && folded[0] != ch) {
            from += ch;
            to += folded[0];
        }
    }
    return {from, to};
}

std::string serverFold(const char* utf8, int bytes)
{
    // Built once, at the first call, from the same pairs that serverFoldLetters() gives, so both
    // fold alike. A character without a pair passes through unchanged.
    static const QHash<char16_t, char16_t> letters = [] {
        QHash<char16_t, char16_t> map;
        const auto [from, to] = serverFoldLetters();
        for (qsizetype i = 0; i < from.size(); ++i) map.insert(from[i].unicode(), to[i].unicode());
        return map;
    }();
    QString text = QString::fromUtf8(utf8, bytes);
    for (QChar& ch : text) ch = QChar(letters.value(ch.unicode(), ch.unicode()));
    return text.toStdString();
}

// ------------------------------------------------------------------ link

namespace {

// Replaces libpq's default, which prints notices to stderr.
void quiet(void*, const char*) {}  // notices ("no transaction in progress") are not errors

// libpq ends its messages with a line break, which would split the program's own; a null pointer
// gives an empty string.
QString serverText(const char* s) { return QString::fromUtf8(s).trimmed(); }

} // namespace

// Frees only the local description. The statement on the server lives until its session ends or
// prepare() deallocates it.
ServerLink::Prepared::~Prepared() { PQclear(described); }

namespace {

// What libpq reads of a server address that names the place it leads to
// (host, hostaddr, dbname, service), the other parameters left out: one
// parameter libpq does not know makes it refuse the whole address unread.
QHash<QString, QString> placeOf(const QString& address)
{
    static const QStringList naming{QStringLiteral("host"), QStringLiteral("hostaddr"), QStringLiteral("dbname"),
                                    QStringLiteral("service")};
    QStringList kept;
    QString uri = address.trimmed();
    if (uri.startsWith(QLatin1String("postgresql://")) || uri.startsWith(QLatin1String("postgres://"))) {
        const qsizetype query = uri.indexOf(u'?');
        if (query >= 0) {
            for (const QString& item : uri.mid(query + 1).split(u'&'))
                if (naming.contains(QUrl::fromPercentEncoding(item.section(u'=', 0, 0).toUtf8()))) kept << item;
            uri.truncate(query);
        }
        if (!kept.isEmpty()) uri += u'?' + kept.join(u'&');
    } else {
        // keyword = value, the value maybe quoted, with \' and \\ inside
        static const QRegularExpression parameter(
            QStringLiteral(R"(([^\s=]+)\s*=\s*('(?:[^'\\]|\\.)*'|(?:[^\s\\]|\\.)*))"));
        // Whole matches are kept, quotes included, so libpq can parse them again: host=h
        // password='a b' dbname=d becomes host=h dbname=d. The quoted form is tried first, so a
        // space inside quotes does not end the value.
        for (const QRegularExpressionMatch& m : parameter.globalMatch(uri))
            if (naming.contains(m.captured(1))) kept << m.captured(0);
        uri = kept.join(u' ');
    }
    QHash<QString, QString> place;
    char* error = nullptr;
    // Returns null for an address it cannot parse; the loop is then skipped, the map stays empty,
    // and both free calls accept null.
    PQconninfoOption* options = PQconninfoParse(uri.toUtf8().constData(), &error);
    for (const PQconninfoOption* o = options; o && o->keyword; ++o)
        if (o->val && *o->val) place.insert(QString::fromUtf8(o->keyword), serverText(o->val));
    PQconninfoFree(options);
    PQfreemem(error);
    return place;
}

// Where a refused connection was to lead, for its message: the database and
// the server libpq tried, or those written in the address; the service named.
QString triedPlace(pg_conn* conn, const QString& address)
{
    const QHash<QString, QString> place = placeOf(address);
    // What libpq reports comes first because it includes defaults and values from the environment;
    // the written address only fills the gaps.
    QString db = serverText(PQdb(conn)), host = serverText(PQhost(conn));
    if (db.isEmpty()) db = place.value(QStringLiteral("dbname"));
    if (host.isEmpty()) host = place.value(QStringLiteral("host"), place.value(QStringLiteral("hostaddr")));
    QStringList parts;
    if (!db.isEmpty() && !host.isEmpty()) parts << QStringLiteral("база данных %1 на сервере %2").arg(db, host);
    else if (!db.isEmpty()) parts << QStringLiteral("база данных %1").arg(db);
    else if (!host.isEmpty()) parts << QStringLiteral("сервер %1").arg(host);
    // For a URI the map can also hold the user and password, so only the keys that name a place
    // are looked up here.
    if (place.contains(QStringLiteral("service")))
        parts << QStringLiteral("служба %1").arg(place.value(QStringLiteral("service")));
    if (parts.isEmpty()) parts << QStringLiteral("адрес не разобран");
    return parts.join(QLatin1String(", "));
}

} // namespace

ServerLink::ServerLink(const QString& uri, std::function<void(bool)> showWaiting, bool readOnly)
    : showWaiting_(std::move(showWaiting)), readOnly_(readOnly)
{
    // Blocks until the connection is made or has failed. Even a failed attempt returns an object,
    // which holds the error text and has to be freed.
    conn_ = PQconnectdb(uri.toUtf8().constData());
    if (PQstatus(conn_) != CONNECTION_OK) {
        // Both texts are copied out before PQfinish(), which frees the connection they are read
        // from.
        const QString where = triedPlace(conn_, uri);
        const QString engine = serverText(PQerrorMessage(conn_));
        QString what;
        // This holds when the server asked for a password and none was found. The next test needs
        // the error text as well, because a password may have been used in an attempt that failed
        // for another reason.
        if (PQconnectionNeedsPassword(conn_))
            what = QStringLiteral("Сервер требует пароль для входа (%1), а он не задан. Программа паролей не хранит: "
                                  "запишите пароль в файл ~/.pgpass, файл служб PostgreSQL или переменную PGPASSWORD "
                                  "и запустите программу снова")
                       .arg(where);
        else if (PQconnectionUsedPassword(conn_) && engine.contains(QLatin1String("password")))
            what = QStringLiteral("Пароль для входа на сервер не подошёл (%1): исправьте его в файле ~/.pgpass, "
                                  "файле служб PostgreSQL или переменной PGPASSWORD")
                       .arg(where);
        else
            what = QStringLiteral("Не удалось подключиться к серверу базы данных (%1)").arg(where);
        // The destructor does not run for an object whose constructor throws, so the connection is
        // closed here.
        PQfinish(conn_);
        conn_ = nullptr;
        throw AppError(QStringLiteral("%1. %2").arg(what, engine));
    }
    name_ = QStringLiteral("база данных %1 на сервере %2").arg(serverText(PQdb(conn_)), serverText(PQhost(conn_)));
    setUp();
}

ServerLink::~ServerLink()
{
    prepared_.clear();
    PQfreeCancel(cancel_);
    PQfinish(conn_);
}

void ServerLink::cancel()
{
    // The lock keeps setUp() from freeing cancel_ while a request is being sent. The request only
    // asks: the running statement still ends through awaitResult(), and failure() then sets
    // lastCancelled_.
    const std::lock_guard<std::mutex> lock(cancelling_);
    char why[256];
    if (cancel_) PQcancel(cancel_, why, int(sizeof why));
}

void ServerLink::setUp()
{
    {
        // A new session needs a new cancel object, as the old one names the server process that is
        // gone. The block ends the lock before the settings are sent, so cancel() need not wait
        // for them.
        const std::lock_guard<std::mutex> lock(cancelling_);
        PQfreeCancel(cancel_);
        cancel_ = PQgetCancel(conn_);
    }
    PQsetNoticeProcessor(conn_, quiet, nullptr);
    // All text going to and from the server is converted as UTF-8 in this code, whatever encoding
    // the database uses.
    PQsetClientEncoding(conn_, "UTF8");
    // A row held by another desk is waited for a few seconds, then refused.
    // Every table is read in the order its rows lie on the server (heap
    // order): a sequential or bitmap scan gives it, a plain index scan or a
    // scan that joins one already running would not. Each search is planned
    // for the pattern it is given, so a prefix uses the index.
    run(QStringLiteral("set lock_timeout = %1; set plan_cache_mode = force_custom_plan; "
                       "set synchronize_seqscans = off; set max_parallel_workers_per_gather = 0; "
                       "set enable_indexscan = off; set enable_indexonlyscan = off; set datestyle = 'ISO, DMY'")
            .arg(LockWaitMs));
    // Like the other settings this belongs to the session, so it is repeated after each
    // reconnection.
    if (readOnly_) run(QStringLiteral("set default_transaction_read_only = on"));
    // The events of circulation are stamped with the desk's local time: the
    // session takes the desk's time zone where the server knows its name
    // (else it keeps the server's).
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    // The name is pasted into a quoted literal, so one containing a quote is skipped. The result
    // is dropped unchecked because checked() would turn an unknown zone into a failed connection.
    if (!zone.isEmpty() && !zone.contains('\''))
        PQclear(PQexec(conn_, QByteArray("set timezone = '" + zone + "'").constData()));
}

void ServerLink::connectAgain()
{
    // Connects again with the parameters of the first time. The old session's open transaction and
    // prepared statements are gone.
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK)
        throw AppError(QStringLiteral("Нет связи с сервером (%1): %2. Повторите действие, когда сервер будет доступен")
                           .arg(name_, serverText(PQerrorMessage(conn_))));
    // Raised only once the link is up. Clearing the cache would not be enough: a ServerStatement
    // may still hold a Prepared of the old session, and execute() finds it out by this number.
    ++generation_;
    prepared_.clear();
    setUp();
}

// Hands a good result back to the caller, who must PQclear() it; a bad one is freed here and
// thrown as an error. Null, which libpq gives when it could not even make a result, counts as a
// failure.
pg_result* ServerLink::checked(pg_result* res)
{
    const ExecStatusType s = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) return res;
    // The message is built before PQclear(), because failure() reads its fields from the result.
    const AppError e = failure(res);
    PQclear(res);
    throw e;
}

void ServerLink::run(const QString& serverSql)
{
    if (PQstatus(conn_) != CONNECTION_OK) connectAgain();
    // PQexec() accepts several statements in one string, which the settings in setUp() rely on.
    PQclear(checked(PQexec(conn_, serverSql.toUtf8().constData())));
}

bool ServerLink::inTransaction() const
{
    const PGTransactionStatusType s = PQtransactionStatus(conn_);
    // A transaction that has failed still counts, as the server refuses other work until it is
    // rolled back.
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}

void ServerLink::rollbackQuietly(const QString& serverSql) noexcept
{
    // Does not reconnect as the other calls do: a lost session has already taken its transaction
    // with it, so there is nothing to roll back.
    if (PQstatus(conn_) != CONNECTION_OK || !inTransaction()) return;
    PQclear(PQexec(conn_, serverSql.toUtf8().constData()));
}

QList<QStringList> ServerLink::rows(const QString& serverSql)
{
    if (PQstatus(conn_) != CONNECTION_OK) connectAgain();
    pg_result* res = checked(PQexec(conn_, serverSql.toUtf8().constData()));
    QList<QStringList> out;
    for (int r = 0; r < PQntuples(res); ++r) {
        QStringList row;
        // A null arrives as an empty string, so callers cannot tell it from an empty text.
        for (int c = 0; c < PQnfields(res); ++c) row << QString::fromUtf8(PQgetvalue(res, r, c), PQgetlength(res, r, c));
        out << row;
    }
    PQclear(res);
    return out;
}

std::shared_ptr<ServerLink::Prepared> ServerLink::prepare(const QString& serverSql)
{
    if (PQstatus(conn_) != CONNECTION_OK) connectAgain();
    // The server's text is the key, so statements with the same text share one Prepared as long as
    // it belongs to the current generation.
    if (const auto found = prepared_.value(serverSql); found && found->generation == generation_) return found;
    if (prepared_.size() >= 2000) {
        // The statements of many different searches: start over.
        run(QStringLiteral("deallocate all"));
        prepared_.clear();
        // Statements still held by a ServerStatement were deallocated too. The new generation
        // makes execute() prepare them again instead of using a name the server has forgotten.
        ++generation_;
    }
    auto p = std::make_shared<Prepared>();
    p->sql = serverSql;
    // The counter is not set back with the cache, so a statement prepared again gets a fresh name
    // and cannot collide with an earlier one.
    p->name = "foliarii_" + QByteArray::number(++counter_);
    const QByteArray sql = serverSql.toUtf8();
    // No parameter types are given, so the server infers them. The description that follows tells
    // ServerStatement the parameters and columns before anything runs.
    PQclear(checked(PQprepare(conn_, p->name.constData(), sql.constData(), 0, nullptr)));
    p->described = checked(PQdescribePrepared(conn_, p->name.constData()));
    p->generation = generation_;
    // Stored only after both calls succeeded, so a refused statement is not found in the cache
    // next time.
    prepared_.insert(serverSql, p);
    return p;
}

pg_result* ServerLink::execute(std::shared_ptr<Prepared>& p, const QList<QByteArray>& values)
{
    if (PQstatus(conn_) != CONNECTION_OK) connectAgain();
    // Prepared on a link that is gone: once more on this one.
    if (p->generation != generation_) p = prepare(p->sql);
    std::vector<const char*> raw;
    raw.reserve(size_t(values.size()));
    // A null byte array becomes an SQL null, while an empty one that is not null stays an empty
    // text. The pointers refer to the caller's arrays, which outlive the call.
    for (const QByteArray& v : values) raw.push_back(v.isNull() ? nullptr : v.constData());
    // The last argument asks for results as text, the form that integer(), real() and
    // placeNumber() parse. When sending fails, checked(nullptr) throws, so its return is not
    // reached.
    if (!PQsendQueryPrepared(conn_, p->name.constData(), int(raw.size()), raw.data(), nullptr, nullptr, 0))
        return checked(nullptr);
    return checked(awaitResult());
}

pg_result* ServerLink::awaitResult()
{
    // A statement that waits for a row another desk holds shows the wait
    // cursor after a moment, as the file's lock does.
    bool waiting = false;
    while (PQisBusy(conn_)) {
        pollfd ready{PQsocket(conn_), POLLIN, 0};
        // Wakes when the server answers or the time runs out. Only the first timeout shows the
        // cursor; later ones just go round again.
        const int r = poll(&ready, 1, WaitCursorAfterMs);
        if (r == 0 && !waiting && showWaiting_) {
            waiting = true;
            showWaiting_(true);
        }
        // An interrupted poll is retried. Any other failure leaves the loop, and PQgetResult()
        // below then reports the error.
        if ((r < 0 && errno != EINTR) || !PQconsumeInput(conn_)) break;
    }
    // Reached after a break as well, so the wait cursor does not outlast a lost connection.
    if (waiting) showWaiting_(false);
    // The first refusal, else the last result.
    pg_result* kept = nullptr;
    // Has to run until it gives null, or the connection stays busy and refuses the next command.
    while (pg_result* res = PQgetResult(conn_)) {
        // Judges the kept result once there is one: a success followed by an error is replaced by
        // the error, and an error already kept makes everything after it be dropped.
        const ExecStatusType s = PQresultStatus(kept ? kept : res);
        if (kept && s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) {
            PQclear(res);
            continue;
        }
        PQclear(kept);
        kept = res;
    }
    return kept;
}

AppError ServerLink::failure(const pg_result* res)
{
    // Cleared first, so the flag describes the latest failure and not an earlier cancellation.
    lastCancelled_ = false;
    if (PQstatus(conn_) != CONNECTION_OK)
        return AppError(QStringLiteral("Связь с сервером потеряна (%1): действие не выполнено. Повторите его, когда "
                                       "сервер снова будет доступен")
                            .arg(name_));
    // The primary field is the bare message, without the severity and the detail that
    // PQerrorMessage() adds. That longer text serves when there is no result or no such field.
    const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const QString engine = serverText(primary ? primary : PQerrorMessage(conn_));
    // Without a result the state stays empty, matches none of the codes below, and the engine's
    // own text is thrown.
    const QByteArray state = res ? QByteArray(PQresultErrorField(res, PG_DIAG_SQLSTATE)) : QByteArray();
    lastCancelled_ = state == "57014";
    QString what;
    // A deadlock and a serialization conflict are reported like a lock timeout, since repeating
    // the action is the remedy for all three. The seconds come from the LockWaitMs that setUp()
    // gave the server.
    if (state == "55P03" || state == "40P01" || state == "40001")
        what = QStringLiteral("Записи (%1) заняты другим рабочим местом дольше %2 секунд. Повторите попытку, когда "
                              "оно их освободит")
                   .arg(name_)
                   .arg(LockWaitMs / 1000);
    else if (state == "42501")
        what = QStringLiteral("Нет прав на это действие (%1): обратитесь к администратору сервера").arg(name_);
    else if (state == "53100")
        what = QStringLiteral("Нет места на диске сервера (%1)").arg(name_);
    else if (state == "25006")
        what = QStringLiteral("%1 доступна только для чтения: изменения не могут быть сохранены").arg(name_);
    else if (state == "22P02" || state == "22003")
        // A value that is no number of the column's type: the server names
        // the value, not the column.
        what = QStringLiteral("Значение не подходит столбцу: это не целое число или оно слишком велико");
    else
        return AppError(engine);
    return AppError(QStringLiteral("%1 (%2)").arg(what, engine));
}

QString ServerLink::tableName(unsigned oid)
{
    // PQftable() gives 0 for a column that is computed and not read from a table; such a column
    // has no name to look up.
    if (oid == 0) return {};
    if (const auto it = tables_.constFind(oid); it != tables_.constEnd()) return *it;
    const QByteArray id = QByteArray::number(oid);
    const char* values[] = {id.constData()};
    pg_result* res = checked(
        PQexecParams(conn_, "select relname from pg_class where oid = $1", 1, nullptr, values, nullptr, nullptr, 0));
    const QString name = PQntuples(res) > 0 ? QString::fromUtf8(PQgetvalue(res, 0, 0)) : QString();
    PQclear(res);
    // An empty answer is remembered too, so an unknown id is asked for only once.
    tables_.insert(oid, name);
    return name;
}

QString ServerLink::columnName(unsigned oid, int column)
{
    // Attribute numbers of ordinary columns start at 1; a computed column comes with 0.
    if (oid == 0 || column <= 0) return {};
    const QPair<unsigned, int> key(oid, column);
    if (const auto it = columns_.constFind(key); it != columns_.constEnd()) return *it;
    const QByteArray id = QByteArray::number(oid), col = QByteArray::number(column);
    const char* values[] = {id.constData(), col.constData()};
    pg_result* res = checked(PQexecParams(conn_, "select attname from pg_attribute where attrelid = $1 and attnum = $2",
                                          2, nullptr, values, nullptr, nullptr, 0));
    const QString name = PQntuples(res) > 0 ? QString::fromUtf8(PQgetvalue(res, 0, 0)) : QString();
    PQclear(res);
    columns_.insert(key, name);
    return name;
}

// ------------------------------------------------------------------ statement

namespace {
// Type ids of the server's built-in types.
enum : unsigned { BoolOid = 16, Int8Oid = 20, Int2Oid = 21, Int4Oid = 23, OidOid = 26, TidOid = 27,
                  Float4Oid = 700, Float8Oid = 701, NumericOid = 1700 };

// A row's place "(block,item)" as the one number the program keeps as its
// rowid, and back.
qint64 placeNumber(const char* place)
{
    char* end = nullptr;
    const qint64 block = std::strtoll(place + 1, &end, 10);
    const qint64 item = end && *end == ',' ? std::strtoll(end + 1, nullptr, 10) : 0;
    // The block goes above the low 16 bits, which hold the item: "(3,5)" gives 3 * 65536 + 5 =
    // 196613. PostgreSQL's item numbers fit in 16 bits, so the two parts do not overlap.
    return block << 16 | item;
}

// The reverse of placeNumber(): 196613 splits into 3 and 5 and gives "(3,5)".
QByteArray placeText(qint64 rowid) { return '(' + QByteArray::number(rowid >> 16) + ',' + QByteArray::number(rowid & 0xffff) + ')'; }
} // namespace

ServerStatement::ServerStatement(ServerLink* link, const QString& sqliteSql) : link_(link)
{
    prepared_ = link_->prepare(serverDialect(sqliteSql));
    // One null entry for each parameter the server found, so a parameter that is not bound is sent
    // as null.
    values_ = QList<QByteArray>(PQnparams(prepared_->described));
}

ServerStatement::~ServerStatement() { PQclear(result_); }

void ServerStatement::bind(int index, const QVariant& v)
{
    // The index counts from 0, while the message counts from 1.
    if (index < 0 || index >= values_.size())
        throw AppError(QStringLiteral("Параметр %1 не найден в запросе").arg(index + 1));
    QByteArray text;
    if (!v.isValid() || v.isNull()) {
        values_[index] = QByteArray();
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Bool: text = QByteArray::number(v.toLongLong()); break;
    // Seventeen significant digits are enough for a double to come back exactly as it was.
    case QMetaType::Double: text = QByteArray::number(v.toDouble(), 'g', 17); break;
    default: text = v.toString().toUtf8();
    }
    if (text.isNull()) text = QByteArray("");  // an empty text is not a null
    // The program passes a row's place as its packed number, which the server would not take for a
    // tid. The described parameter type shows where it must be turned back into "(block,item)".
    if (PQparamtype(prepared_->described, index) == TidOid) text = placeText(v.toLongLong());
    values_[index] = text;
}

bool ServerStatement::step()
{
    // The first call runs the statement and receives all its rows; later calls only move row_ on.
    // It starts at -1, so the increment below lands on row 0.
    if (!result_) {
        result_ = link_->execute(prepared_, values_);
        row_ = -1;
        const char* written = PQcmdTuples(result_);
        // PQcmdTuples() gives an empty string for commands that count no rows, which becomes 0
        // here.
        changes_ = written && *written ? std::atoi(written) : 0;
    }
    return ++row_ < PQntuples(result_);
}

void ServerStatement::reset()
{
    // Bound values are kept, so the next step() runs the statement again with them unless bind()
    // replaces some.
    PQclear(result_);
    result_ = nullptr;
    row_ = -1;
}

// Read from the description and not from a result, so the columns are known before the first
// step().
int ServerStatement::columnCount() const { return PQnfields(prepared_->described); }

QString ServerStatement::columnName(int c) const { return QString::fromUtf8(PQfname(prepared_->described, c)); }

QString ServerStatement::originTable(int c) const { return link_->tableName(PQftable(prepared_->described, c)); }

QString ServerStatement::originColumn(int c) const
{
    return link_->columnName(PQftable(prepared_->described, c), PQftablecol(prepared_->described, c));
}


int ServerStatement::type(int c) const
{
    // Needs a current row, so step() must have returned true. A null is told first, because its
    // column type would otherwise decide.
    if (PQgetisnull(result_, row_, c)) return SQLITE_NULL;
    switch (PQftype(result_, c)) {
    case BoolOid:
    case Int8Oid:
    case Int2Oid:
    case Int4Oid:
    case OidOid:
    case TidOid: return SQLITE_INTEGER;
    case Float4Oid:
    case Float8Oid: return SQLITE_FLOAT;
    case NumericOid: {
        // A whole number that fits is an integer, as the file engine gives it.
        const char* t = PQgetvalue(result_, row_, c);
        char* end = nullptr;
        // strtoll() sets errno on overflow but does not clear it, so an old error would make a
        // whole number look like a fraction.
        errno = 0;
        std::strtoll(t, &end, 10);
        // "42" is read to its end and is an integer; "42.5" stops at the point, and
        // "99999999999999999999" overflows, so both are floats.
        return errno == 0 && end && *end == 0 ? SQLITE_INTEGER : SQLITE_FLOAT;
    }
    default: return SQLITE_TEXT;
    }
}

qint64 ServerStatement::integer(int c) const
{
    const char* t = PQgetvalue(result_, row_, c);
    // The server writes booleans as t and f, and places as "(block,item)"; neither would survive
    // the plain conversion below.
    if (PQftype(result_, c) == BoolOid) return *t == 't' ? 1 : 0;
    if (PQftype(result_, c) == TidOid) return placeNumber(t);
    return std::strtoll(t, nullptr, 10);
}

double ServerStatement::real(int c) const { return std::strtod(PQgetvalue(result_, row_, c), nullptr); }

// The pointer leads into result_, so it is good only until reset() or the destructor frees it.
const char* ServerStatement::text(int c, int* bytes) const
{
    *bytes = PQgetlength(result_, row_, c);
    return PQgetvalue(result_, row_, c);
}

QVariant ServerStatement::value(int c) const
{
    // Follows type(), so a boolean comes out as 1 or 0 and a row's place as its packed number, the
    // form bind() accepts back.
    switch (type(c)) {
    case SQLITE_NULL: return QVariant();
    case SQLITE_INTEGER: return QVariant(qlonglong(integer(c)));
    case SQLITE_FLOAT: return QVariant(real(c));
    default: {
        int bytes = 0;
        const char* t = text(c, &bytes);
        return QVariant(QString::fromUtf8(t, bytes));
    }
    }
}
