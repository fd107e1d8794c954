// SPDX-License-Identifier: MIT
// The floor for kestrune's start-up with its own window: the program's start
// (log routing, font, translations) and the same form, fitted to the screen
// and shown the same way, with nothing of Bluetooth: no BlueZ look, no Qt
// Bluetooth object, no agent, no child tool. What kestrune takes beyond this
// is what its Bluetooth side costs before the first frame.
#include "btscreenfit.h"
#include "bttranslations.h"
#include "sysloghandler.h"
#include "ui_btscannerdialog.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

int main(int argc, char *argv[])
{
    qInstallMessageHandler(SyslogMessageHandler);
    QApplication a(argc, argv);
    const int fontId = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/SourceHanSansCN-Medium.otf"));
    QFont font(fontId == -1 ? QStringLiteral("Noto Sans CJK SC") : QFontDatabase::applicationFontFamilies(fontId).value(0));
    if (fontId == -1)
        font.setWeight(QFont::Medium);
    font.setPixelSize(30);
    QApplication::setFont(font);
    installTranslations(a);

    QDialog w;
    Ui::BtScannerDialog ui;
    ui.setupUi(&w);
    w.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    w.setWindowState(Qt::WindowMaximized);
    new BtScreenFit(&w);
    QObject::connect(&w, SIGNAL(accepted()), &a, SLOT(quit()));
    w.show();
    return a.exec();
}
