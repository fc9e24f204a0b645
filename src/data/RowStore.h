#pragma once
// The rows of a snapshot packed one after another in one buffer: a list of
// 100,000 books costs a few allocations instead of one per value, and a value
// becomes a QVariant only when something looks at it.
#include <QList>
#include <QVariant>
#include <string>
#include <vector>

class RowStore {
public:
    void clear();
    int count() const { return int(offsets_.size()); }

    // Building a row at the end, value by value.
    void beginRow() { offsets_.push_back(qsizetype(buffer_.size())); }
    void addNull();
    void addInteger(qint64 v);
    void addReal(double v);
    void addText(const char* utf8, int bytes);
    void addDate(qint64 julianDay);
    void addValue(const QVariant& v);  // by the value's type

    void appendRow(const QList<QVariant>& values);
    // Appends the given fields of another store's row, byte for byte.
    void copyRow(const RowStore& from, int row, const std::vector<int>& fields);
    void replaceRow(int row, const QList<QVariant>& values);
    void removeRow(int row);

    QVariant value(int row, int field) const;
    QList<QVariant> row(int row, int width) const;

private:
    const char* seek(int row, int field) const;
    std::vector<qsizetype> offsets_;  // where each row starts in buffer_
    std::string buffer_;
};
