#include "Otchot122.h"
#include "Printing.h"

#include "controls/Choosers.h"
#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "controls/PrefixSearch.h"
#include "data/LoanLists.h"
#include "data/Query.h"
#include "data/Text.h"
#include "data/UDM.h"
#include "export/SpreadsheetExport.h"

#include <QLineEdit>
#include <QPushButton>

TForm22* Form22 = nullptr;

namespace {

// The two surnames give up a little of their width so that "Состояние"
// reads whole and every column fits beside the scroll bar.
const QList<GridColumn> Columns = {
    {"data_vid", "Дата выдачи книги", 80, true},
    {"inv_num", "Инвентарный № выданной книги", 88, true},
    {"familia", "Фамилия читателя", 150, true},
    {"data_vozvr", "Дата должного возврата", 107, true},
    {"num_chit_b", "№ читательского билиета", 115, true},
    {"fam_avtor", "Фамилия автора", 143, true},
    {"coctoianie", "Состояние", 70, true},
};

// A row typed into the grid is written before the list is read anew.
void keepTyped(Query* q)
{
    if (q->Modified()) q->Post();
}

} // namespace

TForm22::TForm22(QWidget* parent) : TFormBase(QStringLiteral("Отчет о выдаче книг на дату"), 789, 484, parent)
{
    setObjectName(QStringLiteral("Form22"));

    // The books on loan, joined to their book and reader.
    ADOQuery1 = named(new Query(DM->ADOConnection1, this), "ADOQuery1");
    ADOQuery1->SetSQL(
        {QStringLiteral("select vidacha_knig31.data_vid, vidacha_knig31.data_vozvr, vidacha_knig31.coctoianie, "
                        "inventarnaia_kniga1. fam_avtor, vidacha_knig31.inv_num, formuliar_chitatelia2.familia, "
                        "vidacha_knig31.num_chit_b"),
         QStringLiteral("from  vidacha_knig31, inventarnaia_kniga1, formuliar_chitatelia2"),
         QStringLiteral("where  vidacha_knig31.inv_num=inventarnaia_kniga1.inv_nomer and "
                        "vidacha_knig31.coctoianie=\"Долг\" and   "
                        "vidacha_knig31.num_chit_b=formuliar_chitatelia2.num_chit_b")});
    ahead_ = std::make_unique<LoanListsAhead>(DM->ADOConnection1, QList<QStringList>{ADOQuery1->SQL()});
    DataSource1 = named(new DataSource(ADOQuery1, this), "DataSource1");
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {0, 0, 789, 442});
    DBGrid1->setDataSource(DataSource1);
    DBGrid1->setColumns(Columns);
    DBGrid1->setReadOnly(false);
    DBGrid1->setTitleLines(3);

    // Bottom bar.
    Panel1 = named(new QWidget(this), "Panel1", {0, 442, 789, 42});
    // The picker starts at the day the program was started and keeps the
    // date last chosen for the rest of the run: activation leaves it alone.
    DateTimePicker2 = named(new DateTimePicker(Panel1), "DateTimePicker2", {8, 10, 106, 22});
    Button3 = named(new QPushButton(QStringLiteral("Поиск"), Panel1), "Button3", {122, 8, 81, 26});
    Button5 = named(new QPushButton(QStringLiteral("Отобразить все"), Panel1), "Button5", {211, 8, 117, 26});
    Button4 = named(new QPushButton(QStringLiteral("Перевод отчёта в Ecxel"), Panel1), "Button4", {336, 8, 169, 26});
    Button2 = named(new QPushButton(QStringLiteral("Печать"), Panel1), "Button2", {513, 8, 81, 26});
    Button1 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button1", {700, 8, 81, 26});
    Edit1 = named(new QLineEdit(this), "Edit1", {0, 0, 0, 0});
    Edit1->setVisible(false);

    search_ = new PrefixSearch(Edit1, nullptr, {QStringLiteral("data_vid")}, ADOQuery1,
                               QStringLiteral("vidacha_knig31"));
    Events::onClick(DateTimePicker2, [this] { DateTimePicker2Click(); });
    onSignal(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    onSignal(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    onSignal(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    hint(Button4, QStringLiteral("Для перевода информации из таблицы в Excel "));  // Button4MouseMove
}

// Each showing reads the rows anew with the statement in force: the loans
// list, the last date searched or every issue.
TForm22::~TForm22() = default;

void TForm22::FormActivate()
{
    keepTyped(ADOQuery1);
    ADOQuery1->Close();
    ADOQuery1->Open();
}

void TForm22::DateTimePicker2Click() { Edit1->setText(Text::shortDate(DateTimePicker2->date())); }

// The issues of the picker's date, on loan and returned: the date's text
// begins the stored issue date.
void TForm22::Button3Click()
{
    Edit1->setText(Text::shortDate(DateTimePicker2->date()));
    search();
}

// Every issue row.
void TForm22::Button5Click()
{
    Edit1->clear();
    search();
}

void TForm22::search()
{
    keepTyped(ADOQuery1);
    ADOQuery1->Close();
    search_->run();
}

void TForm22::Button4Click()
{
    ExportToSpreadsheet(*ADOQuery1, *DBGrid1, QStringLiteral("Дневной отчёт"),
                        QStringLiteral("Отчёт о выданных книгах за день"));
}

void TForm22::Button2Click() { printWindowPictureOnDefaultPrinter(*this); }

void TForm22::Button1Click() { Close(); }
