#pragma once
// The program's pictures, drawn when they are first needed: the splash
// picture, the main window's picture, the splash button's picture, the hand
// shown while a picture is dragged, the window icon. And the picture control
// that shows one of them.
#include <QIcon>
#include <QPixmap>
#include <QWidget>

namespace Pictures {

// The splash window's picture, drawn for a client area of the given size.
QPixmap splash(QSize size);
// The main window's picture: a stack of books with an open book on top.
QPixmap books(QSize size);
// The splash button's picture: a small book in the lower part of the button.
QPixmap bookButton();
// A hand, the cursor shown while a picture is dragged over a place that takes it.
QPixmap hand();
// The windows' icon.
QIcon appIcon();

} // namespace Pictures

// A picture control: draws its picture stretched to the whole control, or
// scaled into it with its proportions kept (from the top left corner).
class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr) : QWidget(parent) {}
    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return picture_; }
    void setProportional(bool keep);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPixmap picture_;
    bool proportional_ = false;
};
