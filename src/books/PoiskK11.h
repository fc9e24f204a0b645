#pragma once
// The Book search window: finds books by inventory number, surname, title or
// number in the inventory book; lists the old books and all books.
#include "controls/Form.h"

class DataSource;
class PrefixSearch;
class DBGrid;
class Query;
class RadioGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TForm11 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm11(QWidget* parent = nullptr);

    RadioGroup* RadioGroup1;
    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* Button1;
    QPushButton* Button3;
    DBGrid* DBGrid1;
    QWidget* Panel1;
    QPushButton* Button2;
    QPushButton* Button4;  // "Бронь"

    Query* ADOQuery1;
    DataSource* DataSource1;

    void Edit1KeyUp();
    void RadioGroup1Click();
    void Button1Click();
    void Button3Click();
    void Button2Click();
    void Button4Click();

protected:
    void FormActivate() override;

private:
    PrefixSearch* search_;
};

extern TForm11* Form11;
