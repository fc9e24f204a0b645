#pragma once
// The window "Добавление": adds one entry to one reference list per click and
// reads that list of the Reference lists window again.
#include "controls/Form.h"

class Query;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TForm4 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* Edit1;  // department
    QPushButton* Button2;
    QLabel* Label2;
    QLineEdit* Edit2;  // city
    QPushButton* Button3;
    QLabel* Label3;
    QLineEdit* Edit3;  // passport office
    QPushButton* Button4;
    QWidget* Panel1;
    QPushButton* Button1;

    Query* ADOQuery1;  // insert into razd
    Query* ADOQuery2;  // insert into goroda4
    Query* ADOQuery3;  // insert into kem_vidan

    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button1Click();

private:
    void add(QLineEdit* box, Query* insert, Query* list);
};

extern TForm4* Form4;
