#pragma once
// The rows of a query's open result, a static snapshot: read from the engine
// into rows of its own, or the rows a table's shared image gives for the
// statement (ImagePlan.h), shown from the image (a view of it: its order and
// filter, no copy of its rows) with the rows written since kept apart. Each
// row carries the rowid of every table its fields were read from
// (ResultShape), by which it is written back (RowWriting.h).
//
// A list the images answer whose images are not made yet (the background
// still making them, ImageBuilder.h) is read from the engine a page at a
// time, in the order of a table's rowids (on the server its rows' places),
// as a grid scrolls to it: the first rows show at once, never the whole
// table before them. A list of one table goes by that table's rowids; a
// list of loans (LoanLists.h), in one state or joined to the books and
// readers, by the loans', each loan with the rows joined to it. Each page is
// read with what changed since the page before (ChangeLog.h): the rows read
// so far are brought to the same moment, so that the list read so far is
// always the statement's answer at one moment, as far as it goes. Once the
// images are made and give the same rows, the list is shown from them.
#include "ChangeLog.h"
#include "LoanLists.h"
#include "QueryStatement.h"
#include "RowStore.h"
#include "TableImage.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class Connection;
struct ImagePlan;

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
    QueryRows();
    ~QueryRows();
    QueryRows(QueryRows&&) noexcept;
    QueryRows& operator=(QueryRows&&) noexcept;

    // The rows a list reads at first, and at least at each later page.
    static constexpr int Page = 256;
    // A search looks through the table for matches this long at most before
    // the window answers (the rest comes as the grid asks for it).
    static constexpr int SearchBudgetMs = 30;

    // The statement's result on conn: served from the table's image where
    // there is one ready; a list an image answers, while its image is being
    // made, read a page at a time (its first page now); else read whole
    // from the engine.
    static QueryRows read(Connection* conn, const QueryStatement& statement);

    const ResultShape& shape() const { return shape_; }
    const QStringList& fields() const { return shape_.names; }
    const QList<ColumnType>& types() const { return types_; }
    // The rows held now: every row of the result, or of a list read a page
    // at a time those read so far.
    int count() const;
    // Every row of the result is held.
    bool complete() const { return !paging_; }
    bool fromImage() const { return image_ || loans_; }
    QVariant cell(int row, int f) const
    {
        if (loans_) return loans_->value(row, f);
        const int e = entry(row);
        return e >= 0 ? image_->value(e, imageField_[size_t(f)]) : rows_.value(own(e), f);
    }
    QList<QVariant> row(int row) const;
    qint64 rowid(int row, int table) const;
    void setRowid(int row, int table, qint64 id);

    // What reading further did to the rows held before: each change told
    // before it is made and after, by the row's place.
    struct Changes {
        std::function<void(int)> aboutToRemove, removed, aboutToInsert, inserted, changed;
    };
    // Reads more of a list read a page at a time: at least want more rows
    // (fewer at its end; for a search, fewer when budgetMs are spent looking
    // through the table), after bringing the rows held to the moment of the
    // read. The row keep (a row being changed) is left as it was read.
    // Once the table's image is made and holds the same rows, the list is
    // shown from it. Returns whether rows came.
    bool readMore(Connection* conn, int want, int budgetMs, int keep, const Changes& changes);

    // Written rows, kept apart from the image the list shows (which stays
    // as it was for every other list).
    void replaceRow(int row, const QList<QVariant>& values);
    void removeRow(int row);
    void appendBlank();  // a row of nulls at the end, its rowids 0

private:
    struct Paging;
    struct Fresh;
    // The row's place: an image row (>= 0), or one of the list's own (< 0).
    int entry(int row) const
    {
        if (!image_) return -1 - row;
        if (ownView_) return view_[size_t(row)];
        return shared_ ? (*shared_)[size_t(row)] : row;
    }
    static int own(int entry) { return -1 - entry; }
    void ownView();  // the view becomes the list's own, to be changed
    int ownRow(int row);  // the row's values become the list's own; its number there
    void showFromImage(std::shared_ptr<const TableImage> image, const ImagePlan& plan);
    bool sameAsImage(const TableImage& image, const ImagePlan& plan) const;
    bool sameAsList(const LoanList& list) const;
    bool showFromImages(Connection* conn);
    void startPages(Connection* conn, std::unique_ptr<Paging> p, int first);
    void bringUpToDate(Connection* conn, int keep, const Changes& changes);
    void apply(qint64 key, const std::vector<Fresh>& now, int keep, const Changes& changes);
    // Of a list read a page at a time: the rowid its order goes by of the
    // row held, the rows held, and the first row of that rowid or where it
    // would go.
    qint64 key(int row) const;
    int rowCount() const;
    int place(qint64 key) const;

    ResultShape shape_;
    QList<ColumnType> types_;
    RowStore rows_;
    std::vector<qint64> rowids_;  // per own row, one per table of shape_
    // Or the rows are those of a shared table image: every row (shared_,
    // or 0 .. imageCount_ - 1 without it) or view_ (image rows, and own rows
    // as -1 - their number), imageField_ the image column of each field.
    std::shared_ptr<const TableImage> image_;
    std::shared_ptr<const std::vector<int>> shared_;
    int imageCount_ = 0;
    bool ownView_ = false;
    std::vector<int> view_;
    std::vector<int> imageField_;
    std::unique_ptr<Paging> paging_;  // while a list is read a page at a time
    // Or a list of loans from the images (LoanLists.h), which keeps the
    // rows written through it itself.
    std::unique_ptr<LoanList> loans_;
};
