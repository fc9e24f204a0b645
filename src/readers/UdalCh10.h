#pragma once
// The Delete readers window: every reader card in an editable grid, searched
// by surname, with a navigator that deletes the current card or posts its
// change.
#include "controls/Form.h"


class DataSource;
class PrefixSearch;
class DBGrid;
class DBNavigator;
class Query;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TForm10 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm10(QWidget* parent = nullptr);

    DBGrid* DBGrid1;
    QLabel* Label1;
    QLineEdit* Edit1;
    QWidget* Panel1;
    DBNavigator* DBNavigator1;
    QPushButton* Button1;

    Query* ADOQuery1;
    DataSource* DataSource2;

    void sqlfilter();
    void Edit1KeyUp();
    void Button1Click();
    void Panel1Click();

protected:
    void FormActivate() override;

private:
    PrefixSearch* search_;
};

extern TForm10* Form10;
