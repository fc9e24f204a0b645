#include "UdalCh10.h"
#include "ReaderColumns.h"

#include "controls/DBControls.h"
#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "controls/PrefixSearch.h"
#include "data/Holds.h"
#include "data/Query.h"
#include "data/Text.h"
#include "data/UDM.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TForm10* Form10 = nullptr;

namespace {

// The record number is kept out of sight.
const QList<GridColumn> Columns = readerColumns({{"num", ReaderColumn::Hidden}});

} // namespace

TForm10::TForm10(QWidget* parent) : TFormBase(QStringLiteral("Удаление Читательских карточек"), 970, 437, parent)
{
    setObjectName(QStringLiteral("Form10"));

    ADOQuery1 = named(new Query(DM->ADOConnection1, this), "ADOQuery1");
    ADOQuery1->SetSQL({QStringLiteral("select * from formuliar_chitatelia2"), QStringLiteral("where 1=1")});
    DataSource2 = named(new DataSource(ADOQuery1, this), "DataSource2");

    // The grid is not locked: a card's cells are changed in place.
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {0, 0, 969, 361});
    DBGrid1->setDataSource(DataSource2);
    DBGrid1->setColumns(Columns);
    DBGrid1->setBoldTitles(true);
    DBGrid1->setReadOnly(false);

    Label1 = named(new QLabel(QStringLiteral("Поиск по фамилии: "), this), "Label1", {8, 369, 124, 16});
    Edit1 = named(new QLineEdit(this), "Edit1", {136, 366, 121, 21});

    Panel1 = named(new QWidget(this), "Panel1", {0, 392, 970, 45});
    DBNavigator1 = named(new DBNavigator({DBNavigator::Delete, DBNavigator::Post}, Panel1), "DBNavigator1",
                         {8, 10, 254, 25});
    DBNavigator1->setDataSource(DataSource2);
    Button1 = named(new QPushButton(QStringLiteral("Отмена"), Panel1), "Button1", {833, 8, 129, 29});

    search_ = new PrefixSearch(Edit1, nullptr, {QStringLiteral("familia")}, ADOQuery1,
                               QStringLiteral("formuliar_chitatelia2"));
    Events::onKeyUp(Edit1, [this](int) { Edit1KeyUp(); });
    Events::onSurfaceClick(Panel1, [this] { Panel1Click(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    // A card deleted takes its reader's open holds with it ("читатель выбыл"),
    // in the same transaction: a hold that cannot be cancelled keeps the card.
    ADOQuery1->AlsoOnDelete = [this](const Connection* conn, const QList<QVariant>& row) {
        const QVariant ticket = row.value(ADOQuery1->FieldIndex(QStringLiteral("num_chit_b")));
        if (!ticket.isNull()) Holds::cardDeleted(conn, ticket.toLongLong(), Text::today());
    };

    Edit1->setFocus();
}

void TForm10::FormActivate() { ADOQuery1->Open(); }

void TForm10::sqlfilter() { search_->run(); }

void TForm10::Edit1KeyUp() { sqlfilter(); }

// Closing posts nothing: a pending change stays with the hidden window.
void TForm10::Button1Click() { Close(); }

void TForm10::Panel1Click() { Close(); }
