#pragma once
// The View books window: a read-only list searched by surname, with the
// details of the current book below it.
#include "controls/Form.h"

class DataSource;
class PrefixSearch;
class DBGrid;
class DBText;
class Query;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TForm5 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);

    QLabel* Label7;
    QLineEdit* Edit1;
    DBGrid* DBGrid1;
    QLabel* Label1;
    DBText* DBText1;
    QLabel* Label2;
    DBText* DBText2;
    QLabel* Label3;
    DBText* DBText5;
    QLabel* Label6;
    DBText* DBText3;
    QLabel* Label5;
    DBText* DBText4;
    QLabel* Label4;
    DBText* DBText6;
    QWidget* Panel1;
    QPushButton* Button2;
    QPushButton* Button1;
    QPushButton* Button3;  // "Бронь"

    Query* ADOQuery2;
    DataSource* DataSource2;

    void sqlfilter();
    void Edit1KeyUp();
    void Button2Click();
    void Button1Click();
    void Button3Click();

protected:
    void FormActivate() override;

private:
    PrefixSearch* search_;
};

extern TForm5* Form5;
