/*
 * Declares a window in which a search box drives one query through search_, and the grid shows
 * that query's rows by way of DataSource2.
 */
#pragma once
// The Edit readers window: every reader card in a read-only list, searched by
// surname.
#include "controls/Form.h"

class DataSource;
class PrefixSearch;
class DBGrid;
class Query;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TForm8 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm8(QWidget* parent = nullptr);

    DBGrid* DBGrid1;
    QLabel* Label1;
    QLineEdit* Edit1;
    QWidget* Panel1;
    QPushButton* Button3;
    QPushButton* Button1;

    Query* ADOQuery1;
    DataSource* DataSource2;

    void sqlfilter();
    void Edit1KeyUp();
    void Edit1KeyPress(int key);
    void Button3Click();
    void Button1Click();

protected:
    void FormActivate() override;

private:
    // Called last in the constructor: it hides Button3, which must exist by then.
    void FormCreate();
    PrefixSearch* search_;
};

extern TForm8* Form8;
