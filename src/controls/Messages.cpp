#include "Messages.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

namespace Msg {
namespace {

Responder& responder()
{
    static Responder r;
    return r;
}

QMessageBox::Icon qtIcon(Icon i)
{
    switch (i) {
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Information: return QMessageBox::Information;
    case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton qtButton(Button b)
{
    switch (b) {
    case Button::Ok: return QMessageBox::Ok;
    case Button::Cancel: return QMessageBox::Cancel;
    case Button::Yes: return QMessageBox::Yes;
    case Button::No: return QMessageBox::No;
    case Button::Restore:
    case Button::Exit: break;
    }
    return QMessageBox::NoButton;
}

// The buttons with captions of the program's own: text and role.
std::pair<QString, QMessageBox::ButtonRole> ownButton(Button b)
{
    if (b == Button::Restore) return {QStringLiteral("Восстановить"), QMessageBox::AcceptRole};
    return {QStringLiteral("Выход"), QMessageBox::RejectRole};
}

// The system's texts break lines with a carriage return, alone or before a
// line feed; Qt's label breaks only on a line feed.
QString onScreen(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

void setResponder(Responder r) { responder() = std::move(r); }

Button show(const Box& box)
{
    if (responder()) return responder()(box);
    QMessageBox mb(qtIcon(box.icon), box.caption, QString(), QMessageBox::NoButton, QApplication::activeWindow());
    // Plain text: a typed text shown in a box is never read as markup.
    mb.setTextFormat(Qt::PlainText);
    mb.setText(onScreen(box.text));
    // Wide enough for the caption to be read above a short message.
    if (auto* grid = qobject_cast<QGridLayout*>(mb.layout()))
        grid->addItem(new QSpacerItem(200, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    QList<QPair<QAbstractButton*, Button>> made;
    for (Button b : box.buttons) {
        const QMessageBox::StandardButton standard = qtButton(b);
        if (standard != QMessageBox::NoButton) {
            made.append({mb.addButton(standard), b});
        } else {
            const auto [text, role] = ownButton(b);
            made.append({mb.addButton(text, role), b});
        }
    }
    const Button byDefault = box.buttons.isEmpty() ? Button::Ok : box.defaultButton.value_or(box.buttons.first());
    for (const auto& [button, b] : made) {
        if (b == byDefault) mb.setDefaultButton(qobject_cast<QPushButton*>(button));
        if (b == Button::Exit) mb.setEscapeButton(button);  // Escape leaves as "Выход" does
    }
    mb.exec();
    for (const auto& [button, b] : made)
        if (mb.clickedButton() == button) return b;
    // Closed by the frame: the last button, as Escape would answer.
    return box.buttons.isEmpty() ? Button::Ok : box.buttons.last();
}

void plain(const QString& text) { show({Icon::None, AppTitle, text, {Button::Ok}}); }

void error(const QString& text) { show({Icon::Error, AppTitle, text, {Button::Ok}}); }

bool yesNo(const QString& text)
{
    return show({Icon::Question, AppTitle, text, {Button::Yes, Button::No}}) == Button::Yes;
}

bool okCancel(const QString& text)
{
    return show({Icon::Question, AppTitle, text, {Button::Ok, Button::Cancel}}) == Button::Ok;
}

void failure(const QString& message)
{
    QString text = message;
    if (!text.endsWith(u'.')) text += u'.';
    show({Icon::Error, AppTitle, text, {Button::Ok}});
}

} // namespace Msg
