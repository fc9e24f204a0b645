#pragma once
// The window "Напоминания": reminders to readers whose books are past their
// due date, for every such reader or only the reader of the row chosen in the
// Debtors window, printed on the default printer or saved as a PDF file.
#include "controls/Form.h"
#include "data/Loans.h"

#include <functional>
#include <optional>

namespace Work {
class Progress;
}

class QLabel;
class QPushButton;
class QWidget;
class RadioGroup;

class TForm25 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm25(QWidget* parent = nullptr);

    QLabel* Label1;        // how many readers and books are late
    RadioGroup* RadioGroup1;  // for whom: every late reader, or the chosen row's
    QLabel* Label2;        // the chosen row's reader
    QLabel* Label3;        // what was printed or saved
    QWidget* Panel1;
    QPushButton* Button1;  // "Печать"
    QPushButton* Button2;  // "Сохранить в PDF"
    QPushButton* Button3;  // "Закрыть"

    // Shows the window for the reader with card number ticket (the row
    // chosen in the list), or for no reader in particular.
    int ShowFor(std::optional<qlonglong> ticket);

    void Button1Click();
    void Button2Click();
    void Button3Click();

protected:
    void FormActivate() override;

private:
    // The readers to remind, read when the reminders are made: the list of
    // every late reader is not held while the window only shows its counts.
    std::function<QList<Loans::Overdue>(Work::Progress&)> chosen() const;
    std::optional<qlonglong> ticket_;
    QList<Loans::Overdue> selected_;
};

extern TForm25* Form25;
