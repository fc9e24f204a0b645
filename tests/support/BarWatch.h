#pragma once
// Long work as the librarian watches it: the bar with "Отмена" that shows
// while the work runs, looked at every few milliseconds from a timer of the
// window's thread (so each look is also proof that the desk answers), and
// "Отмена" pressed once the bar has moved.
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QProgressDialog;

class BarWatch : public QObject {
    Q_OBJECT
public:
    // cancel: press "Отмена" once the bar has moved, after whileShown (run
    // once, at the first look at the bar) has done what it does.
    explicit BarWatch(bool cancel = true, std::function<void(QProgressDialog*)> whileShown = {});

    bool shown = false;           // a bar was seen
    bool modal = false;           // it was the window the librarian had to answer
    QString caption, label;       // as first seen
    bool moved = false;           // its bar or its text changed between two looks
    int lastValue = -1;           // the bar at the last look (at "Отмена") and its end
    int maximum = 0;
    int looks = 0;                // looks at a shown bar: the window's thread answered each time
    bool cancelled = false;

private:
    void look();
    QTimer timer_;
    QString lastLabel_;
    bool cancel_;
    std::function<void(QProgressDialog*)> whileShown_;
};
