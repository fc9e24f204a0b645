#include "DobavCh3.h"

#include "controls/DBControls.h"
#include "controls/DBGrid.h"
#include "controls/EnterChain.h"
#include "controls/Guard.h"
#include "controls/Messages.h"
#include "data/Query.h"
#include "data/Text.h"
#include "data/UDM.h"
#include "reflists/Spravochniki21.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TForm3* Form3 = nullptr;

namespace {

const QString Table = QStringLiteral("formuliar_chitatelia2");
const QString Taken = QStringLiteral("Номер уже существует!");
// "Ошибка", a carriage return, "ввода": the box's text follows at once.
const QString WrongNumber = QStringLiteral("Ошибка\rввода");

} // namespace

TForm3::TForm3(QWidget* parent) : TFormBase(QStringLiteral("Добавление в читательские карточки"), 365, 485, parent)
{
    setObjectName(QStringLiteral("Form3"));

    // Thirteen rows, 32 pixels apart: caption at the left edge, field at 160.
    auto caption = [](int i) { return QRect(4, 11 + 32 * i, 154, 16); };
    auto field = [](int i, int w) { return QRect(160, 8 + 32 * i, w, 21); };
    auto dots = [](int i, int fieldWidth) { return QRect(160 + fieldWidth + 4, 7 + 32 * i, 25, 23); };

    Label1 = named(new QLabel(QStringLiteral("Номер записи"), this), "Label1", caption(0));
    Label15 = named(new QLabel(this), "Label15", field(0, 121));
    Label2 = named(new QLabel(QStringLiteral("№  читательского  билета"), this), "Label2", caption(1));
    Edit1 = named(new QLineEdit(this), "Edit1", field(1, 73));
    Label3 = named(new QLabel(QStringLiteral("Фамилия"), this), "Label3", caption(2));
    Edit2 = named(new QLineEdit(this), "Edit2", field(2, 145));
    Label4 = named(new QLabel(QStringLiteral("Имя"), this), "Label4", caption(3));
    Edit3 = named(new QLineEdit(this), "Edit3", field(3, 121));
    Label5 = named(new QLabel(QStringLiteral("Отчество"), this), "Label5", caption(4));
    Edit4 = named(new QLineEdit(this), "Edit4", field(4, 121));
    Label6 = named(new QLabel(QStringLiteral("Цех"), this), "Label6", caption(5));
    DBEdit1 = named(new DBEdit(this), "DBEdit1", field(5, 169));
    Button3 = named(new QPushButton(QStringLiteral("..."), this), "Button3", dots(5, 169));
    Label7 = named(new QLabel(QStringLiteral("Город"), this), "Label7", caption(6));
    DBEdit2 = named(new DBEdit(this), "DBEdit2", field(6, 97));
    Button6 = named(new QPushButton(QStringLiteral("..."), this), "Button6", dots(6, 97));
    Label8 = named(new QLabel(QStringLiteral("Улица"), this), "Label8", caption(7));
    Edit5 = named(new QLineEdit(this), "Edit5", field(7, 161));
    Label9 = named(new QLabel(QStringLiteral("Дом"), this), "Label9", caption(8));
    Edit6 = named(new QLineEdit(this), "Edit6", field(8, 49));
    Label10 = named(new QLabel(QStringLiteral("Квартира"), this), "Label10", caption(9));
    Edit7 = named(new QLineEdit(this), "Edit7", field(9, 49));
    Label11 = named(new QLabel(QStringLiteral("Серия    паспорта"), this), "Label11", caption(10));
    Edit8 = named(new QLineEdit(this), "Edit8", field(10, 65));
    Label12 = named(new QLabel(QStringLiteral("Номер   паспорт"), this), "Label12", caption(11));
    Edit9 = named(new QLineEdit(this), "Edit9", field(11, 65));
    Label13 = named(new QLabel(QStringLiteral("Кем   выдан"), this), "Label13", caption(12));
    DBEdit3 = named(new DBEdit(this), "DBEdit3", field(12, 161));
    Button7 = named(new QPushButton(QStringLiteral("..."), this), "Button7", dots(12, 161));

    // The record number is shown in a label, which the naming of boxes at
    // start-up passes over (it pairs captions with boxes): its caption is
    // tied to it here, so that a screen reader reads the number under it.
    Label1->setBuddy(Label15);

    Panel1 = named(new QWidget(this), "Panel1", {0, 440, 365, 45});
    Button2 = named(new QPushButton(QStringLiteral("Записать"), Panel1), "Button2", {40, 9, 121, 27});
    Button1 = named(new QPushButton(QStringLiteral("Отмена"), Panel1), "Button1", {204, 9, 121, 27});

    ADOQuery1 = named(new Query(DM->ADOConnection1, this), "ADOQuery1");
    ADOQuery1->SetSQL({QStringLiteral("insert into formuliar_chitatelia2 values(:q,:w,:e,:r,:t,:y,:u,:i,:o,:p,:a,:s,:d)")});
    ADOQuery1->DeclareParams({ParamType::Integer, ParamType::Integer, ParamType::Text, ParamType::Text,
                              ParamType::Text, ParamType::Text, ParamType::Text, ParamType::Text,
                              ParamType::Integer, ParamType::Integer, ParamType::Integer, ParamType::Integer,
                              ParamType::Text});
    ADOQuery2 = named(new Query(DM->ADOConnection1, this), "ADOQuery2");

    // Enter moves from box to box; the number boxes are checked as they are
    // left. The picked fields take no part: Enter stops at them.
    installEnterChain({
        {Edit1, EnterStep::WholeNumber, WrongNumber, Edit2},
        {Edit2, EnterStep::None, {}, Edit3},
        {Edit3, EnterStep::None, {}, Edit4},
        {Edit4, EnterStep::None, {}, DBEdit1},
        {Edit5, EnterStep::None, {}, Edit6},
        {Edit6, EnterStep::WholeNumber, WrongNumber, Edit7},
        {Edit7, EnterStep::WholeNumber, WrongNumber, Edit8},
        {Edit8, EnterStep::WholeNumber, WrongNumber, Edit9},
        {Edit9, EnterStep::WholeNumber, WrongNumber, DBEdit3},
    });
    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    onSignal(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    onSignal(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    onSignal(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });

    Edit1->setFocus();
}

// The picked fields show the current rows of the Reference lists window's
// lists; they stay read-only, so nothing typed here reaches a list.
void TForm3::bindToOtherForms()
{
    DBEdit1->bind(Form21->DataSource1, QStringLiteral("name"));
    DBEdit2->bind(Form21->DataSource2, QStringLiteral("gorod"));
    DBEdit3->bind(Form21->DataSource3, QStringLiteral("vidan"));
    // A picked name longer than its field is read from its beginning, and
    // whole when the mouse rests on it.
    for (DBEdit* e : {DBEdit1, DBEdit2, DBEdit3})
        connect(e, &QLineEdit::textChanged, e, [e] {
            e->setCursorPosition(0);
            e->setToolTip(e->text());
        });
}

// The picked fields are not touched: they go on showing the lists' rows.
void TForm3::clearBoxes()
{
    for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9}) e->clear();
}

// The number the next card gets: max(num)+1, 0 on an empty table.
void TForm3::showRecordNumber()
{
    Label15->setText(Text::formatGeneral(double(Data::nextRecordNumber(*ADOQuery2, Table))));
}

void TForm3::FormActivate()
{
    clearBoxes();
    showRecordNumber();
}

// Save: the card number must be free; every number is read before anything
// is written, so a bad one (empty, letters, a fraction) is named in the
// error box and the card is not written. Then a clean window for the next
// card, the picked values kept.
void TForm3::Button2Click()
{
    ADOQuery2->Close();
    ADOQuery2->SetSQL({QStringLiteral("select num_chit_b from formuliar_chitatelia2")});
    ADOQuery2->Open();
    if (ADOQuery2->Locate(QStringLiteral("num_chit_b"), Text::readInteger(Edit1->text()))) {
        Msg::error(Taken);
        Edit1->setFocus();
        return;
    }
    ADOQuery2->Close();

    ADOQuery1->SetParam(1, Text::readInteger(Edit1->text()));
    ADOQuery1->SetParam(2, Text::trimBlanks(Edit2->text()));
    ADOQuery1->SetParam(3, Text::trimBlanks(Edit3->text()));
    ADOQuery1->SetParam(4, Text::trimBlanks(Edit4->text()));
    ADOQuery1->SetParam(5, Text::trimBlanks(DBEdit1->text()));
    ADOQuery1->SetParam(6, Text::trimBlanks(DBEdit2->text()));
    ADOQuery1->SetParam(7, Text::trimBlanks(Edit5->text()));
    ADOQuery1->SetParam(8, Text::readInteger(Edit6->text()));
    ADOQuery1->SetParam(9, Text::readInteger(Edit7->text()));
    ADOQuery1->SetParam(10, Text::readInteger(Edit8->text()));
    ADOQuery1->SetParam(11, Text::readInteger(Edit9->text()));
    ADOQuery1->SetParam(12, Text::trimBlanks(DBEdit3->text()));
    Data::insertNumbered(*ADOQuery1, *ADOQuery2, Table);

    clearBoxes();
    showRecordNumber();
    Edit1->setFocus();
}

void TForm3::Button1Click() { Close(); }

// The Reference lists window shown with one list's grid alone: the row made
// current there is the one the field here shows.
void TForm3::pick(int visibleGrid)
{
    Form21->DBGrid1->setVisible(visibleGrid == 1);
    Form21->DBGrid2->setVisible(visibleGrid == 2);
    Form21->DBGrid3->setVisible(visibleGrid == 3);
    Form21->ShowModal();
}

void TForm3::Button3Click() { pick(1); }

void TForm3::Button6Click() { pick(2); }

void TForm3::Button7Click() { pick(3); }
