// The desk beside the catalogue in the browser test: makes the throwaway
// library through the program's data layer and lends a book as Issue books
// writes a loan (the loan and the reader's hold in one transaction).
//
//   catalog_desk make LIBRARY      a new library with the test's fund, readers, loans and holds
//   catalog_desk lend LIBRARY INV TICKET
//
// LIBRARY is a folder, or a PostgreSQL server's URI (postgresql://...,
// service=...): there the database is emptied first.
#include "data/AppError.h"
#include "data/Connection.h"
#include "data/Holds.h"
#include "data/Server.h"
#include "data/Statement.h"
#include "data/Text.h"
#include "data/Transaction.h"

#include <QCoreApplication>
#include <QDate>
#include <cstdio>
#include <memory>

namespace {

// Authors and titles the cases type into the box: one title in several
// copies spelt in different cases and with ё/е, titles with % and _, a
// name with an apostrophe.
const char* const Books[][6] = {
    // inv, surname, name, patronymic, title, year
    {"5101", "Фёдоров", "Иван", "Петрович", "Сталь и шлак", "1980"},
    {"5102", "фёдоров", "иван", "петрович", "сталь и шлак ", "1985"},
    {"5103", "Федоров", "Иван", "Петрович", "Сталь и шлак", "1990"},
    {"5104", "Фёдоров", "Иван", "Петрович", "Основы механики", "1975"},
    {"5201", "Петров-Водкин", "Кузьма", "Сергеевич", "Записки", "1970"},
    {"5202", "Петров", "Пётр", "Петрович", "100% сталь", "2001"},
    {"5203", "Петров", "Пётр", "Петрович", "1000 задач", "2002"},
    {"5301", "О'Брайен", "Том", "", "Тихий Дон", "1999"},
    {"5401", "Шлаков", "Иван", "Иванович", "Литейное дело", "2010"},
    {"5402", "Шлаков", "Иван", "Иванович", "Литейное дело", "2011"},
    {"5403", "Шлаков", "Иван", "Иванович", "Литейное дело", "2012"},
    {"5501", "Орлов", "Юрий", "Андреевич", "Теория машин", "1988"},
};

// Readers whose names and passports no page may show.
const char* const Readers[][6] = {
    // ticket, surname, name, patronymic, passport series, number
    {"70011", "Секретов", "Игорь", "Ильич", "4511", "987654"},
    {"70012", "Тайнова", "Анна", "Ильинична", "4512", "876543"},
    {"70013", "Укромов", "Олег", "Олегович", "4513", "765432"},
    {"70021", "Заёмщиков", "Ян", "Янович", "4514", "654321"},
};

QVariant orNull(const char* s) { return *s ? QVariant(QString::fromUtf8(s)) : QVariant(); }

bool isServer(const QString& library) { return library.contains("://") || library.contains('='); }

std::unique_ptr<Connection> openLibrary(const QString& library)
{
    if (isServer(library)) return std::make_unique<Connection>(ServerAddress{library});
    return std::make_unique<Connection>(library);
}

void make(const QString& library)
{
    if (isServer(library))
        ServerLink(library).run(QStringLiteral("drop schema if exists public cascade; create schema public"));
    const std::unique_ptr<Connection> opened = openLibrary(library);
    Connection& conn = *opened;
    Transaction t(&conn, Transaction::Lock::Write);
    int num = 0;
    for (const auto& b : Books) {
        Statement::run(&conn, "insert into inventarnaia_kniga1 values (?, ?, '2020-01-01', ?, ?, ?, ?, ?, ?, 100, 0)",
                       {num, num + 1, QString(b[0]).toLongLong(), orNull(b[1]), orNull(b[2]), orNull(b[3]),
                        orNull(b[4]), QString(b[5]).toLongLong()});
        ++num;
    }
    num = 0;
    for (const auto& r : Readers) {
        Statement::run(&conn,
                       "insert into formuliar_chitatelia2 values (?, ?, ?, ?, ?, 'Цех 1', 'Тула', 'Потаённая', 7, 9, ?, ?, "
                       "'ОВД Тайного района')",
                       {num++, QString(r[0]).toLongLong(), QString::fromUtf8(r[1]), QString::fromUtf8(r[2]),
                        QString::fromUtf8(r[3]), QString(r[4]).toLongLong(), QString(r[5]).toLongLong()});
    }
    // Two copies of "Сталь и шлак" out (one of them twice), one of
    // "Литейное дело" long overdue; a returned loan of "Теория машин".
    const QDate today = Text::today();
    const struct {
        qlonglong inv;
        int days;
        const char* state;
    } loans[] = {{5101, 6, "Долг"}, {5102, 12, "Долг"}, {5102, 2, "Долг"}, {5401, -30, "Долг"}, {5501, -5, "Сдана"}};
    num = 0;
    for (const auto& l : loans)
        Statement::run(&conn, "insert into vidacha_knig31 values (?, ?, 70021, ?, ?, ?)",
                       {++num, l.inv, today.addDays(l.days - 10).toString("dd.MM.yyyy"),
                        today.addDays(l.days).toString(Qt::ISODate), QString::fromUtf8(l.state)});
    t.commit();
    // The copy on the shelf is kept for the first; two wait.
    for (const qlonglong ticket : {70011, 70012, 70013}) Holds::place(&conn, ticket, 5101, today);
}

void lend(const QString& library, qlonglong inv, qlonglong ticket)
{
    const std::unique_ptr<Connection> opened = openLibrary(library);
    Connection& conn = *opened;
    const QDate today = Text::today();
    Transaction t(&conn, Transaction::Lock::Write);
    Statement::run(&conn,
                   "insert into vidacha_knig31 values ((select coalesce(max(num), 0) + 1 from vidacha_knig31), ?, ?, ?, "
                   "?, 'Долг')",
                   {inv, ticket, today.toString("dd.MM.yyyy"), today.addDays(10).toString(Qt::ISODate)});
    Holds::markIssued(&conn, inv, ticket, today);
    t.commit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = QCoreApplication::arguments();
    try {
        if (a.size() == 3 && a[1] == "make") make(a[2]);
        else if (a.size() == 5 && a[1] == "lend") lend(a[2], a[3].toLongLong(), a[4].toLongLong());
        else {
            std::fprintf(stderr, "catalog_desk make DIR | lend DIR INV TICKET\n");
            return 2;
        }
    } catch (const AppError& e) {
        std::fprintf(stderr, "catalog_desk: %s\n", e.message().toUtf8().constData());
        return 1;
    }
    return 0;
}
