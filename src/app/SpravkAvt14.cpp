/*
 * Builds the window's three bold, centred credit lines once, in the constructor; the labels are
 * children of the form, which deletes them.
 */
#include "SpravkAvt14.h"

#include <QLabel>

TForm14* Form14 = nullptr;

TForm14::TForm14(QWidget* parent) : TFormBase(QStringLiteral("Справка о авторе"), 335, 144, parent)
{
    setObjectName(QStringLiteral("Form14"));
    QFont bold = font();
    bold.setPixelSize(19);
    bold.setBold(true);
    // Rows start 38 pixels apart and are 32 high, leaving gaps of 6; the last ends at 126.
    const auto line = [&](const char* name, int y, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setFont(bold);
        l->setGeometry(0, y, 335, 32);
        l->setAlignment(Qt::AlignCenter);
        return l;
    };
    Label1 = line("Label1", 18, QStringLiteral("Программа «Фолиарий»"));
    Label5 = line("Label5", 56, QStringLiteral("Разработка: отдел АСУ"));
    Label2 = line("Label2", 94, QStringLiteral("механического завода"));
}
