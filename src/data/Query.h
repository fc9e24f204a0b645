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
#include "RowStore.h"
#include "Schema.h"
#include "TableImage.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Connection;

enum class ParamType { Unknown, Integer, Text, DateTime };
enum class QueryState { Inactive, Browse, Edit, Insert };

// A prefix search as a search box asks it: every column of table, the rows
// whose column, folded to upper case, is like pattern. lines are the
// statement that says so, as the window holds it (SQL()) and as the engine
// runs it where nothing quicker answers; they take the pattern as their one
// parameter.
struct PrefixQuery {
    QString table;
    QString column;
    QString pattern;    // the folded typed text and %: % and _ are wildcards
    QStringList lines;  // select * from <table> / ... upper(<column>) like :pattern
};

class Query : public QObject {
    Q_OBJECT
public:
    // conn: the connection every statement of the query runs on.
    explicit Query(Connection* conn, QObject* parent = nullptr);

    Connection* connection() const { return conn_; }

    // --- statement
    void SetSQL(const QStringList& lines);  // closes the query first
    const QStringList& SQL() const { return sql_; }
    // Replaces the statement by the search and runs it: the rows of the last
    // result give way to the new ones at once, in one reset, and a pending
    // change is dropped. The search is served from the table's image where
    // there is one; on a server a plain prefix is looked up as a range of the
    // folded column. A failure leaves the query closed. Open() after Close()
    // runs the same search again, until SetSQL replaces it.
    void Search(const PrefixQuery& search);

    // --- parameters (:name in the statement, by position from 0)
    int ParamCount() const { return int(paramNames_.size()); }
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
    bool FromTableImage() const { return bool(image_); }
    int RecordCount() const { return !active_ ? 0 : image_ ? int(view_.size()) : rows_.count(); }
    int FieldCount() const { return int(fields_.size()); }
    QString FieldName(int f) const { return fields_.value(f); }
    int FieldIndex(const QString& name) const;  // -1 when absent
    ColumnType FieldType(int f) const { return types_.value(f, ColumnType::Text); }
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
    QString DeleteTable() const { return CanDelete() ? shape_.tables.first() : QString(); }
    QVariant ReadValue(int row, int f) const
    {
        return active_ && row >= 0 && row < RecordCount() && f >= 0 && f < FieldCount() ? cell(row, f) : QVariant();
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
    void SetFieldValue(int f, const QVariant& value);
    // Writes the pending change. A row added with no value typed into it
    // (every field empty) is dropped instead, whichever way it is left:
    // posted, moved from, another row added, the list read anew.
    void Post();
    void Cancel();
    void Delete();
    void Append();

    // A stored value in the form the program holds it (dates as QDate).
    static QVariant FromStorage(ColumnType type, const QVariant& stored);
    static QVariant ToStorage(ColumnType type, const QVariant& value);
    // A value typed by the user, in the column's type where it reads as one;
    // otherwise the text itself, which the engine then refuses.
    static QVariant FromInput(ColumnType type, const QString& text);

Q_SIGNALS:
    // Each change of the rows is announced before it is made and told after.
    void aboutToReset();
    void reset();                 // opened or closed: every row is new
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowChanged(int row);     // values of a row changed (pending or written)
    void currentChanged(int row);
    void stateChanged();

private:
    // What the engine says of the statement's result: where each field comes
    // from and which tables' rows it identifies.
    struct Shape {
        QString sql;                  // the statement as run, table rowids first
        QStringList tables;           // tables whose rowid the result carries
        QList<int> tableOf;           // per field: index into tables, or -1
        QStringList columnOf;         // per field: the table column
        QStringList names;            // the result's field names
    };
    // How a table's image answers the statement.
    struct ImagePlan {
        const TableDef* table = nullptr;
        std::vector<int> fields;      // per field: the table column
        int prefixColumn = -1;        // the column searched, or -1 for every row
        QString pattern;              // of like, Latin letters in capitals
        std::vector<int> rows(const TableImage& image) const;
    };
    std::optional<ImagePlan> imagePlan(const Shape& shape) const;
    QString engineStatement(const Shape& shape, QList<QVariant>& values) const;
    void run();  // runs the statement and replaces the result
    void setStatement(const QStringList& lines);
    void ownRows();
    Shape shapeOf(const QString& sql) const;

    void requireRow(const char* what) const;
    void bindParams(class Statement& st) const;
    qint64& rowid(int row, int table) { return rowids_[size_t(row) * size_t(shape_.tables.size()) + size_t(table)]; }
    // "column IS ? and ..." over the fields read from a table, and their values.
    QString matchRead(int row, int table, QList<QVariant>& values) const;
    void writeRow();
    void refuseNoNumberOnServer(int field, const QString& table) const;
    void rereadRow(int row);
    void removeCurrentRow();
    bool blankNewRow() const;
    void setCurrent(int row);
    QVariant cell(int row, int f) const
    {
        return image_ ? image_->value(view_[size_t(row)], imageField_[size_t(f)]) : rows_.value(row, f);
    }

    Connection* conn_;
    QStringList sql_;
    QString translated_;
    std::optional<PrefixQuery> search_;  // what the statement is, when it is a search
    QStringList paramNames_;
    QList<ParamType> paramTypes_;
    QList<QVariant> paramValues_;
    QHash<QString, ColumnType> declaredTypes_;  // by field name in lower case

    bool active_ = false;
    Shape shape_;           // of the open result
    mutable QString lastShapeText_;  // the last statement looked at and its shape,
    mutable Shape lastShape_;        // kept for the next search
    QStringList fields_;
    QList<ColumnType> types_;
    RowStore rows_;
    std::vector<qint64> rowids_;  // per row, one per table of shape_
    // Or the rows are those of a shared table image: view_ its rows,
    // imageField_ the image column of each field.
    std::shared_ptr<const TableImage> image_;
    std::vector<int> view_;
    std::vector<int> imageField_;
    int cur_ = -1;

    QueryState state_ = QueryState::Browse;
    QList<QVariant> pending_;   // the current row while it is being changed
};
