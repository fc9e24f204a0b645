#include "DobavSpr4.h"
#include "Spravochniki21.h"

#include "controls/Events.h"
#include "controls/Guard.h"
#include "data/Query.h"
#include "data/Text.h"
#include "data/UDM.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TForm4* Form4 = nullptr;

TForm4::TForm4(QWidget* parent) : TFormBase(QStringLiteral("Добавление"), 452, 252, parent)
{
    setObjectName(QStringLiteral("Form4"));
    setPlacement(Placement::TopLeft);

    // Three rows: caption, the new entry's text, its button.
    Label1 = named(new QLabel(QStringLiteral("Цех"), this), "Label1", {24, 36, 100, 16});
    Edit1 = named(new QLineEdit(this), "Edit1", {136, 33, 129, 21});
    Button2 = named(new QPushButton(QStringLiteral("Добавить"), this), "Button2", {296, 30, 113, 27});
    Label2 = named(new QLabel(QStringLiteral("Город"), this), "Label2", {24, 96, 100, 16});
    Edit2 = named(new QLineEdit(this), "Edit2", {136, 93, 129, 21});
    Button3 = named(new QPushButton(QStringLiteral("Добавить"), this), "Button3", {296, 90, 113, 27});
    Label3 = named(new QLabel(QStringLiteral("Кем выдан"), this), "Label3", {24, 156, 100, 16});
    Edit3 = named(new QLineEdit(this), "Edit3", {136, 153, 129, 21});
    Button4 = named(new QPushButton(QStringLiteral("Добавить"), this), "Button4", {296, 150, 113, 27});

    Panel1 = named(new QWidget(this), "Panel1", {0, 207, 452, 45});
    Button1 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button1", {315, 9, 121, 27});

    // A department name longer than its declared 16 characters is stored
    // whole: the size is no reason to cut a name.
    ADOQuery1 = named(new Query(DM->ADOConnection1, this), "ADOQuery1");
    ADOQuery1->SetSQL({QStringLiteral("insert into razd value(:name)")});
    ADOQuery1->DeclareParams({ParamType::Text});
    ADOQuery2 = named(new Query(DM->ADOConnection1, this), "ADOQuery2");
    ADOQuery2->SetSQL({QStringLiteral("insert into goroda4 value(:name)")});
    ADOQuery2->DeclareParams({ParamType::Text});
    ADOQuery3 = named(new Query(DM->ADOConnection1, this), "ADOQuery3");
    ADOQuery3->SetSQL({QStringLiteral("insert into kem_vidan value(:name)")});

    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    onSignal(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    onSignal(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    hint(Button1, QStringLiteral(" Для закрытия окна без сохранения изменений "));
    hint(Edit1, QStringLiteral("Добавление в спрвочник \"Цех\"  "));
    hint(Edit2, QStringLiteral("Добавление в спрвочник \"Город\"  "));
    hint(Edit3, QStringLiteral("Добавление в спрвочник \"Кем выдан паспорт\"  "));
}

// The trimmed text is added as it is (an empty entry or a repeated one
// included), the list is read anew with the statement it holds, and the box
// is emptied. A refused insert leaves the list and the box as they were.
void TForm4::add(QLineEdit* box, Query* insert, Query* list)
{
    insert->SetParam(0, Text::trimBlanks(box->text()));
    insert->ExecSQL();
    list->Close();
    list->Open();
    box->clear();
}

void TForm4::Button2Click() { add(Edit1, ADOQuery1, Form21->ADOQuery1); }

void TForm4::Button3Click() { add(Edit2, ADOQuery2, Form21->ADOQuery2); }

void TForm4::Button4Click() { add(Edit3, ADOQuery3, Form21->ADOQuery3); }

void TForm4::Button1Click() { Close(); }
