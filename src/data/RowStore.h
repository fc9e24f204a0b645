#pragma once
// The rows of a snapshot packed one after another in chunks of a megabyte: a
// list of 100,000 books costs a few allocations instead of one per value, a
// value becomes a QVariant only when something looks at it, and a growing
// list never copies what it already holds (no buffer twice its size while it
// is read). A row never spans two chunks.
#include <QList>
#include <QVariant>
#include <cstring>
#include <string>
#include <vector>

class RowStore {
public:
    void clear();
    int count() const { return int(offsets_.size()); }

    // Building a row at the end, value by value.
    void beginRow();
    void addNull();
    void addInteger(qint64 v);
    void addReal(double v);
    void addText(const char* utf8, int bytes);
    void addDate(qint64 julianDay);
    void addValue(const QVariant& v);  // by the value's type

    void appendRow(const QList<QVariant>& values);
    // Appends the given fields of another store's row, byte for byte.
    void copyRow(const RowStore& from, int row, const std::vector<int>& fields);
    // Appends the first width fields of another store's row in one piece.
    void copyRow(const RowStore& from, int row, int width);
    void replaceRow(int row, const QList<QVariant>& values);
    void removeRow(int row);

    QVariant value(int row, int field) const;
    QList<QVariant> row(int row, int width) const;

private:
    static constexpr size_t ChunkSize = size_t(1) << 20;
    const char* seek(int row, int field) const;
    // Room for n more bytes of the row being built, in one chunk.
    std::string& room(size_t n);
    void append(const char* bytes, size_t n) { room(n).append(bytes, n); }
    void append(char c) { room(1).push_back(c); }
    // A value of fixed size after its tag byte.
    template <class T>
    void put(unsigned char tag, T v)
    {
        char b[1 + sizeof v] = {char(tag)};
        std::memcpy(b + 1, &v, sizeof v);
        append(b, sizeof b);
    }

    std::vector<quint64> offsets_;  // where each row starts: chunk << 32 | offset
    std::vector<std::string> chunks_;
    size_t rowStart_ = 0;           // the row being built, in the last chunk
};
