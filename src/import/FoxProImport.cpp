/*
 * Brings the tables of an old FoxPro folder into a new library in two phases. importFolder first
 * refuses a target that already holds rows, then has readTable load each table of the schema into
 * a Plan, where convert turns the values into what the columns store. A misfit thus shows while
 * the target is still untouched. Only then is the folder made and every plan inserted under one
 * write transaction; a failure closes the connection, takes back what was created and throws on.
 * All converted rows stay in memory between the phases, and the plans' counts are what report puts
 * into words.
 */
#include "FoxProImport.h"
#include "DbfTable.h"
#include "data/AppError.h"
#include "data/Connection.h"
#include "data/FileModes.h"
#include "data/Progress.h"
#include "data/Schema.h"
#include "data/Statement.h"
#include "data/Text.h"
#include "data/ChangeLog.h"
#include "data/Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <optional>
#include <memory>

namespace FoxPro {

namespace {

// One table of the old folder and what it becomes.
struct Plan {
    // Not owned: it points into the schema's own list, which has to outlive the plan.
    const TableDef* def = nullptr;
    // Held by pointer because a Table can only be built from a path, which is not known until
    // readTable looks for the file.
    std::unique_ptr<Dbf::Table> file;
    // In the order of def->columns. It never holds -1, since readTable throws when a column has no
    // field.
    std::vector<int> fieldOf;  // per column of the table: its field in the file
    // Without the deleted records; the values of a row stand in column order, and an invalid
    // QVariant is a null.
    std::vector<std::vector<QVariant>> rows;
    TableCount count;
};

QString findFile(const QDir& dir, const QString& table)
{
    const QString wanted = table + QStringLiteral(".dbf");
    QStringList found;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        if (name.compare(wanted, Qt::CaseInsensitive) == 0) found << name;
    if (found.isEmpty())
        throw AppError(QStringLiteral("В папке %1 нет таблицы %2 (файла %3)").arg(dir.absolutePath(), table, wanted));
    if (found.size() > 1)
        throw AppError(QStringLiteral("В папке %1 несколько файлов таблицы %2 (%3): оставьте один")
                           .arg(dir.absolutePath(), table, found.join(QStringLiteral(", "))));
    return dir.absoluteFilePath(found.first());
}

// The field types convert can deal with; readTable refuses a file that has a field of another
// type.
bool readable(char type) { return QByteArrayLiteral("CNFIYBDTL").contains(type); }

// A whole number written in decimal digits, exactly; nullopt when the text
// holds a fraction or is not a number.
std::optional<qlonglong> exactWhole(const QString& text)
{
    // Both digit parts may be empty, so that "12.", ".0" and "12.00" match. The empty text, "-"
    // and "." match too and are turned down below.
    static const QRegularExpression plain(QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?$"));
    const QRegularExpressionMatch m = plain.match(text.trimmed());
    if (!m.hasMatch()) {
        // An exponent form: whole only when it is exactly one.
        bool ok = false;
        const double d = text.trimmed().toDouble(&ok);
        // "1.5E3" gives 1500, while "1E-2" is refused. From 2^53 on a double no longer holds every
        // whole number, so the digits may already have been rounded.
        if (ok && std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9007199254740992.0) return qlonglong(d);
        return std::nullopt;
    }
    if (m.captured(2).isEmpty() && m.captured(3).isEmpty()) return std::nullopt;
    // "12.00" passes as 12; "12.50" ends here.
    for (const QChar c : m.captured(3))
        if (c != u'0') return std::nullopt;
    bool ok = true;
    // Too many digits for 64 bits clear ok, and the text is refused instead of being cut to fit.
    const qlonglong whole = m.captured(2).isEmpty() ? 0 : m.captured(2).toLongLong(&ok);
    if (!ok) return std::nullopt;
    return m.captured(1) == QLatin1String("-") ? -whole : whole;
}

// Serves the error messages, but convert also stores this text when a number goes into a text
// column, so a change of format here changes imported data.
QString shown(const Dbf::Value& v)
{
    using K = Dbf::Value::Kind;
    switch (v.kind) {
    case K::Text:
    case K::Number: return v.text;
    case K::Integer:
        // The sign is written apart from the digits because -5000 / 10000 is 0 and would lose it:
        // -5000 becomes "-0.5000", and 125000 becomes "12.5000".
        return v.scale ? QStringLiteral("%1%2.%3")
                             .arg(v.integer < 0 ? QStringLiteral("-") : QString())
                             .arg(qAbs(v.integer) / 10000)
                             .arg(qAbs(v.integer) % 10000, 4, 10, QLatin1Char('0'))
                       : QString::number(v.integer);
    // 17 significant digits are enough to tell any two doubles apart.
    case K::Real: return QString::number(v.real, 'g', 17);
    case K::Date: return v.date.toString(QStringLiteral("dd.MM.yyyy"));
    case K::DateTime: return v.dateTime.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    case K::Logical: return v.logical ? QStringLiteral(".T.") : QStringLiteral(".F.");
    case K::Null: return QString();
    }
    return QString();
}

// A value of the file as the program stores it in the column.
QVariant convert(const Dbf::Table& t, int record, const Dbf::Field& f, const Dbf::Value& v, const ColumnDef& col)
{
    using K = Dbf::Value::Kind;
    // Only builds the error; the callers throw it, so each branch visibly ends there.
    const auto refuse = [&](const QString& what) {
        return AppError(t.where(record, f) + QStringLiteral(" (столбец %1): ").arg(col.name) + what);
    };
    if (v.kind == K::Null) return QVariant();
    switch (col.type) {
    case ColumnType::Integer: {
        const auto notWhole = [&] {
            return refuse(QStringLiteral("значение «%1» не является целым числом").arg(shown(v)));
        };
        switch (v.kind) {
        case K::Integer:
            // Currency counts in ten-thousandths: 120000 is stored as 12, while 125000 (12.5) is
            // refused rather than rounded.
            if (v.scale && v.integer % 10000 != 0) throw notWhole();
            return qlonglong(v.scale ? v.integer / 10000 : v.integer);
        case K::Number:
        case K::Text: {
            // A blank character field means no number, so it becomes null and not an error.
            if (v.kind == K::Text && v.text.trimmed().isEmpty()) return QVariant();
            const auto n = exactWhole(v.text);
            if (!n) throw notWhole();
            return *n;
        }
        case K::Real:
            // The range is tested before the cast, since casting a double that does not fit the
            // integer type is undefined.
            if (!std::isfinite(v.real) || v.real != std::floor(v.real) || std::fabs(v.real) >= 9007199254740992.0)
                throw notWhole();
            return qlonglong(v.real);
        case K::Logical: return qlonglong(v.logical ? 1 : 0);
        default: throw notWhole();
        }
    }
    case ColumnType::Date: {
        switch (v.kind) {
        case K::Date: return v.date.toString(Qt::ISODate);
        // The column keeps the day only; the time of day is dropped.
        case K::DateTime: return v.dateTime.date().toString(Qt::ISODate);
        case K::Text: {
            const QString s = v.text.trimmed();
            if (s.isEmpty()) return QVariant();
            // The form with dots is tried first, then the ISO form; "05.03.1999" is stored as
            // "1999-03-05".
            QDate d = QDate::fromString(s, QStringLiteral("dd.MM.yyyy"));
            if (!d.isValid()) d = QDate::fromString(s, Qt::ISODate);
            if (!d.isValid()) throw refuse(QStringLiteral("«%1» не является датой").arg(s));
            return d.toString(Qt::ISODate);
        }
        default: throw refuse(QStringLiteral("значение «%1» не является датой").arg(shown(v)));
        }
    }
    case ColumnType::Text:
        switch (v.kind) {
        // An empty text stays an empty string here, unlike in the other column types, where it
        // becomes null.
        case K::Text: return v.text;
        // A date kept as a date (the issue date): the text the program writes for it.
        case K::Date: return Text::shortDate(v.date);
        case K::DateTime: return Text::shortDate(v.dateTime.date());
        case K::Number:
        case K::Integer: return shown(v);
        default: throw refuse(QStringLiteral("значение «%1» не является текстом").arg(shown(v)));
        }
    }
    return QVariant();
}

// How often a long table looks at the stop flag and tells how far it got.
constexpr int Every = 1000;

// Reads and converts one table; nothing is written yet.
void readTable(const QDir& old, Plan& plan, Work::Progress* progress)
{
    // The caller has set def; the rest of the plan is filled here.
    const TableDef& def = *plan.def;
    plan.file = std::make_unique<Dbf::Table>(findFile(old, def.name));
    const Dbf::Table& t = *plan.file;
    plan.count.table = def.name;
    plan.count.file = t.path();
    for (const ColumnDef& c : def.columns) {
        // Matched by name, so the fields of the file may stand in any order.
        const int f = t.fieldIndex(c.name);
        if (f < 0)
            throw AppError(QStringLiteral("В файле %1 нет поля %2 (столбца %2 таблицы %3)")
                               .arg(t.path(), c.name.toUpper(), def.name));
        plan.fieldOf.push_back(f);
    }
    // Fields the program has no column for: their values would be lost, so a
    // table may have them only empty.
    std::vector<int> extra;
    for (int f = 0; f < int(t.fields().size()); ++f) {
        const Dbf::Field& fd = t.fields()[size_t(f)];
        // Tested for every field, those with a column included, so one unreadable field stops the
        // import even when the file has no records.
        if (!readable(fd.type)) {
            const bool memo = QByteArrayLiteral("MGWP").contains(fd.type);
            throw AppError(QStringLiteral("Файл %1, поле %2: %3 (тип %4), а в базе программы таких полей нет")
                               .arg(t.path(), fd.name,
                                    memo ? QStringLiteral("мемо-поле") : QStringLiteral("поле неизвестного типа"))
                               .arg(QLatin1Char(fd.type)));
        }
        if (std::find(plan.fieldOf.begin(), plan.fieldOf.end(), f) == plan.fieldOf.end()) extra.push_back(f);
    }
    // Deleted records count as read, so read is written plus deleted: 1200 read with 15 deleted
    // leaves 1185 written.
    plan.count.read = t.recordCount();
    plan.rows.reserve(size_t(t.recordCount()));
    Work::begin(progress, QStringLiteral("Чтение %1").arg(QFileInfo(t.path()).fileName()), t.recordCount(),
                QStringLiteral("записей"));
    for (int r = 0; r < t.recordCount(); ++r) {
        // At records 0, 1000, 2000 and so on. A stop throws out of check, and at this stage there
        // is nothing to undo.
        if (r % Every == 0 && progress) {
            progress->check();
            progress->setDone(r);
        }
        // Skipped before any value is looked at, so a damaged value in a deleted record does not
        // stop the import.
        if (t.deleted(r)) {
            ++plan.count.deleted;
            continue;
        }
        std::vector<QVariant> row;
        row.reserve(def.columns.size());
        for (size_t c = 0; c < def.columns.size(); ++c) {
            const Dbf::Field& fd = t.fields()[size_t(plan.fieldOf[c])];
            row.push_back(convert(t, r, fd, t.value(r, plan.fieldOf[c]), def.columns[c]));
        }
        for (int f : extra) {
            const Dbf::Value v = t.value(r, f);
            // Only null and empty text count as empty. A 0 or .F. in such a field is a value and
            // stops the import.
            const bool empty = v.kind == Dbf::Value::Kind::Null
                               || (v.kind == Dbf::Value::Kind::Text && v.text.isEmpty());
            if (!empty)
                throw AppError(t.where(r, t.fields()[size_t(f)])
                               + QStringLiteral(": значение «%1», а в таблице %2 программы нет такого столбца")
                                     .arg(shown(v), def.name));
        }
        plan.rows.push_back(std::move(row));
    }
    plan.count.written = int(plan.rows.size());
}

// Rows in the library's tables, its events and stocktaking included; the
// connection's tables are checked.
qint64 rowsIn(const Connection& conn)
{
    // Builds one statement, a sum of subqueries, so all tables are counted in a single read. The
    // events and stocktaking tables are named only when the connection keeps them.
    QStringList parts;
    for (const TableDef& t : Schema::tables()) parts << QStringLiteral("(select count(*) from %1)").arg(t.name);
    if (conn.keepsEvents()) parts << QStringLiteral("(select count(*) from %1)").arg(Schema::eventsTable().name);
    if (conn.keepsStocktaking())
        for (const TableDef* t : {&Schema::stocktakingTable(), &Schema::scansTable()})
            parts << QStringLiteral("(select count(*) from %1)").arg(t->name);
    Statement st(&conn, QStringLiteral("select ") + parts.join(QStringLiteral(" + ")));
    return st.step() ? st.integer(0) : 0;
}

// Returned and not thrown, so that both looks at the target, before the reading and under the
// write lock, give the same message.
AppError notNew(const QString& folder, qint64 rows)
{
    return AppError(QStringLiteral("В папке %1 уже есть библиотека (записей: %2). Импорт не перезаписывает и не "
                                   "дополняет существующую библиотеку: укажите новую или пустую папку")
                        .arg(folder)
                        .arg(rows));
}

} // namespace

QList<TableCount> importFolder(const QString& oldFolder, const QString& databaseFolder, Work::Progress* progress)
{
    const QDir old(oldFolder);
    if (!QFileInfo(oldFolder).isDir())
        throw AppError(QStringLiteral("Папка старой базы данных не найдена: %1").arg(old.absolutePath()));
    const QString folder = QDir(databaseFolder).absolutePath();
    const QFileInfo folderInfo(folder);
    if (folderInfo.exists() && !folderInfo.isDir())
        throw AppError(QStringLiteral("%1 — не папка: укажите папку для новой библиотеки").arg(folder));
    const QString file = QDir(folder).filePath(QLatin1String(Connection::FileName));

    // The target first: an existing library is refused before anything is read.
    const bool hadFile = QFileInfo::exists(file);
    // An empty file counts as no library, but it is remembered so that a failure empties it again
    // instead of removing it.
    const bool hadEmptyFile = hadFile && QFileInfo(file).size() == 0;
    if (hadFile && !hadEmptyFile) {
        // Lives only in this block, so the library is closed again before the long reading starts.
        Connection existing(folder);
        if (const qint64 n = rowsIn(existing)) throw notNew(folder, n);
    }

    // The old tables, read and converted whole: any value that does not fit
    // stops here, before the target is touched.
    std::vector<Plan> plans;
    for (const TableDef& def : Schema::tables()) {
        plans.emplace_back();
        plans.back().def = &def;
        readTable(old, plans.back(), progress);
    }

    // Noted before the folder is made, since afterwards nothing would tell whether it is the
    // import's to remove.
    const bool madeFolder = !folderInfo.exists();
    if (madeFolder && !FileModes::makeFolder(folder))  // the readers' cards: the owner's only
        throw AppError(QStringLiteral("Папку %1 нельзя создать").arg(folder));
    // Declared outside the try so that the handler can close it before it touches the file.
    std::unique_ptr<Connection> conn;
    try {
        conn = std::make_unique<Connection>(folder);
        if (conn->readOnly()) throw AppError(conn->readOnlyMessage());
        // The lock comes before the second count: no other program can then add rows between that
        // count and the inserts.
        Transaction writing(conn.get(), Transaction::Lock::Write);
        // Another program may have written since the first look.
        if (const qint64 n = rowsIn(*conn)) throw notNew(folder, n);
        ChangeLog::BulkWrite bulk(conn.get());  // the old folder's rows are not changes to learn
        for (const Plan& p : plans) {
            QStringList names, marks;
            for (const ColumnDef& c : p.def->columns) {
                names << c.name;
                marks << QStringLiteral("?");
            }
            // Two columns a and b give "insert into t (a,b) values (?,?)"; the statement is
            // prepared once per table and run for each row.
            Statement ins(conn.get(), QStringLiteral("insert into %1 (%2) values (%3)")
                                          .arg(p.def->name, names.join(u','), marks.join(u',')));
            Work::begin(progress, QStringLiteral("Запись таблицы %1").arg(p.def->name), qint64(p.rows.size()),
                        QStringLiteral("строк"));
            for (size_t r = 0; r < p.rows.size(); ++r) {
                if (r % Every == 0 && progress) {
                    progress->check();
                    progress->setDone(qint64(r));
                }
                const auto& row = p.rows[r];
                for (size_t c = 0; c < row.size(); ++c) ins.bind(int(c), row[c]);
                ins.step();
                // Without the reset the statement could not be run again for the next row.
                ins.reset();
            }
        }
        // The loans of the old folder were made before events were kept:
        // they have none, as in a library moved from version 1 (the engine
        // wrote an issue for each as it was inserted).
        Statement(conn.get(), QStringLiteral("delete from %1").arg(Schema::eventsTable().name)).step();
        // Ended while the transaction is still open, so that the commit comes after everything the
        // bulk write does.
        bulk.finish();
        Work::check(progress);  // the last moment it can stop
        Work::noLongerStoppable(progress);
        Work::begin(progress, QStringLiteral("Сохранение новой библиотеки"), 0);
        writing.commit();
    } catch (...) {
        // The transaction and the bulk write are already gone when the handler runs. The
        // connection has to follow before the file is removed, as an open file cannot be deleted
        // on every platform.
        conn.reset();
        // What was not there before goes again.
        if (!hadFile) {
            QFile::remove(file);
            // A journal left behind would also keep rmdir from removing the folder.
            QFile::remove(file + QStringLiteral("-journal"));
        } else if (hadEmptyFile) {
            QFile::resize(file, 0);
        }
        // rmdir removes an empty folder only, so whatever else has come into it meanwhile stays.
        if (madeFolder) QDir().rmdir(folder);
        throw;
    }
    QList<TableCount> counts;
    for (const Plan& p : plans) counts << p.count;
    return counts;
}

QString report(const QList<TableCount>& counts)
{
    QStringList lines;
    for (const TableCount& c : counts)
        lines << QStringLiteral("%1 (%2): прочитано записей %3, перенесено %4, пропущено удалённых %5")
                     .arg(c.table, QFileInfo(c.file).fileName())
                     .arg(c.read)
                     .arg(c.written)
                     .arg(c.deleted);
    return lines.join(u'\n');
}

} // namespace FoxPro
