#pragma once
// The Reader search window: reader cards found by the first letters of the
// surname or of the department, every column shown, nothing changed.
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

class TForm12 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm12(QWidget* parent = nullptr);

    RadioGroup* RadioGroup1;
    QLabel* Label1;
    QLineEdit* Edit1;
    DBGrid* DBGrid1;
    QWidget* Panel1;
    QPushButton* Button1;

    Query* ADOQuery1;
    DataSource* DataSource1;

    void Edit1KeyUp();
    void Button1Click();

protected:
    void FormActivate() override;

private:
    PrefixSearch* search_;
};

extern TForm12* Form12;
