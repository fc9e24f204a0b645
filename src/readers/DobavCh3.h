#pragma once
// The Add reader window: enters one new reader card per save. The department,
// city and passport office are picked in the Reference lists window; the
// three fields here show the current rows of its lists.
#include "controls/Form.h"

class DBEdit;
class Query;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TForm3 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label15;  // the record number
    QLabel* Label2;
    QLineEdit* Edit1;  // card number
    QLabel* Label3;
    QLineEdit* Edit2;  // surname
    QLabel* Label4;
    QLineEdit* Edit3;  // name
    QLabel* Label5;
    QLineEdit* Edit4;  // patronymic
    QLabel* Label6;
    DBEdit* DBEdit1;   // department: current row of the departments list
    QPushButton* Button3;
    QLabel* Label7;
    DBEdit* DBEdit2;   // city: current row of the cities list
    QPushButton* Button6;
    QLabel* Label8;
    QLineEdit* Edit5;  // street
    QLabel* Label9;
    QLineEdit* Edit6;  // house
    QLabel* Label10;
    QLineEdit* Edit7;  // flat
    QLabel* Label11;
    QLineEdit* Edit8;  // passport series
    QLabel* Label12;
    QLineEdit* Edit9;  // passport number
    QLabel* Label13;
    DBEdit* DBEdit3;   // passport office: current row of the offices list
    QPushButton* Button7;
    QWidget* Panel1;
    QPushButton* Button2;
    QPushButton* Button1;

    Query* ADOQuery1;  // the insert
    Query* ADOQuery2;  // scratch: each user sets its statement first

    void Button2Click();
    void Button1Click();
    void Button3Click();
    void Button6Click();
    void Button7Click();
    void bindToOtherForms() override;

protected:
    void FormActivate() override;

private:
    void clearBoxes();
    void showRecordNumber();
    void pick(int visibleGrid);
};

extern TForm3* Form3;
