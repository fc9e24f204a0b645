// Draws the program's icon, its book picture, in the desktop's standard
// sizes: <out>/hicolor/<N>x<N>/apps/foliarii.png. Run at build time.
#include "app/Pictures.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: foliarii-icons <output folder>\n");
        return 2;
    }
    // Drawn once at its large size and scaled down from there for each icon.
    const QPixmap picture = Pictures::books(QSize(361, 320));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QImage icon(size, size, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it is cleared before the picture is drawn over
        // part of it.
        icon.fill(Qt::transparent);
        QPainter p(&icon);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPixmap scaled = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The picture is wider than high. At 256 it comes out about 227 high, so it is centred
        // with some 14 clear rows above and below.
        p.drawPixmap((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
        // Painting is finished before the image is saved.
        p.end();
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (!QDir().mkpath(dir) || !icon.save(dir + QStringLiteral("/foliarii.png"))) {
            std::fprintf(stderr, "foliarii-icons: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
