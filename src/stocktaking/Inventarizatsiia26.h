#pragma once
// The Stocktaking window "Инвентаризация": the librarian scans (or types)
// the inventory number of every book on the shelves, each with Enter. Each
// number is answered at once (on the shelf, on loan, not in the inventory
// book, counted before) and listed, newest first, and the counts follow.
// The session lives in the library until "Закрыть инвентаризацию"; "Итог"
// shows what it found, and what earlier sessions found.
#include "controls/Form.h"
#include "controls/ScanEdit.h"
#include "data/Stocktaking.h"

class DataSource;
class DBGrid;
class Query;
class QLabel;
class QPushButton;
class QWidget;

class TForm26 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm26(QWidget* parent = nullptr);

    QLabel* Label1;     // the session, or that the next scan begins one
    QLabel* Label2;     // "Инвентарный №"
    ScanEdit* Edit1;    // the scanner's box
    QLabel* Label3;     // the answer to the last scan
    DBGrid* DBGrid1;    // the session's last scans
    QLabel* Label4;     // the counts
    QWidget* Panel1;
    QPushButton* Button1;  // "Итог"
    QPushButton* Button2;  // "Закрыть инвентаризацию"
    QPushButton* Button3;  // "Закрыть"

    Query* ADOQuery1;
    DataSource* DataSource1;

    void Edit1Enter();
    void Button1Click();
    void Button2Click();
    void Button3Click();

protected:
    void FormActivate() override;

private:
    void showSession();
    void showLastScans();
    qlonglong session_ = 0;  // the open session; 0 while there is none
    // Read at each showing, then followed scan by scan: the scans of another
    // desk meanwhile are counted at the next showing.
    Stocktaking::Counts counts_;
};

extern TForm26* Form26;
