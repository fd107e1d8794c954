#include "btscannerdialog.h"
#include "btscreenfit.h"
#include "btstopsignals.h"
#include "btsystembuswatch.h"
#include "bttranslations.h"
#include "sysloghandler.h"

#include <QApplication>
#include <QDebug>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

static const QString fontpath = QStringLiteral("/usr/share/fonts/SourceHanSansCN-Medium.otf");

int main(int argc, char *argv[])
{
    qInstallMessageHandler(SyslogMessageHandler);
    QApplication a(argc, argv);
    QMessageLogger().debug() << "kestrune main ";
    BtStopSignals stopSignals;
    BtSystemBusWatch systemBusWatch;

    int fontId = QFontDatabase::addApplicationFont(fontpath);
    if (fontId == -1) {
        QMessageLogger().debug("Cannot open font otf");
    } else {
        const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
        // A font file that loads but names no family leaves Qt's default font.
        if (!families.isEmpty()) {
            QString family = families.at(0);
            QFont font(family);
            font.setPixelSize(30);
            QApplication::setFont(font);
        }
    }

    installTranslations(a);
    BtScannerDialog w;
    w.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    w.setWindowState(Qt::WindowMaximized);
    // Maximised is a request that only a window manager carries out.
    new BtScreenFit(&w);
    QObject::connect(&w, SIGNAL(accepted()), &a, SLOT(quit()));
    // A stop signal ends the program the way Quit does.
    QObject::connect(&stopSignals, SIGNAL(stopRequested(int)), &w, SLOT(accept()));
    w.show();
    return a.exec();
}
