#include "ProsmCh6.h"
#include "ReaderColumns.h"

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
#include "controls/Messages.h"
#include "data/AppError.h"
#include "data/Holds.h"
#include "data/Pins.h"
#include "holds/Bron32.h"
#include "labels/Etiketki28.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QtMath>

TForm6* Form6 = nullptr;

namespace {

// The search column of each criterion of RadioGroup1.
const QStringList SearchColumns = {QStringLiteral("familia"), QStringLiteral("cex")};

// The card number, surname and department beside the details; the other
// fields are columns out of sight.
const QList<GridColumn> Columns = readerColumns({{"num_chit_b", 118}, {"familia", 92}, {"cex", 110}},
                                                OtherReaderColumns::Hidden);

// A detail value: underlined and as high as its text. A long text (a passport
// office, a street) wraps at blanks, a word longer than the line anywhere, so
// that every line of it is read whole.
class DetailText : public DBText {
public:
    explicit DetailText(QWidget* parent) : DBText(parent)
    {
        underlined(this);
        setWordWrap(true);
        QSizePolicy p(QSizePolicy::Ignored, QSizePolicy::Minimum);
        p.setHeightForWidth(true);
        setSizePolicy(p);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        QTextLayout lines;
        const QMargins m = contentsMargins();
        return layOut(lines, width - m.left() - m.right()) + m.top() + m.bottom();
    }
    QSize sizeHint() const override { return {0, heightForWidth(width())}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QTextLayout lines;
        layOut(lines, contentsRect().width());
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        lines.draw(&p, contentsRect().topLeft());
    }

private:
    // The text's lines over width; returns their height (one line when empty).
    int layOut(QTextLayout& lines, int width) const
    {
        QString shown = text();
        shown.replace(u'\n', QChar::LineSeparator);
        lines.setText(shown);
        lines.setFont(font());
        QTextOption wrap(Qt::AlignLeft | Qt::AlignTop);
        wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        lines.setTextOption(wrap);
        qreal y = 0;
        lines.beginLayout();
        for (QTextLine line = lines.createLine(); line.isValid(); line = lines.createLine()) {
            line.setLineWidth(qMax(width, 1));
            line.setPosition({0, y});
            y += line.height();
        }
        lines.endLayout();
        return qCeil(y);
    }
};

// The rows of the details: caption, value and, for the passport, its number
// beside the series.
struct Detail {
    QString caption;
    QLabel* TForm6::*label;
    const char* labelName;
    DBText* TForm6::*text;
    const char* textName;
    QString field;
    DBText* TForm6::*besideText = nullptr;
    const char* besideName = nullptr;
    QString besideField = {};
};

const QList<Detail> Details = {
    {QStringLiteral("Имя"), &TForm6::Label1, "Label1", &TForm6::DBText1, "DBText1", "imia"},
    {QStringLiteral("Отчество"), &TForm6::Label2, "Label2", &TForm6::DBText2, "DBText2", "otchectvo"},
    {QStringLiteral("Паспорт"), &TForm6::Label3, "Label3", &TForm6::DBText7, "DBText7", "ceria_pacp",
     &TForm6::DBText8, "DBText8", "num_pacp"},
    {QStringLiteral("Кем выдан"), &TForm6::Label4, "Label4", &TForm6::DBText9, "DBText9", "kem_vidan"},
    {QStringLiteral("Город"), &TForm6::Label5, "Label5", &TForm6::DBText3, "DBText3", "gorod"},
    {QStringLiteral("Улица"), &TForm6::Label6, "Label6", &TForm6::DBText4, "DBText4", "ulica"},
    {QStringLiteral("Дом"), &TForm6::Label7, "Label7", &TForm6::DBText5, "DBText5", "num_doma"},
    {QStringLiteral("Квартира"), &TForm6::Label8, "Label8", &TForm6::DBText6, "DBText6", "num_kvart"},
};

const int CaptionWidth = 92;
const int SeriesWidth = 60;  // the passport's series; its number beside it
const int RowPitch = 40;     // from one row to the next, where a value takes up to two lines
const int RowGap = 8;        // the least room below a longer value

} // namespace

TForm6::TForm6(QWidget* parent) : TFormBase(QStringLiteral("Просмотр читателских карточек"), 626, 374, parent)
{
    setObjectName(QStringLiteral("Form6"));

    RadioGroup1 = named(new RadioGroup(QStringLiteral("Критерии отбора"),
                                       {QStringLiteral("По фамилии"), QStringLiteral("По отделу")}, 2, this),
                        "RadioGroup1", {4, 0, 200, 46});
    Label9 = named(new QLabel(QStringLiteral("Поиск:"), this), "Label9", {212, 20, 44, 16});
    Edit1 = named(new QLineEdit(this), "Edit1", {258, 17, 105, 21});

    ADOQuery1 = named(new Query(DM->ADOConnection1, this), "ADOQuery1");
    ADOQuery1->SetSQL({QStringLiteral("select * from formuliar_chitatelia2"), QStringLiteral("where 1=1")});
    DataSource1 = named(new DataSource(ADOQuery1, this), "DataSource1");
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {4, 47, 353, 281});
    DBGrid1->setDataSource(DataSource1);
    DBGrid1->setColumns(Columns);
    DBGrid1->setReadOnly(true);

    // The details of the current card, a row each, 40 pixels apart: a bold
    // caption and, beside it, the value, which grows by the lines of a long
    // text and moves the rows below it down; where long texts need more room
    // than there is beside the grid, the details scroll.
    ScrollBox1 = named(new QScrollArea(this), "ScrollBox1", {380, 0, 246, 328});
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setWidgetResizable(true);
    auto* sheet = new QWidget;
    auto* rows = new QGridLayout(sheet);
    rows->setContentsMargins(4, 16, 6, 4);
    rows->setHorizontalSpacing(4);
    rows->setVerticalSpacing(0);
    const auto value = [this, sheet](DBText* TForm6::*member, const char* name, const QString& field) {
        DBText* t = this->*member = named(new DetailText(sheet), name);
        t->setContentsMargins(0, 0, 0, RowGap);
        t->bind(DataSource1, field);
        return t;
    };
    for (int i = 0; i < Details.size(); ++i) {
        const Detail& d = Details[i];
        if (i + 1 < Details.size()) rows->setRowMinimumHeight(i, RowPitch);
        QLabel* caption = this->*d.label = named(bold(new QLabel(d.caption, sheet)), d.labelName);
        caption->setFixedWidth(CaptionWidth);
        rows->addWidget(caption, i, 0, Qt::AlignTop);
        if (!d.besideText) {
            rows->addWidget(value(d.text, d.textName, d.field), i, 1, Qt::AlignTop);
            continue;
        }
        auto* pair = new QHBoxLayout;
        pair->setSpacing(4);
        DBText* first = value(d.text, d.textName, d.field);
        first->setFixedWidth(SeriesWidth);
        pair->addWidget(first, 0, Qt::AlignTop);
        pair->addWidget(value(d.besideText, d.besideName, d.besideField), 0, Qt::AlignTop);
        rows->addLayout(pair, i, 1, Qt::AlignTop);
    }
    rows->setRowStretch(int(Details.size()), 1);  // the rows keep to the top
    ScrollBox1->setWidget(sheet);

    Panel1 = named(new QWidget(this), "Panel1", {0, 328, 626, 46});
    Button2 = named(new QPushButton(QStringLiteral("История"), Panel1), "Button2", {4, 9, 129, 29});
    Button3 = named(new QPushButton(QStringLiteral("Бронь"), Panel1), "Button3", {139, 9, 129, 29});
    Button4 = named(new QPushButton(QStringLiteral("PIN для каталога"), Panel1), "Button4", {274, 9, 150, 29});
    Button1 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button1", {489, 9, 129, 29});

    search_ = new PrefixSearch(Edit1, RadioGroup1, SearchColumns, ADOQuery1, QStringLiteral("formuliar_chitatelia2"));
    Events::onKeyUp(Edit1, [this](int) { Edit1KeyUp(); });
    onSignal(RadioGroup1, &RadioGroup::Click, this, [this] { RadioGroup1Click(); });
    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    onSignal(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    onSignal(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });

    hint(Button2, QStringLiteral("История выдач книг читателю"));
    hint(Button3, QStringLiteral("Поставить читателя в очередь на книгу"));
    hint(Button4, QStringLiteral("Выдать читателю PIN для входа в каталог библиотеки"));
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

void TForm6::Button2Click() { Form24->ShowReaderHistory(*ADOQuery1); }

void TForm6::Button1Click() { Close(); }

void TForm6::Button3Click() { Form32->ShowForReader(*ADOQuery1); }

// "PIN для каталога": a new PIN for the current card, shown once (a PIN it
// had stops working, after a question), and printed on the reader's card if
// the librarian chooses.
void TForm6::Button4Click()
{
    const QVariant ticket = ADOQuery1->Active() && ADOQuery1->RecNo() >= 0 ? ADOQuery1->FieldByName(QStringLiteral("num_chit_b"))
                                                                          : QVariant();
    if (ticket.isNull()) throw AppError(QStringLiteral("Выберите в списке читателя, которому нужен PIN для каталога"));
    const Holds::Reader reader = Holds::readerOf(DM->ADOConnection1, ticket.toLongLong());
    if (Pins::has(DM->ADOConnection1, reader.ticket)
        && !Msg::yesNo(QStringLiteral("У читателя %1 уже есть PIN для каталога. Выдать новый? Прежний перестанет "
                                      "действовать.")
                           .arg(reader.text())))
        return;
    const QString pin = Pins::issue(DM->ADOConnection1, reader.ticket, QDateTime::currentDateTime());
    if (Msg::show({Msg::Icon::Information, Msg::AppTitle,
                   QStringLiteral("PIN для каталога: %1\rЧитатель: %2.\r\rPIN показан один раз и нигде не хранится: "
                                  "сообщите его читателю. Напечатать карточку читателя с PIN?")
                       .arg(pin, reader.text()),
                   {Msg::Button::Yes, Msg::Button::No}, Msg::Button::No})
        == Msg::Button::Yes)
        Form28->ShowForPinCard({QString::number(reader.ticket), reader.fullName(),
                                QStringLiteral("PIN для каталога: %1").arg(pin)});
}
