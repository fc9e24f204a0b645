/*
 * Shows a query's rows as a table and keeps the grid's current row and the query's current row
 * together. GridModel holds no rows: it reads cells from the query and turns the query's signals
 * into Qt's begin and end calls. DBGrid adds keys, widths and tooltips. A row chosen in the grid
 * goes to the query through MoveTo(), a move of the query comes back through queryCurrentChanged,
 * and syncing_ keeps the two from answering each other.
 */
#include "DBGrid.h"
#include "DBControls.h"
#include "DataSource.h"
#include "Guard.h"
#include "data/Query.h"
#include "data/Text.h"

#include <QBrush>
#include <QDate>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

// ------------------------------------------------------------------ model

GridModel::GridModel(QObject* parent) : QAbstractTableModel(parent) {}

Query* GridModel::query() const { return query_; }

void GridModel::setDataSource(DataSource* ds)
{
    if (source_) disconnect(source_, nullptr, this, nullptr);
    source_ = ds;
    if (source_) connect(source_, &DataSource::dataSetChanged, this, &GridModel::attach);
    attach();
}

void GridModel::setColumns(const QList<GridColumn>& columns)
{
    beginResetModel();
    columns_ = columns;
    // Inside the reset, because remap() can change the number of columns, which a view may not see
    // change unannounced.
    remap();
    endResetModel();
}

void GridModel::attach()
{
    beginResetModel();
    // The old query's connections go before query_ is replaced. Otherwise its signals would open
    // and close resets and insertions for rows this model no longer shows.
    for (const auto& l : links_) disconnect(l);
    links_.clear();
    query_ = source_ ? source_->DataSet() : nullptr;
    if (query_) {
        // Qt's contract: every change announced before it is made.
        links_ << connect(query_, &Query::aboutToReset, this, [this] { beginResetModel(); });
        links_ << connect(query_, &Query::reset, this, [this] {
            // A reset may bring other fields, so their positions are looked up again before
            // endResetModel() lets the views ask for cells.
            remap();
            endResetModel();
        });
        links_ << connect(query_, &Query::rowChanged, this, [this](int row) {
            // Without columns there is no valid index to name, so nothing is announced.
            if (columnCount() > 0) Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
        });
        links_ << connect(query_, &Query::rowAboutToBeInserted, this,
                          [this](int row) { beginInsertRows({}, row, row); });
        links_ << connect(query_, &Query::rowInserted, this, [this] { endInsertRows(); });
        links_ << connect(query_, &Query::rowAboutToBeRemoved, this,
                          [this](int row) { beginRemoveRows({}, row, row); });
        links_ << connect(query_, &Query::rowRemoved, this, [this] { endRemoveRows(); });
        links_ << connect(query_, &Query::rowsAboutToBeFetched, this,
                          [this](int first, int last) { beginInsertRows({}, first, last); });
        links_ << connect(query_, &Query::rowsFetched, this, [this] { endInsertRows(); });
        links_ << connect(query_, &Query::currentChanged, this, &GridModel::queryCurrentChanged);
    }
    remap();
    endResetModel();
}

void GridModel::remap()
{
    shown_ = columns_;
    // With no columns set, each field of the query gets a visible column with an empty title and
    // width 0. columns_ itself stays empty, which is how headerData() knows to show field names as
    // titles.
    if (shown_.isEmpty() && query_)
        for (int f = 0; f < query_->FieldCount(); ++f) shown_ << GridColumn{query_->FieldName(f), {}, 0, true};
    fieldIndex_.clear();
    // One entry for each shown column, in the same order; -1 marks a column whose field the query
    // lacks, or that there is no query. fieldOf() gives the same -1 for a column out of range.
    for (const GridColumn& c : shown_) fieldIndex_ << (query_ ? query_->FieldIndex(c.field) : -1);
}

int GridModel::fieldOf(int column) const { return fieldIndex_.value(column, -1); }

int GridModel::rowCount(const QModelIndex& parent) const
{
    // Only fetched rows count; later ones arrive through fetchMore() and the two fetch signals. A
    // valid parent means a cell, and cells of a table have no rows below them.
    return parent.isValid() || !query_ ? 0 : query_->FetchedCount();
}

bool GridModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && query_ && query_->CanFetchMore();
}

void GridModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid() || !query_) return;
    // Kept to tell a fetch that brought rows from one that did not. If 40 rows are still 40 and
    // more may come, a single retry is queued; fetchAgain_ keeps further calls from queueing a
    // second.
    const int before = query_->FetchedCount();
    guarded([&] { query_->FetchMore(); });
    // A search that found nothing in its moment looks on from the event
    // loop, the window answering meanwhile; rows that come make the view
    // ask again itself.
    if (query_->FetchedCount() == before && query_->CanFetchMore() && !fetchAgain_) {
        fetchAgain_ = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the retry, so that a retry which again finds nothing can queue the
            // next one. canFetchMore() is asked anew because the query may have changed or gone
            // since the timer was set.
            fetchAgain_ = false;
            if (canFetchMore({})) fetchMore({});
        });
    }
}

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(shown_.size());
}

void GridModel::setMarkedRows(std::function<bool(const Query&, int)> marked)
{
    marked_ = std::move(marked);
    // Values stay the same, so only font and background are announced. An empty table has no last
    // cell to name.
    if (rowCount() > 0 && columnCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::FontRole, Qt::BackgroundRole});
}

bool GridModel::isMarked(int row) const { return marked_ && query_ && marked_(*query_, row); }

QColor GridModel::markTint() { return QColor(0xFF, 0xE4, 0xA0); }

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if (!query_ || !index.isValid()) return {};
    if (role == Qt::FontRole || role == Qt::BackgroundRole) {
        if (!isMarked(index.row())) return {};
        // Only the weight: the rest of the grid's font stays.
        static const QVariant tint = QBrush(markTint()), bold = [] {
            QFont f;
            f.setBold(true);
            return QVariant(f);
        }();
        return role == Qt::BackgroundRole ? tint : bold;
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    const RowValue& computed = shown_.value(index.column()).value;
    // A column with a value function is computed for display only and gives an editor nothing.
    if (computed) return role == Qt::DisplayRole ? QVariant(Text::display(computed(*query_, index.row()))) : QVariant();
    const int f = fieldOf(index.column());
    if (f < 0) return {};
    const QVariant v = query_->Value(index.row(), f);
    if (role == Qt::DisplayRole) return Text::display(v);
    // A date goes to the editor as a date; other values go as the text the cell shows, which
    // setData() turns back by the field's type.
    if (role == Qt::EditRole) return v.typeId() == QMetaType::QDate ? v : QVariant(Text::display(v));
    return {};
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int f = fieldOf(index.column());
    if (role != Qt::EditRole || !query_ || f < 0) return false;
    const QVariant current = query_->Value(index.row(), f);
    const QVariant typed = value.typeId() == QMetaType::QDate
                               ? value
                               : Query::FromInput(query_->FieldType(f), value.toString());
    // Closing an editor without a change must not make the row pending. Types are compared as
    // well, so the number 5 and the text "5" count as different although they read alike.
    if (Text::display(typed) == Text::display(current) && typed.typeId() == current.typeId()) return false;
    return guarded([&] {
        // SetFieldValue() writes to the current row, so the query has to stand on the edited row
        // first. If the move throws, the write is skipped.
        query_->MoveTo(index.row());
        query_->SetFieldValue(f, typed);
    });
}

QVariant GridModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= shown_.size()) return {};
    const GridColumn& c = shown_[section];
    // A field name stands in only when no columns were set; a column set with an empty title keeps
    // an empty heading.
    return c.title.isEmpty() && columns_.isEmpty() ? c.field : c.title;
}

QString GridModel::titleOf(const QString& field) const
{
    // Looks through the columns that were set, ignoring letter case. A field without a titled
    // column is returned under its own name.
    for (const GridColumn& c : columns_)
        if (c.field.compare(field, Qt::CaseInsensitive) == 0 && !c.title.isEmpty()) return c.title;
    return field;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const int f = fieldOf(index.column());
    // Editing needs all of these: a grid that is not read-only, a field found in the query, and
    // the query's leave to change that field.
    if (!readOnly_ && query_ && f >= 0 && query_->CanModifyField(f)) fl |= Qt::ItemIsEditable;
    return fl;
}

// ------------------------------------------------------------------ grid

DBGrid::DBGrid(QWidget* parent) : QTableView(parent), model_(new GridModel(this))
{
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setFixedWidth(14);
    horizontalHeader()->setDefaultSectionSize(64);
    // Titles are bold only where a grid asks for it, not because its row is selected.
    horizontalHeader()->setHighlightSections(false);
    // A title wider than its column is cut on the right, as it reads.
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setReadOnly(true);
    connect(model_, &GridModel::queryCurrentChanged, this, &DBGrid::followQuery);
    // The view's own reset, connected earlier by setModel(), clears the current cell. This slot
    // runs after it, so the widths and the query's current row are put back and not lost again.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        applyColumns();
        if (Query* q = model_->query()) followQuery(q->RecNo());
    });
}

void DBGrid::setDataSource(DataSource* ds)
{
    model_->setDataSource(ds);
}

void DBGrid::setColumns(const QList<GridColumn>& columns)
{
    model_->setColumns(columns);
    applyColumns();
}

void DBGrid::applyColumns()
{
    const QList<GridColumn>& cols = model_->columns();
    for (int c = 0; c < cols.size(); ++c) {
        setColumnHidden(c, !cols[c].visible);
        // Width 0 asks for the natural width: a column set to 120 gets 120, one left at 0 gets at
        // least the header's default.
        setColumnWidth(c, cols[c].width > 0 ? cols[c].width : naturalWidth(c));
    }
}

// A column without a width of its own is as wide as its title, and a date
// column as wide as a date: never narrower than the default.
int DBGrid::naturalWidth(int column) const
{
    const int pad = 12;
    int w = horizontalHeader()->defaultSectionSize();
    // With the default of 64, a title 80 pixels wide gives 92, while one of 40 gives 52 and the
    // column stays at 64.
    w = qMax(w, horizontalHeader()->fontMetrics().horizontalAdvance(
                    model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()) + pad);
    const Query* q = model_->query();
    const int f = model_->fieldOf(column);
    // The sample date has a two-digit day and month, so a format without leading zeros is still
    // measured at its longer form.
    if (q && f >= 0 && q->FieldType(f) == ColumnType::Date)
        w = qMax(w, fontMetrics().horizontalAdvance(Text::shortDate(QDate(2000, 12, 28))) + pad);
    return w;
}

void DBGrid::setMarkedRows(std::function<bool(const Query&, int)> marked) { model_->setMarkedRows(std::move(marked)); }

void DBGrid::setBoldTitles(bool on)
{
    QFont f = horizontalHeader()->font();
    f.setBold(on);
    horizontalHeader()->setFont(f);
}

void DBGrid::setTitleLines(int lines)
{
    QHeaderView* titles = horizontalHeader();
    titles->setTextElideMode(Qt::ElideNone);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter | Qt::Alignment(Qt::TextWordWrap));
    // Two lines with a spacing of 15 give 36. The height is fixed from the header font at the time
    // of the call and does not follow a later change of font.
    titles->setFixedHeight(lines * titles->fontMetrics().lineSpacing() + 6);
}

void DBGrid::setReadOnly(bool on)
{
    // Kept in two places: keyPressEvent() reads the grid's flag before it adds, deletes or
    // cancels, and the model's flags() reads its own before it lets a cell be edited.
    readOnly_ = on;
    model_->setReadOnly(on);
    setEditTriggers(on ? QAbstractItemView::NoEditTriggers
                       : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
}

void DBGrid::followQuery(int row)
{
    // A move that started in this grid, or is being shown by it, needs no second pass.
    if (syncing_) return;
    syncing_ = true;
    // The column stays where it was. After a reset there is no current cell and its column is -1,
    // so column 0 is used.
    const int col = qMax(currentIndex().column(), 0);
    if (row >= 0) setCurrentIndex(model_->index(row, col));
    syncing_ = false;
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    Query* q = model_->query();
    // An equal row means that only the column changed or that the query is already there, so no
    // move is made and no pending change is posted.
    if (syncing_ || !q || !current.isValid() || current.row() == q->RecNo()) return;
    // Moving to another row posts the pending change; a refused one keeps the row.
    if (!guarded([&] { q->MoveTo(current.row()); })) {
        syncing_ = true;
        // The view has already moved, so it is taken back to the query's row. syncing_ is set
        // because this call enters currentChanged() again and must not start another move.
        setCurrentIndex(model_->index(q->RecNo(), current.column()));
        syncing_ = false;
    }
}

void DBGrid::keyPressEvent(QKeyEvent* e)
{
    Query* q = model_->query();
    // Down from the last row shown goes on to the rows after it.
    const bool last = q && q->Active() && q->RecNo() == q->FetchedCount() - 1;
    // Fetched before the base class handles the key, so that the row below exists by then. With 50
    // rows fetched and the current row at 49, Down fetches more and then steps to row 50.
    if (last && e->key() == Qt::Key_Down && q->CanFetchMore()) guarded([&] { q->FetchMore(); });
    // While a cell editor is open, the keys below are left to the base class.
    const bool editable = !readOnly_ && q && q->CanModify() && state() != QAbstractItemView::EditingState;
    if (editable) {
        // Escape is taken only when there is a change to cancel; otherwise it goes on to the base
        // class.
        if (e->key() == Qt::Key_Escape && q->Modified()) {
            guarded([&] { q->Cancel(); });
            return;
        }
        const bool rows = q->CanDelete();
        // Insert adds a row at once. Down adds one only from the last row, with nothing left to
        // fetch and no pending change, so holding it does not pile up new rows. The row is
        // compared again after the fetch above: if rows came, Down just moves. With no rows and
        // RecNo() at -1, -1 equals 0 - 1 and Down adds the first row.
        if (rows && (e->key() == Qt::Key_Insert
                     || (e->key() == Qt::Key_Down && q->RecNo() == q->FetchedCount() - 1 && !q->CanFetchMore()
                         && !q->Modified()))) {
            guarded([&] { q->Append(); });
            return;
        }
        // Ctrl is required, so the plain Delete key does not remove a row.
        if (rows && e->key() == Qt::Key_Delete && (e->modifiers() & Qt::ControlModifier)) {
            guarded([&] { deleteWithConfirmation(*q); });
            return;
        }
    }
    QTableView::keyPressEvent(e);
}

bool DBGrid::viewportEvent(QEvent* e)
{
    if (e->type() != QEvent::ToolTip) return QTableView::viewportEvent(e);
    auto* help = static_cast<QHelpEvent*>(e);
    const QModelIndex ix = indexAt(help->pos());
    const QString text = ix.data(Qt::DisplayRole).toString();
    // The text in the cell's own font: a marked row's is bold, and wider.
    const QVariant weight = ix.data(Qt::FontRole);
    // The mark's font sets only its weight; resolve() takes the family and size from the grid's
    // font, so the measured width is that of the drawn text.
    const QFontMetrics cell(weight.isValid() ? weight.value<QFont>().resolve(font()) : font());
    // The room the cell gives its text: its width less the margins the style draws.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // A tip appears only for text that is cut: a cell 64 wide with a margin of 3 leaves 58, so
    // text of 70 gets one and text of 50 does not. Off the cells any open tip is hidden.
    if (ix.isValid() && cell.horizontalAdvance(text) > visualRect(ix).width() - 2 * margin)
        QToolTip::showText(help->globalPos(), text, viewport(), visualRect(ix));
    else
        QToolTip::hideText();
    // Reports the event as handled, so the base class does not add a tooltip of its own.
    return true;
}
