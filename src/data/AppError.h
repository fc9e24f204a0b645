#pragma once
// The one kind of failure the program raises. Whatever goes wrong in a handler
// (the database refusing a statement, a text that is not a number at saving)
// is thrown as an AppError and shown by the guard of src/controls/Guard.h.
#include <QString>
#include <exception>

class AppError : public std::exception {
public:
    explicit AppError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};
