#pragma once
// The data-aware grid: a table view over a query through a data source, with
// its columns given as data. Its current row is the query's current row;
// moving it posts a pending change (a refused change keeps the row where it is).
#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QTableView>
#include <functional>

class DataSource;
class Query;

// A value the grid works out from a row of its query (the row's number in
// the query's snapshot); a null value shows as an empty cell.
using RowValue = std::function<QVariant(const Query& query, int row)>;

struct GridColumn {
    QString field;
    QString title;
    int width = 0;        // 0: the default width
    bool visible = true;
    // A computed column: not a field of the query but this value of each
    // row, read-only (field then only names the column). The spreadsheet
    // export writes such columns after the query's fields.
    RowValue value = {};
};

// The grid's columns over the query's fields, matched by name. A column whose
// field the query lacks stays empty. Without configured columns every field
// of the query is a column titled with its name.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(QObject* parent = nullptr);
    void setDataSource(DataSource* ds);
    void setColumns(const QList<GridColumn>& columns);
    const QList<GridColumn>& columns() const { return columns_; }
    void setReadOnly(bool on) { readOnly_ = on; }
    // Rows for which marked gives true stand out: bold on a light tint, so
    // that they read without colour and in print.
    void setMarkedRows(std::function<bool(const Query& query, int row)> marked);
    bool isMarked(int row) const;
    // The tint of marked rows: light enough that their text reads, dark
    // enough to tell from white on a page printed in grey.
    static QColor markTint();
    Query* query() const;
    int fieldOf(int column) const;  // the query's field index, or -1
    // The title a field is shown under: its configured column's, else its name.
    QString titleOf(const QString& field) const;

    // The rows the query shows so far: more are fetched as the view
    // scrolls to them (Query::FetchMore).
    int rowCount(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    void queryCurrentChanged(int row);

private:
    void attach();
    void remap();

    DataSource* source_ = nullptr;
    Query* query_ = nullptr;
    QList<GridColumn> columns_;
    QList<GridColumn> shown_;   // columns_, or one per field when none is configured
    QList<int> fieldIndex_;
    std::function<bool(const Query&, int)> marked_;
    bool readOnly_ = true;
    bool fetchAgain_ = false;  // a search found nothing yet: looked for again soon
    QList<QMetaObject::Connection> links_;
};

class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget* parent = nullptr);
    void setDataSource(DataSource* ds);
    void setColumns(const QList<GridColumn>& columns);
    void setBoldTitles(bool on);
    // Titles break at blanks over up to lines lines, so that each reads whole.
    void setTitleLines(int lines);
    void setReadOnly(bool on);
    bool isReadOnly() const { return readOnly_; }
    // See GridModel::setMarkedRows.
    void setMarkedRows(std::function<bool(const Query& query, int row)> marked);
    GridModel* gridModel() const { return model_; }

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyPressEvent(QKeyEvent* e) override;
    // A cell too narrow for its text shows the whole text as a tooltip.
    bool viewportEvent(QEvent* e) override;

private:
    void followQuery(int row);
    void applyColumns();
    int naturalWidth(int column) const;

    GridModel* model_;
    bool readOnly_ = true;
    bool syncing_ = false;
};
