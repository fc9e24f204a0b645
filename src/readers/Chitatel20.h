#pragma once
// The Readers window: the card index of the library's readers in a read-only
// grid, a search by surname or department and the buttons to the other reader
// windows and to the spreadsheet export.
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

class TForm20 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm20(QWidget* parent = nullptr);

    DBGrid* DBGrid2;
    RadioGroup* RadioGroup1;
    QLabel* Label9;
    QLineEdit* Edit1;
    QWidget* Panel1;
    QPushButton* Button4;
    QPushButton* Button3;
    QPushButton* Button2;
    QPushButton* Button5;
    QPushButton* Button6;
    QPushButton* Button7;
    QPushButton* Button1;
    QPushButton* Button8;  // "Этикетки"
    QPushButton* Button9;  // "Бронь"

    Query* ADOQuery3;
    DataSource* DataSource2;

    void Edit1KeyUp();
    void RadioGroup1Click();
    void Button4Click();
    void Button3Click();
    void Button2Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button1Click();
    void Button8Click();
    void Button9Click();

protected:
    void FormActivate() override;

private:
    PrefixSearch* search_;
};

extern TForm20* Form20;
