#pragma once
// Work that can take longer than a second (reminders, labels, a workbook, a
// restore, a schema move): it runs in a thread of its own while the desk
// answers (windows repaint, the clock ticks), and after half a second a bar
// shows how far it got, with "Отмена", modal to the window that started it,
// so that nothing the work reads is changed under the librarian's hands.
//
// The work gets a Work::Progress (data/Progress.h): it tells its stage and
// steps there and checks the stop flag often; "Отмена" (Escape, the frame's
// close button) sets the flag. The work owns what it uses (it captures by
// value): a stopped work that has not ended a little under half a second
// later is left to end on its own, removing what it made, and the window is
// given back meanwhile; only its last step, which it no longer stops
// (Progress::noLongerStoppable: a commit, a rename), is waited for to its
// end, "Отмена" greyed.
//
// A statement on the librarian's connection runs on the window's thread
// only: the work reads what it needs before it starts, through a connection
// of its own (Connection::second()), or through onWindowThread().
#include "data/Progress.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QWidget;

namespace LongWork {

// Runs work; true when it ended, false when "Отмена" stopped it. What the
// work failed with (AppError or any other exception) is thrown here again,
// on the window's thread, as AppError for the handler's guard to show.
// window: the window the bar is modal to; none: every window.
bool run(QWidget* window, const QString& caption, std::function<void(Work::Progress&)> work);

// The same for work with a result; nothing when it was stopped.
template <class F>
auto compute(QWidget* window, const QString& caption, F work) -> std::optional<std::invoke_result_t<F, Work::Progress&>>
{
    using R = std::invoke_result_t<F, Work::Progress&>;
    auto result = std::make_shared<std::optional<R>>();
    if (!run(window, caption, [result, work = std::move(work)](Work::Progress& p) mutable { *result = work(p); }))
        return std::nullopt;
    return std::move(*result);
}

// From the work's thread: runs f on the window's thread and waits for it (a
// window's list is read there, a slice at a time). Throws Work::Stopped
// instead when the work is to stop, and what f failed with as AppError. On
// the window's thread f simply runs.
void onWindowThread(const std::function<void()>& f);

} // namespace LongWork
