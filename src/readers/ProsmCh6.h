#pragma once
// The View readers window: a short list of cards searched by surname or
// department, with every detail of the current card beside it.
#include "controls/Form.h"

class DataSource;
class PrefixSearch;
class DBGrid;
class DBText;
class Query;
class RadioGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;

class TForm6 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm6(QWidget* parent = nullptr);

    RadioGroup* RadioGroup1;
    QLabel* Label9;
    QLineEdit* Edit1;
    DBGrid* DBGrid1;
    QScrollArea* ScrollBox1;  // the details, scrolled where long texts need more room
    QLabel* Label1;
    DBText* DBText1;
    QLabel* Label2;
    DBText* DBText2;
    QLabel* Label3;
    DBText* DBText7;
    DBText* DBText8;
    QLabel* Label4;
    DBText* DBText9;
    QLabel* Label5;
    DBText* DBText3;
    QLabel* Label6;
    DBText* DBText4;
    QLabel* Label7;
    DBText* DBText5;
    QLabel* Label8;
    DBText* DBText6;
    QWidget* Panel1;
    QPushButton* Button2;
    QPushButton* Button1;
    QPushButton* Button3;  // "Бронь"
    QPushButton* Button4;  // "PIN для каталога"

    Query* ADOQuery1;
    DataSource* DataSource1;

    void Edit1KeyUp();
    void RadioGroup1Click();
    void Button2Click();
    void Button1Click();
    void Button3Click();
    void Button4Click();

protected:
    void FormActivate() override;

private:
    PrefixSearch* search_;
};

extern TForm6* Form6;
