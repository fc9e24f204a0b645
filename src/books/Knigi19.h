#pragma once
// The Books window: the whole book fund in a read-only grid, a search box with
// two criteria, the total cost of the fund and the buttons to the other book
// windows.
#include "controls/Form.h"

class DataSource;
class PrefixSearch;
class DBGrid;
class Query;
class RadioGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

class TForm19 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm19(QWidget* parent = nullptr);

    RadioGroup* RadioGroup1;
    QLabel* Label3;
    QLineEdit* Edit3;
    DBGrid* DBGrid1;
    QLabel* Label1;
    QLabel* Sum_L;
    QToolButton* SpeedButton3;
    QPushButton* Button2;
    QPushButton* Button4;
    QPushButton* Button7;  // "Этикетки"
    QWidget* Panel1;
    QToolButton* SpeedButton2;
    QPushButton* BitBtn1;
    QPushButton* Button3;
    QPushButton* Button5;
    QPushButton* Button6;
    QPushButton* Button1;
    QPushButton* Button8;  // "Бронь"

    Query* ADOQuery2;
    DataSource* DataSource2;

    void Edit3KeyUp();
    void RadioGroup1Click();
    void SpeedButton3Click();
    void Button2Click();
    void Button4Click();
    void Button7Click();
    void SpeedButton2Click();
    void BitBtn1Click();
    void Button3Click();
    void Button5Click();
    void Button6Click();
    void Button1Click();
    void Button8Click();

protected:
    void FormActivate() override;

private:
    PrefixSearch* search_;
};

extern TForm19* Form19;
