/*
 * Reads a FoxPro or dBase table and decodes its fields on request. The constructor loads the whole
 * file into data_, reads the header and field list, and throws AppError unless the header length,
 * record length and file size agree with each other. The later accessors rely on those checks and
 * compute byte positions directly from headerLength_, recordLength_ and the field offsets. Values
 * are decoded only when value() is called, with text going through the one decoder_ chosen from
 * the header's code page. Blank or null fields come back as a Value with nothing set.
 */
#include "DbfTable.h"
#include "data/AppError.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>

namespace Dbf {

namespace {

// Each byte goes through quint8 first, because a plain char may be signed and a byte above 0x7F
// would otherwise fill the upper bits with ones. Bytes 10 27 00 00 give 0x2710, which is 10000.
// The caller must ensure that four bytes are there.
quint32 le32(const char* p)
{
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16
           | quint32(quint8(p[3])) << 24;
}

quint16 le16(const char* p) { return quint16(quint8(p[0]) | quint8(p[1]) << 8); }

// Assembled unsigned, low half first, and made signed only at the end, so negative amounts keep
// their sign.
qint64 le64(const char* p) { return qint64(quint64(le32(p)) | quint64(le32(p + 4)) << 32); }

bool isVisualFoxPro(quint8 v) { return v == 0x30 || v == 0x31 || v == 0x32; }

// The versions a FoxPro or dBase program writes (with or without a memo file).
bool knownVersion(quint8 v)
{
    switch (v) {
    case 0x02: case 0x03: case 0x83: case 0x8B: case 0x8E: case 0xCB:  // FoxBase, dBase III/IV
    case 0xF5: case 0xFB:                                              // FoxPro 2
    case 0x30: case 0x31: case 0x32: return true;                      // Visual FoxPro
    default: return false;
    }
}

// Gives the decoder's name for a code page: 1251 becomes "windows-1251" and 866 "cp866". The pages
// from 10000 up need their own cases, as the default would turn 10007 into "windows-10007".
QString codecName(int cp)
{
    switch (cp) {
    case 932: return QStringLiteral("Shift_JIS");
    case 936: return QStringLiteral("GBK");
    case 949: return QStringLiteral("windows-949");
    case 950: return QStringLiteral("Big5");
    case 10000: return QStringLiteral("macintosh");
    case 10006: return QStringLiteral("x-mac-greek");
    case 10007: return QStringLiteral("x-mac-cyrillic");
    case 10029: return QStringLiteral("x-mac-centraleurroman");
    default: return cp >= 1250 || cp == 874 ? QStringLiteral("windows-%1").arg(cp) : QStringLiteral("cp%1").arg(cp);
    }
}

// Julian day number of the Gregorian calendar, as the T field stores it.
QDate fromJulianDay(qint64 jd) { return QDate::fromJulianDay(jd); }

} // namespace

// Maps the header's language byte to a code page; several bytes may share one, as 0x26 and 0x65
// both give 866. An unknown byte gives 0, which the constructor replaces with 1251.
int Table::codePageOfDriver(quint8 d)
{
    switch (d) {
    case 0x01: case 0x09: case 0x0B: case 0x0D: case 0x0F: case 0x11: case 0x15: case 0x18: case 0x19: case 0x1B:
        return 437;
    case 0x02: case 0x0A: case 0x0E: case 0x10: case 0x12: case 0x14: case 0x16: case 0x1A: case 0x1D: case 0x25:
    case 0x37: return 850;
    case 0x03: case 0x57: case 0x58: case 0x59: return 1252;
    case 0x04: return 10000;
    case 0x08: case 0x17: case 0x66: return 865;
    case 0x13: case 0x7B: return 932;
    case 0x1C: case 0x6C: return 863;
    case 0x1F: case 0x22: case 0x23: case 0x40: case 0x64: case 0x87: return 852;
    case 0x24: return 860;
    case 0x26: case 0x65: return 866;
    case 0x4D: case 0x7A: return 936;
    case 0x4E: case 0x79: return 949;
    case 0x4F: case 0x78: return 950;
    case 0x50: case 0x7C: return 874;
    case 0x67: return 861;
    case 0x6A: case 0x86: return 737;
    case 0x6B: case 0x88: return 857;
    case 0x7D: return 1255;
    case 0x7E: return 1256;
    case 0x96: return 10007;
    case 0x97: return 10029;
    case 0x98: return 10006;
    case 0xC8: return 1250;
    case 0xC9: return 1251;
    case 0xCA: return 1254;
    case 0xCB: return 1253;
    case 0xCC: return 1257;
    default: return 0;
    }
}

Table::Table(const QString& path) : path_(QFileInfo(path).absoluteFilePath())
{
    const auto broken = [&](const QString& why) {
        return AppError(QStringLiteral("Файл %1 не является таблицей FoxPro или dBase: %2").arg(path_, why));
    };
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Файл %1 нельзя прочитать: %2").arg(path_, f.errorString()));
    data_ = f.readAll();
    // The fixed part of the header takes 32 bytes, and the fields read from it below, up to byte
    // 29, depend on this check.
    if (data_.size() < 32) throw broken(QStringLiteral("он короче заголовка таблицы"));
    const char* h = data_.constData();
    version_ = quint8(h[0]);
    if (!knownVersion(version_))
        throw broken(QStringLiteral("неизвестный формат (первый байт 0x%1)").arg(version_, 2, 16, QLatin1Char('0')));
    // Capped so that the unsigned count fits an int without turning negative; checkSize then
    // compares the resulting count with the real file size.
    count_ = int(qMin<quint32>(le32(h + 4), 0x7fffffff));
    headerLength_ = le16(h + 8);
    recordLength_ = le16(h + 10);
    const int driverCodePage = codePageOfDriver(quint8(h[29]));
    codePage_ = driverCodePage ? driverCodePage : 1251;

    // Field descriptors, 32 bytes each, up to the 0x0D that ends them. The
    // 0x0D may stand at the header length itself: that header is a byte
    // short, and is said so below.
    int at = 32;
    int offset = 1;  // past the deletion mark
    int nullBits = 0;
    for (;; at += 32) {
        // Checked before h[at] is read, so a list without its terminator ends in an error and not
        // in a read past the data. With two fields the 0x0D stands at 32 + 64 = 96.
        if (at >= data_.size() || at > headerLength_) throw broken(QStringLiteral("список полей обрывается"));
        if (h[at] == 0x0D) break;
        if (at + 32 > data_.size()) throw broken(QStringLiteral("список полей обрывается"));
        const char* d = h + at;
        // A name fills up to 11 bytes and need not end in a NUL, hence the bounded length.
        const QString name = QString::fromLatin1(d, int(qstrnlen(d, 11)));
        Field fd{name, d[11], offset, quint8(d[16]), quint8(d[17]), false, -1};
        const quint8 flags = isVisualFoxPro(version_) ? quint8(d[18]) : 0;
        // Outside Visual FoxPro the decimals byte of a text field serves as the high byte of its
        // length: 44 and 1 mean 44 + 256 = 300. This must happen before the length is added to the
        // offset, or all later fields would shift.
        if (fd.type == 'C' && !isVisualFoxPro(version_)) fd.length |= quint8(d[17]) << 8;  // Clipper's long texts
        offset += fd.length;
        // Its place is remembered for value(), but it is not added to fields_, so callers do not
        // see it as a column.
        if (fd.type == '0') {  // _NullFlags, the system field of Visual FoxPro
            nullFlagsOffset_ = fd.offset;
            nullFlagsLength_ = fd.length;
            continue;
        }
        // Bits are handed out in field order, so hidden system fields must take theirs too before
        // being skipped below. A nullable V field coming first takes bit 0 for null and bit 1 for
        // its length; the next nullable field gets bit 2.
        if (flags & 0x02) {
            fd.nullable = true;
            fd.nullBit = nullBits++;
        }
        if (fd.type == 'V' || fd.type == 'Q') ++nullBits;  // their length bit
        if (flags & 0x01) continue;                       // other system fields
        fields_.push_back(fd);
    }
    // Also guarantees a record length of at least 1, since offset starts there, and checkSize can
    // therefore divide by it.
    if (offset != recordLength_)
        throw broken(QStringLiteral("длина записи %1 не равна сумме длин полей %2").arg(recordLength_).arg(offset));
    // Nine bits, for instance, need two bytes of flags; this keeps the lookup in value() within
    // the flags field.
    if (nullBits > nullFlagsLength_ * 8)
        throw broken(QStringLiteral("нет поля признаков пустых значений (_NullFlags)"));
    // Here at still points to the 0x0D. The header length is confirmed first, because checkSize
    // counts the records from it.
    checkHeaderLength(at);
    checkSize();

    decoder_ = QStringDecoder(codecName(codePage_).toLatin1().constData());
    // An unsupported code page is refused on opening, before any text is decoded.
    if (!decoder_.isValid())
        throw AppError(QStringLiteral("Файл %1 записан в кодовой странице %2, которую программа не читает")
                           .arg(path_)
                           .arg(codePage_));
}

// Where the records begin. After the 0x0D that ends the field list the
// writers leave nothing (dBase III Plus, FoxPro, Harbour's Visual FoxPro
// tables), one NUL (dBase III, Clipper, Harbour), or a 263-byte area: the
// link to the database container of Visual FoxPro, which python3-dbf also
// writes, zeroed, into the FoxPro tables it makes.
// A header length that says anything else contradicts the field list, and
// the records would be read from a shifted place.
void Table::checkHeaderLength(int terminator) const
{
    constexpr int backlink = 263;
    // With the 0x0D at 96, a header length of 97 gives 0, 98 gives 1 and 360 gives 263. A length
    // of 96 gives -1, which matches none of the accepted cases and is reported as damage.
    const int padding = headerLength_ - (terminator + 1);
    const QByteArray pad = data_.mid(terminator + 1, qMax(0, padding));
    const bool zeros = pad.count('\0') == pad.size();
    if (padding == 0 || (padding == 1 && zeros) || (padding == backlink && (zeros || isVisualFoxPro(version_))))
        return;
    throw AppError(QStringLiteral("Файл %1 повреждён: в заголовке длина заголовка %2, а по списку полей "
                                  "(он кончается на байте %3) она %4")
                       .arg(path_)
                       .arg(headerLength_)
                       .arg(terminator)
                       .arg(terminator + 1 + (isVisualFoxPro(version_) ? backlink : 0)));
}

// The file holds the header and exactly the records the header counts; one
// end-of-file byte 0x1A may follow them (dBase, FoxPro and Clipper write it;
// python3-dbf leaves it off its FoxPro and Visual FoxPro tables). Anything
// else means the count is wrong, and records would be lost or invented.
void Table::checkSize() const
{
    // Computed in 64 bits because the count times the record length can exceed an int. A header of
    // 97 bytes and 10 records of 20 need 297 bytes, or 298 with the end mark.
    const qint64 needed = qint64(headerLength_) + qint64(count_) * recordLength_;
    const qint64 size = data_.size();
    if (size == needed || (size == needed + 1 && data_.back() == '\x1a')) return;
    // What the file holds after the header, in records, its own end-of-file
    // byte not counted.
    qint64 body = qMax<qint64>(0, size - headerLength_);
    // Only a single byte left over after whole records can be the end mark. With records of 20
    // bytes, a body of 141 ending in 0x1A counts as 7 records and no remainder.
    if (body % recordLength_ == 1 && data_.back() == '\x1a') --body;
    const qint64 whole = body / recordLength_;
    const qint64 rest = body % recordLength_;
    if (size < needed)
        throw AppError(QStringLiteral("Файл %1 обрезан: в заголовке записей %2, а в файле целиком только %3%4")
                           .arg(path_)
                           .arg(count_)
                           .arg(whole)
                           .arg(rest ? QStringLiteral(" и обрывок следующей") : QString()));
    throw AppError(QStringLiteral("Файл %1 повреждён: в заголовке записей %2, а в файле за заголовком их %3%4")
                       .arg(path_)
                       .arg(count_)
                       .arg(whole)
                       .arg(rest ? QStringLiteral(" и ещё лишние байты: %1").arg(rest) : QString()));
}

QString Table::format() const
{
    if (isVisualFoxPro(version_)) return QStringLiteral("Visual FoxPro");
    if (version_ == 0xF5 || version_ == 0xFB) return QStringLiteral("FoxPro");
    return QStringLiteral("dBase");
}

// The first field of that name in any letter case, or -1 when there is none.
int Table::fieldIndex(const QString& name) const
{
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

// Does no range check: the record must be from 0 to count_ - 1. The offset is computed in 64 bits,
// as the product may not fit an int.
const char* Table::recordData(int record) const
{
    return data_.constData() + headerLength_ + qint64(record) * recordLength_;
}

bool Table::deleted(int record) const { return recordData(record)[0] == '*'; }

QString Table::where(int record, const Field& f) const
{
    // Records are counted from 0 in the code but from 1 in messages.
    return QStringLiteral("Файл %1, запись %2, поле %3").arg(path_).arg(record + 1).arg(f.name);
}

// Decodes one field by its type letter. Null and blank content returns the untouched Value, while
// content that does not fit the type throws AppError naming the file, record and field.
Value Table::value(int record, int field) const
{
    const Field& f = fields_.at(size_t(field));
    const char* r = recordData(record);
    const char* p = r + f.offset;
    const auto bad = [&](const QString& what) { return AppError(where(record, f) + QStringLiteral(": ") + what); };
    const QByteArray raw(p, f.length);
    Value v;
    if (f.nullable && nullFlagsOffset_ >= 0) {
        // Null is tested before any decoding, so whatever bytes a null field holds are ignored.
        // Bit 10 is found in byte 1 of the flags, at position 2.
        const quint8 flags = quint8(r[nullFlagsOffset_ + f.nullBit / 8]);
        if (flags >> (f.nullBit % 8) & 1) return v;
    }
    const auto asText = [&](QByteArray bytes) {
        while (!bytes.isEmpty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.chop(1);
        // The decoder keeps state between calls; without the reset after it, a multibyte character
        // cut off at the end of one field could spoil the start of the next.
        const QString s = decoder_.decode(bytes);
        decoder_.resetState();
        return s;
    };
    switch (f.type) {
    case 'C':
        v.kind = Value::Kind::Text;
        v.text = asText(raw);
        return v;
    case 'N':
    case 'F': {
        const QString t = QString::fromLatin1(raw).trimmed();
        if (t.isEmpty()) return v;
        // Accepts forms such as "12.", ".5" and "-1e3". Anything else, such as a field filled with
        // asterisks, is reported rather than read as zero.
        static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
        if (!number.match(t).hasMatch()) throw bad(QStringLiteral("«%1» не является числом").arg(asText(raw)));
        v.kind = Value::Kind::Number;
        // Kept as the digits written in the file, so no precision is lost to a binary fraction.
        v.text = t;
        return v;
    }
    case 'I':
        if (f.length != 4) throw bad(QStringLiteral("целое поле длиной %1 байт вместо 4").arg(f.length));
        v.kind = Value::Kind::Integer;
        v.integer = qint32(le32(p));
        return v;
    case 'Y':
        if (f.length != 8) throw bad(QStringLiteral("денежное поле длиной %1 байт вместо 8").arg(f.length));
        v.kind = Value::Kind::Integer;
        v.integer = le64(p);
        // The integer counts ten-thousandths: 12.5 is stored as 125000 with a scale of 4.
        v.scale = 4;
        return v;
    case 'B': {
        if (f.length != 8) throw bad(QStringLiteral("поле длиной %1 байт вместо 8").arg(f.length));
        const quint64 bits = quint64(le64(p));
        // The bits are first put together as an integer, then copied into the double, so the
        // result does not depend on the machine's byte order.
        std::memcpy(&v.real, &bits, sizeof v.real);
        v.kind = Value::Kind::Real;
        return v;
    }
    case 'D': {
        const QString t = QString::fromLatin1(raw).trimmed();
        // Blanks and eight zeros both mean no date; other text must be a real day, so "20240230"
        // is an error.
        if (t.isEmpty() || t == QLatin1String("00000000")) return v;
        const QDate d = t.size() == 8 ? QDate::fromString(t, QStringLiteral("yyyyMMdd")) : QDate();
        if (!d.isValid()) throw bad(QStringLiteral("«%1» не является датой").arg(asText(raw)));
        v.kind = Value::Kind::Date;
        v.date = d;
        return v;
    }
    case 'T': {
        if (f.length != 8) throw bad(QStringLiteral("поле даты и времени длиной %1 байт вместо 8").arg(f.length));
        // The field is two 32-bit numbers, the Julian day and the milliseconds since midnight:
        // 2451545 and 43200000 mean noon on 1 January 2000.
        const qint64 day = qint32(le32(p));
        const qint64 ms = qint32(le32(p + 4));
        if (day == 0 && ms == 0) return v;
        if (raw.trimmed().isEmpty()) return v;  // blanks, as some programs leave an empty one
        const QDate d = fromJulianDay(day);
        // A day has 86400000 ms, so the largest time accepted is one less; this also makes the
        // narrowing to int below lossless.
        if (day <= 0 || !d.isValid() || ms < 0 || ms >= 86400000)
            throw bad(QStringLiteral("невозможные дата и время (день %1, %2 мс)").arg(day).arg(ms));
        v.kind = Value::Kind::DateTime;
        v.dateTime = QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(ms)));
        return v;
    }
    case 'L': {
        const char c = raw.isEmpty() ? ' ' : raw[0];
        // The NUL must be caught here: strchr also finds the string's own terminator, so below it
        // would pass as valid and count as true.
        if (c == ' ' || c == '?' || c == '\0') return v;
        if (!std::strchr("TtYyFfNn", c)) throw bad(QStringLiteral("«%1» не является логическим значением").arg(c));
        v.kind = Value::Kind::Logical;
        v.logical = std::strchr("TtYy", c) != nullptr;
        return v;
    }
    default:
        // Reached when a value is read, not on opening, so a table with memo fields can still be
        // opened and its other fields used. V and Q fields, though counted for their bits in the
        // constructor, end here too.
        throw bad(QStringLiteral("поле типа %1 (%2) программа не переносит")
                      .arg(QLatin1Char(f.type))
                      .arg(f.type == 'M' || f.type == 'G' || f.type == 'W' || f.type == 'P'
                               ? QStringLiteral("мемо-поле: в базе программы нет таких полей")
                               : QStringLiteral("неизвестный тип")));
    }
}

} // namespace Dbf
