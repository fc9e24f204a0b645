#pragma once
// The rows of a query's open result, a static snapshot: read from the engine
// into rows of its own, or the rows a table's shared image gives for the
// statement (ImagePlan.h), shown from the image until something is written
// to them. Each row carries the rowid of every table its fields were read
// from (ResultShape), by which it is written back (RowWriting.h).
#include "LoanLists.h"
#include "QueryStatement.h"
#include "RowStore.h"
#include "TableImage.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

class Connection;

// A field's value as the program holds it and as the engine keeps it.
namespace FieldValue {
// A stored value in the form the program holds it (dates as QDate).
QVariant fromStorage(ColumnType type, const QVariant& stored);
QVariant toStorage(ColumnType type, const QVariant& value);
// A value typed by the user, in the column's type where it reads as one;
// otherwise the text itself, which the engine then refuses.
QVariant fromInput(ColumnType type, const QString& text);
// The same value, whatever its form (a number of either kind, a date or its text).
bool same(const QVariant& a, const QVariant& b);
} // namespace FieldValue

class QueryRows {
public:
    // The statement's result on conn: served from the table's image where
    // there is one ready, else read from the engine.
    static QueryRows read(Connection* conn, const QueryStatement& statement);

    const ResultShape& shape() const { return shape_; }
    const QStringList& fields() const { return shape_.names; }
    const QList<ColumnType>& types() const { return types_; }
    int count() const { return loans_ ? loans_->count() : image_ ? int(view_.size()) : rows_.count(); }
    bool fromImage() const { return image_ || loans_; }
    QVariant cell(int row, int f) const
    {
        if (loans_) return loans_->value(row, f);
        return image_ ? image_->value(view_[size_t(row)], imageField_[size_t(f)]) : rows_.value(row, f);
    }
    QList<QVariant> row(int row) const;
    qint64 rowid(int row, int table) const;
    void setRowid(int row, int table, qint64 id);

    // Rows of its own before they are written to: the image stays as it was
    // for every other list that shows it.
    void own();
    void replaceRow(int row, const QList<QVariant>& values);
    void removeRow(int row);
    void appendBlank();  // a row of nulls at the end, its rowids 0

private:
    ResultShape shape_;
    QList<ColumnType> types_;
    RowStore rows_;
    std::vector<qint64> rowids_;  // per row, one per table of shape_
    // Or the rows are those of a shared table image: view_ its rows,
    // imageField_ the image column of each field.
    std::shared_ptr<const TableImage> image_;
    std::vector<int> view_;
    std::vector<int> imageField_;
    // Or a list of loans from the images (LoanLists.h), which keeps the
    // rows written through it itself.
    std::unique_ptr<LoanList> loans_;
};
