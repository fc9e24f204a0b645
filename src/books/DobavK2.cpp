#include "DobavK2.h"
#include "Knigi19.h"

#include "controls/Choosers.h"
#include "controls/EnterChain.h"
#include "controls/Guard.h"
#include "controls/Messages.h"
#include "data/Query.h"
#include "data/Text.h"
#include "data/UDM.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TForm2* Form2 = nullptr;

namespace {

const QString Table = QStringLiteral("inventarnaia_kniga1");
const QString Taken = QStringLiteral("Номер уже существует!");

// "Ошибка", a carriage return, "ввода": the box's text follows at once.
const QString WrongNumber = QStringLiteral("Ошибка\rввода");
const QString WrongNumberBlank = QStringLiteral("Ошибка\rввода ");

} // namespace

TForm2::TForm2(QWidget* parent) : TFormBase(QStringLiteral("Добавление в книжный фонд"), 338, 360, parent)
{
    setObjectName(QStringLiteral("Form2"));

    // Ten rows, 32 pixels apart: caption on the left, control on the right.
    auto row = [](int i, int x, int w, int h) { return QRect(x, 10 + 32 * i, w, h); };
    Label1 = named(new QLabel(QStringLiteral("Номер записи"), this), "Label1", row(0, 8, 200, 21));
    Label13 = named(new QLabel(this), "Label13", row(0, 208, 121, 21));
    Label2 = named(new QLabel(QStringLiteral("№ в инвентарной книге"), this), "Label2", row(1, 8, 200, 21));
    Edit1 = named(new QLineEdit(this), "Edit1", row(1, 208, 121, 21));
    Label3 = named(new QLabel(QStringLiteral("Дата записи в инвентарную книгу"), this), "Label3", row(2, 8, 200, 21));
    DateTimePicker1 = named(new DateTimePicker(this), "DateTimePicker1", row(2, 208, 121, 21));
    Label4 = named(new QLabel(QStringLiteral("Инвентарный №"), this), "Label4", row(3, 8, 200, 21));
    Edit2 = named(new QLineEdit(this), "Edit2", row(3, 208, 121, 21));
    Label5 = named(new QLabel(QStringLiteral("Фамилия  автора"), this), "Label5", row(4, 8, 200, 21));
    Edit3 = named(new QLineEdit(this), "Edit3", row(4, 208, 121, 21));
    Label6 = named(new QLabel(QStringLiteral("Имя авртора"), this), "Label6", row(5, 8, 200, 21));
    Edit4 = named(new QLineEdit(this), "Edit4", row(5, 208, 121, 21));
    Label7 = named(new QLabel(QStringLiteral("Отчество автора"), this), "Label7", row(6, 8, 200, 21));
    Edit5 = named(new QLineEdit(this), "Edit5", row(6, 208, 121, 21));
    Label8 = named(new QLabel(QStringLiteral("Название книги"), this), "Label8", row(7, 8, 200, 21));
    Edit6 = named(new QLineEdit(this), "Edit6", row(7, 208, 121, 21));
    Label9 = named(new QLabel(QStringLiteral("Год издания"), this), "Label9", row(8, 8, 200, 21));
    Edit7 = named(new QLineEdit(this), "Edit7", row(8, 208, 121, 21));
    Label10 = named(new QLabel(QStringLiteral("Цена"), this), "Label10", row(9, 8, 200, 21));
    Edit8 = named(new QLineEdit(this), "Edit8", row(9, 208, 121, 21));

    // The record number is shown in a label, which the naming of boxes at
    // start-up passes over (it pairs captions with boxes): its caption is
    // tied to it here, so that a screen reader reads the number under it.
    Label1->setBuddy(Label13);

    Panel1 = named(new QWidget(this), "Panel1", {0, 315, 338, 45});
    Button2 = named(new QPushButton(QStringLiteral("Записать"), Panel1), "Button2", {24, 10, 121, 27});
    Button1 = named(new QPushButton(QStringLiteral("Отмена"), Panel1), "Button1", {193, 10, 121, 27});

    ADOQuery1 = named(new Query(DM->ADOConnection1, this), "ADOQuery1");
    ADOQuery1->SetSQL({QStringLiteral("insert into inventarnaia_kniga1 values(:q,:w,:e,:r,:t,:y,:u,:i,:o,:p,:a)")});
    ADOQuery1->DeclareParams({ParamType::Integer, ParamType::Integer, ParamType::DateTime, ParamType::Integer,
                              ParamType::Text, ParamType::Text, ParamType::Text, ParamType::Text,
                              ParamType::Integer, ParamType::Integer, ParamType::Integer});

    ADOQuery2 = named(new Query(DM->ADOConnection1, this), "ADOQuery2");
    ADOQuery2->SetSQL({QStringLiteral("select * from inventarnaia_kniga1"), QStringLiteral("where 1=1")});
    // Read when first used (this window's showing, the Books window's buttons),
    // not at start-up: a large fund would hold up every start. The table was
    // already checked when the database was opened.

    ADOQuery3 = named(new Query(DM->ADOConnection1, this), "ADOQuery3");

    // Enter moves from box to box; the number boxes are checked as they are left.
    installEnterChain({
        {Edit1, EnterStep::WholeNumber, WrongNumber, DateTimePicker1},
        {DateTimePicker1, EnterStep::None, {}, Edit2},
        {Edit2, EnterStep::WholeNumber, WrongNumber, Edit3, [this] { return inventoryNumberFree(); }},
        {Edit3, EnterStep::None, {}, Edit4},
        {Edit4, EnterStep::None, {}, Edit5},
        {Edit5, EnterStep::None, {}, Edit6},
        {Edit6, EnterStep::None, {}, Edit7},
        {Edit7, EnterStep::WholeNumber, WrongNumberBlank, Edit8},
        {Edit8, EnterStep::WholeNumber, WrongNumberBlank, Button2},
    });
    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    Edit1->setFocus();
}

void TForm2::clearBoxes()
{
    for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8}) e->clear();
    DateTimePicker1->setDate(QDate::currentDate());
}

// The number the next book gets: max(num)+1, 0 on an empty inventory book.
void TForm2::showRecordNumber()
{
    Label13->setText(QString::number(Data::nextRecordNumber(*ADOQuery3, Table)));
}

void TForm2::FormActivate()
{
    clearBoxes();
    ADOQuery2->Open();
    showRecordNumber();
}

// The inventory number typed is not in the book yet; a taken one is reported
// and Edit2 keeps the focus and the text.
bool TForm2::inventoryNumberFree()
{
    ADOQuery3->Close();
    ADOQuery3->SetSQL({QStringLiteral("select inv_nomer from inventarnaia_kniga1")});
    ADOQuery3->Open();
    if (!ADOQuery3->Locate(QStringLiteral("inv_nomer"), *Text::readWholeNumber(Edit2->text()))) return true;
    Msg::error(Taken);
    Edit2->setFocus();
    return false;
}

// Save: duplicate check, confirmation, the insert, then a clean window for the
// next book and the Books window's list read again.
void TForm2::Button2Click()
{
    ADOQuery3->Close();
    ADOQuery3->SetSQL({QStringLiteral("select inv_nomer from inventarnaia_kniga1")});
    ADOQuery3->Open();
    if (ADOQuery3->Locate(QStringLiteral("inv_nomer"), Text::readInteger(Edit2->text()))) {
        Msg::error(Taken);
        Edit2->setFocus();
        return;
    }
    ADOQuery3->Close();
    if (!Msg::yesNo(QStringLiteral("Вы действительно хотите добавить запись?"))) return;

    ADOQuery1->SetParam(1, Text::readInteger(Edit1->text()));
    ADOQuery1->SetParam(2, DateTimePicker1->date());
    ADOQuery1->SetParam(3, Text::readInteger(Edit2->text()));
    ADOQuery1->SetParam(4, Text::trimBlanks(Edit3->text()));
    ADOQuery1->SetParam(5, Text::trimBlanks(Edit4->text()));
    ADOQuery1->SetParam(6, Text::trimBlanks(Edit5->text()));
    ADOQuery1->SetParam(7, Text::trimBlanks(Edit6->text()));
    ADOQuery1->SetParam(8, Text::readInteger(Edit7->text()));
    ADOQuery1->SetParam(9, Text::readInteger(Edit8->text()));
    ADOQuery1->SetParam(10, 0);
    Data::insertNumbered(*ADOQuery1, *ADOQuery3, Table);

    clearBoxes();
    showRecordNumber();
    Form19->ADOQuery2->Close();
    Form19->ADOQuery2->Open();
}

void TForm2::Button1Click() { Close(); }
