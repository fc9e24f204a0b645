#include "KObarotS13.h"

#include "controls/Choosers.h"
#include "controls/DBControls.h"
#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Guard.h"
#include "data/AppError.h"
#include "data/Query.h"
#include "data/UDM.h"

#include <QPushButton>

TForm13* Form13 = nullptr;

namespace {

const QString OnLoan = QStringLiteral("Долг");
const QString Returned = QStringLiteral("Сдана");

// The grid is narrower than its bold titles on one line: they wrap onto up to
// three lines, each column as wide as its longest word.
const QList<GridColumn> Columns = {
    {"num", "", 0, false},
    {"inv_num", "Инвентарный №", 94, true},
    {"num_chit_b", "№ чит-ого билета", 72, true},
    {"data_vid", "Дата выдачи", 71, true},
    {"data_vozvr", "Дата должного возврата", 72, true},
    {"coctoianie", "Состояние (Долг/Сдана)", 83, true},
};
const int TitleLines = 3;

// The statement of each item of RadioGroup1: "Долг", "Сдано", "Все".
const QList<QStringList> Filters = {
    {QStringLiteral("select * from  vidacha_knig31 where coctoianie=\"Долг\" ")},
    {QStringLiteral("select * from  vidacha_knig31 where coctoianie=\"Сдана\" ")},
    {QStringLiteral("select * from  vidacha_knig31")},
};

} // namespace

TForm13::TForm13(QWidget* parent) : TFormBase(QStringLiteral("Книгообарот - возврат книг"), 411, 507, parent)
{
    setObjectName(QStringLiteral("Form13"));

    ADOQuery1 = named(new Query(DM->ADOConnection1, this), "ADOQuery1");
    ADOQuery1->SetSQL({QStringLiteral("select * from  vidacha_knig31"), QStringLiteral("where coctoianie='Долг'")});
    ADOQuery1->BeforePost = [this] { checkState(); };
    DataSource1 = named(new DataSource(ADOQuery1, this), "DataSource1");

    DBGrid1 = named(new DBGrid(this), "DBGrid1", {0, 0, 409, 425});
    DBGrid1->setDataSource(DataSource1);
    DBGrid1->setColumns(Columns);
    DBGrid1->setBoldTitles(true);
    DBGrid1->setTitleLines(TitleLines);
    DBGrid1->setReadOnly(true);

    RadioGroup1 = named(new RadioGroup(QStringLiteral("Фильтрация  по  состоянию"),
                                       {QStringLiteral("Долг"), QStringLiteral("Сдано"), QStringLiteral("Все")}, 3,
                                       this),
                        "RadioGroup1", {8, 425, 240, 41});

    // The state of the current row: picked from the list or typed. What is
    // typed is written as typed, or refused at posting.
    DBComboBox1 = named(new DBComboBox(this), "DBComboBox1", {260, 438, 140, 21});
    DBComboBox1->setTyping(true);
    DBComboBox1->addItems({OnLoan, Returned});
    DBComboBox1->bind(DataSource1, QStringLiteral("coctoianie"));

    Panel1 = named(new QWidget(this), "Panel1", {0, 466, 411, 41});
    DBNavigator2 = named(new DBNavigator({DBNavigator::Post}, Panel1), "DBNavigator2", {8, 8, 40, 25});
    DBNavigator2->setDataSource(DataSource1);
    Button1 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button1", {290, 7, 113, 27});

    onSignal(RadioGroup1, &RadioGroup::Click, this, [this] { RadioGroup1Click(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

// Every showing starts with all issues listed.
void TForm13::FormActivate()
{
    ADOQuery1->Open();
    RadioGroup1->setItemIndex(2);
}

void TForm13::RadioGroup1Click()
{
    const int i = RadioGroup1->ItemIndex();
    if (i < 0 || i >= Filters.size()) return;
    ADOQuery1->SetSQL(Filters[i]);
    ADOQuery1->Open();
}

// An issue is on loan or returned: any other word would drop it out of every
// list and report, so it is not written and the change stays pending.
void TForm13::checkState()
{
    const QString state = ADOQuery1->FieldByName(QStringLiteral("coctoianie")).toString();
    if (state != OnLoan && state != Returned)
        throw AppError(QStringLiteral("Состояние выдачи может быть только «%1» или «%2», а не «%3». "
                                      "Изменение не записано")
                           .arg(OnLoan, Returned, state));
}

// An unwritten change is dropped with the list.
void TForm13::Button1Click()
{
    ADOQuery1->Close();
    Close();
}
