// SPDX-License-Identifier: MIT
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
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

static const QString fontpath = QStringLiteral("/usr/share/fonts/SourceHanSansCN-Medium.otf");

// The face the window is drawn for, as Debian ships it (fonts-noto-cjk):
// Source Han Sans under its other name, found through fontconfig when the
// fixed font file is not there.
static const QString fallbackFamily = QStringLiteral("Noto Sans CJK SC");

static void setApplicationFont(const QString &family, int weight)
{
    QFont font(family);
    if (weight >= 0)
        font.setWeight(weight);
    font.setPixelSize(30);
    QApplication::setFont(font);
}

int main(int argc, char *argv[])
{
    qInstallMessageHandler(SyslogMessageHandler);
    // A platform plugin that cannot open its display ends the program with
    // status 1 and the reason on stderr, not with Qt's abort.
    setFatalExitStatus(1);
    QApplication a(argc, argv);
    QMessageLogger().debug() << "kestrune main ";
    // A plugin that came up without a screen (linuxfb with no framebuffer)
    // would leave the window nowhere to go.
    if (!QGuiApplication::primaryScreen()) {
        const QByteArray reason = "no screen to show the window on: the platform plugin \""
            + QGuiApplication::platformName().toLocal8Bit() + "\" opened no display or framebuffer";
        QMessageLogger().debug("%s", reason.constData());
        if (syslogSocketPresent())
            fprintf(stderr, "%s: %s\n", program_invocation_short_name, reason.constData());
        fflush(stderr);
        // Ends here, as a fatal start does: nothing was built that needs
        // tearing down, and Qt's platform plugin keeps its input handlers
        // until the process goes.
        _exit(1);
    }
    setFatalExitStatus(0);
    BtStopSignals stopSignals;
    BtSystemBusWatch systemBusWatch;

    int fontId = QFontDatabase::addApplicationFont(fontpath);
    if (fontId == -1) {
        QMessageLogger().debug("Cannot open font otf");
        if (QFontDatabase().families().contains(fallbackFamily)) {
            QMessageLogger().debug() << "Using the installed font" << fallbackFamily;
            setApplicationFont(fallbackFamily, QFont::Medium);
        }
    } else {
        const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
        // A font file that loads but names no family leaves Qt's default font.
        if (!families.isEmpty())
            setApplicationFont(families.at(0), -1);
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
