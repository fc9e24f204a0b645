#pragma once
// The Issue books window: lends one book to one reader. The librarian picks a
// book and a reader in two searchable lists, sets the issue date and presses
// "Записать": one issue row in the state "Долг" is added, due ten days after
// the issue date. The lower grid lists every issue still on loan. A number
// typed or scanned into a search box, then Enter, finds the book by its
// inventory number or the reader by the card number.
#include "controls/Form.h"
#include "controls/ScanEdit.h"

class DataSource;
class DateTimePicker;
class DBEdit;
class DBGrid;
class PrefixSearch;
class Query;
class QLabel;
class QPushButton;
class QWidget;

class TForm15 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm15(QWidget* parent = nullptr);

    QLabel* Label1;
    DBEdit* DBEdit1;  // the current reader's ticket number
    QLabel* Label3;
    DateTimePicker* DateTimePicker1;  // issue date
    QLabel* Label2;
    DBEdit* DBEdit2;  // the current book's inventory number
    QLabel* Label4;
    DateTimePicker* DateTimePicker2;  // due date
    DBGrid* DBGrid1;  // books
    DBGrid* DBGrid3;  // readers
    QLabel* Label5;
    ScanEdit* Edit2;
    QLabel* Label6;
    ScanEdit* Edit4;
    DBGrid* DBGrid2;  // issues on loan
    QWidget* Panel1;
    QPushButton* Button2;
    QPushButton* Button1;
    QLabel* Label7;  // the next issue number, never shown

    Query* ADOQuery1;  // the insert
    Query* ADOQuery2;  // the next number
    Query* ADOQuery3;  // books
    Query* ADOQuery4;  // readers
    Query* ADOQuery6;  // issues on loan
    DataSource* DataSource3;
    DataSource* DataSource4;
    DataSource* DataSource6;

    void Edit2KeyUp();
    void Edit4KeyUp();
    void Edit2Enter();
    void Edit4Enter();
    void DateTimePicker1Click();
    void DateTimePicker1KeyPress();
    void DateTimePicker2Click();
    void Button2MouseMove();
    void DBEdit2KeyPress();
    void Button2Click();
    void Button1Click();

protected:
    void FormActivate() override;

private:
    void dueInTenDays();
    qlonglong nextNumber();
    void showNextNumber();

    PrefixSearch* bookSearch_;
    PrefixSearch* readerSearch_;
};

extern TForm15* Form15;
