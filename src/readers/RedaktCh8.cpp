#include "RedaktCh8.h"
#include "ReaderColumns.h"

#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "controls/PrefixSearch.h"
#include "data/Query.h"
#include "data/UDM.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TForm8* Form8 = nullptr;

namespace {

// Every field of the card at its usual width.
const QList<GridColumn> Columns = readerColumns();

// The keys whose press types a character into the box: letters, digits,
// signs, Backspace, Enter and Escape; not arrows, Shift or other function keys.
bool typesCharacter(int key)
{
    return key <= Qt::Key_Escape || key == Qt::Key_Backspace || isEnterKey(key);
}

} // namespace

TForm8::TForm8(QWidget* parent) : TFormBase(QStringLiteral("Редактирование читательских карточек"), 639, 399, parent)
{
    setObjectName(QStringLiteral("Form8"));

    ADOQuery1 = named(new Query(DM->ADOConnection1, this), "ADOQuery1");
    ADOQuery1->SetSQL({QStringLiteral("select * from formuliar_chitatelia2"), QStringLiteral("where 1=1")});
    DataSource2 = named(new DataSource(ADOQuery1, this), "DataSource2");
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {3, 0, 633, 313});
    DBGrid1->setDataSource(DataSource2);
    DBGrid1->setColumns(Columns);
    DBGrid1->setBoldTitles(true);
    DBGrid1->setReadOnly(true);

    Label1 = named(new QLabel(QStringLiteral("Поиск по фамилиии:"), this), "Label1", {8, 325, 128, 16});
    Edit1 = named(new QLineEdit(this), "Edit1", {140, 322, 121, 21});

    Panel1 = named(new QWidget(this), "Panel1", {0, 357, 639, 42});
    Button3 = named(new QPushButton(QStringLiteral("ОК"), Panel1), "Button3", {8, 7, 129, 28});
    Button1 = named(new QPushButton(QStringLiteral("Отмена"), Panel1), "Button1", {502, 7, 129, 28});

    search_ = new PrefixSearch(Edit1, nullptr, {QStringLiteral("familia")}, ADOQuery1,
                               QStringLiteral("formuliar_chitatelia2"));
    Events::onKeyPress(Edit1, [this](int key) {
        Edit1KeyPress(key);
        return false;
    });
    Events::onKeyUp(Edit1, [this](int) { Edit1KeyUp(); });
    onSignal(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    FormCreate();
}

// "ОК" is hidden from start-up on; nothing shows it again.
void TForm8::FormCreate() { Button3->hide(); }

void TForm8::FormActivate() { ADOQuery1->Open(); }

void TForm8::sqlfilter() { search_->run(); }

// Every key that types a character searches twice: here with the text as it
// was before the key, then on its release with the new text.
void TForm8::Edit1KeyPress(int key)
{
    if (typesCharacter(key)) sqlfilter();
}

void TForm8::Edit1KeyUp() { search_->run(); }

void TForm8::Button3Click() { Close(); }

void TForm8::Button1Click() { Close(); }
