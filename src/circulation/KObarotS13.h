#pragma once
// The Return books window: every issue row, filtered by state, and the state
// box that turns "Долг" into "Сдана" in place when a book comes back. Under
// the bottom bar the desk's strip: the box "Инвентарный №" a scanner types a
// book's number into (Enter selects its open loan, a second Enter records the
// return), "Сдана" for the selected loan, and "Продлить", which moves the
// selected loan's due date ten days on (refused while readers wait for the
// book's title). A book returned whose title a reader waits for: the window
// says who waits and offers to keep the copy for him; the slip of the hold
// shelf is then printed, or saved as PDF by "Листок в PDF".
#include "controls/Form.h"
#include "controls/ScanEdit.h"
#include "data/Holds.h"

#include <optional>

class DataSource;
class DBComboBox;
class DBGrid;
class DBNavigator;
class Query;
class RadioGroup;
class QLabel;
class QPushButton;
class QWidget;

class TForm13 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm13(QWidget* parent = nullptr);

    DBGrid* DBGrid1;
    RadioGroup* RadioGroup1;
    DBComboBox* DBComboBox1;
    QWidget* Panel1;
    DBNavigator* DBNavigator2;
    QPushButton* Button3;  // "Продлить"
    QPushButton* Button1;
    QWidget* Panel2;  // the desk's strip under the bottom bar
    QLabel* Label1;
    ScanEdit* Edit1;  // a book's inventory number, scanned or typed
    QPushButton* Button2;  // "Сдана"
    QPushButton* Button4;  // "Листок в PDF": the slip of the copy last kept here

    Query* ADOQuery1;
    Query* ADOQuery2;  // looks up the open loan of a scanned book
    DataSource* DataSource1;

    void RadioGroup1Click();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Edit1Enter();

protected:
    void FormActivate() override;

private:
    void checkState();
    void requireLoan(const QString& action) const;
    void selectOpenLoan(const QString& typed);
    std::optional<qlonglong> openLoanOf(qlonglong inv);
    bool mentioned(qlonglong inv);
    int rowOfLoan(qlonglong num, qlonglong inv) const;
    void offerToKeep();

    // The copy whose "Сдана" is being written, until the list tells it written.
    std::optional<qlonglong> returning_;
    // The copy last kept for a reader in this window, for its slip.
    std::optional<Holds::Kept> kept_;

    // The loan the last scan selected, while the box holds its number as the
    // scan left it: Enter then records its return.
    std::optional<qlonglong> scannedLoan_;
};

extern TForm13* Form13;
