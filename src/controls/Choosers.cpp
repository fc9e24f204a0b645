/*
 * Builds the small input widgets the windows share and sends requests for a save path through one
 * function. The radio group keeps its choice in a button group whose ids are the item positions,
 * so reading, choosing and greying an item go by the same index. savePdf ends in saveFile, which
 * asks an installed responder first and opens the dialog only when there is none.
 */
#include "Choosers.h"
#include "data/Text.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QRadioButton>
#include <QStandardPaths>

// ------------------------------------------------------------------ radio group

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this))
{
    // The items fill the frame below the caption: no spacing of their own, so
    // four captions side by side and one row in a low group are not cut.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 0, 2, 0);
    grid->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        auto* rb = new QRadioButton(items[i], this);
        rb->setObjectName(QStringLiteral("item%1").arg(i));
        group_->addButton(rb, i);
        // Items fill row by row: with 2 columns, item 3 lands in row 1, column 1. qMax keeps a
        // column count of 0 from dividing by zero.
        grid->addWidget(rb, i / qMax(columns, 1), i % qMax(columns, 1));
    }
    group_->setExclusive(true);
    // idClicked is not emitted by setChecked(), so setItemIndex() has to emit Click itself.
    connect(group_, &QButtonGroup::idClicked, this, [this] { Q_EMIT Click(); });
}

int RadioGroup::ItemIndex() const { return group_->checkedId(); }

void RadioGroup::setItemIndex(int i)
{
    if (i == ItemIndex()) return;
    // An index without a button, -1 included, changes nothing, so a choice once made cannot be
    // cleared here.
    if (QAbstractButton* b = group_->button(i)) {
        b->setChecked(true);
        Q_EMIT Click();
    }
}

void RadioGroup::setItemEnabled(int i, bool on)
{
    if (QAbstractButton* b = group_->button(i)) b->setEnabled(on);
}

// ------------------------------------------------------------------ date picker

DateTimePicker::DateTimePicker(QWidget* parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(Text::locale().dateFormat(QLocale::ShortFormat));
    setDate(QDate::currentDate());
}

// ------------------------------------------------------------------ file chooser

namespace FileChooser {
namespace {
Responder& responder()
{
    static Responder r;
    return r;
}
} // namespace

void setResponder(Responder r) { responder() = std::move(r); }

QString saveFile(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter)
{
    if (responder()) return responder()(caption, suggested);
    return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
}

QString savePdf(QWidget* parent, const QString& caption, const QString& name)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString suggested = QDir(folder).filePath(
        QStringLiteral("%1 %2.pdf").arg(name, Text::today().toString(QStringLiteral("yyyy-MM-dd"))));
    QString path = saveFile(parent, caption, suggested, QStringLiteral("Документы PDF (*.pdf)"));
    // A cancelled dialog must stay empty and not become the name ".pdf".
    if (!path.isEmpty() && !path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) path += QStringLiteral(".pdf");
    return path;
}

} // namespace FileChooser
