#include "Choosers.h"
#include "data/Text.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

// ------------------------------------------------------------------ radio group

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this))
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 4, 8, 4);
    for (int i = 0; i < items.size(); ++i) {
        auto* rb = new QRadioButton(items[i], this);
        rb->setObjectName(QStringLiteral("item%1").arg(i));
        group_->addButton(rb, i);
        grid->addWidget(rb, i / qMax(columns, 1), i % qMax(columns, 1));
    }
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idClicked, this, [this] { Q_EMIT Click(); });
}

int RadioGroup::ItemIndex() const { return group_->checkedId(); }

void RadioGroup::setItemIndex(int i)
{
    if (i == ItemIndex()) return;
    if (QAbstractButton* b = group_->button(i)) {
        b->setChecked(true);
        Q_EMIT Click();
    }
}

// ------------------------------------------------------------------ date picker

DateTimePicker::DateTimePicker(QWidget* parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(Text::locale().dateFormat(QLocale::ShortFormat));
    setDate(QDate::currentDate());
}
