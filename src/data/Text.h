#pragma once
// Text rules shared by every window: trimming, upper-casing for searches,
// reading and writing numbers and dates the way the librarian sees them.
#include <QDate>
#include <QLocale>
#include <QString>
#include <QVariant>
#include <optional>
#include <string>

namespace Text {

// Blanks and control characters (everything up to U+0020) cut from both ends.
QString trimBlanks(const QString& s);

// Upper case as the searches compare it: Latin and Cyrillic letters, ё included.
// The engine's upper() is registered with this same function.
QString foldUpper(const QString& s);

// The same fold straight on UTF-8 for the common letters (ASCII, Russian),
// which the engine runs once per row of a search. Returns false, leaving out
// unspecified, for a text with other characters: foldUpper() is then used.
bool foldUpperUtf8(const char* utf8, int bytes, std::string& out);

// The locale all texts are formatted in: the system's, or Russian (Russia)
// where the system gives the bare C locale.
QLocale locale();

// A whole number in the 32-bit signed range: blanks before it are allowed,
// then an optional sign and decimal digits, nothing after them.
std::optional<int> readWholeNumber(const QString& s);

// A decimal number in the locale's notation (sign, digits, decimal separator,
// exponent), blanks at both ends ignored. Throws AppError
// "'<text>' is not a valid floating point value" when the text is not one.
double readDecimal(const QString& s);

// A number that has to be whole: the value, or AppError
// "Значение «<shown>» не является целым числом". Never rounded or cut.
qlonglong wholeNumber(double v, const QString& shown);
// readDecimal() of a text that has to hold a whole number.
qlonglong readInteger(const QString& s);

// A number as a scanner or the keyboard types it: decimal digits only,
// blanks about them aside.
bool isDigits(const QString& typed);

// The general number format: shortest form, up to 15 significant digits,
// no thousands separators, the locale's decimal separator (1234,5; 800).
QString formatGeneral(double v);

// Today's date as the program counts days (a loan's due date, days late):
// the calendar's, unless a test has set another with setToday (an invalid
// date returns to the calendar's).
QDate today();
void setToday(const QDate& d);

// A moment as the program's own tables keep it: local time, to the second.
inline const QString StoredTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The short date of the locale (05.03.2008 under Russian settings).
QString shortDate(const QDate& d);

// A day as the database keeps dates, yyyy-MM-dd: exactly four, two and two
// decimal digits between dashes, and a day the calendar has (no month 13, no
// 31 April, no 29 February outside a leap year, no year 0). Invalid
// otherwise. Read without the general parser: a large list reads one per row.
QDate isoDate(const char* text, int bytes);
QDate isoDate(const QString& text);
// The same day as its year, month and day, without making a date (for a
// reader of many rows); false when the text is no such day.
bool isoDay(const char* text, int bytes, int& year, int& month, int& day);

// How a stored value is shown in grids, labels and exports.
QString display(const QVariant& v);

} // namespace Text
