#include "Query.h"
#include "AppError.h"
#include "Connection.h"
#include "Dialect.h"
#include "Text.h"
#include "UDM.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <sqlite3.h>

namespace {

const QString RowidField = QStringLiteral("foliarii_rowid");

// An ISO date as stored (yyyy-MM-dd), read without the general parser:
// opening a large list reads one per row.
QDate isoDate(const char* s, int bytes)
{
    if (bytes != 10 || s[4] != '-' || s[7] != '-') return {};
    const auto num = [&](int from, int len) {
        int n = 0;
        for (int i = from; i < from + len; ++i) {
            if (s[i] < '0' || s[i] > '9') return -1;
            n = n * 10 + (s[i] - '0');
        }
        return n;
    };
    return QDate(num(0, 4), num(5, 2), num(8, 2));
}

// The table of a result that can be edited row by row: a select of plain
// columns from one table of the schema.
QString editableTable(const QString& sql)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*select\\s+([^()]+?)\\s+from\\s+(\\w+)\\s*(?:where\\s.*)?$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(sql);
    if (!m.hasMatch() || m.captured(1).contains(QLatin1String("distinct"), Qt::CaseInsensitive))
        return {};
    for (const TableDef& t : Schema::tables())
        if (t.name.compare(m.captured(2), Qt::CaseInsensitive) == 0) return t.name;
    return {};
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    const bool na = a.typeId() == QMetaType::LongLong || a.typeId() == QMetaType::Int
                    || a.typeId() == QMetaType::Double;
    const bool nb = b.typeId() == QMetaType::LongLong || b.typeId() == QMetaType::Int
                    || b.typeId() == QMetaType::Double;
    if (na && nb) return a.toDouble() == b.toDouble();
    if (a.typeId() == QMetaType::QDate || b.typeId() == QMetaType::QDate)
        return a.toDate() == b.toDate();
    return a.toString() == b.toString();
}

QVariant bindValue(ParamType type, const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return QVariant();
    switch (type) {
    case ParamType::Integer: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok) throw AppError(QStringLiteral("Значение «%1» не является целым числом").arg(v.toString()));
        return QVariant(Text::wholeNumber(d, v.toString()));
    }
    case ParamType::Text: return QVariant(v.toString().isNull() ? QStringLiteral("") : v.toString());
    case ParamType::DateTime: {
        const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        if (!d.isValid()) throw AppError(QStringLiteral("«%1» не является датой").arg(v.toString()));
        return QVariant(d.toString(Qt::ISODate));
    }
    case ParamType::Unknown: break;
    }
    if (v.typeId() == QMetaType::QDate) return QVariant(v.toDate().toString(Qt::ISODate));
    return v;
}

} // namespace

Query::Query(QObject* parent, Connection* conn)
    : QObject(parent), conn_(conn ? conn : (DM ? DM->ADOConnection1 : nullptr))
{
}

// ---------------------------------------------------------------- statement

void Query::setSQL(const QStringList& lines)
{
    Close();
    sql_ = lines;
    const TranslatedStatement t = translateStatement(lines.join(u'\n'));
    translated_ = t.sql;
    paramNames_ = t.parameters;
    paramTypes_ = QList<ParamType>(paramNames_.size(), ParamType::Unknown);
    paramValues_ = QList<QVariant>(paramNames_.size());
}

void Query::declareParams(const QList<ParamType>& types)
{
    for (int i = 0; i < types.size() && i < paramTypes_.size(); ++i) paramTypes_[i] = types[i];
}

void Query::setParam(int i, const QVariant& value) { setParam(i, paramTypes_.value(i), value); }

void Query::setParam(int i, ParamType type, const QVariant& value)
{
    if (i < 0 || i >= paramValues_.size())
        throw AppError(QStringLiteral("Parameter %1 not found").arg(i));
    paramTypes_[i] = type;
    paramValues_[i] = bindValue(type, value);
}

void Query::bindParams(Statement& st) const
{
    for (int i = 0; i < paramValues_.size(); ++i) st.bind(i, paramValues_[i]);
}

// ---------------------------------------------------------------- running

void Query::Open()
{
    if (active_) return;
    const QString table = editableTable(translated_);
    QString sql = translated_;
    if (!table.isEmpty()) {
        static const QRegularExpression select(QStringLiteral("^\\s*select\\s"),
                                               QRegularExpression::CaseInsensitiveOption);
        sql.replace(select, QStringLiteral("select rowid AS %1, ").arg(RowidField));
    }
    Statement st(conn_, sql);
    bindParams(st);

    const int first = table.isEmpty() ? 0 : 1;
    QStringList fields;
    QList<ColumnType> types;
    for (int f = first; f < st.columnCount(); ++f) {
        fields << st.columnName(f);
        types << Schema::typeOfColumn(fields.last());
    }
    RowStore store;
    std::vector<qint64> rowids;
    const int width = int(fields.size());
    while (st.step()) {
        if (first) rowids.push_back(st.integer(0));
        store.beginRow();
        for (int f = 0; f < width; ++f) {
            const int c = f + first;
            switch (st.type(c)) {
            case SQLITE_INTEGER: store.addInteger(st.integer(c)); break;
            case SQLITE_FLOAT: store.addReal(st.real(c)); break;
            case SQLITE_NULL: store.addNull(); break;
            default: {
                int bytes = 0;
                const char* t = st.text(c, &bytes);
                const QDate d = types[f] == ColumnType::Date ? isoDate(t, bytes) : QDate();
                if (d.isValid()) store.addDate(d.toJulianDay());
                else store.addText(t, bytes);
            }
            }
        }
    }
    const int rows = store.count();

    fields_ = fields;
    types_ = types;
    rows_ = std::move(store);
    rowids_ = std::move(rowids);
    table_ = table;
    active_ = true;
    state_ = QueryState::Browse;
    cur_ = rows > 0 ? 0 : -1;
    eof_ = false;
    Q_EMIT reset();
    Q_EMIT currentChanged(cur_);
    Q_EMIT stateChanged();
}

void Query::Close()
{
    if (!active_ && fields_.isEmpty()) return;
    active_ = false;
    state_ = QueryState::Browse;
    pending_.clear();
    fields_.clear();
    types_.clear();
    rows_.clear();
    rowids_.clear();
    cur_ = -1;
    table_.clear();
    Q_EMIT reset();
    Q_EMIT currentChanged(-1);
    Q_EMIT stateChanged();
}

void Query::ExecSQL()
{
    Statement st(conn_, translated_);
    bindParams(st);
    while (st.step()) {
    }
}

// ---------------------------------------------------------------- result

int Query::fieldIndex(const QString& name) const
{
    for (int f = 0; f < fields_.size(); ++f)
        if (fields_[f].compare(name, Qt::CaseInsensitive) == 0) return f;
    return -1;
}

QVariant Query::value(int row, int f) const
{
    if (!active_ || row < 0 || row >= rows_.count() || f < 0 || f >= fields_.size()) return {};
    if (row == cur_ && Modified()) return pending_.value(f);
    return cell(row, f);
}

QVariant Query::fieldByName(const QString& name) const
{
    const int f = fieldIndex(name);
    if (f < 0) throw AppError(QStringLiteral("Field '%1' not found").arg(name));
    return field(f);
}

double Query::fieldAsFloat(int f) const
{
    const QVariant v = field(f);
    return v.isNull() ? 0.0 : v.toDouble();
}

QVariant Query::fromStorage(ColumnType type, const QVariant& stored)
{
    if (stored.isNull()) return QVariant();
    if (type == ColumnType::Date && stored.typeId() == QMetaType::QString) {
        const QByteArray iso = stored.toString().toLatin1();
        const QDate d = isoDate(iso.constData(), int(iso.size()));
        return d.isValid() ? QVariant(d) : stored;
    }
    return stored;
}

QVariant Query::toStorage(ColumnType type, const QVariant& value)
{
    if (!value.isValid() || value.isNull()) return QVariant();
    if (value.typeId() == QMetaType::QDate) return value.toDate().toString(Qt::ISODate);
    if (value.typeId() == QMetaType::QDateTime) return value.toDateTime().date().toString(Qt::ISODate);
    if (type == ColumnType::Text) return value.toString();
    return value;
}

QVariant Query::fromInput(ColumnType type, const QString& text)
{
    const QString t = Text::trimBlanks(text);
    switch (type) {
    case ColumnType::Integer: {
        if (t.isEmpty()) return QVariant();
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        return ok ? QVariant(n) : QVariant(text);
    }
    case ColumnType::Date: {
        if (t.isEmpty()) return QVariant();
        QDate d = Text::locale().toDate(t, QLocale::ShortFormat);
        if (!d.isValid()) d = QDate::fromString(t, Qt::ISODate);
        return d.isValid() ? QVariant(d) : QVariant(text);
    }
    case ColumnType::Text: break;
    }
    return QVariant(text);
}

// ---------------------------------------------------------------- current row

void Query::setCurrent(int row)
{
    eof_ = false;
    if (row == cur_) return;
    cur_ = row;
    Q_EMIT currentChanged(cur_);
}

void Query::MoveTo(int row)
{
    if (!active_ || row < 0 || row >= rows_.count() || row == cur_) return;
    // A row added and left untouched is dropped, not written as an empty row.
    if (state_ == QueryState::Insert && !insertTouched_) {
        Cancel();
        if (row >= rows_.count()) return;
    }
    if (Modified()) Post();
    setCurrent(row);
}

void Query::First()
{
    if (rows_.count() > 0) MoveTo(0);
    eof_ = false;
}

void Query::Next()
{
    if (cur_ + 1 < rows_.count()) MoveTo(cur_ + 1);
    else eof_ = true;
}

bool Query::Locate(const QString& name, const QVariant& v)
{
    const int f = fieldIndex(name);
    if (f < 0) throw AppError(QStringLiteral("Field '%1' not found").arg(name));
    for (int r = 0; r < rows_.count(); ++r) {
        if (sameValue(value(r, f), v)) {
            MoveTo(r);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- editing

QueryState Query::State() const { return active_ ? state_ : QueryState::Inactive; }

void Query::requireRow(const char* what) const
{
    if (!active_ || cur_ < 0)
        throw AppError(QStringLiteral("Нет текущей записи: %1 невозможно").arg(QString::fromUtf8(what)));
}

void Query::requireModifiable() const
{
    if (!CanModify()) throw AppError(QStringLiteral("Этот список нельзя изменять"));
}

void Query::setFieldValue(int f, const QVariant& v)
{
    requireModifiable();
    requireRow("изменение");
    if (f < 0 || f >= fields_.size()) throw AppError(QStringLiteral("Field %1 not found").arg(f));
    if (!Modified()) {
        pending_ = rows_.row(cur_, int(fields_.size()));
        state_ = QueryState::Edit;
        Q_EMIT stateChanged();
    }
    pending_[f] = v;
    insertTouched_ = true;
    Q_EMIT rowChanged(cur_);
}

void Query::rereadRow(int row)
{
    Statement st(conn_, QStringLiteral("select %1 from %2 where rowid = ?")
                            .arg(QStringList(fields_).join(u','), table_));
    st.bind(0, rowids_[size_t(row)]);
    if (st.step()) {
        QList<QVariant> values;
        for (int f = 0; f < fields_.size(); ++f) values << fromStorage(types_[f], st.value(f));
        rows_.replaceRow(row, values);
    }
}

void Query::Post()
{
    if (!Modified()) return;
    if (state_ == QueryState::Edit) {
        QStringList sets;
        QList<QVariant> values;
        for (int f = 0; f < fields_.size(); ++f) {
            if (sameValue(pending_[f], cell(cur_, f)) && pending_[f].typeId() == cell(cur_, f).typeId())
                continue;
            sets << fields_[f] + QStringLiteral(" = ?");
            values << toStorage(types_[f], pending_[f]);
        }
        if (!sets.isEmpty()) {
            Statement st(conn_, QStringLiteral("update %1 set %2 where rowid = ?").arg(table_, sets.join(u',')));
            for (int i = 0; i < values.size(); ++i) st.bind(i, values[i]);
            st.bind(int(values.size()), rowids_[size_t(cur_)]);
            st.step();
            if (st.changes() == 0)
                throw AppError(QStringLiteral(
                    "Запись не найдена в таблице: её удалили после того, как список был прочитан"));
        }
    } else {
        QStringList marks;
        for (int f = 0; f < fields_.size(); ++f) marks << QStringLiteral("?");
        Statement st(conn_, QStringLiteral("insert into %1 (%2) values (%3)")
                                .arg(table_, QStringList(fields_).join(u','), marks.join(u',')));
        for (int f = 0; f < fields_.size(); ++f) st.bind(f, toStorage(types_[f], pending_[f]));
        st.step();
        rowids_[size_t(cur_)] = st.lastInsertRowid();
    }
    rows_.replaceRow(cur_, pending_);
    state_ = QueryState::Browse;
    pending_.clear();
    rereadRow(cur_);
    Q_EMIT rowChanged(cur_);
    Q_EMIT stateChanged();
}

void Query::Cancel()
{
    if (!Modified()) return;
    const bool inserting = state_ == QueryState::Insert;
    state_ = QueryState::Browse;
    pending_.clear();
    if (inserting) {
        removeCurrentRow();
    } else {
        Q_EMIT rowChanged(cur_);
    }
    Q_EMIT stateChanged();
}

void Query::removeCurrentRow()
{
    const int row = cur_;
    rows_.removeRow(row);
    rowids_.erase(rowids_.begin() + row);
    cur_ = rows_.count() == 0 ? -1 : qMin(row, rows_.count() - 1);
    Q_EMIT rowRemoved(row);
    Q_EMIT currentChanged(cur_);
}

void Query::Delete()
{
    requireModifiable();
    requireRow("удаление");
    if (state_ == QueryState::Insert) {
        Cancel();
        return;
    }
    Statement st(conn_, QStringLiteral("delete from %1 where rowid = ?").arg(table_));
    st.bind(0, rowids_[size_t(cur_)]);
    st.step();
    if (st.changes() == 0)
        throw AppError(QStringLiteral(
            "Запись не найдена в таблице: её удалили после того, как список был прочитан"));
    state_ = QueryState::Browse;
    pending_.clear();
    removeCurrentRow();
    Q_EMIT stateChanged();
}

void Query::Append()
{
    requireModifiable();
    if (Modified()) Post();
    rows_.appendRow(QList<QVariant>(fields_.size()));
    rowids_.push_back(0);
    const int row = rows_.count() - 1;
    pending_ = QList<QVariant>(fields_.size());
    insertTouched_ = false;
    state_ = QueryState::Insert;
    cur_ = row;
    eof_ = false;
    Q_EMIT rowInserted(row);
    Q_EMIT currentChanged(cur_);
    Q_EMIT stateChanged();
}
