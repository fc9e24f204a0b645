#include "Zastavka.h"
#include "Menu1.h"
#include "Pictures.h"
#include "controls/Form.h"
#include "controls/Guard.h"
#include "controls/LongWork.h"
#include "controls/Messages.h"
#include "data/Connection.h"
#include "data/Progress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QThread>
#include <QToolButton>

TForm18* Form18 = nullptr;

namespace {
// The window's outer size is 513 x 297; the client area is what the frame
// leaves of it (4-pixel borders and a small caption).
constexpr int ClientWidth = 505;
constexpr int ClientHeight = 272;
} // namespace

TForm18::TForm18(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Form18"));
    setWindowTitle(Msg::AppTitle);
    // A caption and no close or maximise button: the user cannot close the
    // splash window. Minimising stays allowed, for the main window minimises
    // it and window managers refuse to minimise a window whose hints forbid it.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    resize(ClientWidth, ClientHeight);
    setAcceptDrops(true);

    Image1 = new TImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPicture(Pictures::splash(QSize(ClientWidth, ClientHeight)));

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 8, 352, 38);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette pal = Label1->palette();
    pal.setColor(QPalette::WindowText, Qt::yellow);
    Label1->setPalette(pal);
    Label1->setText(QStringLiteral("Библиотека механического завода: книжный фонд, читатели, выдача и возврат книг"));

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(448, 216, 41, 49);
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    SpeedButton1->setIcon(QIcon(Pictures::bookButton()));
    SpeedButton1->setIconSize(QSize(36, 44));
    SpeedButton1->setCursor(Qt::PointingHandCursor);
    SpeedButton1->setAccessibleName(QStringLiteral("Открыть главное окно"));
    onSignal(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });

    centreOnScreen(this);
}

void TForm18::SpeedButton1Click()
{
    // The one main window: shown, restored if it was minimised, brought to
    // the front. Its activation minimises this window.
    Form1->setWindowState(Form1->windowState() & ~Qt::WindowMinimized);
    Form1->show();
    Form1->raise();
    Form1->activateWindow();
}

bool TForm18::MoveLibrary(const QString& folder)
{
    const int version = Connection::olderVersion(folder).value_or(1);
    if (LongWork::run(this, QStringLiteral("Перевод библиотеки на новую версию"),
                      [folder](Work::Progress& progress) { const Connection opened(folder, &progress); }))
        return true;
    Msg::show({Msg::Icon::Information, Msg::AppTitle,
               QStringLiteral("Перевод библиотеки %1 на версию %2 отменён: библиотека осталась в прежней версии (%3), "
                              "копия не записана. Библиотека не открыта, программа завершает работу.")
                   .arg(QDir::toNativeSeparators(QDir(folder).absoluteFilePath(QLatin1String(Connection::FileName))))
                   .arg(Connection::SchemaVersion)
                   .arg(version),
               {Msg::Button::Ok}});
    return false;
}

void TForm18::FormDragOver(QDragMoveEvent* e) { e->acceptProposedAction(); }

void TForm18::FormDragDrop(QDropEvent* e)
{
    const QPoint p = e->position().toPoint();
    move(p.x(), p.y());
    e->acceptProposedAction();
}

void TForm18::dragEnterEvent(QDragEnterEvent* e) { FormDragOver(e); }
void TForm18::dragMoveEvent(QDragMoveEvent* e) { FormDragOver(e); }
void TForm18::dropEvent(QDropEvent* e)
{
    guarded([&] { FormDragDrop(e); });
}

void TForm18::resizeEvent(QResizeEvent* e)
{
    Image1->setGeometry(rect());  // the picture fills the client area
    QWidget::resizeEvent(e);
}

void TForm18::closeEvent(QCloseEvent* e)
{
    e->accept();
    // Closing this window ends the program. Outside a running event loop there
    // is nothing to end, and exit() would make the next loop return at once.
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}
