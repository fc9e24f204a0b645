#include "RowStore.h"

#include <QDate>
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
    buffer_.clear();
    buffer_.shrink_to_fit();
}

void RowStore::addNull() { buffer_.push_back(char(Null)); }

void RowStore::addInteger(qint64 v)
{
    buffer_.push_back(char(Integer));
    buffer_.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void RowStore::addReal(double v)
{
    buffer_.push_back(char(Real));
    buffer_.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void RowStore::addText(const char* utf8, int bytes)
{
    const qint32 n = bytes;
    buffer_.push_back(char(Text));
    buffer_.append(reinterpret_cast<const char*>(&n), sizeof n);
    buffer_.append(utf8, bytes);
}

void RowStore::addDate(qint64 julianDay)
{
    buffer_.push_back(char(Date));
    buffer_.append(reinterpret_cast<const char*>(&julianDay), sizeof julianDay);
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
        buffer_.append(start, size_t(end - start));
    }
}

void RowStore::replaceRow(int row, const QList<QVariant>& values)
{
    // The new values go to the end; the old bytes stay unused until clear().
    const qsizetype at = qsizetype(buffer_.size());
    for (const QVariant& v : values) addValue(v);
    offsets_[size_t(row)] = at;
}

void RowStore::removeRow(int row) { offsets_.erase(offsets_.begin() + row); }

const char* RowStore::seek(int row, int field) const
{
    const char* p = buffer_.data() + offsets_[size_t(row)];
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
