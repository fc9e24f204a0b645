#pragma once
// The query object every window uses: a statement held as lines, parameters
// bound by position, and a static snapshot of the result with a current row.
//
// A result can be edited row by row where the engine says which table column
// a field was read from: a pending change of the current row is written when
// it is posted or when the current row moves, and dropped when the query is
// closed or its statement replaced. A write changes exactly the row that was
// read: it is found by its rowid and by every value read from it, so a row
// changed or deleted (and its rowid reused) since the list was read is never
// overwritten. Computed, aggregated, grouped and distinct results are
// read-only; a join writes each field back to its own table.
//
// The work is divided as a query and an editable table model divide it: the
// statement and its parameters are QueryStatement's, the rows of the result
// QueryRows' (from the engine or a table's image, ImagePlan.h), writing a row
// back RowWriting's; the object here holds them together with the current
// row and the state of editing, and tells the grids of every change.
#include "QueryRows.h"
#include "QueryStatement.h"
#include "Schema.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <functional>

class Connection;

enum class QueryState { Inactive, Browse, Edit, Insert };

class Query : public QObject {
    Q_OBJECT
public:
    // conn: the connection every statement of the query runs on.
    explicit Query(Connection* conn, QObject* parent = nullptr);

    Connection* connection() const { return conn_; }

    // --- statement
    void SetSQL(const QStringList& lines);  // closes the query first
    const QStringList& SQL() const { return statement_.lines(); }
    // Replaces the statement by the search and runs it: the rows of the last
    // result give way to the new ones at once, in one reset, and a pending
    // change is dropped. The search is served from the table's image where
    // there is one; on a server a plain prefix is looked up as a range of the
    // folded column. A failure leaves the query closed. Open() after Close()
    // runs the same search again, until SetSQL replaces it.
    void Search(const PrefixQuery& search);

    // --- parameters (:name in the statement, by position from 0)
    int ParamCount() const { return statement_.paramCount(); }
    void DeclareParams(const QList<ParamType>& types);  // design-time types, in order
    void SetParam(int i, const QVariant& value);        // with the declared type
    void SetParam(int i, ParamType type, const QVariant& value);

    // The type a field of the result is read in where no table column tells
    // it (a computed field): a date the statement computes as yyyy-MM-dd text
    // reads as a date, any other value of it as it is. Kept across SetSQL.
    void DeclareFieldType(const QString& field, ColumnType type);

    // --- running
    void Open();   // does nothing when already open
    void Close();
    bool Active() const { return active_; }
    void ExecSQL();  // a statement without a result (the inserts)

    // --- result
    // The rows are shown from the table's shared image, not read anew.
    bool FromTableImage() const { return rows_.fromImage(); }
    // The rows are still being read from the engine a page at a time (the
    // table's image not made yet): pages read later show the rows as they
    // are then. Otherwise the result is one moment's, shown as it was read.
    bool ReadingPages() const { return active_ && !rows_.complete(); }
    // Every row of the result. A list whose table's image is still being
    // made is read a page at a time as its grid scrolls (QueryRows.h);
    // asking for its count reads it to the end first.
    int RecordCount() const;

    // The rows a grid shows now, from the first: a page when the list
    // opens, more as the grid scrolls to them (FetchMore) or a row further
    // on becomes the current one. A grid of a long list so holds only what
    // was looked at.
    int FetchedCount() const { return active_ ? fetched_ : 0; }
    bool CanFetchMore() const { return active_ && (fetched_ < rows_.count() || !rows_.complete()); }
    // Shows more rows: those read, or for a list read a page at a time the
    // next page (of a search, what a moment's looking through the table
    // finds; it may be none yet). Rows read meanwhile by others' changes
    // are told as they come.
    void FetchMore();
    int FieldCount() const { return int(rows_.fields().size()); }
    QString FieldName(int f) const { return rows_.fields().value(f); }
    int FieldIndex(const QString& name) const;  // -1 when absent
    ColumnType FieldType(int f) const { return rows_.types().value(f, ColumnType::Text); }
    QVariant Value(int row, int f) const;       // pending change included
    QVariant Field(int f) const { return Value(cur_, f); }
    QVariant FieldByName(const QString& name) const;  // throws when absent
    double FieldAsFloat(int f) const;                 // no value reads as 0

    // --- current row
    int RecNo() const { return cur_; }  // -1 when there is no row
    void MoveTo(int row);               // posts a pending change first
    void First();
    void Next();
    bool Locate(const QString& field, const QVariant& value);

    // --- editing the current row
    bool CanModify() const;            // some field can be written back
    bool CanModifyField(int f) const;  // this field can
    bool CanDelete() const;            // rows of one table: delete and append
    // The table Delete() removes rows from (empty when it removes none), and
    // a value as it was read, without the row's pending change.
    QString DeleteTable() const { return CanDelete() ? rows_.shape().tables.first() : QString(); }
    QVariant ReadValue(int row, int f) const
    {
        return active_ && reach(row) && f >= 0 && f < FieldCount() ? cell(row, f) : QVariant();
    }
    QueryState State() const;
    bool Modified() const { return state_ == QueryState::Edit || state_ == QueryState::Insert; }
    // A pending change that posting would write: a row added with nothing
    // typed into it is not one (posting drops it).
    bool Unsaved() const { return Modified() && !blankNewRow(); }
    void Edit();                       // the current row becomes a pending change
    // Runs before a pending change is written; a window checks the values
    // there and throws AppError to refuse the write (the change stays pending).
    std::function<void()> BeforePost;
    // What deleting a row also writes, given the row as read: run in the
    // deletion's own transaction, so that a refusal keeps the row and all.
    std::function<void(const Connection*, const QList<QVariant>& row)> AlsoOnDelete;
    void SetFieldValue(int f, const QVariant& value);
    // Writes the pending change. A row added with no value typed into it
    // (every field empty) is dropped instead, whichever way it is left:
    // posted, moved from, another row added, the list read anew.
    void Post();
    void Cancel();
    void Delete();
    void Append();

    // A stored value in the form the program holds it (dates as QDate).
    static QVariant FromStorage(ColumnType type, const QVariant& stored) { return FieldValue::fromStorage(type, stored); }
    static QVariant ToStorage(ColumnType type, const QVariant& value) { return FieldValue::toStorage(type, value); }
    // A value typed by the user, in the column's type where it reads as one;
    // otherwise the text itself, which the engine then refuses.
    static QVariant FromInput(ColumnType type, const QString& text) { return FieldValue::fromInput(type, text); }

Q_SIGNALS:
    // Each change of the rows is announced before it is made and told after.
    void aboutToReset();
    void reset();                 // opened or closed: every row is new
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowsAboutToBeFetched(int first, int last);  // shown from now on (FetchedCount)
    void rowsFetched();
    void rowChanged(int row);     // values of a row changed (pending or written)
    void currentChanged(int row);
    void stateChanged();

private:
    void run();  // runs the statement and replaces the result
    // The row is held, reading a list read a page at a time on to it.
    bool reach(int row) const;
    void readTo(int row);  // (reach)
    void show(int rows);   // the first rows shown (FetchedCount)
    QueryRows::Changes changes();
    void requireRow(const char* what) const;
    void removeCurrentRow();
    bool blankNewRow() const;
    void setCurrent(int row);
    QVariant cell(int row, int f) const { return rows_.cell(row, f); }

    Connection* conn_;
    QueryStatement statement_;
    bool active_ = false;
    // (Read further when a row beyond those read is asked for.)
    mutable QueryRows rows_;
    int fetched_ = 0;
    int cur_ = -1;

    QueryState state_ = QueryState::Browse;
    QList<QVariant> pending_;   // the current row while it is being changed
};
