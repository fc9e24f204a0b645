#include "Query.h"
#include "AppError.h"
#include "Connection.h"
#include "Dialect.h"
#include "SqlText.h"
#include "Statement.h"
#include "Text.h"
#include "TableImage.h"
#include "Transaction.h"

#include <QDate>
#include <QDateTime>
#include <sqlite3.h>

namespace {

// A select whose every row is one row of each table it reads: no folding of
// rows by DISTINCT, GROUP BY or a compound of selects.
bool selectsRowByRow(const SqlText& statement)
{
    const QStringList words = statement.topLevelWords();
    if (words.isEmpty() || words.first() != QLatin1String("SELECT")) return false;
    for (const char* w : {"DISTINCT", "GROUP", "UNION", "INTERSECT", "EXCEPT"})
        if (words.contains(QLatin1String(w))) return false;
    return true;
}

// A select from the one table, with no condition but the always-true
// "where 1=1": it gives every row of the table in the engine's order. (What
// its fields are the engine says.)
bool listsWholeTable(const QString& sql, const QString& table)
{
    const SqlText s(sql);
    int i = s.significant(0);
    while (i < s.size() && !(s[i].depth == 0 && s[i].kind == SqlText::Word && s.is(i, QLatin1String("from"))))
        i = s.next(i);
    i = s.next(i);
    if (i >= s.size() || s[i].kind != SqlText::Word || s.text(i).compare(table, Qt::CaseInsensitive) != 0)
        return false;
    i = s.next(i);
    if (s.is(i, QLatin1String("where"))) {
        for (const char* t : {"1", "=", "1"}) {
            i = s.next(i);
            if (i >= s.size() || s.text(i) != QLatin1String(t)) return false;
        }
        i = s.next(i);
    }
    return i >= s.size();
}

// The refusal of a write whose row is no longer as it was read.
AppError changedSinceRead(const QString& outcome)
{
    return AppError(QStringLiteral("Запись изменена или удалена после того, как список был прочитан; %1. "
                                   "Прочитайте список заново").arg(outcome));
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
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Bool: return QVariant(v.toLongLong());
        case QMetaType::Double: return QVariant(Text::wholeNumber(v.toDouble(), v.toString()));
        default: return QVariant(Text::readInteger(v.toString()));
        }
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

Query::Query(Connection* conn, QObject* parent) : QObject(parent), conn_(conn) {}

// ---------------------------------------------------------------- statement

void Query::SetSQL(const QStringList& lines)
{
    Close();
    setStatement(lines);
}

void Query::Search(const PrefixQuery& search)
{
    setStatement(search.lines);
    search_ = search;
    try {
        SetParam(0, ParamType::Text, search.pattern);
        run();
    } catch (...) {
        Close();
        throw;
    }
}

void Query::setStatement(const QStringList& lines)
{
    sql_ = lines;
    search_.reset();
    const TranslatedStatement t = translateStatement(lines.join(u'\n'));
    translated_ = t.sql;
    paramNames_ = t.parameters;
    paramTypes_ = QList<ParamType>(paramNames_.size(), ParamType::Unknown);
    paramValues_ = QList<QVariant>(paramNames_.size());
}

void Query::DeclareParams(const QList<ParamType>& types)
{
    for (int i = 0; i < types.size() && i < paramTypes_.size(); ++i) paramTypes_[i] = types[i];
}

void Query::DeclareFieldType(const QString& field, ColumnType type) { declaredTypes_.insert(field.toLower(), type); }

void Query::SetParam(int i, const QVariant& value) { SetParam(i, paramTypes_.value(i), value); }

void Query::SetParam(int i, ParamType type, const QVariant& value)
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

Query::Shape Query::shapeOf(const QString& sql) const
{
    // A search runs the same statement text at every key: look at it once.
    if (!sql.isEmpty() && sql == lastShapeText_) return lastShape_;
    Shape shape;
    shape.sql = sql;
    Statement st(conn_, sql);
    const bool rowByRow = st.columnCount() > 0 && selectsRowByRow(SqlText(sql)) && !st.aggregates();
    for (int c = 0; c < st.columnCount(); ++c) {
        int table = -1;
        QString column;
        const QString origin = st.originTable(c);
        if (rowByRow && !origin.isEmpty()) {
            for (const TableDef& t : Schema::tables()) {
                if (t.name.compare(origin, Qt::CaseInsensitive) != 0) continue;
                table = int(shape.tables.indexOf(t.name));
                if (table < 0) {
                    table = int(shape.tables.size());
                    shape.tables << t.name;
                }
                column = st.originColumn(c);
            }
        }
        shape.tableOf << table;
        shape.columnOf << column;
        shape.names << st.columnName(c);
    }
    if (!shape.tables.isEmpty()) {
        // The rowid of each table goes first. Where the statement cannot name
        // a table so (an alias, a table read twice) the result is read-only.
        const QString withIds = withRowids(sql, shape.tables);
        try {
            Statement check(conn_, withIds);
            shape.sql = withIds;
        } catch (const AppError&) {
            shape.tables.clear();
            for (int& t : shape.tableOf) t = -1;
            return shape;
        }
    }
    lastShape_ = shape;
    lastShapeText_ = sql;
    return shape;
}

void Query::Open()
{
    if (active_) return;
    run();
}

void Query::run()
{
    const Shape shape = shapeOf(translated_);
    QList<ColumnType> types;
    for (int f = 0; f < shape.names.size(); ++f) {
        const QString& column = shape.columnOf[f];
        const auto declared = declaredTypes_.constFind(shape.names[f].toLower());
        types << (column.isEmpty() && declared != declaredTypes_.cend() ? *declared
                                                                         : Schema::typeOfColumn(column.isEmpty() ? shape.names[f] : column));
    }

    RowStore store;
    std::vector<qint64> rowids;
    std::shared_ptr<const TableImage> image;
    std::vector<int> view;
    std::vector<int> imageField;
    const auto plan = imagePlan(shape);
    // Served from the table's shared image where it is ready: exactly the
    // rows the statement gives, in its order, without reading the table.
    if (plan) image = conn_->images().current(*plan->table);
    if (image) {
        view = plan->prefixColumn < 0 ? image->allRows() : plan->rows(*image);
        imageField = plan->fields;
    } else {
        QList<QVariant> values;
        Statement st(conn_, engineStatement(shape, values));
        for (int i = 0; i < values.size(); ++i) st.bind(i, values[i]);
        const int first = int(shape.tables.size());
        while (st.step()) {
            for (int t = 0; t < first; ++t) rowids.push_back(st.integer(t));
            readRow(st, first, types, store);
        }
    }

    Q_EMIT aboutToReset();
    fields_ = shape.names;
    types_ = types;
    rows_ = std::move(store);
    rowids_ = std::move(rowids);
    image_ = std::move(image);
    view_ = std::move(view);
    imageField_ = std::move(imageField);
    shape_ = shape;
    active_ = true;
    state_ = QueryState::Browse;
    pending_.clear();
    cur_ = RecordCount() > 0 ? 0 : -1;
    Q_EMIT reset();
    Q_EMIT currentChanged(cur_);
    Q_EMIT stateChanged();
}

// A table's image answers exactly a list of every row of the one table, or a
// prefix search over one of its text columns, where every field is a plain
// column of that table (as the engine says).
std::optional<Query::ImagePlan> Query::imagePlan(const Shape& shape) const
{
    if (!conn_->tableImagesUsed() || shape.tables.size() != 1 || shape.tableOf.contains(-1)) return std::nullopt;
    const TableDef* table = nullptr;
    for (const TableDef& t : Schema::tables())
        if (t.name == shape.tables.first()) table = &t;
    if (!table) return std::nullopt;
    const auto columnOf = [&](const QString& name) {
        for (int c = 0; c < int(table->columns.size()); ++c)
            if (table->columns[size_t(c)].name.compare(name, Qt::CaseInsensitive) == 0) return c;
        return -1;
    };
    ImagePlan plan;
    plan.table = table;
    for (const QString& column : shape.columnOf) {
        plan.fields.push_back(columnOf(column));
        if (plan.fields.back() < 0) return std::nullopt;
    }
    if (!search_)
        return paramValues_.isEmpty() && listsWholeTable(translated_, table->name) ? std::optional(plan) : std::nullopt;

    plan.prefixColumn = columnOf(search_->column);
    if (search_->table.compare(table->name, Qt::CaseInsensitive) != 0 || plan.prefixColumn < 0
        || table->columns[size_t(plan.prefixColumn)].type != ColumnType::Text || paramValues_.size() != 1
        || paramValues_[0].typeId() != QMetaType::QString)
        return std::nullopt;
    QString pattern = paramValues_[0].toString();
    // Like compares Latin letters without regard to case; the folded column
    // holds capitals only.
    for (QChar& ch : pattern)
        if (ch >= u'a' && ch <= u'z') ch = QChar(ch.unicode() - 32);
    plan.pattern = pattern;
    return plan;
}

// The statement the engine runs, and its values: the statement as written,
// or on a server a search for a plain prefix as the range of the folded
// column, which the server's index answers alone.
QString Query::engineStatement(const Shape& shape, QList<QVariant>& values) const
{
    values = paramValues_;
    if (!search_ || !conn_->onServer() || shape.tables.size() != 1 || shape.tableOf.contains(-1)
        || values.size() != 1 || values[0].typeId() != QMetaType::QString)
        return shape.sql;
    const auto range = prefixRange(search_->column, values[0].toString());
    if (!range) return shape.sql;
    values = {range->from, range->to};
    return withRowids(QStringLiteral("select %1 from %2 where 1=1 and %3")
                          .arg(shape.columnOf.join(u','), shape.tables.first(), range->condition),
                      shape.tables);
}

std::vector<int> Query::ImagePlan::rows(const TableImage& image) const
{
    return image.rowsLike(prefixColumn, pattern);
}

// A result served from an image takes rows of its own before it is written
// to: the image stays as it was for every other list that shows it.
void Query::ownRows()
{
    if (!image_) return;
    RowStore store;
    std::vector<qint64> rowids;
    rowids.reserve(view_.size());
    for (int r : view_) {
        image_->copyRow(store, r, imageField_);
        rowids.push_back(image_->rowid(r));
    }
    rows_ = std::move(store);
    rowids_ = std::move(rowids);
    image_.reset();
    view_.clear();
    imageField_.clear();
}

void Query::Close()
{
    if (!active_ && fields_.isEmpty()) return;
    Q_EMIT aboutToReset();
    active_ = false;
    state_ = QueryState::Browse;
    pending_.clear();
    fields_.clear();
    types_.clear();
    rows_.clear();
    rowids_.clear();
    image_.reset();
    view_.clear();
    imageField_.clear();
    cur_ = -1;
    shape_ = Shape();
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

int Query::FieldIndex(const QString& name) const
{
    for (int f = 0; f < fields_.size(); ++f)
        if (fields_[f].compare(name, Qt::CaseInsensitive) == 0) return f;
    return -1;
}

QVariant Query::Value(int row, int f) const
{
    if (!active_ || row < 0 || row >= RecordCount() || f < 0 || f >= fields_.size()) return {};
    if (row == cur_ && Modified()) return pending_.value(f);
    return cell(row, f);
}

QVariant Query::FieldByName(const QString& name) const
{
    const int f = FieldIndex(name);
    if (f < 0) throw AppError(QStringLiteral("Field '%1' not found").arg(name));
    return Field(f);
}

double Query::FieldAsFloat(int f) const
{
    const QVariant v = Field(f);
    return v.isNull() ? 0.0 : v.toDouble();
}

QVariant Query::FromStorage(ColumnType type, const QVariant& stored)
{
    if (stored.isNull()) return QVariant();
    if (type == ColumnType::Date && stored.typeId() == QMetaType::QString) {
        const QByteArray iso = stored.toString().toLatin1();
        const QDate d = storedDate(iso.constData(), int(iso.size()));
        return d.isValid() ? QVariant(d) : stored;
    }
    return stored;
}

QVariant Query::ToStorage(ColumnType type, const QVariant& value)
{
    if (!value.isValid() || value.isNull()) return QVariant();
    if (value.typeId() == QMetaType::QDate) return value.toDate().toString(Qt::ISODate);
    if (value.typeId() == QMetaType::QDateTime) return value.toDateTime().date().toString(Qt::ISODate);
    if (type == ColumnType::Text) return value.toString();
    return value;
}

QVariant Query::FromInput(ColumnType type, const QString& text)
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
    if (row == cur_) return;
    cur_ = row;
    Q_EMIT currentChanged(cur_);
}

void Query::MoveTo(int row)
{
    if (!active_ || row < 0 || row >= RecordCount() || row == cur_) return;
    if (Modified()) Post();
    if (row < RecordCount()) setCurrent(row);  // (a blank row added last is gone)
}

void Query::First()
{
    if (RecordCount() > 0) MoveTo(0);
}

void Query::Next()
{
    if (cur_ + 1 < RecordCount()) MoveTo(cur_ + 1);
}

bool Query::Locate(const QString& name, const QVariant& v)
{
    const int f = FieldIndex(name);
    if (f < 0) throw AppError(QStringLiteral("Field '%1' not found").arg(name));
    for (int r = 0; r < RecordCount(); ++r) {
        if (sameValue(Value(r, f), v)) {
            MoveTo(r);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- editing

QueryState Query::State() const { return active_ ? state_ : QueryState::Inactive; }

bool Query::CanModify() const { return active_ && !shape_.tables.isEmpty(); }

bool Query::CanModifyField(int f) const { return active_ && shape_.tableOf.value(f, -1) >= 0; }

bool Query::CanDelete() const
{
    return active_ && shape_.tables.size() == 1 && !shape_.tableOf.contains(-1);
}

void Query::requireRow(const char* what) const
{
    if (!active_ || cur_ < 0)
        throw AppError(QStringLiteral("Нет текущей записи: %1 невозможно").arg(QString::fromUtf8(what)));
}

void Query::Edit()
{
    requireRow("изменение");
    if (!CanModify()) throw AppError(QStringLiteral("Этот список нельзя изменять"));
    if (Modified()) return;
    pending_.clear();
    for (int f = 0; f < fields_.size(); ++f) pending_ << cell(cur_, f);
    state_ = QueryState::Edit;
    Q_EMIT stateChanged();
}

void Query::SetFieldValue(int f, const QVariant& v)
{
    requireRow("изменение");
    if (f < 0 || f >= fields_.size()) throw AppError(QStringLiteral("Field %1 not found").arg(f));
    if (!CanModifyField(f))
        throw AppError(QStringLiteral("Поле «%1» нельзя изменять: оно не хранится в таблице как есть")
                           .arg(fields_[f]));
    Edit();
    pending_[f] = v;
    Q_EMIT rowChanged(cur_);
}

QString Query::matchRead(int row, int table, QList<QVariant>& values) const
{
    QStringList conditions{QStringLiteral("rowid = ?")};
    values << rowids_[size_t(row) * size_t(shape_.tables.size()) + size_t(table)];
    for (int f = 0; f < fields_.size(); ++f) {
        if (shape_.tableOf[f] != table) continue;
        conditions << shape_.columnOf[f] + QStringLiteral(" IS ?");
        values << ToStorage(types_[f], cell(row, f));
    }
    return conditions.join(QLatin1String(" and "));
}

// A value typed into a whole-number column that is no whole number. The file
// refuses it naming the column; the server names only the value, so on the
// server it is refused here, before the write, with the column named.
void Query::refuseNoNumberOnServer(int f, const QString& table) const
{
    if (!conn_->onServer() || types_[f] != ColumnType::Integer) return;
    const QVariant& v = pending_[f];
    if (v.isNull() || v.typeId() != QMetaType::QString) return;
    bool whole = false;
    v.toString().trimmed().toLongLong(&whole);
    if (whole) return;
    throw AppError(QStringLiteral("Значение «%1» не подходит столбцу %2.%3: это не целое число или оно слишком велико")
                       .arg(v.toString(), table, shape_.columnOf[f]));
}

// Writes the pending change of the current row: every table it touches, or
// none of them.
void Query::writeRow()
{
    if (state_ == QueryState::Insert) {
        const QString table = shape_.tables.first();
        QStringList marks;
        for (int f = 0; f < fields_.size(); ++f) marks << QStringLiteral("?");
        Statement st(conn_, QStringLiteral("insert into %1 (%2) values (%3) returning rowid")
                                .arg(table, shape_.columnOf.join(u','), marks.join(u',')));
        for (int f = 0; f < fields_.size(); ++f) {
            refuseNoNumberOnServer(f, table);
            st.bind(f, ToStorage(types_[f], pending_[f]));
        }
        if (st.step()) rowid(cur_, 0) = st.integer(0);
        while (st.step()) {
        }
        return;
    }
    std::vector<qint64> readIds;
    for (int t = 0; t < shape_.tables.size(); ++t) readIds.push_back(rowid(cur_, t));
    Transaction write(conn_);
    try {
        for (int t = 0; t < shape_.tables.size(); ++t) {
            QStringList sets;
            QList<QVariant> values;
            for (int f = 0; f < fields_.size(); ++f) {
                if (shape_.tableOf[f] != t) continue;
                if (sameValue(pending_[f], cell(cur_, f)) && pending_[f].typeId() == cell(cur_, f).typeId())
                    continue;
                refuseNoNumberOnServer(f, shape_.tables[t]);
                sets << shape_.columnOf[f] + QStringLiteral(" = ?");
                values << ToStorage(types_[f], pending_[f]);
            }
            if (sets.isEmpty()) continue;
            const QString where = matchRead(cur_, t, values);
            // The row's rowid as it is after the write: on a server a row
            // written takes a new place.
            Statement st(conn_, QStringLiteral("update %1 set %2 where %3 returning rowid")
                                    .arg(shape_.tables[t], sets.join(u','), where));
            for (int i = 0; i < values.size(); ++i) st.bind(i, values[i]);
            int written = 0;
            qint64 now = 0;
            for (; st.step(); ++written) now = st.integer(0);
            if (written != 1) throw changedSinceRead(QStringLiteral("изменение не записано"));
            rowid(cur_, t) = now;
        }
        write.commit();
    } catch (...) {
        for (int t = 0; t < shape_.tables.size(); ++t) rowid(cur_, t) = readIds[size_t(t)];
        throw;
    }
}

void Query::rereadRow(int row)
{
    QList<QVariant> values = rows_.row(row, int(fields_.size()));
    for (int t = 0; t < shape_.tables.size(); ++t) {
        QList<int> fields;
        QStringList columns;
        for (int f = 0; f < fields_.size(); ++f)
            if (shape_.tableOf[f] == t) fields << f, columns << shape_.columnOf[f];
        Statement st(conn_, QStringLiteral("select %1 from %2 where rowid = ?").arg(columns.join(u','), shape_.tables[t]));
        st.bind(0, rowid(row, t));
        if (!st.step()) continue;
        for (int i = 0; i < fields.size(); ++i) values[fields[i]] = FromStorage(types_[fields[i]], st.value(i));
    }
    rows_.replaceRow(row, values);
}

bool Query::blankNewRow() const
{
    if (state_ != QueryState::Insert) return false;
    for (const QVariant& v : pending_)
        if (!v.isNull() && !(v.typeId() == QMetaType::QString && Text::trimBlanks(v.toString()).isEmpty()))
            return false;
    return true;
}

namespace {
// Once a row is written the grid and the navigator hear of it, whatever
// happens after (reading the row back can fail on a lost server link): what
// they show is what the query holds.
class AnnounceWritten {
public:
    explicit AnnounceWritten(std::function<void()> announce) : announce_(std::move(announce)) {}
    ~AnnounceWritten() { announce_(); }
    AnnounceWritten(const AnnounceWritten&) = delete;
    AnnounceWritten& operator=(const AnnounceWritten&) = delete;

private:
    std::function<void()> announce_;
};
} // namespace

void Query::Post()
{
    if (!Modified()) return;
    if (blankNewRow()) {
        Cancel();
        return;
    }
    if (BeforePost) BeforePost();
    ownRows();
    writeRow();
    const int row = cur_;
    const AnnounceWritten announce([this, row] {
        Q_EMIT rowChanged(row);
        Q_EMIT stateChanged();
    });
    rows_.replaceRow(row, pending_);
    state_ = QueryState::Browse;
    pending_.clear();
    rereadRow(row);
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
    const size_t width = size_t(shape_.tables.size());
    Q_EMIT rowAboutToBeRemoved(row);
    rows_.removeRow(row);
    rowids_.erase(rowids_.begin() + ptrdiff_t(size_t(row) * width), rowids_.begin() + ptrdiff_t(size_t(row + 1) * width));
    cur_ = rows_.count() == 0 ? -1 : qMin(row, rows_.count() - 1);
    Q_EMIT rowRemoved(row);
    Q_EMIT currentChanged(cur_);
}

void Query::Delete()
{
    requireRow("удаление");
    if (!CanDelete()) throw AppError(QStringLiteral("Из этого списка нельзя удалять записи"));
    if (state_ == QueryState::Insert) {
        Cancel();
        return;
    }
    ownRows();
    QList<QVariant> values;
    const QString where = matchRead(cur_, 0, values);
    Statement st(conn_, QStringLiteral("delete from %1 where %2").arg(shape_.tables.first(), where));
    for (int i = 0; i < values.size(); ++i) st.bind(i, values[i]);
    st.step();
    if (st.changes() != 1) throw changedSinceRead(QStringLiteral("запись не удалена"));
    state_ = QueryState::Browse;
    pending_.clear();
    removeCurrentRow();
    Q_EMIT stateChanged();
}

void Query::Append()
{
    if (!CanDelete()) throw AppError(QStringLiteral("В этот список нельзя добавлять записи"));
    if (Modified()) Post();
    ownRows();
    const int row = rows_.count();
    Q_EMIT rowAboutToBeInserted(row);
    rows_.appendRow(QList<QVariant>(fields_.size()));
    rowids_.push_back(0);
    pending_ = QList<QVariant>(fields_.size());
    state_ = QueryState::Insert;
    cur_ = row;
    Q_EMIT rowInserted(row);
    Q_EMIT currentChanged(cur_);
    Q_EMIT stateChanged();
}
