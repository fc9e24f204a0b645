#pragma once
// The one way the program shows message boxes. Every box goes through show(),
// so tests can answer boxes without blocking (setResponder).
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace Msg {

// The application title: caption of plain boxes and of the default error box.
inline const QString AppTitle = QStringLiteral("Фолиарий");

enum class Icon { None, Error, Question, Warning, Information };
// Restore and Exit carry the program's own captions ("Восстановить", "Выход").
enum class Button { Ok, Cancel, Yes, No, Restore, Exit };

struct Box {
    Icon icon = Icon::None;
    QString caption;
    QString text;  // as the program writes it: a carriage return breaks the line on screen
    QList<Button> buttons;
    // The button Enter presses; none given: the first.
    std::optional<Button> defaultButton = std::nullopt;
};

// Answers boxes instead of the user; an empty function restores real boxes.
using Responder = std::function<Button(const Box&)>;
void setResponder(Responder responder);

Button show(const Box& box);

// A plain box: no icon, one OK button, the application title as caption.
void plain(const QString& text);
// An error box with one OK button ("Номер уже существует!").
void error(const QString& text);
// A confirmation with Yes and No; true on Yes.
bool yesNo(const QString& text);
// A question with OK and Cancel ("Delete record?"); true on OK.
bool okCancel(const QString& text);
// The default error box for a failure: caption "Фолиарий", error icon, OK,
// the message with a full stop appended unless it ends in one.
void failure(const QString& message);

} // namespace Msg
