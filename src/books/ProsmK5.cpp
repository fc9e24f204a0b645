/*
 * Lets the librarian look through the books one at a time: a short grid on top, and below it the
 * remaining details of the current row. The grid and the detail texts share DataSource2, so moving
 * in the grid changes the details with no handler here. Typing a surname narrows ADOQuery2 behind
 * both, and the history and queue buttons pass that same query on.
 */
#include "ProsmK5.h"

#include "circulation/Istoriia24.h"
#include "controls/DBControls.h"
#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "controls/Looks.h"
#include "controls/PrefixSearch.h"
#include "data/Query.h"
#include "data/UDM.h"
#include "holds/Bron32.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TForm5* Form5 = nullptr;

namespace {

// The entries follow the order in which the Add book window's insert fills the table. Those marked
// false have no title; six of them, from num_v_kinv to cena, appear as detail texts under the grid
// instead.
const QList<GridColumn> Columns = {
    {"num", "", 0, false},
    {"num_v_kinv", "", 0, false},
    {"dat_zap_k", "", 0, false},
    {"inv_nomer", "Инвентарный №", 47, true},
    {"fam_avtor", "Фамилия", 0, true},
    {"imia_avtor", "", 0, false},
    {"otch_avtor", "", 0, false},
    {"nazvanie", "Название", 257, true},
    {"god_izdan", "", 0, false},
    {"cena", "", 0, false},
    {"num_ac_vib", "", 0, false},
};

} // namespace

TForm5::TForm5(QWidget* parent) : TFormBase(QStringLiteral("Просмотр книг"), 590, 762, parent)
{
    setObjectName(QStringLiteral("Form5"));

    Label7 = named(new QLabel(QStringLiteral("Поиск по фамилии:"), this), "Label7", {12, 15, 130, 16});
    Edit1 = named(new QLineEdit(this), "Edit1", {148, 12, 159, 21});

    ADOQuery2 = named(new Query(DM->ADOConnection1, this), "ADOQuery2");
    ADOQuery2->SetSQL({QStringLiteral("select * from inventarnaia_kniga1"), QStringLiteral("where 1=1")});
    DataSource2 = named(new DataSource(ADOQuery2, this), "DataSource2");
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {12, 42, 567, 410});
    DBGrid1->setDataSource(DataSource2);
    DBGrid1->setColumns(Columns);
    DBGrid1->setReadOnly(true);

    // Details of the current row, each caption bold on the left.
    auto detail = [this](int i, QLabel*& label, const char* labelName, const QString& caption, DBText*& text,
                         const char* textName, const QString& field) {
        // Rows are 38 pixels apart: row 0 is at 464 and row 5 at 464 + 190 = 654, ending at 674.
        // Panel1 begins at 709, so a seventh row at 692 would run into it.
        const int y = 464 + 38 * i;
        // label and text are references to the member pointers passed in, so these assignments are
        // what set Label1, DBText1 and the others.
        label = named(bold(new QLabel(caption, this)), labelName, {12, y, 260, 20});
        text = named(new DBText(this), textName, {280, y, 290, 20});
        text->bind(DataSource2, field);
    };
    detail(0, Label1, "Label1", QStringLiteral("№ в инвентарной книге "), DBText1, "DBText1", "num_v_kinv");
    detail(1, Label2, "Label2", QStringLiteral("Дата записи в инвентарную книгу"), DBText2, "DBText2", "dat_zap_k");
    detail(2, Label3, "Label3", QStringLiteral("Год издания"), DBText5, "DBText5", "god_izdan");
    detail(3, Label6, "Label6", QStringLiteral("Имя"), DBText3, "DBText3", "imia_avtor");
    detail(4, Label5, "Label5", QStringLiteral("Отчество"), DBText4, "DBText4", "otch_avtor");
    detail(5, Label4, "Label4", QStringLiteral("Цена"), DBText6, "DBText6", "cena");

    Panel1 = named(new QWidget(this), "Panel1", {0, 709, 590, 53});
    Button2 = named(new QPushButton(QStringLiteral("История"), Panel1), "Button2", {12, 12, 129, 30});
    Button3 = named(new QPushButton(QStringLiteral("Бронь"), Panel1), "Button3", {147, 12, 129, 30});
    Button1 = named(new QPushButton(QStringLiteral("Отмена"), Panel1), "Button1", {449, 12, 129, 30});

    // There is no group of criteria here, hence the null pointer and a list with the surname
    // column alone.
    search_ = new PrefixSearch(Edit1, nullptr, {QStringLiteral("fam_avtor")}, ADOQuery2,
                               QStringLiteral("inventarnaia_kniga1"));
    Events::onKeyUp(Edit1, [this](int) { Edit1KeyUp(); });
    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    onSignal(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });

    hint(Button2, QStringLiteral("История выдач книги читателям"));
    hint(Button3, QStringLiteral("Поставить читателя в очередь на эту книгу (по номеру читательского билета)"));
}

// The books are first read here, not in the constructor. Neither the search text nor the statement
// is reset, so an earlier search is still in place when the window is shown again.
void TForm5::FormActivate()
{
    Edit1->setFocus();
    ADOQuery2->Open();
}

void TForm5::sqlfilter() { search_->run(); }

void TForm5::Edit1KeyUp() { sqlfilter(); }

void TForm5::Button2Click() { Form24->ShowBookHistory(*ADOQuery2); }

void TForm5::Button1Click() { Close(); }

void TForm5::Button3Click() { Form32->ShowForBook(*ADOQuery2); }
