#include "RowStore.h"

#include <QDate>
#include <algorithm>
#include <cstring>

namespace {
enum Tag : char { Null, Integer, Real, Text, Date };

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
    switch (*p++) {
    case Integer:
    case Real:
    case Date: p += 8; break;
    case Text: p += readRaw<qint32>(p); break;
    default: break;
    }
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
    char b[9] = {char(Integer)};
    std::memcpy(b + 1, &v, sizeof v);
    append(b, sizeof b);
}

void RowStore::addReal(double v)
{
    char b[9] = {char(Real)};
    std::memcpy(b + 1, &v, sizeof v);
    append(b, sizeof b);
}

void RowStore::addText(const char* utf8, int bytes)
{
    const qint32 n = bytes;
    char b[5] = {char(Text)};
    std::memcpy(b + 1, &n, sizeof n);
    room(sizeof b + size_t(bytes));
    append(b, sizeof b);
    append(utf8, size_t(bytes));
}

void RowStore::addDate(qint64 julianDay)
{
    char b[9] = {char(Date)};
    std::memcpy(b + 1, &julianDay, sizeof julianDay);
    append(b, sizeof b);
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
    switch (*p++) {
    case Integer: return QVariant(qlonglong(readRaw<qint64>(p)));
    case Real: return QVariant(readRaw<double>(p));
    case Date: return QVariant(QDate::fromJulianDay(readRaw<qint64>(p)));
    case Text: {
        const qint32 n = readRaw<qint32>(p);
        return QVariant(QString::fromUtf8(p, n));
    }
    default: return QVariant();
    }
}

QList<QVariant> RowStore::row(int row, int width) const
{
    QList<QVariant> out;
    out.reserve(width);
    for (int f = 0; f < width; ++f) out << value(row, f);
    return out;
}
