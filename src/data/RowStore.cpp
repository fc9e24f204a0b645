/*
 * Packs rows of mixed values into byte chunks and decodes them again on request. A row is built at
 * the end: beginRow() notes where it starts, and each value added after it appends a tag byte and
 * its bytes through room(), which keeps the row in one chunk, and moves field_ on by one. Short
 * texts pass through the list of their field, so a repeated text costs a number. Reading starts at
 * the row's offset and skips the earlier fields, because a row stores neither field positions nor
 * a field count. Replacing, inserting, removing and reordering rows work on the offsets and leave
 * old bytes in place.
 */
#include "RowStore.h"
#include "AppError.h"

#include <QDate>
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

namespace {
// Each value starts with a tag byte. Integers take the fewest bytes that hold
// them, a date four, a text of the field's list its number in one to three
// bytes, and a text under ShortText bytes kept in the row its length in the
// tag itself: a loan's row of small numbers and repeated texts costs a
// fraction of what fixed eight-byte fields would.
enum Tag : unsigned char {
    Null, Int8, Int16, Int32, Int64, Real, Date32, Date64, LongText,
    Text8, Text16, Text24,  // a text of the field's list by its number
    // Has to stay last: a tag from here to 255 is read as a length. Twelve tags come before it, so
    // a text of five bytes has the tag 17.
    ShortTextBase           // ShortTextBase + n: a text of n bytes, n < ShortText
};
// Comes to 244: the longest text with its length in the tag has 243 bytes and the tag 12 + 243 =
// 255, the most a byte can hold. One more tag in the enum lowers this by one.
constexpr int ShortText = 256 - ShortTextBase;
// A field stops adding texts to its list when, after this many, nine in ten
// were new (a title of every book, a street of every reader).
constexpr size_t Judged = 65536;
// The highest number is then 2^24 - 1, which still fits the three bytes of Text24. It also keeps
// the 32-bit ends in range: 2^24 texts of at most 243 bytes make about 4.08 billion bytes, under
// 2^32.
constexpr size_t MaxTexts = size_t(1) << 24;
// The bits of a row's offset left for the chunk's number, so 4096 chunks at most. The 20 must stay
// equal to OffsetBits.
constexpr int ChunkBits = 32 - 20;

template <class T>
T readRaw(const char*& p)
{
    T v;
    // Values lie unaligned between tags and texts, so the bytes are copied out instead of being
    // read through a cast pointer.
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

// The number of a text of the list, after its tag.
int readNumber(unsigned char tag, const char*& p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    switch (tag) {
    case Text8: p += 1; return u[0];
    case Text16: p += 2; return u[0] | u[1] << 8;
    default: p += 3; return u[0] | u[1] << 8 | u[2] << 16;
    }
}

// Moves p from a value's tag to the tag of the next value. The sizes here must match what the add
// methods write, or the fields after this one are read from the wrong byte.
void skip(const char*& p)
{
    const unsigned char tag = static_cast<unsigned char>(*p++);
    switch (tag) {
    case Null: break;
    case Int8:
    case Text8: p += 1; break;
    case Int16:
    case Text16: p += 2; break;
    case Text24: p += 3; break;
    case Int32:
    case Date32: p += 4; break;
    case Int64:
    case Real:
    case Date64: p += 8; break;
    // readRaw() itself moves p past the length, and the right side of += is evaluated first, so
    // the length is added from the text's first byte.
    case LongText: p += readRaw<qint32>(p); break;
    default: p += tag - ShortTextBase; break;
    }
}

template <class T>
bool fits(qint64 v)
{
    return v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
}

size_t hashOf(std::string_view t) { return std::hash<std::string_view>()(t); }
} // namespace

// ------------------------------------------------------------------ a field's texts

int RowStore::Texts::find(std::string_view t, size_t hash) const
{
    if (places.empty()) return -1;
    const size_t mask = places.size() - 1;
    // Probing goes from the hash's place to the next one until an empty place. It ends because
    // add() keeps at least half the places empty, and the mask works as a remainder because their
    // number is a power of two.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const quint32 s = places[i];
        if (s == 0) return -1;
        if (at(s - 1) == t) return int(s - 1);
    }
}

// Does not look for the text first: the caller must have had -1 from find(), or the text would be
// listed twice. The hash must come from hashOf(), which is used again when the table grows.
int RowStore::Texts::add(std::string_view t, size_t hash)
{
    if (closed || end.size() >= MaxTexts) return -1;
    // Keeps the table at most half full: 64 places serve 32 texts, and the 33rd makes them 128.
    if ((end.size() + 1) * 2 > places.size()) {
        // Twice as many places, each text placed anew.
        std::vector<quint32> grown(std::max<size_t>(64, places.size() * 2), 0);
        const size_t mask = grown.size() - 1;
        for (size_t n = 0; n < end.size(); ++n) {
            // Hashes are not stored, so each is worked out again from the packed text.
            size_t i = hashOf(at(n)) & mask;
            while (grown[i]) i = (i + 1) & mask;
            grown[i] = quint32(n + 1);
        }
        places = std::move(grown);
    }
    const size_t mask = places.size() - 1;
    size_t i = hash & mask;
    while (places[i]) i = (i + 1) & mask;
    packed.append(t.data(), t.size());
    // Pushed before the place is filled, so the new size is already the text's number plus one,
    // leaving 0 to mean an empty place.
    end.push_back(quint32(packed.size()));
    places[i] = quint32(end.size());
    return int(end.size() - 1);
}

// ------------------------------------------------------------------ building

void RowStore::clear()
{
    offsets_.clear();
    offsets_.shrink_to_fit();
    chunks_.clear();
    chunks_.shrink_to_fit();
    texts_.clear();
    texts_.shrink_to_fit();
    rowStart_ = 0;
    field_ = 0;
}

void RowStore::beginRow()
{
    // A row may start only below one megabyte, so that its start fits the 20 offset bits. A chunk
    // filled to that size or beyond takes no further row.
    if (chunks_.empty() || chunks_.back().size() >= ChunkSize) {
        if (chunks_.size() >= (size_t(1) << ChunkBits)) throw AppError(QStringLiteral("Список слишком велик"));
        chunks_.emplace_back();
        chunks_.back().reserve(ChunkSize);
    }
    rowStart_ = chunks_.back().size();
    field_ = 0;
    offsets_.push_back(quint32((chunks_.size() - 1) << OffsetBits | rowStart_));
}

// Compares with the capacity, so the append that follows never makes the string reallocate. When
// space runs out, only the row being built is moved; finished rows and their offsets stay as they
// are.
std::string& RowStore::room(size_t n)
{
    std::string& last = chunks_.back();
    if (last.size() + n <= last.capacity()) return last;
    // The row moves whole into a new chunk.
    if (chunks_.size() >= (size_t(1) << ChunkBits)) throw AppError(QStringLiteral("Список слишком велик"));
    std::string next;
    // A row longer than a megabyte gets a chunk of its own size: 1,048,000 bytes already built and
    // 2,000 more reserve 1,050,000.
    next.reserve(std::max(ChunkSize, last.size() - rowStart_ + n));
    next.append(last, rowStart_, std::string::npos);
    last.resize(rowStart_);
    chunks_.push_back(std::move(next));
    rowStart_ = 0;
    // The row's start was recorded by beginRow() and now points into the old chunk, so it is
    // written again with offset 0 in the new one.
    offsets_.back() = quint32((chunks_.size() - 1) << OffsetBits);
    return chunks_.back();
}

void RowStore::addNull()
{
    append(char(Null));
    ++field_;
}

void RowStore::addInteger(qint64 v)
{
    if (fits<qint8>(v)) return put(Int8, qint8(v));
    if (fits<qint16>(v)) return put(Int16, qint16(v));
    if (fits<qint32>(v)) return put(Int32, qint32(v));
    put(Int64, v);
}

void RowStore::addReal(double v) { put(Real, v); }

void RowStore::appendInline(const char* utf8, int bytes)
{
    if (bytes < ShortText) {
        // Room for tag, length and text is asked for at once, so the row moves at most once and
        // the appends below find their space ready.
        room(1 + size_t(bytes));
        append(char(ShortTextBase + bytes));
    } else {
        room(1 + sizeof(qint32) + size_t(bytes));
        char b[1 + sizeof(qint32)] = {char(LongText)};
        const qint32 n = bytes;
        std::memcpy(b + 1, &n, sizeof n);
        append(b, sizeof b);
    }
    append(utf8, size_t(bytes));
    ++field_;
}

// Texts of 244 bytes or more bypass the list and are not counted in seen. A shorter one is looked
// up, added if new, and written as its number, or in the row when the list takes no more.
void RowStore::addText(const char* utf8, int bytes)
{
    if (bytes >= ShortText) return appendInline(utf8, bytes);
    if (texts_.size() <= size_t(field_)) texts_.resize(size_t(field_) + 1);
    Texts& t = texts_[size_t(field_)];
    if (t.closed) return appendInline(utf8, bytes);
    const std::string_view text(utf8, size_t(bytes));
    const size_t hash = hashOf(text);
    int n = t.find(text, hash);
    if (n < 0) n = t.add(text, hash);
    // Judged once, as the 65,536th text arrives: 58,983 different texts or more close the list.
    // Only the search table is dropped; packed and end stay, because rows already written refer to
    // them by number.
    if (++t.seen == Judged && t.end.size() * 10 > Judged * 9) {
        t.closed = true;
        t.places.clear();
        t.places.shrink_to_fit();
    }
    if (n < 0) return appendInline(utf8, bytes);
    const auto u = quint32(n);
    if (u < 0x100) {
        const char b[2] = {char(Text8), char(u)};
        append(b, 2);
    } else if (u < 0x10000) {
        // Low byte first, as readNumber() expects: number 300 is written as 44 and 1, and read
        // back as 44 + 1 * 256.
        const char b[3] = {char(Text16), char(u & 0xff), char(u >> 8)};
        append(b, 3);
    } else {
        const char b[4] = {char(Text24), char(u & 0xff), char((u >> 8) & 0xff), char(u >> 16)};
        append(b, 4);
    }
    ++field_;
}

void RowStore::addDate(qint64 julianDay)
{
    if (fits<qint32>(julianDay)) return put(Date32, qint32(julianDay));
    put(Date64, julianDay);
}

// A Bool comes back from value() as a whole number, and a type without a case here, such as an
// unsigned 64-bit integer, as the text toString() gives.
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

// Leaves p after the value, so a caller can copy neighbouring fields without seeking again. The
// field is the one in the other store; this store's own is field_, and the two differ when
// copyRow() picks fields.
void RowStore::copyValue(const RowStore& from, const char*& p, int field)
{
    const unsigned char tag = static_cast<unsigned char>(*p);
    if (tag == Text8 || tag == Text16 || tag == Text24) {
        ++p;
        // The number means something only in the other store's list, so the text is fetched and
        // added here, where it may get another number.
        const std::string_view t = from.texts_[size_t(field)].at(size_t(readNumber(tag, p)));
        addText(t.data(), int(t.size()));
        return;
    }
    if (tag >= ShortTextBase || tag == LongText) {
        // (Kept in this store's list where its field keeps one.)
        const char* start = p;
        skip(p);
        const size_t head = tag == LongText ? 1 + sizeof(qint32) : 1;
        addText(start + head, int(size_t(p - start) - head));
        return;
    }
    // Numbers, dates and nulls do not depend on a store's lists, so tag and bytes are copied
    // unchanged.
    const char* start = p;
    skip(p);
    append(start, size_t(p - start));
    ++field_;
}

void RowStore::copyRow(const RowStore& from, int row, const std::vector<int>& fields)
{
    beginRow();
    for (int f : fields) {
        const char* p = from.seek(row, f);
        copyValue(from, p, f);
    }
}

void RowStore::copyRow(const RowStore& from, int row, int width)
{
    beginRow();
    const char* p = from.seek(row, 0);
    for (int f = 0; f < width; ++f) copyValue(from, p, f);
}

void RowStore::replaceRow(int row, const QList<QVariant>& values)
{
    // The new values go to the end; the old bytes stay unused until clear().
    appendRow(values);
    // The appended row's start takes over the place of the old one, then the extra entry at the
    // end goes, so the count stays the same.
    offsets_[size_t(row)] = offsets_.back();
    offsets_.pop_back();
}

void RowStore::insertRow(int row, const QList<QVariant>& values)
{
    appendRow(values);
    // Brings the last offset to the given place and shifts the rest by one: A B C D with row 1
    // becomes A D B C. A row equal to the former count leaves it at the end.
    std::rotate(offsets_.begin() + row, offsets_.end() - 1, offsets_.end());
}

void RowStore::removeRow(int row) { offsets_.erase(offsets_.begin() + row); }

// The count becomes the size of order: with three rows, an order of 2, 0 leaves two, and the bytes
// of the omitted row stay unused.
void RowStore::reorder(const std::vector<int>& order)
{
    std::vector<quint32> offsets(order.size());
    for (size_t i = 0; i < order.size(); ++i) offsets[i] = offsets_[size_t(order[i])];
    offsets_ = std::move(offsets);
}

void RowStore::freeze()
{
    offsets_.shrink_to_fit();
    if (!chunks_.empty()) chunks_.back().shrink_to_fit();
    for (Texts& t : texts_) {
        // Must go with clearing the places: an open list without its table would fail to find
        // texts it already holds and list them again.
        t.closed = true;
        t.places.clear();
        t.places.shrink_to_fit();
        t.packed.shrink_to_fit();
        t.end.shrink_to_fit();
    }
}

// ------------------------------------------------------------------ reading

const char* RowStore::seek(int row, int field) const
{
    // Chunk in the high 12 bits, start in the low 20: 3,145,733 is chunk 3, byte 5. Neither row
    // nor field is checked, so both must exist.
    const quint32 at = offsets_[size_t(row)];
    const char* p = chunks_[size_t(at >> OffsetBits)].data() + (at & ((quint32(1) << OffsetBits) - 1));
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
    case Text8:
    case Text16:
    case Text24: {
        const std::string_view t = texts_[size_t(field)].at(size_t(readNumber(tag, p)));
        return QVariant(QString::fromUtf8(t.data(), qsizetype(t.size())));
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

// Reaching -1 does not prove the text is absent from the list: after the list closes, even a text
// it holds is kept in the row.
int RowStore::textNumber(int row, int field) const
{
    const char* p = seek(row, field);
    const unsigned char tag = static_cast<unsigned char>(*p++);
    return tag == Text8 || tag == Text16 || tag == Text24 ? readNumber(tag, p) : -1;
}

int RowStore::textCount(int field) const
{
    return size_t(field) < texts_.size() ? int(texts_[size_t(field)].end.size()) : 0;
}

std::string_view RowStore::text(int field, int number) const { return texts_[size_t(field)].at(size_t(number)); }

// The view points into the store without copying, so it must not be kept across changes to the
// store: adding texts can reallocate the list's bytes.
bool RowStore::textOf(int row, int field, std::string_view& out) const
{
    const char* p = seek(row, field);
    const unsigned char tag = static_cast<unsigned char>(*p++);
    if (tag == Text8 || tag == Text16 || tag == Text24) {
        out = texts_[size_t(field)].at(size_t(readNumber(tag, p)));
        return true;
    }
    if (tag == LongText) {
        const qint32 n = readRaw<qint32>(p);
        out = std::string_view(p, size_t(n));
        return true;
    }
    if (tag >= ShortTextBase) {
        out = std::string_view(p, size_t(tag - ShortTextBase));
        return true;
    }
    return false;
}

// Sets out only for Whole; for Null and Other it keeps the caller's value.
RowStore::Kind RowStore::integerOf(int row, int field, qint64& out) const
{
    const char* p = seek(row, field);
    switch (static_cast<unsigned char>(*p++)) {
    case Null: return Kind::Null;
    case Int8: out = readRaw<qint8>(p); return Kind::Whole;
    case Int16: out = readRaw<qint16>(p); return Kind::Whole;
    case Int32: out = readRaw<qint32>(p); return Kind::Whole;
    case Int64: out = readRaw<qint64>(p); return Kind::Whole;
    default: return Kind::Other;
    }
}

size_t RowStore::bytes() const
{
    // Counts capacities rather than sizes, so reserved space and the bytes of replaced or removed
    // rows are included.
    size_t n = offsets_.capacity() * sizeof(quint32);
    for (const std::string& c : chunks_) n += c.capacity();
    for (const Texts& t : texts_) n += t.packed.capacity() + (t.end.capacity() + t.places.capacity()) * sizeof(quint32);
    return n;
}
