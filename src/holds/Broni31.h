#pragma once
// The holds' list "Брони": every hold with its state, reader, title, copy
// and dates, narrowed by state (waiting, on the shelf, expired, all) and by
// the reader's surname or the title as the librarian types. "Снять бронь"
// cancels the chosen hold after asking (a copy kept for it goes to the next
// in the queue); "Уведомления" prints, or saves as PDF, a page for every
// reader whose books are kept; "Перевод в Excel" writes the list to a
// workbook. Opening the list lets the holds kept past their day expire and
// says how many did since it was last opened.
#include "controls/Form.h"

class DataSource;
class DBGrid;
class Query;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class RadioGroup;

class TForm31 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm31(QWidget* parent = nullptr);

    QLabel* Label1;            // what changed since the list was last opened
    RadioGroup* RadioGroup1;   // "Показать": the states listed
    RadioGroup* RadioGroup2;   // "Критерии поиска"
    QLabel* Label3;            // "Поиск"
    QLineEdit* Edit1;          // the search box
    DBGrid* DBGrid1;
    QLabel* Label2;            // what the last action did
    QWidget* Panel1;
    QPushButton* Button1;  // "Снять бронь"
    QPushButton* Button2;  // "Уведомления"
    QPushButton* Button3;  // "Сохранить уведомления в PDF"
    QPushButton* Button4;  // "Перевод в Excel"
    QPushButton* Button5;  // "Закрыть"

    Query* ADOQuery1;
    DataSource* DataSource1;

    void RadioGroup1Click();
    void Edit1KeyUp();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();

protected:
    void FormActivate() override;

private:
    void sqlfilter();
};

extern TForm31* Form31;
