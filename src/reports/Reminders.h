#pragma once
// Reminders to readers whose books are past their due date: for each reader a
// page of A4 upright to hand over or send to his workshop, with the library's
// name, the day, the reader's name, department and card number, his late books
// in a table and a polite request to bring them back.
#include "data/Loans.h"

#include <QDate>
#include <QList>
#include <QString>

class QPrinter;

namespace Reminders {

// The library's name as its printed papers carry it.
inline const QString LibraryName = QStringLiteral("Библиотека механического завода");

// Prints the reminders on printer, each reader's from a new page on A4
// upright. Long titles wrap in their cells; a list too long for one page goes
// on over the next (whole rows, under the table's titles again, the request
// after the last row), and every page of such a reminder names the reader at
// its foot with the sheet's number ("лист 2 из 2"). Returns the number of
// pages. Throws AppError when the printer cannot start.
int print(const QList<Loans::Overdue>& readers, const QDate& today, QPrinter& printer);

// The same on the system's default printer; AppError when there is none.
int printOnDefaultPrinter(const QList<Loans::Overdue>& readers, const QDate& today);

// The same into a PDF file; AppError when it cannot be written.
int saveAsPdf(const QList<Loans::Overdue>& readers, const QDate& today, const QString& path);

} // namespace Reminders
