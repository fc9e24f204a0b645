/*
 * Converts between typed, stored and shown text, and folds text to upper case for searches.
 * readInteger() takes plain digits exactly and passes other notation to readDecimal(), whose
 * result wholeNumber() checks; each throws AppError on refusal. Decimal reading and formatting
 * both start from locale(), so one notation serves both directions. Both isoDate() forms rest on
 * isoDay(). The only value that changes between calls is the day behind today().
 */
#include "Text.h"

#include <algorithm>

#include <QRegularExpression>
#include "AppError.h"

#include <QDate>
#include <cmath>

namespace Text {

QString trimBlanks(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= 0x20) ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20) --e;
    return s.mid(b, e - b);
}

QString foldUpper(const QString& s) { return s.toUpper(); }

// Each letter handled keeps its byte length, so out has its final size from the start: ё (D1 91)
// becomes Ё (D0 81), р (D1 80) becomes Р (D0 A0). The result has to agree with foldUpper(), or one
// text would compare differently by path.
bool foldUpperUtf8(const char* utf8, int bytes, std::string& out)
{
    out.resize(size_t(bytes));
    const auto* in = reinterpret_cast<const unsigned char*>(utf8);
    for (int i = 0; i < bytes; ++i) {
        const unsigned char c = in[i];
        if (c < 0x80) {
            out[size_t(i)] = char(c >= 'a' && c <= 'z' ? c - 0x20 : c);
            continue;
        }
        // A first byte cut off by the end of the text: reading on would pass the buffer.
        if (i + 1 >= bytes) return false;
        const unsigned char d = in[i + 1];
        unsigned char hi = c, lo = d;
        if (c == 0xD0 && d >= 0x80 && d <= 0xAF) {
            // Ѐ..Я: already upper case
        } else if (c == 0xD0 && d >= 0xB0 && d <= 0xBF) {
            lo = d - 0x20;  // а..п -> А..П
        } else if (c == 0xD1 && d >= 0x80 && d <= 0x8F) {
            hi = 0xD0, lo = d + 0x20;  // р..я -> Р..Я
        } else if (c == 0xD1 && d >= 0x90 && d <= 0x9F) {
            hi = 0xD0, lo = d - 0x10;  // ѐ..џ (ё included) -> Ѐ..Џ
        } else {
            return false;
        }
        out[size_t(i)] = char(hi);
        out[size_t(i) + 1] = char(lo);
        ++i;
    }
    return true;
}

QLocale locale()
{
    const QLocale sys = QLocale::system();
    if (sys.language() == QLocale::C) return QLocale(QLocale::Russian, QLocale::Russia);
    return sys;
}

std::optional<int> readWholeNumber(const QString& s)
{
    qsizetype i = 0;
    while (i < s.size() && s.at(i).unicode() <= 0x20) ++i;
    bool negative = false;
    if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-')) negative = s.at(i++) == u'-';
    if (i == s.size()) return std::nullopt;
    qint64 value = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
        // Tested after every digit, so value cannot overflow however long the text is. 2147483648
        // gets through because with a minus it is INT_MIN; without one the range test below
        // refuses it.
        if (value > qint64(INT_MAX) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < INT_MIN || value > INT_MAX) return std::nullopt;
    return int(value);
}

double readDecimal(const QString& s)
{
    const QString t = trimBlanks(s);
    QLocale loc = locale();
    // A group separator is refused rather than skipped: where the comma groups, "1,234" is an
    // error, not 1234.
    loc.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = loc.toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        throw AppError(QStringLiteral("'%1' is not a valid floating point value").arg(s));
    return v;
}

// NaN differs from itself and fails the first test; infinity passes that one and is stopped by the
// size limit. The cast is reached only with a value it holds exactly.
qlonglong wholeNumber(double v, const QString& shown)
{
    if (std::floor(v) != v)
        throw AppError(QStringLiteral("Значение «%1» не является целым числом").arg(shown));
    // Beyond 2^53 a decimal number no longer holds every whole number.
    if (std::fabs(v) >= 9007199254740992.0)
        throw AppError(QStringLiteral("Число «%1» слишком велико, чтобы сохранить его точно").arg(shown));
    return qlonglong(v);
}

qlonglong readInteger(const QString& s)
{
    // Written as a whole number: read exactly, every digit kept.
    const QString t = trimBlanks(s);
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (digits.match(t).hasMatch()) {
        bool ok = false;
        const qlonglong v = t.toLongLong(&ok);
        if (!ok)
            throw AppError(QStringLiteral("Число «%1» вне допустимого диапазона целых чисел").arg(s));
        return v;
    }
    // Under Russian settings "5,0" gives 5 here and "5,5" is refused.
    return wholeNumber(readDecimal(s), s);
}

QString formatGeneral(double v)
{
    QLocale loc = locale();
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    // Fifteen digits hide the noise of binary fractions: 0.1 + 0.2 shows as 0.3 with the locale's
    // separator, not as 0.30000000000000004.
    return loc.toString(v, 'g', 15);
}

QString shortDate(const QDate& d) { return locale().toString(d, QLocale::ShortFormat); }

bool isoDay(const char* text, int bytes, int& year, int& month, int& day)
{
    if (!text || bytes != 10 || text[4] != '-' || text[7] != '-') return false;
    const auto digit = [&](int i) { return text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1000; };
    const int y = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
    const int m = digit(5) * 10 + digit(6), d = digit(8) * 10 + digit(9);
    if (y <= 0 || m < 1 || m > 12 || d < 1) return false;
    // (Read once per row of a large list: the calendar's rule, without a date made.)
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // 2024-02-29 passes with 28 + 1 days, 1900-02-29 does not. The month is already range-checked,
    // so the index stays inside the table.
    if (d > days[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
    year = y;
    month = m;
    day = d;
    return true;
}

QDate isoDate(const char* text, int bytes)
{
    int y = 0, m = 0, d = 0;
    return isoDay(text, bytes, y, m, d) ? QDate(y, m, d) : QDate();
}

QDate isoDate(const QString& text)
{
    const QByteArray latin = text.toLatin1();  // (a letter beyond Latin-1 becomes '?', no digit)
    return isoDate(latin.constData(), int(latin.size()));
}

QString display(const QVariant& v)
{
    if (v.isNull()) return {};
    switch (v.typeId()) {
    case QMetaType::QDate: return shortDate(v.toDate());
    case QMetaType::QDateTime: return shortDate(v.toDateTime().date());
    case QMetaType::Double: return formatGeneral(v.toDouble());
    default: return v.toString();
    }
}

bool isDigits(const QString& typed)
{
    const QString s = trimBlanks(typed);
    // The empty test is needed because all_of() is true of an empty range.
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

namespace {
// Starts as an invalid date, which today() takes as no day set.
QDate& setDay()
{
    static QDate day;
    return day;
}
} // namespace

QDate today() { return setDay().isValid() ? setDay() : QDate::currentDate(); }

void setToday(const QDate& d) { setDay() = d; }

} // namespace Text
