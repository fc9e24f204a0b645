#pragma once
// The rows of a snapshot packed one after another in chunks of a megabyte: a
// list of 100,000 books costs a few allocations instead of one per value, a
// value becomes a QVariant only when something looks at it, and a growing
// list never copies what it already holds (no buffer twice its size while it
// is read). A row never spans two chunks; where each row starts takes four
// bytes.
//
// Texts repeated down a field (a loan's state and issue date, a reader's
// first name and department, an author's surname) are kept once per field:
// the row holds the number of the text in the field's list of texts, one to
// three bytes. A field whose texts hardly repeat (nine in ten different after
// the first 65,536) stops adding to its list and keeps its new texts in the
// row.
#include <QList>
#include <QVariant>
#include <cstring>
#include <string>
#include <string_view>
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
    // Appends the given fields of another store's row (a text of its lists
    // of texts as a text of this row).
    void copyRow(const RowStore& from, int row, const std::vector<int>& fields);
    // Appends the first width fields of another store's row.
    void copyRow(const RowStore& from, int row, int width);
    void replaceRow(int row, const QList<QVariant>& values);
    void insertRow(int row, const QList<QVariant>& values);  // before the row now there
    void removeRow(int row);
    // The rows put in the given order (order[i] is the row that becomes
    // row i), without moving their values.
    void reorder(const std::vector<int>& order);
    // Reading only from now on: what only adding rows needs is let go.
    void freeze();

    QVariant value(int row, int field) const;
    QList<QVariant> row(int row, int width) const;

    // The field's value as the text of the field's list it is, or -1 (a
    // text kept in the row, a number, a date, a null).
    int textNumber(int row, int field) const;
    // The field's list of texts: how many, and one of them (UTF-8).
    int textCount(int field) const;
    std::string_view text(int field, int number) const;
    // The field's value as its UTF-8 text when it is a text (kept in the
    // row or in the list); false for a number, a date or a null.
    bool textOf(int row, int field, std::string_view& out) const;
    // The field's value as a whole number, without a QVariant: Whole with
    // out set, Null, or Other (a real, a date, a text).
    enum class Kind { Null, Whole, Other };
    Kind integerOf(int row, int field, qint64& out) const;

    // Bytes held, for the measurements.
    size_t bytes() const;

private:
    static constexpr size_t ChunkSize = size_t(1) << 20;
    static constexpr int OffsetBits = 20;  // a row starts within its chunk's first megabyte

    // A field's texts, each once, and a table to find one by its bytes.
    struct Texts {
        std::string packed;
        std::vector<quint32> end;    // where each text ends in packed
        std::vector<quint32> places;  // open addressing: text number + 1, 0 empty
        size_t seen = 0;             // texts added to the field
        bool closed = false;         // new texts stay in their rows
        std::string_view at(size_t i) const
        {
            const size_t from = i ? end[i - 1] : 0;
            return std::string_view(packed).substr(from, end[i] - from);
        }
        int find(std::string_view t, size_t hash) const;
        int add(std::string_view t, size_t hash);  // -1 when closed or full
    };

    const char* seek(int row, int field) const;
    // Room for n more bytes of the row being built, in one chunk.
    std::string& room(size_t n);
    void append(const char* bytes, size_t n) { room(n).append(bytes, n); }
    void append(char c) { room(1).push_back(c); }
    void appendInline(const char* utf8, int bytes);
    // A value of fixed size after its tag byte.
    template <class T>
    void put(unsigned char tag, T v)
    {
        char b[1 + sizeof v] = {char(tag)};
        std::memcpy(b + 1, &v, sizeof v);
        append(b, sizeof b);
        ++field_;
    }
    // Appends one value from another store, as a value of this one.
    void copyValue(const RowStore& from, const char*& p, int field);

    std::vector<quint32> offsets_;  // where each row starts: chunk << OffsetBits | offset
    std::vector<std::string> chunks_;
    size_t rowStart_ = 0;           // the row being built, in the last chunk
    int field_ = 0;                 // the field being added to the row being built
    std::vector<Texts> texts_;      // per field, made as texts come
};
