#pragma once
// The Add book window: enters one new book per save into the inventory book.
// It also lends the Books window its scratch query and its all-books query.
#include "controls/Form.h"

class DateTimePicker;
class Query;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TForm2 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label13;
    QLabel* Label2;
    QLineEdit* Edit1;
    QLabel* Label3;
    DateTimePicker* DateTimePicker1;
    QLabel* Label4;
    QLineEdit* Edit2;
    QLabel* Label5;
    QLineEdit* Edit3;
    QLabel* Label6;
    QLineEdit* Edit4;
    QLabel* Label7;
    QLineEdit* Edit5;
    QLabel* Label8;
    QLineEdit* Edit6;
    QLabel* Label9;
    QLineEdit* Edit7;
    QLabel* Label10;
    QLineEdit* Edit8;
    QWidget* Panel1;
    QPushButton* Button2;
    QPushButton* Button1;

    Query* ADOQuery1;  // the insert
    Query* ADOQuery2;  // every book; re-read by the Books window's refresh button
    Query* ADOQuery3;  // scratch: each user sets its statement first

    void Button2Click();
    void Button1Click();

protected:
    void FormActivate() override;

private:
    bool inventoryNumberFree();
    void clearBoxes();
    void showRecordNumber();
};

extern TForm2* Form2;
