#pragma once
// The Delete books window: the inventory book in an editable grid with a
// navigator that deletes the current row, posts or cancels its change.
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

class TForm9 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm9(QWidget* parent = nullptr);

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

protected:
    void FormActivate() override;

private:
    PrefixSearch* search_;
};

extern TForm9* Form9;
