#pragma once
// The window "Отчет о выдаче книг на дату": the books on loan with reader and
// author, the issues of a chosen date or every issue; it prints a picture of
// itself and sends its list to a spreadsheet.
#include "controls/Form.h"

#include <memory>

class DataSource;
class DateTimePicker;
class DBGrid;
class LoanListsAhead;
class PrefixSearch;
class Query;
class QLineEdit;
class QPushButton;
class QWidget;

class TForm22 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm22(QWidget* parent = nullptr);
    ~TForm22() override;

    DBGrid* DBGrid1;
    QWidget* Panel1;
    DateTimePicker* DateTimePicker2;
    QPushButton* Button3;
    QPushButton* Button5;
    QPushButton* Button4;
    QPushButton* Button2;
    QPushButton* Button1;
    QLineEdit* Edit1;  // invisible: the current search text

    Query* ADOQuery1;
    DataSource* DataSource1;

    void DateTimePicker2Click();
    void Button3Click();
    void Button5Click();
    void Button4Click();
    void Button2Click();
    void Button1Click();

    const LoanListsAhead& ahead() const { return *ahead_; }

protected:
    void FormActivate() override;

private:
    void search();
    PrefixSearch* search_;
    // This list as it opens, and with it the loans on loan of Issue books,
    // Return books and the Debtors, found ahead in the images after a start.
    std::unique_ptr<LoanListsAhead> ahead_;
};

extern TForm22* Form22;
