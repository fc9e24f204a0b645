#pragma once
// The wait cursor while a long piece of work runs: shown for the life of the
// object, so that an error thrown out of the work takes it away too.
#include <QCursor>
#include <QGuiApplication>

class Busy {
public:
    Busy() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Busy() { QGuiApplication::restoreOverrideCursor(); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
};
