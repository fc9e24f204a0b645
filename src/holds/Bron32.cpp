#include "Bron32.h"

#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "controls/Looks.h"
#include "controls/PrefixSearch.h"
#include "data/AppError.h"
#include "data/Holds.h"
#include "data/Query.h"
#include "data/Text.h"
#include "data/UDM.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

TForm32* Form32 = nullptr;

namespace {

const QString Books = QStringLiteral("inventarnaia_kniga1");

const QList<GridColumn> BookColumns = {
    {"inv_nomer", "Инвентарный №", 112, true},
    {"fam_avtor", "Фамилия автора", 130, true},
    {"imia_avtor", "Имя автора", 100, true},
    {"nazvanie", "Название", 186, true},
};

// The window's height from a books window (no list) and from a readers window.
const int BookHeight = 182;
const int ReaderHeight = 442;
const int Width = 560;

// The number in the current row of a list, or AppError saying what to choose.
qlonglong current(const Query& list, const QString& field, const QString& choose)
{
    const QVariant v = list.Active() && list.RecNo() >= 0 ? list.FieldByName(field) : QVariant();
    if (v.isNull()) throw AppError(choose);
    return v.toLongLong();
}

const QString ChooseBook = QStringLiteral("Выберите в списке книгу, которую ждёт читатель");
const QString ChooseReader = QStringLiteral("Выберите в списке читателя, которому нужна бронь");

} // namespace

TForm32::TForm32(QWidget* parent) : TFormBase(QStringLiteral("Бронь"), Width, ReaderHeight, parent)
{
    setObjectName(QStringLiteral("Form32"));

    Label1 = named(bold(wrapped(new QLabel(this))), "Label1", {8, 8, 544, 36});

    // From a books window: the reader's card.
    Label2 = named(new QLabel(QStringLiteral("№ читательского билета"), this), "Label2", {8, 55, 186, 16});
    Edit1 = named(new ScanEdit(this), "Edit1", {196, 52, 121, 21});

    // From a readers window: the book, from the fund's list.
    Label3 = named(new QLabel(QStringLiteral("Поиск по автору"), this), "Label3", {8, 55, 110, 16});
    Edit2 = named(new QLineEdit(this), "Edit2", {122, 52, 195, 21});

    Button1 = named(new QPushButton(QStringLiteral("Забронировать"), this), "Button1", {423, 48, 129, 28});
    Label4 = named(wrapped(new QLabel(this)), "Label4", {8, 84, 544, 52});

    ADOQuery1 = named(new Query(DM->ADOConnection1, this), "ADOQuery1");
    ADOQuery1->SetSQL({QStringLiteral("select * from %1").arg(Books), QStringLiteral("where 1=1")});
    DataSource1 = named(new DataSource(ADOQuery1, this), "DataSource1");
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {0, 142, Width, 254});
    DBGrid1->setDataSource(DataSource1);
    DBGrid1->setColumns(BookColumns);
    DBGrid1->setBoldTitles(true);
    DBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    DBGrid1->setReadOnly(true);

    Panel1 = named(new QWidget(this), "Panel1", {0, ReaderHeight - 44, Width, 44});
    Button2 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button2", {423, 8, 129, 28});

    search_ = new PrefixSearch(Edit2, nullptr, {QStringLiteral("fam_avtor")}, ADOQuery1, Books);
    Events::onKeyPress(Edit1, [this](int key) {
        if (!isEnterKey(key)) return false;
        Edit1Enter();
        return true;
    });
    Events::onKeyUp(Edit2, [this](int) { Edit2KeyUp(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    hint(Edit1, QStringLiteral("Наберите или отсканируйте номер читательского билета и нажмите Enter"));
    hint(Edit2, QStringLiteral("Наберите начало фамилии автора"));
    hint(DBGrid1, QStringLiteral("Книжный фонд: выберите книгу, которую ждёт читатель"));
    hint(Button1, QStringLiteral("Поставить читателя в очередь на книгу"));
    hint(Button2, QStringLiteral("Закрытие окна брони"));
}

void TForm32::ShowForBook(const Query& books)
{
    book_ = current(books, QStringLiteral("inv_nomer"), ChooseBook);
    Label1->setText(QStringLiteral("Книга: %1").arg(Holds::titleOf(DM->ADOConnection1, book_).text()));
    showFor(false);
}

void TForm32::ShowForReader(const Query& readers)
{
    ticket_ = current(readers, QStringLiteral("num_chit_b"), ChooseReader);
    Label1->setText(QStringLiteral("Читатель: %1").arg(Holds::readerOf(DM->ADOConnection1, ticket_).text()));
    showFor(true);
}

// One window, two ways in: the list of the fund only for a reader.
void TForm32::showFor(bool reader)
{
    forReader_ = reader;
    const int height = reader ? ReaderHeight : BookHeight;
    setFixedSize(Width, height);
    Panel1->move(0, height - Panel1->height());
    for (QWidget* w : {static_cast<QWidget*>(Label3), static_cast<QWidget*>(Edit2), static_cast<QWidget*>(DBGrid1)})
        w->setVisible(reader);
    Label2->setVisible(!reader);
    Edit1->setVisible(!reader);
    ShowModal();
}

// Each showing starts with the boxes empty; from a reader the fund is listed whole.
void TForm32::FormActivate()
{
    Label4->clear();
    Edit1->clear();
    Edit2->clear();
    if (forReader_) {
        ADOQuery1->SetSQL({QStringLiteral("select * from %1").arg(Books), QStringLiteral("where 1=1")});
        ADOQuery1->Open();
        Edit2->setFocus();
    } else {
        Edit1->setFocus();
    }
}

// Enter after the card number places the hold.
void TForm32::Edit1Enter()
{
    Edit1->answered();  // the next scan replaces the number
    Button1Click();
}

void TForm32::Edit2KeyUp() { search_->run(); }

// "Забронировать": the reader typed for the book, or the reader for the
// book chosen. The answer stays until the next hold.
void TForm32::Button1Click()
{
    Label4->clear();
    const qlonglong ticket = forReader_ ? ticket_ : Holds::ticketNumber(Edit1->text());
    const qlonglong inv = forReader_ ? current(*ADOQuery1, QStringLiteral("inv_nomer"), ChooseBook) : book_;
    Label4->setText(Holds::place(DM->ADOConnection1, ticket, inv, Text::today()).text());
}

void TForm32::Button2Click() { Close(); }
