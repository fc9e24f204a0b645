#pragma once
// A table file as dBase III, FoxPro and Visual FoxPro write it (.dbf): the
// header with its field list, and the records as typed values. The file is
// read whole; nothing is ever written to it. Every failure names the file,
// and where it concerns a value, the record number and the field.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringDecoder>
#include <vector>

namespace Dbf {

// One value of a record, as the file holds it.
struct Value {
    enum class Kind { Null, Text, Number, Integer, Date, DateTime, Logical, Real };
    Kind kind = Kind::Null;
    // Text: the field's text without the blanks that pad it on the right.
    // Number (N, F): the digits as written, blanks cut ("-12.50").
    QString text;
    // Integer (I), and Currency (Y) in ten-thousandths: see scale.
    qint64 integer = 0;
    int scale = 0;  // decimal places of integer: 4 for currency, else 0
    QDate date;
    QDateTime dateTime;
    bool logical = false;
    double real = 0;  // B (double)
};

struct Field {
    QString name;   // as stored (upper case as FoxPro writes it)
    char type;      // C, N, F, I, D, T, L, Y, B, V, M...
    int offset;     // from the start of the record, past the deletion mark
    int length;
    int decimals;
    bool nullable;  // Visual FoxPro: its null flag is bit nullBit of _NullFlags
    int nullBit;
};

class Table {
public:
    // Reads the file and checks its header against the field list and the
    // size of the file; throws AppError.
    explicit Table(const QString& path);

    const QString& path() const { return path_; }
    // "Visual FoxPro", "dBase III"...: how the header calls itself.
    QString format() const;
    // The code page of the texts: from the language-driver byte, 1251 where
    // the byte names none.
    int codePage() const { return codePage_; }
    const std::vector<Field>& fields() const { return fields_; }
    int fieldIndex(const QString& name) const;  // case-insensitive; -1 when absent

    int recordCount() const { return count_; }
    bool deleted(int record) const;  // record from 0
    // The value of a field of a record (from 0). Throws AppError naming the
    // file, the record number (from 1, as FoxPro counts) and the field when
    // the bytes do not hold a value of the field's type.
    Value value(int record, int field) const;

    // "Файл X, запись N, поле F: <what>" — the form of every value message.
    QString where(int record, const Field& f) const;

    // The language-driver byte's code page; 0 for a byte that names none.
    static int codePageOfDriver(quint8 driver);

private:
    const char* recordData(int record) const;
    // Throw AppError where the header contradicts the rest of the file.
    void checkHeaderLength(int terminator) const;
    void checkSize() const;

    QString path_;
    QByteArray data_;
    quint8 version_ = 0;
    int codePage_ = 1251;
    int headerLength_ = 0;
    int recordLength_ = 0;
    int count_ = 0;
    std::vector<Field> fields_;
    int nullFlagsOffset_ = -1;
    int nullFlagsLength_ = 0;
    mutable QStringDecoder decoder_;
};

} // namespace Dbf
