#pragma once
// The radio group, the date picker and the file chooser the windows are
// built from.
#include <QDateEdit>
#include <QGroupBox>
#include <QStringList>
#include <functional>

class QButtonGroup;

// A group of radio items in columns. No item is chosen at first (-1); choosing
// one by code counts as a click only when it changes the choice.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent = nullptr);
    int ItemIndex() const;
    void setItemIndex(int i);
    // An item that cannot be chosen is greyed; one chosen stays chosen.
    void setItemEnabled(int i, bool on);

Q_SIGNALS:
    void Click();

private:
    QButtonGroup* group_;
};

// Date picker showing a date only, in the locale's short format, with a calendar.
class DateTimePicker : public QDateEdit {
    Q_OBJECT
public:
    explicit DateTimePicker(QWidget* parent = nullptr);
};

// The file the librarian names for saving, through the desktop's save dialog
// (it asks before a file is written over). The one way windows ask for a file.
namespace FileChooser {

// caption: the dialog's; suggested: the path it starts with; filter: as Qt
// writes it ("Документы PDF (*.pdf)"). Empty when the librarian cancels.
QString saveFile(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter);

// A PDF file to write: the dialog starts at "<name> YYYY-MM-DD.pdf" (today) in
// the documents folder; ".pdf" is added to a name chosen without it. Empty
// when the librarian cancels.
QString savePdf(QWidget* parent, const QString& caption, const QString& name);

// Tests: answers instead of the dialog (with the caption and the suggested
// path); an empty function restores the dialog.
using Responder = std::function<QString(const QString& caption, const QString& suggested)>;
void setResponder(Responder responder);

} // namespace FileChooser
