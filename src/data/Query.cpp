#include "Query.h"
#include "AppError.h"
#include "Connection.h"
#include "RowWriting.h"
#include "Statement.h"
#include "Text.h"

Query::Query(Connection* conn, QObject* parent) : QObject(parent), conn_(conn), statement_(conn) {}

// ---------------------------------------------------------------- statement

void Query::SetSQL(const QStringList& lines)
{
    Close();
    statement_.set(lines);
}

void Query::Search(const PrefixQuery& search)
{
    try {
        statement_.setSearch(search);
        run();
    } catch (...) {
        Close();
        throw;
    }
}

void Query::DeclareParams(const QList<ParamType>& types) { statement_.declareParams(types); }

void Query::DeclareFieldType(const QString& field, ColumnType type) { statement_.declareFieldType(field, type); }

void Query::SetParam(int i, const QVariant& value) { statement_.setParam(i, value); }

void Query::SetParam(int i, ParamType type, const QVariant& value) { statement_.setParam(i, type, value); }

// ---------------------------------------------------------------- running

void Query::Open()
{
    if (active_) return;
    run();
}

void Query::run()
{
    QueryRows rows = QueryRows::read(conn_, statement_);
    Q_EMIT aboutToReset();
    rows_ = std::move(rows);
    active_ = true;
    state_ = QueryState::Browse;
    pending_.clear();
    cur_ = RecordCount() > 0 ? 0 : -1;
    Q_EMIT reset();
    Q_EMIT currentChanged(cur_);
    Q_EMIT stateChanged();
}

void Query::Close()
{
    if (!active_ && rows_.fields().isEmpty()) return;
    Q_EMIT aboutToReset();
    active_ = false;
    state_ = QueryState::Browse;
    pending_.clear();
    rows_ = QueryRows();
    cur_ = -1;
    Q_EMIT reset();
    Q_EMIT currentChanged(-1);
    Q_EMIT stateChanged();
}

void Query::ExecSQL()
{
    Statement st(conn_, statement_.translated());
    statement_.bind(st);
    while (st.step()) {
    }
}

// ---------------------------------------------------------------- result

int Query::FieldIndex(const QString& name) const
{
    const QStringList& fields = rows_.fields();
    for (int f = 0; f < fields.size(); ++f)
        if (fields[f].compare(name, Qt::CaseInsensitive) == 0) return f;
    return -1;
}

QVariant Query::Value(int row, int f) const
{
    if (!active_ || row < 0 || row >= RecordCount() || f < 0 || f >= FieldCount()) return {};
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
        if (FieldValue::same(Value(r, f), v)) {
            MoveTo(r);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- editing

QueryState Query::State() const { return active_ ? state_ : QueryState::Inactive; }

bool Query::CanModify() const { return active_ && !rows_.shape().tables.isEmpty(); }

bool Query::CanModifyField(int f) const { return active_ && rows_.shape().tableOf.value(f, -1) >= 0; }

bool Query::CanDelete() const
{
    return active_ && rows_.shape().tables.size() == 1 && !rows_.shape().tableOf.contains(-1);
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
    pending_ = rows_.row(cur_);
    state_ = QueryState::Edit;
    Q_EMIT stateChanged();
}

void Query::SetFieldValue(int f, const QVariant& v)
{
    requireRow("изменение");
    if (f < 0 || f >= FieldCount()) throw AppError(QStringLiteral("Field %1 not found").arg(f));
    if (!CanModifyField(f))
        throw AppError(QStringLiteral("Поле «%1» нельзя изменять: оно не хранится в таблице как есть")
                           .arg(FieldName(f)));
    Edit();
    pending_[f] = v;
    Q_EMIT rowChanged(cur_);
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
    rows_.own();
    if (state_ == QueryState::Insert) RowWriting::insert(conn_, rows_, cur_, pending_);
    else RowWriting::update(conn_, rows_, cur_, pending_);
    const int row = cur_;
    const AnnounceWritten announce([this, row] {
        Q_EMIT rowChanged(row);
        Q_EMIT stateChanged();
    });
    rows_.replaceRow(row, pending_);
    state_ = QueryState::Browse;
    pending_.clear();
    RowWriting::reread(conn_, rows_, row);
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
    Q_EMIT rowAboutToBeRemoved(row);
    rows_.removeRow(row);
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
    rows_.own();
    RowWriting::remove(conn_, rows_, cur_);
    state_ = QueryState::Browse;
    pending_.clear();
    removeCurrentRow();
    Q_EMIT stateChanged();
}

void Query::Append()
{
    if (!CanDelete()) throw AppError(QStringLiteral("В этот список нельзя добавлять записи"));
    if (Modified()) Post();
    rows_.own();
    const int row = rows_.count();
    Q_EMIT rowAboutToBeInserted(row);
    rows_.appendBlank();
    pending_ = QList<QVariant>(FieldCount());
    state_ = QueryState::Insert;
    cur_ = row;
    Q_EMIT rowInserted(row);
    Q_EMIT currentChanged(cur_);
    Q_EMIT stateChanged();
}
