#include "ProsmCh6.h"

#include "controls/DBControls.h"
#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "controls/PrefixSearch.h"
#include "data/Query.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TForm6* Form6 = nullptr;

namespace {

// The search column of each criterion of RadioGroup1.
const QStringList SearchColumns = {QStringLiteral("familia"), QStringLiteral("cex")};

// Each width shows its title and a usual value whole at the program's font.
const QList<GridColumn> Columns = {
    {"num", "№", 0, false},
    {"num_chit_b", "№ чит-ого билета", 118, true},
    {"familia", "Фамилия", 92, true},
    {"imia", "Имя", 0, false},
    {"otchectvo", "Отчество", 0, false},
    {"cex", "Цех", 110, true},
    {"gorod", "Город", 0, false},
    {"ulica", "Улица", 0, false},
    {"num_doma", "№ дома", 0, false},
    {"num_kvart", "№ квартиры", 0, false},
    {"ceria_pacp", "Серия паспорта", 0, false},
    {"num_pacp", "№ паспорта", 0, false},
    {"kem_vidan", "Кем выдан", 0, false},
};

QLabel* bold(QLabel* l)
{
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// A detail value: underlined, as wide as the room to the window's edge; a
// longer text (a passport office, a street) wraps onto a second line.
DBText* underlined(DBText* t)
{
    QFont f = t->font();
    f.setUnderline(true);
    t->setFont(f);
    t->setWordWrap(true);
    t->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return t;
}

} // namespace

TForm6::TForm6(QWidget* parent) : TFormBase(QStringLiteral("Просмотр читателских карточек"), 626, 374, parent)
{
    setObjectName(QStringLiteral("Form6"));

    RadioGroup1 = named(new RadioGroup(QStringLiteral("Критерии отбора"),
                                       {QStringLiteral("По фамилии"), QStringLiteral("По отделу")}, 2, this),
                        "RadioGroup1", {4, 0, 200, 46});
    Label9 = named(new QLabel(QStringLiteral("Поиск:"), this), "Label9", {212, 20, 44, 16});
    Edit1 = named(new QLineEdit(this), "Edit1", {258, 17, 105, 21});

    ADOQuery1 = named(new Query(this), "ADOQuery1");
    ADOQuery1->SetSQL({QStringLiteral("select * from formuliar_chitatelia2"), QStringLiteral("where 1=1")});
    DataSource1 = named(new DataSource(ADOQuery1, this), "DataSource1");
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {4, 47, 353, 281});
    DBGrid1->setDataSource(DataSource1);
    DBGrid1->setColumns(Columns);
    DBGrid1->setReadOnly(true);

    // The details of the current card: bold captions and, beside them, the values.
    const auto detail = [this](int i, QLabel*& label, const char* labelName, const QString& caption, DBText*& text,
                               const char* textName, const QString& field, int width) {
        const int y = 16 + 40 * i;
        label = named(bold(new QLabel(caption, this)), labelName, {384, y, 92, 16});
        text = named(underlined(new DBText(this)), textName, {480, y, width, 36});
        text->bind(DataSource1, field);
    };
    detail(0, Label1, "Label1", QStringLiteral("Имя"), DBText1, "DBText1", "imia", 140);
    detail(1, Label2, "Label2", QStringLiteral("Отчество"), DBText2, "DBText2", "otchectvo", 140);
    detail(2, Label3, "Label3", QStringLiteral("Паспорт"), DBText7, "DBText7", "ceria_pacp", 60);
    DBText8 = named(underlined(new DBText(this)), "DBText8", {544, 16 + 40 * 2, 76, 36});
    DBText8->bind(DataSource1, QStringLiteral("num_pacp"));
    detail(3, Label4, "Label4", QStringLiteral("Кем выдан"), DBText9, "DBText9", "kem_vidan", 140);
    detail(4, Label5, "Label5", QStringLiteral("Город"), DBText3, "DBText3", "gorod", 140);
    detail(5, Label6, "Label6", QStringLiteral("Улица"), DBText4, "DBText4", "ulica", 140);
    detail(6, Label7, "Label7", QStringLiteral("Дом"), DBText5, "DBText5", "num_doma", 140);
    detail(7, Label8, "Label8", QStringLiteral("Квартира"), DBText6, "DBText6", "num_kvart", 140);

    Panel1 = named(new QWidget(this), "Panel1", {0, 328, 626, 46});
    Button1 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button1", {489, 9, 129, 29});

    search_ = new PrefixSearch(Edit1, RadioGroup1, SearchColumns, ADOQuery1, QStringLiteral("formuliar_chitatelia2"));
    Events::onKeyUp(Edit1, [this](int) { Edit1KeyUp(); });
    onSignal(RadioGroup1, &RadioGroup::Click, this, [this] { RadioGroup1Click(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

// Each showing starts with the surname criterion, without searching: the rows
// of the last search stay.
void TForm6::FormActivate()
{
    RadioGroup1->setItemIndex(0);
    ADOQuery1->Open();
}

void TForm6::Edit1KeyUp() { search_->run(); }

void TForm6::RadioGroup1Click() { Edit1->setFocus(); }

void TForm6::Button1Click() { Close(); }
