/*
 * Runs the dialog that prints reminders about overdue books or saves them as PDF. ShowFor keeps
 * the card number and opens the window; FormActivate then reads the counts and that reader's
 * loans, and enables only the choices that have something to print. Both output buttons follow one
 * path: chosen() turns the radio choice into a function on the window's thread, long work calls
 * that function to get the readers, and Label3 reports the result. An empty page count means the
 * work was stopped.
 */
#include "Napominaniia25.h"
#include "Printing.h"
#include "Reminders.h"

#include "controls/Looks.h"
#include "controls/Choosers.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "controls/LongWork.h"
#include "data/Progress.h"
#include "data/Text.h"
#include "data/UDM.h"

#include <QDir>
#include <QLabel>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <memory>

TForm25* Form25 = nullptr;

namespace {

// The three forms go with numbers such as 1, 2 and 5, in that order.
QString books(qsizetype n) { return Loans::plural(n, QStringLiteral("книга"), QStringLiteral("книги"), QStringLiteral("книг")); }

} // namespace

TForm25::TForm25(QWidget* parent) : TFormBase(QStringLiteral("Напоминания"), 460, 262, parent)
{
    setObjectName(QStringLiteral("Form25"));

    Label1 = named(wrapped(new QLabel(this)), "Label1", {12, 10, 436, 32});
    // The order of the items matters: FormActivate and chosen() take index 0 as every late reader
    // and index 1 as the chosen row's reader.
    RadioGroup1 = named(new RadioGroup(QStringLiteral("Кому"),
                                       {QStringLiteral("Всем читателям с просроченными книгами"),
                                        QStringLiteral("Только читателю выбранной строки списка")},
                                       1, this),
                        "RadioGroup1", {12, 46, 436, 64});
    Label2 = named(wrapped(new QLabel(this)), "Label2", {30, 114, 418, 32});
    Label3 = named(wrapped(new QLabel(this)), "Label3", {12, 152, 436, 60});

    Panel1 = named(new QWidget(this), "Panel1", {0, 218, 460, 44});
    Button1 = named(new QPushButton(QStringLiteral("Печать"), Panel1), "Button1", {8, 8, 129, 27});
    Button2 = named(new QPushButton(QStringLiteral("Сохранить в PDF"), Panel1), "Button2", {145, 8, 129, 27});
    Button3 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button3", {323, 8, 129, 27});

    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    onSignal(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });

    hint(Button1, QStringLiteral("Напечатать напоминания на принтере по умолчанию"));
    hint(Button2, QStringLiteral("Сохранить напоминания в файл PDF"));
}

int TForm25::ShowFor(std::optional<qlonglong> ticket)
{
    // Stored before the window is shown, because FormActivate reads it during the showing.
    ticket_ = ticket;
    return ShowModal();
}

// Each showing reads the late loans as they are today: every late reader,
// and the chosen row's reader when he is one of them.
void TForm25::FormActivate()
{
    Label3->clear();
    // Emptied first, so that a showing without a card number cannot keep the reader of an earlier
    // one.
    selected_.clear();
    // The choice goes back to everyone before item 1 is disabled, so a disabled item is not left
    // selected from the last showing.
    RadioGroup1->setItemIndex(0);
    RadioGroup1->setItemEnabled(1, false);
    Label2->clear();
    // Taken once, so that the counts and the chosen reader's loans below refer to the same day
    // even if midnight passes between the two reads.
    const QDate today = Text::today();
    const Loans::OverdueCounts late = Loans::countOverdue(DM->ADOConnection1, today);

    // After "у" the noun is in the genitive, where 2 and 5 take the same form, so "читателей" is
    // passed twice: 1 читателя, 2 читателей, 5 читателей.
    QString summary = late.readers == 0
                          ? QStringLiteral("На %1 просроченных книг у читателей нет.").arg(Text::shortDate(today))
                          : QStringLiteral("На %1 просрочены %2 у %3.")
                                .arg(Text::shortDate(today), books(late.books),
                                     Loans::plural(late.readers, QStringLiteral("читателя"),
                                                   QStringLiteral("читателей"), QStringLiteral("читателей")));
    if (late.withoutCard > 0)
        summary += QStringLiteral(" Без карточки читателя: %1 (им напоминания не печатаются).").arg(books(late.withoutCard));
    Label1->setText(summary);

    if (ticket_) {
        selected_ = Loans::overdue(DM->ADOConnection1, today, *ticket_);
        if (selected_.isEmpty())
            Label2->setText(QStringLiteral("У читателя выбранной строки (билет № %1) просроченных книг нет.").arg(*ticket_));
        else
        {
            const Loans::Overdue& r = selected_.first();
            QStringList who{r.reader.fullName(), r.reader.department};
            // An empty department is dropped before joining; otherwise the name would be followed
            // by a stray comma.
            who.removeAll(QString());
            Label2->setText(QStringLiteral("%1, читательский билет № %2: %3")
                                .arg(who.join(QStringLiteral(", ")))
                                .arg(*ticket_)
                                .arg(books(r.books.size())));
        }
    } else {
        Label2->setText(QStringLiteral("В списке не выбрана строка."));
    }
    // Item 1 opens only when loans were found for that reader, so chosen() has a filled list to
    // return for it.
    RadioGroup1->setItemEnabled(1, !selected_.isEmpty());
    Button1->setEnabled(late.readers > 0);
    Button2->setEnabled(late.readers > 0);
}

// The readers to remind, as the work reads them in its own thread: the
// chosen row's reader (read when the window was shown), or every late
// reader, read through a connection of the work's own.
std::function<QList<Loans::Overdue>(Work::Progress&)> TForm25::chosen() const
{
    // The list is copied into the function, so the work's thread never touches the window's own
    // member.
    if (RadioGroup1->ItemIndex() == 1) return [readers = selected_](Work::Progress&) { return readers; };
    // The second connection is made here but used in the work. The function holds it by shared
    // pointer, which keeps it open until the function itself is gone.
    const std::shared_ptr<Connection> own = DM->ADOConnection1->second();
    return [own, today = Text::today()](Work::Progress& progress) {
        progress.begin(QStringLiteral("Чтение списка просроченных книг"), 0);
        // Set up before the query runs, so that a stop can reach a statement already in progress.
        // With a server connection no handle is passed.
        const Work::StopsStatements stoppable(own->onServer() ? nullptr : own->handle(), &progress);
        QList<Loans::Overdue> readers = Loans::overdue(own.get(), today);
        // Looks for a stop once more after the read, before the list is handed on and pages are
        // made from it.
        progress.check();
        return readers;
    };
}

void TForm25::Button1Click()
{
    // The printer is found before the long work starts, so a failure here comes before any
    // reading. The work shares it by pointer, as a QPrinter cannot be copied.
    auto printer = std::make_shared<QPrinter>(defaultPrinter(), QPrinter::HighResolution);
    // chosen() is evaluated while the work is being set up, so the radio group is read on the
    // window's thread; only the function it returns runs inside the work.
    const std::optional<int> pages =
        LongWork::compute(this, QStringLiteral("Печать напоминаний"),
                          [printer, readers = chosen(), today = Text::today()](Work::Progress& progress) {
                              return Reminders::print(readers(progress), today, *printer, &progress);
                          });
    if (!pages) {
        Label3->setText(QStringLiteral("Печать напоминаний отменена: на принтер ничего не отправлено."));
        return;
    }
    Label3->setText(QStringLiteral("Напоминания отправлены на принтер: %1.")
                        .arg(Loans::plural(*pages, QStringLiteral("страница"), QStringLiteral("страницы"),
                                           QStringLiteral("страниц"))));
}

void TForm25::Button2Click()
{
    const QString path = FileChooser::savePdf(this, QStringLiteral("Сохранить напоминания"), QStringLiteral("Напоминания"));
    // No path means no file was picked: the method leaves before any reading, and Label3 keeps its
    // earlier message.
    if (path.isEmpty()) return;
    const std::optional<int> pages =
        LongWork::compute(this, QStringLiteral("Сохранение напоминаний"),
                          [path, readers = chosen(), today = Text::today()](Work::Progress& progress) {
                              return Reminders::saveAsPdf(readers(progress), today, path, &progress);
                          });
    if (!pages) {
        Label3->setText(QStringLiteral("Сохранение напоминаний отменено: файл «%1» не записан.")
                            .arg(QDir::toNativeSeparators(path)));
        return;
    }
    // Both values go into one arg call, which fills the places together, so a "%1" or "%2" inside
    // the path is not taken for a place to fill.
    Label3->setText(QStringLiteral("Напоминания (%1) сохранены в файл «%2».")
                        .arg(Loans::plural(*pages, QStringLiteral("страница"), QStringLiteral("страницы"),
                                           QStringLiteral("страниц")),
                             QDir::toNativeSeparators(path)));
}

void TForm25::Button3Click() { Close(); }
