#include "RowStore.h"

#include <QDate>
#include <algorithm>
#include <cstring>
#include <limits>

namespace {
// Each value starts with a tag byte. Integers take the fewest bytes that hold
// them, a date four, and a text under ShortText bytes keeps its length in the
// tag itself: a loan's row of small numbers and short texts costs a third of
// what fixed eight-byte fields would.
enum Tag : unsigned char {
    Null, Int8, Int16, Int32, Int64, Real, Date32, Date64, LongText,
    ShortTextBase  // ShortTextBase + n: a text of n bytes, n < ShortText
};
constexpr int ShortText = 256 - ShortTextBase;

template <class T>
T readRaw(const char*& p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

void skip(const char*& p)
{
    const unsigned char tag = static_cast<unsigned char>(*p++);
    switch (tag) {
    case Null: break;
    case Int8: p += 1; break;
    case Int16: p += 2; break;
    case Int32:
    case Date32: p += 4; break;
    case Int64:
    case Real:
    case Date64: p += 8; break;
    case LongText: p += readRaw<qint32>(p); break;
    default: p += tag - ShortTextBase; break;
    }
}

template <class T>
bool fits(qint64 v)
{
    return v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
}
} // namespace

void RowStore::clear()
{
    offsets_.clear();
    offsets_.shrink_to_fit();
    chunks_.clear();
    chunks_.shrink_to_fit();
    rowStart_ = 0;
}

void RowStore::beginRow()
{
    if (chunks_.empty() || chunks_.back().size() >= ChunkSize) {
        chunks_.emplace_back();
        chunks_.back().reserve(ChunkSize);
    }
    rowStart_ = chunks_.back().size();
    offsets_.push_back(quint64(chunks_.size() - 1) << 32 | rowStart_);
}

std::string& RowStore::room(size_t n)
{
    std::string& last = chunks_.back();
    if (last.size() + n <= last.capacity()) return last;
    // The row moves whole into a new chunk.
    std::string next;
    next.reserve(std::max(ChunkSize, last.size() - rowStart_ + n));
    next.append(last, rowStart_, std::string::npos);
    last.resize(rowStart_);
    chunks_.push_back(std::move(next));
    rowStart_ = 0;
    offsets_.back() = quint64(chunks_.size() - 1) << 32;
    return chunks_.back();
}

void RowStore::addNull() { append(char(Null)); }

void RowStore::addInteger(qint64 v)
{
    if (fits<qint8>(v)) return put(Int8, qint8(v));
    if (fits<qint16>(v)) return put(Int16, qint16(v));
    if (fits<qint32>(v)) return put(Int32, qint32(v));
    put(Int64, v);
}

void RowStore::addReal(double v) { put(Real, v); }

void RowStore::addText(const char* utf8, int bytes)
{
    if (bytes < ShortText) {
        room(1 + size_t(bytes));
        append(char(ShortTextBase + bytes));
    } else {
        room(1 + sizeof(qint32) + size_t(bytes));
        put(LongText, qint32(bytes));
    }
    append(utf8, size_t(bytes));
}

void RowStore::addDate(qint64 julianDay)
{
    if (fits<qint32>(julianDay)) return put(Date32, qint32(julianDay));
    put(Date64, julianDay);
}

void RowStore::addValue(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return addNull();
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Bool: return addInteger(v.toLongLong());
    case QMetaType::Double: return addReal(v.toDouble());
    case QMetaType::QDate: return addDate(v.toDate().toJulianDay());
    default: {
        const QByteArray t = v.toString().toUtf8();
        addText(t.constData(), int(t.size()));
    }
    }
}

void RowStore::appendRow(const QList<QVariant>& values)
{
    beginRow();
    for (const QVariant& v : values) addValue(v);
}

void RowStore::copyRow(const RowStore& from, int row, const std::vector<int>& fields)
{
    beginRow();
    for (int f : fields) {
        const char* start = from.seek(row, f);
        const char* end = start;
        skip(end);
        append(start, size_t(end - start));
    }
}

void RowStore::copyRow(const RowStore& from, int row, int width)
{
    beginRow();
    const char* start = from.seek(row, 0);
    const char* end = start;
    for (int f = 0; f < width; ++f) skip(end);
    append(start, size_t(end - start));
}

void RowStore::replaceRow(int row, const QList<QVariant>& values)
{
    // The new values go to the end; the old bytes stay unused until clear().
    appendRow(values);
    offsets_[size_t(row)] = offsets_.back();
    offsets_.pop_back();
}

void RowStore::removeRow(int row) { offsets_.erase(offsets_.begin() + row); }

const char* RowStore::seek(int row, int field) const
{
    const quint64 at = offsets_[size_t(row)];
    const char* p = chunks_[size_t(at >> 32)].data() + (at & 0xffffffffu);
    for (int f = 0; f < field; ++f) skip(p);
    return p;
}
QVariant RowStore::value(int row, int field) const
{
    const char* p = seek(row, field);
    const unsigned char tag = static_cast<unsigned char>(*p++);
    switch (tag) {
    case Null: return QVariant();
    case Int8: return QVariant(qlonglong(readRaw<qint8>(p)));
    case Int16: return QVariant(qlonglong(readRaw<qint16>(p)));
    case Int32: return QVariant(qlonglong(readRaw<qint32>(p)));
    case Int64: return QVariant(qlonglong(readRaw<qint64>(p)));
    case Real: return QVariant(readRaw<double>(p));
    case Date32: return QVariant(QDate::fromJulianDay(readRaw<qint32>(p)));
    case Date64: return QVariant(QDate::fromJulianDay(readRaw<qint64>(p)));
    case LongText: {
        const qint32 n = readRaw<qint32>(p);
        return QVariant(QString::fromUtf8(p, n));
    }
    default: return QVariant(QString::fromUtf8(p, tag - ShortTextBase));
    }
}

QList<QVariant> RowStore::row(int row, int width) const
{
    QList<QVariant> out;
    out.reserve(width);
    for (int f = 0; f < width; ++f) out << value(row, f);
    return out;
}
