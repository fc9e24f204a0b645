/*
 * Runs a statement, keeps its result as a list with a current row, and lets that row be edited,
 * added or deleted. run() fills rows_, and the grids follow through the signals, which bracket
 * each reset, insertion and removal. Three positions have to stay in step: the rows held in rows_,
 * the leading part of them shown (fetched_), and the current row (cur_, -1 when there is none).
 * While state_ is Edit or Insert the new values live in pending_, which Value() lays over the
 * current row until Post() writes them or Cancel() drops them.
 */
#include "Query.h"
#include "AppError.h"
#include "Connection.h"
#include "RowWriting.h"
#include "Statement.h"
#include "Text.h"
#include "Transaction.h"

#include <algorithm>
#include <limits>

Query::Query(Connection* conn, QObject* parent) : QObject(parent), conn_(conn), statement_(conn) {}

// ---------------------------------------------------------------- statement

void Query::SetSQL(const QStringList& lines)
{
    // Closing first keeps rows of the old statement from standing beside the new text; a pending
    // change is dropped here, not posted.
    Close();
    statement_.set(lines);
}

void Query::Search(const PrefixQuery& search)
{
    try {
        statement_.setSearch(search);
        // run() leaves the old rows in place when its read throws, and those would no longer match
        // the statement set just above, so the handler closes the query.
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
    // The read comes before any signal or member changes: if it throws, the previous result,
    // current row and pending change are still whole.
    QueryRows rows = QueryRows::read(conn_, statement_);
    Q_EMIT aboutToReset();
    rows_ = std::move(rows);
    // A list read a page at a time shows every row of its first read: the
    // rows held are those of one moment, the next page brings them to its own.
    fetched_ = rows_.complete() ? std::min(rows_.count(), QueryRows::Page) : rows_.count();
    active_ = true;
    state_ = QueryState::Browse;
    pending_.clear();
    // Set directly and announced below without a comparison, since row 0 of the new result is
    // another row even when cur_ was 0 before.
    cur_ = rows_.count() > 0 ? 0 : -1;
    Q_EMIT reset();
    Q_EMIT currentChanged(cur_);
    Q_EMIT stateChanged();
}

void Query::Close()
{
    // With no result held there is nothing to reset, so closing twice sends no second round of
    // signals.
    if (!active_ && rows_.fields().isEmpty()) return;
    Q_EMIT aboutToReset();
    active_ = false;
    state_ = QueryState::Browse;
    pending_.clear();
    rows_ = QueryRows();
    fetched_ = 0;
    cur_ = -1;
    Q_EMIT reset();
    Q_EMIT currentChanged(-1);
    Q_EMIT stateChanged();
}

void Query::ExecSQL()
{
    // Runs on a statement of its own, so an open result and its current row stay as they are; any
    // rows it gives are stepped over unread.
    Statement st(conn_, statement_.translated());
    statement_.bind(st);
    while (st.step()) {
    }
}

// ---------------------------------------------------------------- result

int Query::RecordCount() const
{
    if (!active_) return 0;
    // Counting is not a passive call: reading on can insert, remove or change held rows and send
    // their signals, hence the cast away from const.
    if (!rows_.complete()) const_cast<Query*>(this)->readTo(std::numeric_limits<int>::max());
    return rows_.count();
}

bool Query::reach(int row) const
{
    if (row < 0) return false;
    if (row >= rows_.count() && !rows_.complete()) const_cast<Query*>(this)->readTo(row);
    return row < rows_.count();
}

// Reads on until the row is held or the list is whole; rows read are not
// shown yet.
void Query::readTo(int row)
{
    const int keep = Modified() ? cur_ : -1;
    while (row >= rows_.count() && !rows_.complete()) {
        // At least a page, or as many rows as are missing: with 300 held and row 1000 asked for,
        // 701 are needed if that exceeds a page. The maximum int is passed as it is because adding
        // 1 would overflow. The -1 below means no time limit.
        const int want = row == std::numeric_limits<int>::max() ? row : std::max(QueryRows::Page, row + 1 - rows_.count());
        rows_.readMore(conn_, want, -1, keep, changes());
    }
}

// Once all held rows are shown, one more read is made within a time budget; it may bring nothing,
// and show() then stays silent while CanFetchMore() remains true. Otherwise the shown part
// doubles, from one page to 2, 4 and 8 pages, up to the rows held.
void Query::FetchMore()
{
    if (!active_) return;
    if (fetched_ >= rows_.count() && !rows_.complete()) {
        rows_.readMore(conn_, QueryRows::Page, QueryRows::SearchBudgetMs, Modified() ? cur_ : -1, changes());
        show(rows_.count());
        return;
    }
    // Pages growing with what was shown: the end of a long list is a few
    // steps away.
    show(fetched_ + std::max(QueryRows::Page, fetched_));
}

// Only ever widens the shown part: a smaller number is ignored and a larger one is cut to the rows
// held.
void Query::show(int rows)
{
    rows = std::min(rows, rows_.count());
    if (rows <= fetched_) return;
    Q_EMIT rowsAboutToBeFetched(fetched_, rows - 1);
    fetched_ = rows;
    Q_EMIT rowsFetched();
}

// What reading on tells of the rows held before: the rows shown hear of it.
QueryRows::Changes Query::changes()
{
    QueryRows::Changes c;
    c.aboutToRemove = [this](int row) {
        if (row < fetched_) Q_EMIT rowAboutToBeRemoved(row);
    };
    c.removed = [this](int row) {
        // Rows past fetched_ are unknown to the grids, so they go without a signal; cur_ is
        // corrected below in either case.
        if (row < fetched_) {
            --fetched_;
            Q_EMIT rowRemoved(row);
        }
        if (row < cur_) {
            setCurrent(cur_ - 1);
        } else if (row == cur_) {
            // The next row slides into the same index, so setCurrent() would see no change and
            // stay silent. Removing row 5 of 0..9 leaves cur_ at 5, now another row; removing the
            // last, 9, moves it to 8.
            cur_ = rows_.count() == 0 ? -1 : std::min(row, rows_.count() - 1);
            Q_EMIT currentChanged(cur_);
        }
    };
    c.aboutToInsert = [this](int row) {
        if (row < fetched_) Q_EMIT rowAboutToBeInserted(row);
    };
    c.inserted = [this](int row) {
        if (row < fetched_) {
            ++fetched_;
            Q_EMIT rowInserted(row);
        }
        // A row inserted at or above the current one pushes it down: with cur_ at 4, an insertion
        // at 4 makes it 5, still the same record.
        if (cur_ >= 0 && row <= cur_) setCurrent(cur_ + 1);
    };
    c.changed = [this](int row) {
        if (row < fetched_) Q_EMIT rowChanged(row);
    };
    return c;
}

int Query::FieldIndex(const QString& name) const
{
    const QStringList& fields = rows_.fields();
    for (int f = 0; f < fields.size(); ++f)
        if (fields[f].compare(name, Qt::CaseInsensitive) == 0) return f;
    return -1;
}

QVariant Query::Value(int row, int f) const
{
    // A wrong field, a row past the end or a closed query gives an invalid value rather than an
    // exception.
    if (!active_ || f < 0 || f >= FieldCount() || !reach(row)) return {};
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
    // A row that cannot be reached returns before Post(), so Next() on the last row leaves a
    // pending change pending. If Post() throws, the current row does not move.
    if (!active_ || row == cur_ || !reach(row)) return;
    if (Modified()) Post();
    if (row < rows_.count()) {  // (a blank row added last is gone)
        // Shown before it becomes current, so that a grid told of the new current row already has
        // it.
        show(row + 1);
        setCurrent(row);
    }
}

void Query::First() { MoveTo(0); }

void Query::Next() { MoveTo(cur_ + 1); }

bool Query::Locate(const QString& name, const QVariant& v)
{
    const int f = FieldIndex(name);
    if (f < 0) throw AppError(QStringLiteral("Field '%1' not found").arg(name));
    // RecordCount() reads a paged list to its end, so the search covers rows not yet shown. Values
    // compare loosely by FieldValue::same: integer 5 matches 5.0, and null matches null.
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
    // A single -1 in tableOf, a field no table column stands behind, is enough to rule out
    // deleting and appending.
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
    // Also keeps an appended row in Insert: SetFieldValue() calls Edit() each time, and switching
    // to Edit would make Post() update a row that was never inserted.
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
    // Nulls and strings of blanks count as empty; a number 0 counts as typed.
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
    // Runs on normal return and while an exception unwinds. A destructor is noexcept by default,
    // so an exception leaving the callback would end the program.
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
    // A failure here, or in BeforePost, leaves state_ and pending_ untouched, so the user's values
    // can be corrected and posted again.
    if (state_ == QueryState::Insert) RowWriting::insert(conn_, rows_, cur_, pending_);
    else RowWriting::update(conn_, rows_, cur_, pending_);
    const int row = cur_;
    const AnnounceWritten announce([this, row] {
        Q_EMIT rowChanged(row);
        Q_EMIT stateChanged();
    });
    // The written values go into rows_ before pending_ is cleared; if the reread then throws, the
    // list still shows what was written.
    rows_.replaceRow(row, pending_);
    state_ = QueryState::Browse;
    pending_.clear();
    RowWriting::reread(conn_, rows_, row);
}

void Query::Cancel()
{
    if (!Modified()) return;
    const bool inserting = state_ == QueryState::Insert;
    // State and pending values are cleared before the signals, because a listener calling Value()
    // while still Modified() would be answered from the emptied pending_.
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
    if (row < fetched_) --fetched_;
    cur_ = rows_.count() == 0 ? -1 : qMin(row, rows_.count() - 1);
    Q_EMIT rowRemoved(row);
    Q_EMIT currentChanged(cur_);
}

void Query::Delete()
{
    requireRow("удаление");
    if (!CanDelete()) throw AppError(QStringLiteral("Из этого списка нельзя удалять записи"));
    // The new row exists only in memory, so there is nothing to delete from the table.
    if (state_ == QueryState::Insert) {
        Cancel();
        return;
    }
    {
        Transaction deletion(conn_);
        RowWriting::remove(conn_, rows_, cur_);
        if (AlsoOnDelete) AlsoOnDelete(conn_, rows_.row(cur_));
        deletion.commit();
    }
    // Ends any edit before the row goes; otherwise pending_ would be laid over the row that moves
    // into its index.
    state_ = QueryState::Browse;
    pending_.clear();
    removeCurrentRow();
    Q_EMIT stateChanged();
}

void Query::Append()
{
    if (!CanDelete()) throw AppError(QStringLiteral("В этот список нельзя добавлять записи"));
    if (Modified()) Post();
    // Everything held is now shown, so the blank row lands right at the edge: with 120 rows it
    // gets index 120 and fetched_ becomes 121.
    show(RecordCount());  // added at the end of the whole list
    const int row = rows_.count();
    Q_EMIT rowAboutToBeInserted(row);
    rows_.appendBlank();
    ++fetched_;
    pending_ = QList<QVariant>(FieldCount());
    state_ = QueryState::Insert;
    cur_ = row;
    Q_EMIT rowInserted(row);
    Q_EMIT currentChanged(cur_);
    Q_EMIT stateChanged();
}
