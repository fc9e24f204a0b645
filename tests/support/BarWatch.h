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
    // When "Отмена" is pressed: once the bar has moved, at the first look
    // at it, or never. whileShown runs once, at the first look at the bar.
    enum class Cancel { OnceMoved, AtOnce, Never };
    explicit BarWatch(Cancel cancel = Cancel::OnceMoved, std::function<void(QProgressDialog*)> whileShown = {});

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
    Cancel cancel_;
    std::function<void(QProgressDialog*)> whileShown_;
};
