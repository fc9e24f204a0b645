#include "Inventarizatsiia26.h"
#include "ItogInventarizatsii27.h"

#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "controls/Looks.h"
#include "controls/Messages.h"
#include "data/AppError.h"
#include "data/Query.h"
#include "data/Schema.h"
#include "data/Stocktaking.h"
#include "data/UDM.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

TForm26* Form26 = nullptr;

namespace {

// How many of the session's scans the list shows.
const int LastScans = 200;

// A scan's time, kept as yyyy-MM-dd HH:mm:ss, as the librarian reads times:
// 18.12.2026 09:15.
QVariant scanTime(const Query& q, int row)
{
    const QString kept = q.Value(row, q.FieldIndex(QStringLiteral("vremia"))).toString();
    const QDateTime at = QDateTime::fromString(kept, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return at.isValid() ? at.toString(QStringLiteral("dd.MM.yyyy HH:mm")) : kept;
}

// The columns fit beside the scroll bar of a long list. A reader's full name
// of common length reads whole; a longer one shows whole as the cell's tooltip.
const QList<GridColumn> ScanColumns = {
    {"nomer", "№", 40, true},
    {"inv_num", "Инвентарный №", 112, true},
    {"rezultat", "Результат", 84, true},
    {"fam_avtor", "Автор", 105, true},
    {"nazvanie", "Название", 156, true},
    {"chitatel", "У читателя", 153, true},
    {"data_vozvr", "Вернуть до", 80, true},
    {"vremia", "Время", 116, true, scanTime},
};

} // namespace

TForm26::TForm26(QWidget* parent) : TFormBase(QStringLiteral("Инвентаризация"), 880, 560, parent)
{
    setObjectName(QStringLiteral("Form26"));

    Label1 = named(bold(new QLabel(this)), "Label1", {8, 8, 864, 18});
    Label2 = named(new QLabel(QStringLiteral("Инвентарный №"), this), "Label2", {8, 41, 98, 16});
    Edit1 = named(new ScanEdit(this), "Edit1", {108, 38, 174, 21});
    Label3 = named(bold(new QLabel(this)), "Label3", {294, 32, 578, 34});
    Label3->setWordWrap(true);

    ADOQuery1 = named(new Query(DM->ADOConnection1, this), "ADOQuery1");
    ADOQuery1->DeclareFieldType(QStringLiteral("nomer"), ColumnType::Integer);
    DataSource1 = named(new DataSource(ADOQuery1, this), "DataSource1");
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {0, 74, 880, 390});
    DBGrid1->setDataSource(DataSource1);
    DBGrid1->setColumns(ScanColumns);
    DBGrid1->setBoldTitles(true);
    DBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    DBGrid1->setReadOnly(true);
    // What asks for a look stands out: a book on loan, a number not in the
    // book, a repeat.
    DBGrid1->setMarkedRows([](const Query& q, int row) {
        return q.Value(row, q.FieldIndex(QStringLiteral("rezultat"))).toString() != Schema::ScanOnShelf;
    });

    Label4 = named(new QLabel(this), "Label4", {8, 470, 864, 36});
    Label4->setWordWrap(true);

    Panel1 = named(new QWidget(this), "Panel1", {0, 510, 880, 50});
    Button1 = named(new QPushButton(QStringLiteral("Итог"), Panel1), "Button1", {8, 10, 129, 28});
    Button2 = named(new QPushButton(QStringLiteral("Закрыть инвентаризацию"), Panel1), "Button2", {145, 10, 200, 28});
    Button3 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button3", {743, 10, 129, 28});

    Events::onKeyPress(Edit1, [this](int key) {
        if (!isEnterKey(key)) return false;
        Edit1Enter();
        return true;
    });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    onSignal(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });

    hint(Edit1, QStringLiteral("Отсканируйте или наберите инвентарный номер книги и нажмите Enter"));
    hint(DBGrid1, QStringLiteral("Последние отсканированные номера: сверху последний"));
    hint(Button1, QStringLiteral("Итог инвентаризации: не найденные книги, выдачи для проверки, неизвестные номера"));
    hint(Button2, QStringLiteral("Закончить инвентаризацию и сохранить её итог"));
    hint(Button3, QStringLiteral("Закрытие окна инвентаризации (инвентаризация продолжится при следующем открытии)"));
}

// Each showing reads the open session anew: another desk, or the last run of
// the program, may have scanned into it or closed it.
void TForm26::FormActivate()
{
    Label3->clear();
    Edit1->clear();
    Edit1->setFocus();
    showSession();
}

void TForm26::showSession()
{
    const auto open = Stocktaking::openSession(DM->ADOConnection1);
    session_ = open ? open->num : 0;
    Label1->setText(open ? open->title()
                         : QStringLiteral("Открытой инвентаризации нет: новая начнётся с первого отсканированного номера"));
    counts_ = Stocktaking::counts(DM->ADOConnection1, session_);
    Label4->setText(counts_.text());
    Button2->setEnabled(open.has_value());
    showLastScans();
}

void TForm26::showLastScans()
{
    ADOQuery1->SetSQL(Stocktaking::lastScansStatement(LastScans));
    ADOQuery1->SetParam(0, ParamType::Integer, session_);
    ADOQuery1->Open();
}

// Enter after a number: its answer, the list and the counts. The box is
// emptied for the next scan; a text that is not a number stays, selected,
// so that the next scan replaces it.
void TForm26::Edit1Enter()
{
    const QString typed = Edit1->text();
    Edit1->answered();
    const Stocktaking::Scan scan = Stocktaking::scan(DM->ADOConnection1, typed);
    Edit1->clear();
    Label3->setText(scan.text());
    if (scan.session != session_) {  // the scan began a session
        showSession();
        return;
    }
    counts_.add(scan.result);
    Label4->setText(counts_.text());
    showLastScans();
}

void TForm26::Button1Click()
{
    qlonglong session = session_;
    if (!session) {
        const QList<Stocktaking::Session> all = Stocktaking::sessions(DM->ADOConnection1);
        if (all.isEmpty()) throw AppError(QStringLiteral("Инвентаризаций ещё не было: итог появится после первого скана"));
        session = all.first().num;
    }
    Form27->ShowFor(session);
    Edit1->setFocus();
}

// Closing asks first: the books neither counted nor on loan are then kept as
// not found, and the session cannot go on.
void TForm26::Button2Click()
{
    const auto open = Stocktaking::openSession(DM->ADOConnection1);
    if (!open) throw AppError(QStringLiteral("Открытой инвентаризации нет: закрывать нечего"));
    if (!Msg::yesNo(QStringLiteral("Закрыть инвентаризацию № %1?\rКниги, которые не отсканированы и не выданы, войдут в "
                                   "её итог как не найденные; продолжить её будет нельзя.")
                        .arg(open->num)))
        return;
    const Stocktaking::Session closed = Stocktaking::close(DM->ADOConnection1);
    Label3->clear();
    showSession();
    Form27->ShowFor(closed.num);
}

void TForm26::Button3Click() { Close(); }
