#pragma once
// Every handler runs inside this guard: a failure ends the handler, is shown in
// the default error box and the window stays as it was. No exception crosses
// Qt's event and signal machinery.
#include "Messages.h"
#include "data/AppError.h"

#include <QObject>
#include <exception>
#include <utility>

template <class F>
bool guarded(F&& handler) noexcept
{
    try {
        std::forward<F>(handler)();
        return true;
    } catch (const AppError& e) {
        Msg::failure(e.message());
    } catch (const std::exception& e) {
        Msg::failure(QString::fromUtf8(e.what()));
    } catch (...) {
        Msg::failure(QStringLiteral("Неизвестная ошибка"));
    }
    return false;
}

// Connects a signal to a handler that runs in the guard.
template <class Sender, class Signal, class F>
void onSignal(Sender* sender, Signal signal, QObject* context, F handler)
{
    QObject::connect(sender, signal, context, [handler]() { guarded(handler); });
}
