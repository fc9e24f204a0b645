#pragma once
// The window "Бронь": places a hold. Opened from a books window for the
// current book's title, it takes the reader's card number (typed, or
// scanned: digits and Enter); opened from a readers window for the current
// reader, it takes the book chosen in the fund's list (searched by the
// author's surname as in Issue books). The answer under the boxes says the
// place in the queue and how many copies the title has and how many are out,
// or which copy to take off the shelf; a refusal is a message.
#include "controls/Form.h"
#include "controls/ScanEdit.h"

class DataSource;
class DBGrid;
class PrefixSearch;
class Query;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TForm32 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm32(QWidget* parent = nullptr);

    QLabel* Label1;     // the title, or the reader, the hold is for
    QLabel* Label2;     // "№ читательского билета"
    ScanEdit* Edit1;    // the card number
    QLabel* Label3;     // "Поиск по автору"
    QLineEdit* Edit2;   // the search of the fund
    DBGrid* DBGrid1;    // the fund
    QPushButton* Button1;  // "Забронировать"
    QLabel* Label4;     // the answer
    QWidget* Panel1;
    QPushButton* Button2;  // "Закрыть"

    Query* ADOQuery1;  // the fund
    DataSource* DataSource1;

    // For the book in the current row of a list of books (inv_nomer), or
    // the reader in the current row of a list of reader cards (num_chit_b).
    // A list without a current row is refused with a message (AppError).
    void ShowForBook(const Query& books);
    void ShowForReader(const Query& readers);

    void Edit1Enter();
    void Edit2KeyUp();
    void Button1Click();
    void Button2Click();

protected:
    void FormActivate() override;

private:
    void showFor(bool reader);

    qlonglong book_ = 0;    // from a books window
    qlonglong ticket_ = 0;  // from a readers window
    bool forReader_ = false;
    PrefixSearch* search_;
};

extern TForm32* Form32;
