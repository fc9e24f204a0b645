/*
 * Runs the window that previews labels for books, readers or one PIN card and prints them or saves
 * them as PDF. One of the ShowFor methods sets kind_ and listed_ and opens it modally;
 * FormActivate then fills the controls from the sheet choice saved last. Changes in the controls
 * lead to refresh, which takes labels() and layout(), checks them and shows the result or the
 * error. The print and PDF buttons gather and check the same things afresh before they start the
 * long work. While filling_ is set, the sheet and grid handlers do nothing, so filling the
 * controls does not save a choice.
 */
#include "Etiketki28.h"
#include "LabelPreview.h"

#include "controls/Looks.h"
#include "controls/Choosers.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "controls/LongWork.h"
#include "data/AppError.h"
#include "data/Loans.h"
#include "data/Progress.h"
#include "data/Query.h"
#include "data/Text.h"
#include "data/UDM.h"
#include "reports/Printing.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <memory>

TForm28* Form28 = nullptr;

namespace {

// The range ends at 297, the long side of A4 in millimetres. The arrows move by half a millimetre,
// but two decimals can be typed.
QDoubleSpinBox* millimetres(QWidget* parent)
{
    auto* s = new QDoubleSpinBox(parent);
    s->setDecimals(2);
    s->setRange(0, 297);
    s->setSingleStep(0.5);
    return s;
}

// Starts at 1, as a grid without rows or columns has no labels; the upper end may be moved later,
// as refresh does for SpinEdit9.
QSpinBox* count(QWidget* parent, int most)
{
    auto* s = new QSpinBox(parent);
    s->setRange(1, most);
    return s;
}

// A column the list does not have gives an empty text and no error.
QString field(const Query& q, int row, const QString& name)
{
    const int f = q.FieldIndex(name);
    return f < 0 ? QString() : Text::trimBlanks(Text::display(q.Value(row, f)));
}

// Blank parts are left out together with their space: "A", " ", "B" gives "A B".
QString joined(const QStringList& parts)
{
    QStringList present;
    for (const QString& p : parts)
        if (!Text::trimBlanks(p).isEmpty()) present << Text::trimBlanks(p);
    return present.join(u' ');
}

// A book's label from a row of a list of books.
Labels::Label bookLabel(const Query& q, int row)
{
    // Filled by position, so the order here has to follow the members of Labels::Label.
    return {field(q, row, QStringLiteral("inv_nomer")), field(q, row, QStringLiteral("fam_avtor")),
            field(q, row, QStringLiteral("nazvanie"))};
}

// The three parts of the name share one line, and the last line takes the cex column.
Labels::Label readerLabel(const Query& q, int row)
{
    return {field(q, row, QStringLiteral("num_chit_b")),
            joined({field(q, row, QStringLiteral("familia")), field(q, row, QStringLiteral("imia")),
                    field(q, row, QStringLiteral("otchectvo"))}),
            field(q, row, QStringLiteral("cex"))};
}

// The labels of every row of a list that has a number; the others counted.
QList<Labels::Label> labelsOf(const Query& q, Labels::Label (*label)(const Query&, int), int& unnumbered)
{
    QList<Labels::Label> out;
    // Set and not added to, so the count of an earlier list does not linger in the caller's
    // variable.
    unnumbered = 0;
    for (int r = 0; r < q.RecordCount(); ++r) {
        Labels::Label l = label(q, r);
        if (l.number.isEmpty())
            ++unnumbered;
        else
            out << l;
    }
    return out;
}

// The word in which completes the message: "начала" or "конца" before "диапазона".
qlonglong inventoryNumber(const QString& typed, const QString& which)
{
    bool ok = false;
    const qlonglong n = Text::trimBlanks(typed).toLongLong(&ok);
    // The empty field is tested first because it gets a message of its own; it would fail the
    // number test as well.
    if (Text::trimBlanks(typed).isEmpty())
        throw AppError(QStringLiteral("Введите инвентарный номер %1 диапазона").arg(which));
    // toLongLong alone would take "-5", so the digits are tested too; ok fails for a number too
    // large for 64 bits.
    if (!Text::isDigits(typed) || !ok)
        throw AppError(QStringLiteral("Инвентарный номер «%1» — не целое неотрицательное число").arg(Text::trimBlanks(typed)));
    return n;
}

} // namespace

TForm28::TForm28(QWidget* parent) : TFormBase(QStringLiteral("Этикетки"), 940, 640, parent)
{
    setObjectName(QStringLiteral("Form28"));

    Label1 = named(wrapped(new QLabel(this)), "Label1", {8, 8, 320, 34});
    // Item 0 is the list handed to the window, item 1 the range of numbers; refresh and labels()
    // test for 1.
    RadioGroup1 = named(new RadioGroup(QStringLiteral("Какие книги"),
                                       {QStringLiteral("Книги текущего списка окна «Книги»"),
                                        QStringLiteral("Книги с инвентарными номерами")},
                                       1, this),
                        "RadioGroup1", {8, 46, 320, 64});
    Label2 = named(new QLabel(QStringLiteral("с"), this), "Label2", {26, 120, 14, 16});
    Edit1 = named(new QLineEdit(this), "Edit1", {42, 117, 110, 21});
    Label3 = named(new QLabel(QStringLiteral("по"), this), "Label3", {166, 120, 20, 16});
    Edit2 = named(new QLineEdit(this), "Edit2", {190, 117, 110, 21});

    Label4 = named(new QLabel(QStringLiteral("Лист этикеток:"), this), "Label4", {8, 148, 320, 16});
    ComboBox1 = named(new QComboBox(this), "ComboBox1", {8, 166, 320, 24});
    // The items stand in the order of standardSheets(), so the index of an item is the index of
    // its sheet. The own layout comes last, at the index equal to the number of standard sheets,
    // and layout(), showFigures and GridChange rely on that.
    for (const Labels::SheetLayout& s : Labels::standardSheets()) ComboBox1->addItem(s.name);
    ComboBox1->addItem(Labels::defaultCustom().name);

    GroupBox1 = named(new QGroupBox(QStringLiteral("Разметка листа A4"), this), "GroupBox1", {8, 198, 320, 240});
    // Puts caption and box into row i of the group, 26 pixels apart: row 2 has its caption at 79
    // and its box at 76. The box comes back with its own type, so one helper serves both kinds of
    // spin box.
    const auto row = [this](QLabel*& caption, const char* captionName, const QString& text, auto* box,
                            const char* boxName, int i) {
        caption = named(new QLabel(text, GroupBox1), captionName, {10, 27 + i * 26, 220, 16});
        named(box, boxName, {236, 24 + i * 26, 76, 22});
        return box;
    };
    SpinEdit1 = row(Label5, "Label5", QStringLiteral("Рядов этикеток:"), count(GroupBox1, 100), "SpinEdit1", 0);
    SpinEdit2 = row(Label6, "Label6", QStringLiteral("Столбцов этикеток:"), count(GroupBox1, 100), "SpinEdit2", 1);
    SpinEdit3 = row(Label7, "Label7", QStringLiteral("Ширина этикетки, мм:"), millimetres(GroupBox1), "SpinEdit3", 2);
    SpinEdit4 = row(Label8, "Label8", QStringLiteral("Высота этикетки, мм:"), millimetres(GroupBox1), "SpinEdit4", 3);
    SpinEdit5 = row(Label9, "Label9", QStringLiteral("Поле сверху, мм:"), millimetres(GroupBox1), "SpinEdit5", 4);
    SpinEdit6 = row(Label10, "Label10", QStringLiteral("Поле слева, мм:"), millimetres(GroupBox1), "SpinEdit6", 5);
    SpinEdit7 = row(Label11, "Label11", QStringLiteral("Промежуток между столбцами, мм:"), millimetres(GroupBox1),
                    "SpinEdit7", 6);
    SpinEdit8 = row(Label12, "Label12", QStringLiteral("Промежуток между рядами, мм:"), millimetres(GroupBox1),
                    "SpinEdit8", 7);

    Label13 = named(new QLabel(QStringLiteral("Первая свободная позиция на листе:"), this), "Label13",
                    {8, 451, 230, 16});
    // Allows only 1 for now; refresh raises the limit to the number of labels on the chosen sheet.
    SpinEdit9 = named(count(this, 1), "SpinEdit9", {244, 448, 84, 22});
    Label14 = named(wrapped(new QLabel(this)), "Label14", {8, 480, 320, 106});

    ScrollBox1 = named(new QScrollArea(this), "ScrollBox1", {338, 8, 594, 578});
    // A bar that came and went would change the width left for the preview, which is resized with
    // the area.
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setWidgetResizable(true);
    Preview1 = named(new Labels::Preview, "Preview1");
    // The preview is made without a parent; the scroll area takes ownership of it here.
    ScrollBox1->setWidget(Preview1);

    Panel1 = named(new QWidget(this), "Panel1", {0, 596, 940, 44});
    Button1 = named(new QPushButton(QStringLiteral("Печать"), Panel1), "Button1", {8, 8, 129, 27});
    Button2 = named(new QPushButton(QStringLiteral("В PDF…"), Panel1), "Button2", {145, 8, 129, 27});
    Button3 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button3", {803, 8, 129, 27});

    // The signals are connected last. Adding the items to ComboBox1 above already changes its
    // index, and a handler run then would reach for controls not yet made.
    const auto redo = [this] { refresh(); };
    onSignal(ComboBox1, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { ComboBox1Change(); });
    for (QSpinBox* s : {SpinEdit1, SpinEdit2}) onSignal(s, qOverload<int>(&QSpinBox::valueChanged), this, [this] { GridChange(); });
    for (QDoubleSpinBox* s : {SpinEdit3, SpinEdit4, SpinEdit5, SpinEdit6, SpinEdit7, SpinEdit8})
        onSignal(s, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this] { GridChange(); });
    // Goes straight to refresh: the first free position is not part of the saved choice.
    onSignal(SpinEdit9, qOverload<int>(&QSpinBox::valueChanged), this, redo);
    onSignal(RadioGroup1, &RadioGroup::Click, this, redo);
    // Fires on Enter or when the field is left, so the books are not queried at every key.
    onSignal(Edit1, &QLineEdit::editingFinished, this, redo);
    onSignal(Edit2, &QLineEdit::editingFinished, this, redo);
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    onSignal(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });

    hint(ComboBox1, QStringLiteral("Лист с этикетками, на котором печатать"));
    hint(GroupBox1, QStringLiteral("Размеры своей разметки листа этикеток"));
    hint(SpinEdit9, QStringLiteral("Номер первой свободной этикетки на начатом листе"));
    hint(Edit1, QStringLiteral("Первый инвентарный номер диапазона"));
    hint(Edit2, QStringLiteral("Последний инвентарный номер диапазона"));
    hint(Preview1, QStringLiteral("Так этикетки лягут на листы"));
    hint(Button1, QStringLiteral("Напечатать этикетки на принтере по умолчанию"));
    hint(Button2, QStringLiteral("Сохранить этикетки в файл PDF"));
    hint(Button3, QStringLiteral("Закрытие окна этикеток"));
}

int TForm28::ShowForBooks(const Query& books)
{
    // Kind and labels have to be in place before ShowModal, because FormActivate reads both. The
    // labels are copies, so the query is not needed once the window is open.
    kind_ = Kind::Books;
    listed_ = labelsOf(books, bookLabel, unnumbered_);
    return ShowModal();
}

int TForm28::ShowForReaders(const Query& readers)
{
    kind_ = Kind::Readers;
    listed_ = labelsOf(readers, readerLabel, unnumbered_);
    return ShowModal();
}

int TForm28::ShowForPinCard(const Labels::Label& card)
{
    kind_ = Kind::PinCard;
    // The one card goes through the same list as the others, so preview, printing and PDF need no
    // path of their own for it.
    listed_ = {card};
    unnumbered_ = 0;
    const int shown = ShowModal();
    listed_.clear();  // the PIN goes with the window
    return shown;
}

// Each showing starts from the sheet used last and an unused sheet.
void TForm28::FormActivate()
{
    // Only books can be chosen by a range of numbers; the controls for it are hidden for readers
    // and the PIN card.
    const bool books = kind_ == Kind::Books;
    for (QWidget* w : std::initializer_list<QWidget*>{RadioGroup1, Label2, Edit1, Label3, Edit2}) w->setVisible(books);
    QString source = books ? QStringLiteral("Книг в списке окна «Книги»: %1.").arg(listed_.size())
                     : kind_ == Kind::PinCard
                         ? QStringLiteral("Карточка читателя с PIN для каталога: %1.").arg(listed_.value(0).first)
                         : QStringLiteral("Читателей в списке окна «Читатели»: %1.").arg(listed_.size());
    if (unnumbered_ > 0)
        source += books ? QStringLiteral(" Без инвентарного номера: %1 (им этикетки не печатаются).").arg(unnumbered_)
                        : QStringLiteral(" Без номера билета: %1 (им карточки не печатаются).").arg(unnumbered_);
    if (kind_ == Kind::Readers)
        source += QStringLiteral("\n\nНа карточке читателя: штрихкод номера читательского билета, номер цифрами, "
                                 "фамилия, имя, отчество и цех (отдел).");
    if (kind_ == Kind::PinCard)
        source += QStringLiteral("\n\nНа карточке: штрихкод номера читательского билета, номер цифрами, фамилия, "
                                 "имя, отчество и PIN вместо цеха (отдела). PIN нигде не хранится: после закрытия "
                                 "окна его не напечатать снова.");
    Label1->setText(source);
    // For books the text has to end at 42, above RadioGroup1 at 46. Otherwise that group and the
    // range fields are hidden, and the text may run down to 128, still above Label4 at 148.
    Label1->resize(Label1->width(), books ? 34 : 120);

    // Without the flag, setting the index and the figures would run ComboBox1Change and
    // GridChange, which would save half-filled values as the choice.
    filling_ = true;
    const Labels::Choice choice = Labels::loadChoice();
    // Before showFigures, which looks at the current index to decide whether the boxes can be
    // edited.
    ComboBox1->setCurrentIndex(choice.sheet);
    showFigures(choice.layout());
    RadioGroup1->setItemIndex(0);
    SpinEdit9->setValue(1);
    filling_ = false;
    // The sheet and grid handlers were silent while the controls were filled, so the preview is
    // brought up to date here.
    refresh();
}

void TForm28::showFigures(const Labels::SheetLayout& s)
{
    // The earlier state is kept and put back, not simply cleared: FormActivate calls this with the
    // flag already set and still has controls to fill.
    const bool was = filling_;
    filling_ = true;
    SpinEdit1->setValue(s.rows);
    SpinEdit2->setValue(s.columns);
    SpinEdit3->setValue(s.width);
    SpinEdit4->setValue(s.height);
    SpinEdit5->setValue(s.top);
    SpinEdit6->setValue(s.left);
    SpinEdit7->setValue(s.hGap);
    SpinEdit8->setValue(s.vGap);
    filling_ = was;
    // The figures of a standard sheet are shown but locked; only the last item, the own layout,
    // can be edited.
    const bool own = ComboBox1->currentIndex() == Labels::standardSheets().size();
    for (QWidget* w : GroupBox1->findChildren<QAbstractSpinBox*>()) w->setEnabled(own);
}

Labels::SheetLayout TForm28::layout() const
{
    const int i = ComboBox1->currentIndex();
    // A standard sheet is taken from the table and not from the boxes, which round to two
    // decimals.
    if (i >= 0 && i < Labels::standardSheets().size()) return Labels::standardSheets()[i];
    // Starts from the default so that what has no box, such as the name, is filled too. An index
    // of -1 also ends up here.
    Labels::SheetLayout s = Labels::defaultCustom();
    s.rows = SpinEdit1->value();
    s.columns = SpinEdit2->value();
    s.width = SpinEdit3->value();
    s.height = SpinEdit4->value();
    s.top = SpinEdit5->value();
    s.left = SpinEdit6->value();
    s.hGap = SpinEdit7->value();
    s.vGap = SpinEdit8->value();
    return s;
}

// A chosen sheet shows its figures; the own grid its last ones. The choice is kept.
void TForm28::ComboBox1Change()
{
    if (filling_) return;
    // The stored choice is loaded and only its sheet replaced, so the own figures survive while a
    // standard sheet is selected.
    Labels::Choice choice = Labels::loadChoice();
    choice.sheet = ComboBox1->currentIndex();
    showFigures(choice.layout());
    Labels::saveChoice(choice);
    refresh();
}

void TForm28::GridChange()
{
    if (filling_) return;
    Labels::Choice choice = Labels::loadChoice();
    choice.sheet = ComboBox1->currentIndex();
    // Only the own layout may overwrite the stored custom figures; those of a standard sheet would
    // wipe them out.
    if (choice.sheet == Labels::standardSheets().size()) choice.custom = layout();
    Labels::saveChoice(choice);
    refresh();
}

QList<Labels::Label> TForm28::range() const
{
    // Throws on an empty or wrong field; refresh shows that under the figures while the user is
    // still typing the range.
    const qlonglong from = inventoryNumber(Edit1->text(), QStringLiteral("начала"));
    const qlonglong to = inventoryNumber(Edit2->text(), QStringLiteral("конца"));
    if (from > to)
        throw AppError(QStringLiteral("Начало диапазона (%1) больше его конца (%2)").arg(from).arg(to));
    Query q(DM->ADOConnection1);
    // Both ends belong to the range, so 100 to 100 asks for a single number. The parameters are
    // set by position, :a as 0 and :b as 1.
    q.SetSQL({QStringLiteral("select inv_nomer, fam_avtor, nazvanie from inventarnaia_kniga1"),
              QStringLiteral("where inv_nomer >= :a and inv_nomer <= :b"), QStringLiteral("order by inv_nomer")});
    q.SetParam(0, ParamType::Integer, from);
    q.SetParam(1, ParamType::Integer, to);
    q.Open();
    // Rows without a number cannot meet the condition, as a comparison with null is not true, so
    // this count is of no interest.
    int unused = 0;
    QList<Labels::Label> out = labelsOf(q, bookLabel, unused);
    if (out.isEmpty())
        throw AppError(QStringLiteral("В инвентарной книге нет книг с номерами от %1 до %2").arg(from).arg(to));
    return out;
}

// Never returns an empty list: range() and the test below throw instead, so the callers have at
// least one label to work with.
QList<Labels::Label> TForm28::labels() const
{
    if (kind_ == Kind::Books && RadioGroup1->ItemIndex() == 1) return range();
    if (listed_.isEmpty())
        throw AppError(kind_ == Kind::Books ? QStringLiteral("В списке окна «Книги» нет книг с инвентарным номером")
                                            : QStringLiteral("В списке окна «Читатели» нет читателей с номером билета"));
    return listed_;
}

// The preview and the line under the figures follow every change; what is
// wrong is said there (and in a box when printing is asked for).
void TForm28::refresh()
{
    const Labels::SheetLayout sheet = layout();
    // A faulty layout leaves the limit alone. Lowering it can move the value and so run refresh
    // again from inside: with position 30 and a new sheet of 24 the value becomes 24, the inner
    // call shows that, and this one goes on with 24.
    if (sheet.problem().isEmpty()) SpinEdit9->setMaximum(sheet.perSheet());
    const bool range = kind_ == Kind::Books && RadioGroup1->ItemIndex() == 1;
    Edit1->setEnabled(range);
    Edit2->setEnabled(range);
    QPalette colours = Label14->palette();
    // Labels that cannot be had and a layout that does not pass the check both arrive as AppError;
    // other exceptions go on to the caller.
    try {
        const QList<Labels::Label> all = labels();
        Labels::check(all, sheet, SpinEdit9->value());
        Preview1->setLabels(all, sheet, SpinEdit9->value());
        const int sheets = Labels::sheetCount(static_cast<int>(all.size()), sheet, SpinEdit9->value());
        Label14->setText(QStringLiteral("%1 на %2, первая — в позиции %3.")
                             .arg(Loans::plural(all.size(), QStringLiteral("этикетка"), QStringLiteral("этикетки"),
                                                QStringLiteral("этикеток")),
                                  Loans::plural(sheets, QStringLiteral("листе"), QStringLiteral("листах"),
                                                QStringLiteral("листах")))
                             .arg(SpinEdit9->value()));
        // Puts the normal colour back after an earlier error had turned the line red.
        colours.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
    } catch (const AppError& e) {
        // Emptied, so that no labels of an earlier, valid state stand beside the error.
        Preview1->setLabels({}, sheet, 1);
        // Messages come with and without a full stop; one is added only where it is missing.
        Label14->setText(e.message() + (e.message().endsWith(u'.') ? QString() : QStringLiteral(".")));
        colours.setColor(QPalette::WindowText, Qt::darkRed);
    }
    Label14->setPalette(colours);
}

void TForm28::Button1Click()
{
    // Taken anew and not from the preview. An error is not caught here as in refresh but leaves
    // the handler before a printer is set up.
    const QList<Labels::Label> all = labels();
    Labels::check(all, layout(), SpinEdit9->value());
    // Shared, because the work below holds a copy of the pointer and the printer has to live as
    // long as the work does.
    auto printer = std::make_shared<QPrinter>(defaultPrinter(), QPrinter::HighResolution);
    // Layout and first position are read now and captured by value, so the work does not touch the
    // controls while it runs.
    const std::optional<int> sheets =
        LongWork::compute(this, QStringLiteral("Печать этикеток"),
                          [all, printer, sheet = layout(), first = SpinEdit9->value()](Work::Progress& progress) {
                              return Labels::print(all, sheet, first, *printer, &progress);
                          });
    // Tests whether there is a result at all, not whether it is zero: a stopped run gives none.
    if (!sheets) {
        Label14->setText(QStringLiteral("Печать этикеток отменена: на принтер ничего не отправлено."));
        return;
    }
    Label14->setText(QStringLiteral("Этикетки отправлены на принтер: %1.")
                         .arg(Loans::plural(*sheets, QStringLiteral("лист"), QStringLiteral("листа"),
                                            QStringLiteral("листов"))));
}

void TForm28::Button2Click()
{
    const QList<Labels::Label> all = labels();
    // Checked before the file dialog, so nobody is asked for a name when the labels cannot be
    // saved anyway.
    Labels::check(all, layout(), SpinEdit9->value());
    const QString path = FileChooser::savePdf(this, QStringLiteral("Сохранить этикетки"), QStringLiteral("Этикетки"));
    // An empty path means the dialog was cancelled; the line under the figures stays as it was.
    if (path.isEmpty()) return;
    // As with printing, the work gets copies of all it needs, here the path in place of a printer.
    const std::optional<int> sheets =
        LongWork::compute(this, QStringLiteral("Сохранение этикеток"),
                          [all, path, sheet = layout(), first = SpinEdit9->value()](Work::Progress& progress) {
                              return Labels::saveAsPdf(all, sheet, first, path, &progress);
                          });
    if (!sheets) {
        Label14->setText(QStringLiteral("Сохранение этикеток отменено: файл «%1» не записан.")
                             .arg(QDir::toNativeSeparators(path)));
        return;
    }
    Label14->setText(QStringLiteral("Этикетки (%1) сохранены в файл «%2».")
                         .arg(Loans::plural(*sheets, QStringLiteral("лист"), QStringLiteral("листа"),
                                            QStringLiteral("листов")),
                              QDir::toNativeSeparators(path)));
}

// Closing lets ShowModal return to the ShowFor method that opened the window; for a PIN card that
// is when the card is dropped.
void TForm28::Button3Click() { Close(); }
