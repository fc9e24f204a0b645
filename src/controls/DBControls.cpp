/*
 * Ties widgets to one field of a query's current row and drives a query from a row of buttons. A
 * FieldLink finds the query through its DataSource and calls its widget's refresh function on a
 * reset, a move, a row change or a state change. Edits go the other way, through SetFieldValue()
 * on the current row. DBEdit and DBComboBox hold a flag while they write, since the write can come
 * back through the link as a refresh.
 */
#include "DBControls.h"
#include "DataSource.h"
#include "DropLists.h"
#include "Guard.h"
#include "LoanQuestion.h"
#include "data/Query.h"
#include "data/Text.h"

#include <QHBoxLayout>
#include <QScopedValueRollback>
#include <QStyle>

// ------------------------------------------------------------------ link

FieldLink::FieldLink(QObject* parent, std::function<void()> refresh)
    : QObject(parent), refresh_(std::move(refresh))
{
}

void FieldLink::bind(DataSource* ds, const QString& field)
{
    // The old source is let go before the new one is stored, or a later change of its data set
    // would still run attach() here.
    if (source_) disconnect(source_, nullptr, this, nullptr);
    source_ = ds;
    field_ = field;
    if (source_) connect(source_, &DataSource::dataSetChanged, this, &FieldLink::attach);
    attach();
}

void FieldLink::attach()
{
    // These connections belong to the query held until now. Left in place, they would refresh the
    // widget for a query it no longer shows, or twice for one signal if the same query is attached
    // again.
    for (const auto& l : links_) disconnect(l);
    links_.clear();
    if (Query* q = query()) {
        links_ << connect(q, &Query::reset, this, refresh_);
        links_ << connect(q, &Query::currentChanged, this, refresh_);
        links_ << connect(q, &Query::rowChanged, this, refresh_);
        links_ << connect(q, &Query::stateChanged, this, refresh_);
    }
    // Runs without a query too, so that the widget drops the value of the one it lost.
    refresh_();
}

Query* FieldLink::query() const { return source_ ? source_->DataSet() : nullptr; }

int FieldLink::fieldIndex() const
{
    Query* q = query();
    // -1 covers no query, no current row and an unknown field alike. value() then gives an invalid
    // QVariant and the store() methods write nothing.
    return q && q->RecNo() >= 0 ? q->FieldIndex(field_) : -1;
}

QVariant FieldLink::value() const
{
    const int f = fieldIndex();
    return f >= 0 ? query()->Field(f) : QVariant();
}

// ------------------------------------------------------------------ DBEdit

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent), link_(new FieldLink(this, [this] { refresh(); }))
{
    setReadOnly(true);
    // textEdited comes from typing only, not from setText(), so a refresh is not stored back into
    // the row.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& typed) { guarded([&] { store(typed); }); });
}

void DBEdit::refresh()
{
    if (storing_) return;  // the change being typed: the text is already there
    const QString shown = Text::display(link_->value());
    // Setting equal text again would still move the cursor to the end and drop the selection.
    if (shown != text()) setText(shown);
}

void DBEdit::store(const QString& typed)
{
    const int f = link_->fieldIndex();
    if (isReadOnly() || f < 0) return;
    Query* q = link_->query();
    // The flag goes back when the scope is left, also by an exception. A failed store therefore
    // does not leave refresh() switched off.
    const QScopedValueRollback<bool> storing(storing_, true);
    q->SetFieldValue(f, Query::FromInput(q->FieldType(f), typed));
}

// ------------------------------------------------------------------ DBText

DBText::DBText(QWidget* parent) : QLabel(parent)
{
    link_ = new FieldLink(this, [this] { setText(Text::display(link_->value())); });
}

// ------------------------------------------------------------------ DBComboBox

DBComboBox::DBComboBox(QWidget* parent) : QComboBox(parent), link_(new FieldLink(this, [this] { refresh(); }))
{
    connect(this, &QComboBox::textActivated, this, [this](const QString& text) { guarded([&] { store(text); }); });
    connect(this, &QComboBox::editTextChanged, this, [this](const QString& text) {
        // editTextChanged also comes when code sets the text. The line edit's modified flag marks
        // real typing, and refresh() clears it after each new value.
        if (lineEdit() && lineEdit()->isModified()) guarded([&] { store(text); });
    });
}

void DBComboBox::setTyping(bool on)
{
    // Must come first: a combo box takes a completer only while it has a line edit, and this call
    // creates it.
    setEditable(on);
    if (!on) return;
    // The toolkit's own completion replaces the text when the box loses the
    // focus or Enter is pressed by an item that matches it in another letter
    // case ("сдана" by "Сдана"), unseen, and inserts other words into the list.
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(new Suggestions(model(), this));
}

void DBComboBox::store(const QString& text)
{
    const int f = link_->fieldIndex();
    // Choosing the item already shown must not make the row pending. refreshing_ stops the texts
    // that refresh() itself puts into the box.
    if (f < 0 || refreshing_ || Text::display(link_->value()) == text) return;
    const QScopedValueRollback<bool> quiet(refreshing_, true);
    link_->query()->SetFieldValue(f, text);
}

void DBComboBox::refresh()
{
    if (refreshing_) return;
    const QScopedValueRollback<bool> quiet(refreshing_, true);
    const QString text = Text::display(link_->value());
    // findText() compares the whole text, letter case included. A value missing from the list is
    // written into an editable box as text. A box without typing cannot show it and goes blank,
    // rather than keep the item of the previous row.
    const int i = findText(text);
    if (i >= 0) setCurrentIndex(i);
    if (isEditable()) {
        if (currentText() != text) setEditText(text);
        lineEdit()->setModified(false);
    } else if (i < 0) {
        setCurrentIndex(-1);
    }
}

// ------------------------------------------------------------------ navigator

void deleteWithConfirmation(Query& q)
{
    // The loan question comes first; if it refuses, the second question is not asked. Without a
    // current row neither appears.
    if (q.RecNo() < 0 || !mayDeleteWhatIsOnLoan(q)) return;
    if (Msg::okCancel(QStringLiteral("Delete record?"))) q.Delete();
}

DBNavigator::DBNavigator(const QList<Btn>& buttons, QWidget* parent)
    : QWidget(parent), link_(new FieldLink(this, [this] { updateStates(); }))
{
    static const QHash<int, QPair<QString, QStyle::StandardPixmap>> looks = {
        {First, {"nbFirst", QStyle::SP_MediaSkipBackward}}, {Prior, {"nbPrior", QStyle::SP_MediaSeekBackward}},
        {Next, {"nbNext", QStyle::SP_MediaSeekForward}},    {Last, {"nbLast", QStyle::SP_MediaSkipForward}},
        {Insert, {"nbInsert", QStyle::SP_FileDialogNewFolder}}, {Delete, {"nbDelete", QStyle::SP_TrashIcon}},
        {Edit, {"nbEdit", QStyle::SP_FileDialogDetailedView}}, {Post, {"nbPost", QStyle::SP_DialogApplyButton}},
        {Cancel, {"nbCancel", QStyle::SP_DialogCancelButton}}, {Refresh, {"nbRefresh", QStyle::SP_BrowserReload}},
    };
    // What a screen reader says for each picture-only button.
    static const QHash<int, QString> spoken = {
        {First, QStringLiteral("Первая запись")},      {Prior, QStringLiteral("Предыдущая запись")},
        {Next, QStringLiteral("Следующая запись")},    {Last, QStringLiteral("Последняя запись")},
        {Insert, QStringLiteral("Добавить запись")},   {Delete, QStringLiteral("Удалить запись")},
        {Edit, QStringLiteral("Изменить запись")},     {Post, QStringLiteral("Записать изменения")},
        {Cancel, QStringLiteral("Отменить изменения")}, {Refresh, QStringLiteral("Обновить данные")},
    };
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (Btn b : buttons) {
        auto* tb = new QToolButton(this);
        tb->setObjectName(looks[b].first);
        tb->setIcon(style()->standardIcon(looks[b].second));
        tb->setAccessibleName(spoken[b]);
        tb->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(tb, &QToolButton::clicked, this, [this, b] { guarded([this, b] { press(b); }); });
        row->addWidget(tb);
        buttons_ << qMakePair(b, tb);
    }
    // No source is bound yet, so every button starts disabled until setDataSource() runs the link.
    updateStates();
}

QToolButton* DBNavigator::button(Btn b) const
{
    for (const auto& p : buttons_)
        if (p.first == b) return p.second;
    return nullptr;
}

void DBNavigator::press(Btn b)
{
    Query* q = link_->query();
    if (!q || !q->Active()) return;
    switch (b) {
    case First: q->First(); break;
    // updateStates() enables Prior only when RecNo() is above 0, so a click does not ask for row
    // -1.
    case Prior: q->MoveTo(q->RecNo() - 1); break;
    case Next: q->Next(); break;
    case Last: q->MoveTo(q->RecordCount() - 1); break;
    case Insert: q->Append(); break;
    case Delete: deleteWithConfirmation(*q); break;
    case Edit: q->Edit(); break;
    case Post: q->Post(); break;
    case Cancel: q->Cancel(); break;
    case Refresh: q->Close(); q->Open(); break;
    }
}

void DBNavigator::updateStates()
{
    Query* q = link_->query();
    const bool active = q && q->Active();
    const bool modifiable = active && q->CanModify();
    // Insert and Delete both go by CanDelete(), while Edit goes by CanModify(). A query whose
    // fields can change but whose rows cannot be removed offers Edit alone of the three.
    const bool rowsModifiable = active && q->CanDelete();
    const bool pending = active && q->Modified();
    const bool hasRow = active && q->RecNo() >= 0;
    for (const auto& [b, tb] : buttons_) {
        bool on = active;
        switch (b) {
        case First: case Prior: on = hasRow && q->RecNo() > 0; break;
        // With 50 rows fetched and the current row at 49, 49 < 49 fails, so Next and Last stay
        // enabled only if more rows can be fetched.
        case Next: case Last: on = hasRow && (q->RecNo() < q->FetchedCount() - 1 || q->CanFetchMore()); break;
        case Insert: on = rowsModifiable; break;
        case Delete: on = rowsModifiable && hasRow; break;
        case Edit: on = modifiable && hasRow && !pending; break;
        case Post: case Cancel: on = pending; break;
        // Keeps the starting value: enabled whenever the query is active, even with no rows.
        case Refresh: break;
        }
        tb->setEnabled(on);
    }
}
