#pragma once
// The window "Итог инвентаризации": what a stocktaking session found, in
// three lists: the books of the inventory book neither counted nor on loan,
// the loans to check (books counted on the shelf although a loan of them is
// open) and the numbers not in the inventory book. Any session can be
// chosen, the open one and every closed one; each list goes to a spreadsheet
// and to the printer.
#include "controls/Form.h"

class DataSource;
class DBGrid;
class Query;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QWidget;

class TForm27 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm27(QWidget* parent = nullptr);

    QLabel* Label1;          // "Инвентаризация"
    QComboBox* ComboBox1;    // the sessions, the newest first
    QLabel* Label2;          // the counts of the chosen session
    QTabWidget* PageControl1;
    DBGrid* DBGrid1;  // not found
    DBGrid* DBGrid2;  // loans to check
    DBGrid* DBGrid3;  // not in the inventory book
    QWidget* Panel1;
    QPushButton* Button1;  // "Перевод в Excel"
    QPushButton* Button2;  // "Печать"
    QPushButton* Button3;  // "Закрыть"

    Query* ADOQuery1;
    Query* ADOQuery2;
    Query* ADOQuery3;
    DataSource* DataSource1;
    DataSource* DataSource2;
    DataSource* DataSource3;

    // Shows the result of the session num.
    int ShowFor(qlonglong num);

    void ComboBox1Change();
    void Button1Click();
    void Button2Click();
    void Button3Click();

protected:
    void FormActivate() override;

private:
    void showResult();
    // The list on the chosen page and its title ("Инвентаризация № 2: не найдены").
    Query& currentList() const;
    const DBGrid& currentGrid() const;
    QString currentTitle() const;

    qlonglong session_ = 0;
};

extern TForm27* Form27;
