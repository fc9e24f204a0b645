#include "QueryRows.h"
#include "Connection.h"
#include "ImagePlan.h"
#include "Statement.h"
#include "TableImages.h"
#include "Text.h"

#include <QDate>
#include <QDateTime>

namespace FieldValue {

QVariant fromStorage(ColumnType type, const QVariant& stored)
{
    if (stored.isNull()) return QVariant();
    if (type == ColumnType::Date && stored.typeId() == QMetaType::QString) {
        const QDate d = Text::isoDate(stored.toString());
        return d.isValid() ? QVariant(d) : stored;
    }
    return stored;
}

QVariant toStorage(ColumnType type, const QVariant& value)
{
    if (!value.isValid() || value.isNull()) return QVariant();
    if (value.typeId() == QMetaType::QDate) return value.toDate().toString(Qt::ISODate);
    if (value.typeId() == QMetaType::QDateTime) return value.toDateTime().date().toString(Qt::ISODate);
    if (type == ColumnType::Text) return value.toString();
    return value;
}

QVariant fromInput(ColumnType type, const QString& text)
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

bool same(const QVariant& a, const QVariant& b)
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

} // namespace FieldValue

QueryRows QueryRows::read(Connection* conn, const QueryStatement& statement)
{
    QueryRows out;
    out.shape_ = statement.shape();
    out.types_ = statement.fieldTypes(out.shape_);
    // The circulation windows' lists of loans (LoanLists.h).
    if (conn->tableImagesUsed()) out.loans_ = LoanList::serve(conn, statement, out.shape_);
    if (out.loans_) return out;
    // Served from the table's shared image where it is ready: exactly the
    // rows the statement gives, in its order, without reading the table.
    const auto plan = conn->tableImagesUsed() ? ImagePlan::of(statement, out.shape_) : std::nullopt;
    if (plan) out.image_ = conn->images().current(*plan->table);
    if (out.image_) {
        out.view_ = plan->rows(*out.image_);
        out.imageField_ = plan->fields;
        return out;
    }
    QList<QVariant> values;
    Statement st(conn, statement.engineStatement(out.shape_, values));
    for (int i = 0; i < values.size(); ++i) st.bind(i, values[i]);
    const int first = int(out.shape_.tables.size());
    while (st.step()) {
        for (int t = 0; t < first; ++t) out.rowids_.push_back(st.integer(t));
        readRow(st, first, out.types_, out.rows_);
    }
    return out;
}

QList<QVariant> QueryRows::row(int row) const
{
    QList<QVariant> values;
    for (int f = 0; f < shape_.names.size(); ++f) values << cell(row, f);
    return values;
}

qint64 QueryRows::rowid(int row, int table) const
{
    if (loans_) return loans_->rowid(row, table);
    if (image_) return image_->rowid(view_[size_t(row)]);
    return rowids_[size_t(row) * size_t(shape_.tables.size()) + size_t(table)];
}

void QueryRows::setRowid(int row, int table, qint64 id)
{
    if (loans_) return loans_->setRowid(row, table, id);
    rowids_[size_t(row) * size_t(shape_.tables.size()) + size_t(table)] = id;
}

void QueryRows::own()
{
    if (!image_) return;  // (a list of loans keeps what is written itself)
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

void QueryRows::replaceRow(int row, const QList<QVariant>& values)
{
    if (loans_) return loans_->replaceRow(row, values);
    rows_.replaceRow(row, values);
}

void QueryRows::removeRow(int row)
{
    if (loans_) return loans_->removeRow(row);
    const size_t width = size_t(shape_.tables.size());
    rows_.removeRow(row);
    rowids_.erase(rowids_.begin() + ptrdiff_t(size_t(row) * width), rowids_.begin() + ptrdiff_t(size_t(row + 1) * width));
}

void QueryRows::appendBlank()
{
    if (loans_) return loans_->appendBlank();
    rows_.appendRow(QList<QVariant>(shape_.names.size()));
    rowids_.push_back(0);
}
