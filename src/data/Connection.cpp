#include "Connection.h"
#include "AppError.h"
#include "Schema.h"
#include "Server.h"
#include "Statement.h"
#include "TableImage.h"
#include "Text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPair>
#include <QTemporaryFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>
#include <atomic>
#include <sqlite3.h>

namespace {

QString engineMessage(const QSqlError& e)
{
    return e.databaseText().isEmpty() ? e.text() : e.databaseText();
}

// upper() as the searches fold text: Cyrillic letters included.
void foldUpperSql(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    thread_local std::string folded;
    if (Text::foldUpperUtf8(text, bytes, folded)) {
        sqlite3_result_text(ctx, folded.data(), int(folded.size()), SQLITE_TRANSIENT);
        return;
    }
    const QByteArray out = Text::foldUpper(QString::fromUtf8(text, bytes)).toUtf8();
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

// A file cut short (a copy broken off, a full disk): its header tells how
// many pages it had when it was last written.
bool cutShort(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray h = f.read(100);
    if (h.size() < 100 || !h.startsWith(QByteArrayLiteral("SQLite format 3\0"))) return false;
    const auto be32 = [&](int at) {
        return quint32(quint8(h[at])) << 24 | quint32(quint8(h[at + 1])) << 16 | quint32(quint8(h[at + 2])) << 8
               | quint32(quint8(h[at + 3]));
    };
    const quint32 raw = quint32(quint8(h[16])) << 8 | quint8(h[17]);
    const qint64 pageSize = raw == 1 ? 65536 : raw;
    const bool countValid = be32(24) == be32(92);
    return countValid && qint64(be32(28)) * pageSize > f.size();
}

// A table's columns as its engine lists them: name and type.
using Columns = QList<QPair<QString, QString>>;

// The columns of a table against the program's, in order: the first one
// missing, extra, misplaced or of another type (the engine's names of the
// integer and text types) is refused. also() sees each column found right,
// with its name as the engine spells it.
void checkColumns(const TableDef& t, const Columns& have, const QPair<QString, QString>& typeNames,
                  const std::function<AppError(const QString&)>& refuse,
                  const std::function<void(const ColumnDef&, const QString&)>& also = {})
{
    size_t i = 0;
    for (; i < size_t(have.size()); ++i) {
        const auto& [name, type] = have[qsizetype(i)];
        if (i >= t.columns.size()) throw refuse(QStringLiteral("в таблице %1 лишний столбец %2").arg(t.name, name));
        const ColumnDef& want = t.columns[i];
        if (name.compare(want.name, Qt::CaseInsensitive) != 0)
            throw refuse(QStringLiteral("в таблице %1 на месте столбца %2 стоит %3").arg(t.name, want.name, name));
        const QString wantType = want.type == ColumnType::Integer ? typeNames.first : typeNames.second;
        if (type.compare(wantType, Qt::CaseInsensitive) != 0)
            throw refuse(QStringLiteral("в таблице %1 столбец %2 имеет тип «%3» вместо %4")
                             .arg(t.name, name, type, wantType));
        if (also) also(want, name);
    }
    if (i < t.columns.size())
        throw refuse(QStringLiteral("в таблице %1 нет столбца %2").arg(t.name, t.columns[i].name));
}

} // namespace

Connection::Connection(const QString& folder) : folder_(QDir(folder).absolutePath())
{
    static std::atomic<int> counter{0};
    name_ = QStringLiteral("foliarii-%1").arg(++counter);

    if (!QFileInfo(folder_).isDir())
        throw AppError(QStringLiteral("Папка базы данных не найдена: %1").arg(folder_));
    const QFileInfo file(filePath());
    if (file.exists() && !file.isReadable())
        throw AppError(QStringLiteral("Файл базы данных %1 нельзя прочитать: нет прав на чтение").arg(filePath()));
    // (A file with a journal beside it is mid-write: opening rolls it back.)
    if (!QFileInfo::exists(filePath() + QStringLiteral("-journal")) && cutShort(filePath()))
        throw AppError(QStringLiteral("Файл базы данных %1 повреждён: он короче, чем записано в его заголовке")
                           .arg(filePath()));
    // The journal of a write is made beside the file: a folder where nothing
    // can be made means nothing can be saved.
    const bool folderWritable = QTemporaryFile(QDir(folder_).filePath(QStringLiteral(".foliarii-XXXXXX"))).open();
    if (!file.exists() && !folderWritable)
        throw AppError(QStringLiteral("В папке %1 нельзя создать базу данных: папка доступна только для чтения")
                           .arg(folder_));

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(filePath());
    try {
        if (!db.open()) throw AppError(engineMessage(db.lastError()));
        sqlite3* raw = handle();
        sqlite3_busy_handler(raw, &Connection::busyWait, this);
        sqlite3_extended_result_codes(raw, 1);
        registerFunctions();
        readOnly_ = !folderWritable || sqlite3_db_readonly(raw, "main") == 1;
        if (!isBlank()) {
            checkTables();
        } else if (readOnly_) {
            throw AppError(readOnlyMessage());
        } else {
            createTables();
        }
        images_ = std::make_unique<TableImages>(this);
        sqlite3_update_hook(
            raw,
            [](void* images, int, const char*, const char* table, sqlite3_int64 rowid) {
                static_cast<TableImages*>(images)->noteChange(table, rowid);
            },
            images_.get());
        // The rollback journal, whatever another tool set: it is the mode
        // that is safe on a shared network folder.
        if (!readOnly_) {
            Statement mode(this, QStringLiteral("PRAGMA journal_mode=DELETE"));
            mode.step();
        }
    } catch (...) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        throw;
    }
}

Connection::Connection(const ServerAddress& server)
    : name_(QStringLiteral("server")), useImages_(false), onServer_(true)
{
    images_ = std::make_unique<TableImages>(this);
    if (server.inBackground) opening_ = std::async(std::launch::async, &Connection::openServer, server.uri);
    else server_ = openServer(server.uri);
}

ServerLink* Connection::server() const
{
    if (opening_.valid()) {
        try {
            server_ = opening_.get();
        } catch (...) {
            openFailure_ = std::current_exception();
        }
    }
    if (openFailure_) std::rethrow_exception(openFailure_);
    return server_.get();
}

Connection::~Connection()
{
    images_.reset();
    if (opening_.valid()) opening_.wait();
    if (onServer_) return;
    {
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

QSqlDatabase Connection::database() const { return QSqlDatabase::database(name_, false); }

QString Connection::filePath() const { return QDir(folder_).filePath(QLatin1String(FileName)); }

QString Connection::databaseName() const { return onServer_ ? server()->name() : filePath(); }

sqlite3* Connection::handle() const
{
    if (onServer_)
        throw AppError(QStringLiteral("Для базы данных на сервере это действие недоступно: его выполняет администратор "
                                      "сервера"));
    const QVariant h = database().driver()->handle();
    sqlite3* raw = h.isValid() ? *static_cast<sqlite3* const*>(h.constData()) : nullptr;
    if (!raw) throw AppError(QStringLiteral("Нет соединения с базой данных"));
    return raw;
}

void Connection::registerFunctions()
{
    // Must run before any statement: replacing a function while a statement
    // is active fails silently.
    sqlite3* raw = handle();
    const int rc = sqlite3_create_function_v2(raw, "upper", 1,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                              foldUpperSql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw AppError(QString::fromUtf8(sqlite3_errmsg(raw)));
}

void Connection::run(const QString& sql) const
{
    Statement st(this, sql);
    while (st.step()) {
    }
}

// No file yet, an empty one (what an interrupted first start leaves), or one
// that holds nothing at all and carries no mark.
bool Connection::isBlank() const
{
    if (QFileInfo(filePath()).size() == 0) return true;
    Statement st(this, QStringLiteral("select (select count(*) from sqlite_master), "
                                      "(select application_id from pragma_application_id), "
                                      "(select user_version from pragma_user_version)"));
    return st.step() && st.integer(0) == 0 && st.integer(1) == 0 && st.integer(2) == 0;
}

void Connection::createTables()
{
    run(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        for (const TableDef& t : Schema::tables()) run(Schema::createStatement(t));
        run(QStringLiteral("PRAGMA application_id=%1").arg(ApplicationId));
        run(QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion));
        run(QStringLiteral("COMMIT"));
    } catch (...) {
        sqlite3_exec(handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Reads only: a file that is refused stays byte for byte as it was.
void Connection::checkTables()
{
    const QString file = filePath();
    const auto refuse = [&](const QString& why) {
        return AppError(QStringLiteral("Файл %1 не является базой данных библиотеки: %2").arg(file, why));
    };
    {
        Statement id(this, QStringLiteral("PRAGMA application_id"));  // also tells a file that is not SQLite
        if (id.step() && id.integer(0) != 0 && id.integer(0) != ApplicationId)
            throw refuse(QStringLiteral("это файл другой программы"));
    }
    QHash<QString, QString> created;  // table name in lower case: its CREATE statement
    {
        Statement tables(this, QStringLiteral("select name, sql from sqlite_master where type = 'table'"));
        while (tables.step()) created.insert(tables.value(0).toString().toLower(), tables.value(1).toString());
    }
    bool any = false;
    for (const TableDef& t : Schema::tables()) any = any || created.contains(t.name.toLower());
    if (!any) throw refuse(QStringLiteral("в нём нет ни одной её таблицы"));

    for (const TableDef& t : Schema::tables()) {
        if (!created.contains(t.name.toLower()))
            throw refuse(QStringLiteral("нет таблицы %1").arg(t.name));
        const QString sql = created.value(t.name.toLower()).simplified();
        Statement info(this, QStringLiteral("PRAGMA table_info(%1)").arg(t.name));
        Columns have;
        while (info.step()) have.append({info.value(1).toString(), info.value(2).toString()});
        checkColumns(t, have, {QStringLiteral("INTEGER"), QStringLiteral("TEXT")}, refuse,
                     [&](const ColumnDef& c, const QString& name) {
            if (c.type == ColumnType::Date && !sql.contains(QStringLiteral("\"%1 is not a valid date\"").arg(c.name)))
                throw refuse(QStringLiteral("в таблице %1 столбец %2 не проверяет, что в нём дата").arg(t.name, name));
        });
        // Without the engine's type checks a typed column would take any text.
        if (!sql.endsWith(QLatin1String(") STRICT"), Qt::CaseInsensitive))
            throw refuse(QStringLiteral("таблица %1 не проверяет типы значений своих столбцов (%2)")
                             .arg(t.name, t.columns.front().name));
    }
}

// An empty database gets the program's functions and the six tables in one
// transaction (two desks starting at once wait for each other); then, as for
// a file, the tables must be the program's exactly. Reads only when refused.
std::unique_ptr<ServerLink> Connection::openServer(const QString& uri)
{
    auto opened = std::make_unique<ServerLink>(uri);
    ServerLink& link = *opened;
    const auto refuse = [&](const QString& why) {
        return AppError(QStringLiteral("%1 не является базой данных библиотеки: %2").arg(link.name(), why));
    };
    // The catalog in one round trip each: start-up waits for every one.
    const auto tablesNow = [&] {
        QHash<QString, Columns> columns;  // by table, in column order
        for (const QStringList& row :
             link.rows(QStringLiteral("select c.relname, a.attname, format_type(a.atttypid, a.atttypmod) "
                                      "from pg_class c join pg_attribute a on a.attrelid = c.oid "
                                      "where c.relnamespace = current_schema()::regnamespace "
                                      "and c.relkind in ('r', 'p', 'v', 'm', 'f') "
                                      "and a.attnum > 0 and not a.attisdropped order by c.relname, a.attnum")))
            columns[row[0]].append({row[1], row[2]});
        return columns;
    };
    QHash<QString, Columns> now = tablesNow();
    if (now.isEmpty()) {
        link.run(QStringLiteral("begin"));
        try {
            link.run(QStringLiteral("select pg_advisory_xact_lock(%1)").arg(ApplicationId));
            if (tablesNow().isEmpty()) {
                const auto [from, to] = serverFoldLetters();
                link.run(QStringLiteral(
                    "create or replace function foliarii_upper(text) returns text language sql immutable strict "
                    "parallel safe as $f$ select translate($1, '%1', '%2') $f$;"
                    "create or replace function foliarii_is_date(text) returns boolean language plpgsql immutable "
                    "strict as $f$ begin return $1 ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' "
                    "and to_char($1::date, 'YYYY-MM-DD') = $1; exception when others then return false; end $f$")
                             .arg(from, to));
                for (const TableDef& t : Schema::tables()) link.run(Schema::serverCreateStatement(t));
                for (const QString& searched : Schema::searchedColumns()) {
                    const QString table = searched.section(u'.', 0, 0), column = searched.section(u'.', 1);
                    link.run(QStringLiteral("create index %1_%2_fold on %1 (foliarii_upper(%2) text_pattern_ops)")
                                 .arg(table, column));
                }
                link.run(QStringLiteral("comment on table inventarnaia_kniga1 is 'foliarii %1'").arg(SchemaVersion));
            }
            link.run(QStringLiteral("commit"));
            now = tablesNow();
        } catch (...) {
            try {
                link.run(QStringLiteral("rollback"));
            } catch (const AppError&) {
            }
            throw;
        }
    }

    bool any = false;
    for (const TableDef& t : Schema::tables()) any = any || now.contains(t.name.toLower());
    if (!any) throw refuse(QStringLiteral("в ней есть другие таблицы, но нет ни одной таблицы библиотеки"));
    for (const TableDef& t : Schema::tables()) {
        if (!now.contains(t.name.toLower())) throw refuse(QStringLiteral("нет таблицы %1").arg(t.name));
        checkColumns(t, now.value(t.name.toLower()), {QStringLiteral("bigint"), QStringLiteral("text")}, refuse);
    }
    const QStringList checks = link.rows(QStringLiteral(
        "select (select count(*) from pg_constraint where conname like '% is not a valid date' "
        "and connamespace = current_schema()::regnamespace), "
        "(select count(*) from pg_proc where proname in ('foliarii_upper', 'foliarii_is_date') "
        "and pronamespace = current_schema()::regnamespace), "
        "obj_description('inventarnaia_kniga1'::regclass, 'pg_class')")).value(0);
    int dates = 0;
    for (const TableDef& t : Schema::tables())
        for (const ColumnDef& c : t.columns) dates += c.type == ColumnType::Date;
    if (checks.value(0).toInt() != dates) throw refuse(QStringLiteral("её столбцы дат не проверяют, что в них дата"));
    if (checks.value(1).toInt() != 2)
        throw refuse(QStringLiteral("в ней нет функций программы (foliarii_upper и других)"));
    const QString mark = checks.value(2);
    if (mark != QStringLiteral("foliarii %1").arg(SchemaVersion))
        throw refuse(mark.startsWith(QLatin1String("foliarii "))
                         ? QStringLiteral("её таблицы другой версии (%1), программа знает версию %2")
                               .arg(mark.section(u' ', 1), QString::number(SchemaVersion))
                         : QStringLiteral("её таблицы созданы не программой"));
    return opened;
}

QString Connection::readOnlyMessage() const
{
    return QStringLiteral("Файл базы данных %1 доступен только для чтения: изменения не могут быть сохранены. "
                          "Программа работает только для просмотра")
        .arg(filePath());
}

namespace {
std::function<void(bool)>& waitIndicator()
{
    static std::function<void(bool)> indicator;
    return indicator;
}
} // namespace

void Connection::setWaitIndicator(std::function<void(bool)> indicator) { waitIndicator() = std::move(indicator); }

void Connection::showWaiting(bool waiting)
{
    if (waitIndicator()) waitIndicator()(waiting);
}

int Connection::busyWait(void* self, int count)
{
    auto* c = static_cast<Connection*>(self);
    if (count == 0) {
        c->waitStart_ = QDateTime::currentMSecsSinceEpoch();
        if (!c->waiting_ && waitIndicator()) waitIndicator()(true);
        c->waiting_ = true;
    }
    if (QDateTime::currentMSecsSinceEpoch() - c->waitStart_ >= BusyWaitMs) return 0;
    sqlite3_sleep(20);
    return 1;
}

void Connection::waitEnded() const
{
    if (!waiting_) return;
    waiting_ = false;
    if (waitIndicator()) waitIndicator()(false);
}

AppError Connection::failure() const
{
    sqlite3* raw = handle();
    const QString engine = QString::fromUtf8(sqlite3_errmsg(raw));
    const int code = sqlite3_extended_errcode(raw);
    const QString file = filePath();
    QString what;
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        what = QStringLiteral("Файл базы данных %1 занят другой программой. Повторите попытку, когда она его освободит")
                   .arg(file);
        break;
    case SQLITE_READONLY:
        what = code == SQLITE_READONLY_ROLLBACK
                   ? QStringLiteral("Файл базы данных %1 остался после прерванной записи, а папка доступна только "
                                    "для чтения: откройте его там, где его можно записать, и запись будет восстановлена")
                         .arg(file)
                   : readOnlyMessage();
        break;
    case SQLITE_FULL: what = QStringLiteral("Нет места на диске для файла базы данных %1").arg(file); break;
    case SQLITE_NOTADB: what = QStringLiteral("Файл %1 не является базой данных").arg(file); break;
    case SQLITE_CORRUPT: what = QStringLiteral("Файл базы данных %1 повреждён").arg(file); break;
    case SQLITE_CANTOPEN:
        what = QStringLiteral("Файл базы данных %1 или его журнал нельзя открыть: папка недоступна или доступна "
                              "только для чтения")
                   .arg(file);
        break;
    case SQLITE_IOERR: what = QStringLiteral("Ошибка чтения или записи файла базы данных %1").arg(file); break;
    default: return AppError(engine);
    }
    return AppError(QStringLiteral("%1 (%2)").arg(what, engine));
}
