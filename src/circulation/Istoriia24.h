#pragma once
// The History window "История выдач": every loan of one reader, or of one
// book, with its issue date, due date, return date, state and renewals, read
// from the loans and the events of circulation; a read-only list that goes
// to a spreadsheet like the other lists. Under it the reader's holds, or
// those of the book's title (every copy), with their states and dates. The Readers, View readers, Books and
// View books windows open it for their current row.
#include "controls/Form.h"

#include <QPair>
#include <QVariant>

class DataSource;
class DBGrid;
class Query;
class QLabel;
class QPushButton;
class QWidget;
struct HistorySubject;

class TForm24 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm24(QWidget* parent = nullptr);

    QLabel* Label1;  // whose history it is
    DBGrid* DBGrid1;
    QWidget* Panel1;
    QLabel* Label2;  // how many loans, how many on loan
    QLabel* Label3;  // whose holds
    DBGrid* DBGrid2;  // the holds
    QPushButton* Button1;
    QPushButton* Button2;

    Query* ADOQuery1;
    DataSource* DataSource1;
    Query* ADOQuery2;  // the holds
    DataSource* DataSource2;

    // Shows the history of the reader in the current row of a list of
    // reader cards (num_chit_b, familia, imia, otchectvo), or of the book in
    // the current row of a list of books (inv_nomer, fam_avtor, nazvanie).
    // A list without a current row, or a row without the number, is refused
    // with a message (AppError).
    void ShowReaderHistory(const Query& readers);
    void ShowBookHistory(const Query& books);

    void Button1Click();
    void Button2Click();

protected:
    void FormActivate() override;

private:
    void show(const HistorySubject& subject, const QVariant& number, const QString& whose);

    QString whose_;
    // The holds listed: the condition added to the holds' statement and its value.
    QPair<QString, QVariant> holds_;  // the title line, which the spreadsheet takes as its title
};

extern TForm24* Form24;
