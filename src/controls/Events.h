#pragma once
// Key and mouse events of a control handed to a window's handler, each run in
// the guard. Qt's line edit has no key-release signal; these hooks give every
// control the events the windows are written against.
#include <QString>
#include <functional>

class QWidget;

namespace Events {

// Every key released in w, arrows and Shift included. The handler gets Qt's key code.
void onKeyUp(QWidget* w, std::function<void(int key)> handler);

// Every key pressed in w, before w acts on it. The handler gets Qt's key code
// and returns true to swallow the key.
void onKeyPress(QWidget* w, std::function<bool(int key)> handler);

// The mouse moves over w (mouse tracking is switched on).
void onMouseMove(QWidget* w, std::function<void()> handler);

// A click with the left button anywhere on w, its inner parts included (a date
// picker's text and its arrow): the handler runs once per click, when the
// button goes down, before w acts on it (a calendar opens after it).
void onClick(QWidget* w, std::function<void()> handler);

// The mouse moves over the bare surface of a window or panel: not over its
// labels, buttons, panels or other children.
void onSurfaceMouseMove(QWidget* surface, std::function<void()> handler);

// A click with the left button on the bare surface of a window or panel.
void onSurfaceClick(QWidget* surface, std::function<void()> handler);

} // namespace Events

// The status hint: a fixed text in panel 0 of the main window's status bar,
// staying until the next one.
namespace StatusHint {

// Where hints go; the main window registers its panel. Without a target,
// hints are kept and delivered when one is registered.
void setTarget(std::function<void(const QString&)> target);
void show(const QString& text);
QString current();

} // namespace StatusHint

// The mouse moving over w writes text as the status hint.
void hint(QWidget* w, const QString& text);
// The same for the bare surface of a window or panel: its children keep
// their own hints, or none.
void surfaceHint(QWidget* surface, const QString& text);

// True for the keys the Enter handlers answer (Return and keypad Enter).
bool isEnterKey(int key);
