// SPDX-License-Identifier: MIT
#include "btentrydelegate.h"
#include "btscreenfit.h"
#include "bttouchinput.h"
#include "dialogworld.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

namespace {

// An OpenType CJK font, as the device's own font at its fixed path is: its
// lines are about 1.45 times the pixel size, far taller than Latin fonts'.
const char cjkFont[] = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

QString describe(const QWidget *w)
{
    const QRect r = w->geometry();
    return QStringLiteral("%1 at %2,%3 %4x%5 (wants %6x%7)")
        .arg(w->objectName())
        .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
        .arg(w->minimumSizeHint().width()).arg(w->minimumSizeHint().height());
}

// The device's face for the whole application: that CJK font at 30 pixels.
bool useCjkFont()
{
    const int id = QFontDatabase::addApplicationFont(QLatin1String(cjkFont));
    if (id == -1)
        return false;
    QFont font(QFontDatabase::applicationFontFamilies(id).at(0));
    font.setPixelSize(30);
    QApplication::setFont(font);
    return true;
}

} // namespace

class tst_BtScreenFit : public QObject
{
    Q_OBJECT

    QFont m_defaultFont;

private slots:
    void initTestCase() { m_defaultFont = QApplication::font(); }

    void cleanup() { QApplication::setFont(m_defaultFont); }

    // The real window at the sizes of real panels, in the device's font and
    // in Qt's default: everything inside, nothing squeezed below what it
    // needs, the lists giving up rows first but keeping one.
    void dialogFitsTheScreen_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<bool>("deviceFont");
        QTest::newRow("800x480, 30-pixel CJK font") << QSize(800, 480) << true;
        QTest::newRow("800x480, Qt's default font") << QSize(800, 480) << false;
        QTest::newRow("1024x600, 30-pixel CJK font") << QSize(1024, 600) << true;
        QTest::newRow("1280x800, 30-pixel CJK font") << QSize(1280, 800) << true;
    }

    void dialogFitsTheScreen()
    {
        QFETCH(QSize, screen);
        QFETCH(bool, deviceFont);
        if (deviceFont) {
            QVERIFY2(QFile::exists(QLatin1String(cjkFont)), cjkFont);
            const int id = QFontDatabase::addApplicationFont(QLatin1String(cjkFont));
            QVERIFY(id != -1);
            QFont font(QFontDatabase::applicationFontFamilies(id).at(0));
            font.setPixelSize(30);
            QApplication::setFont(font);
        }

        // Names of 248 bytes, as BlueZ allows, for a device and the adapter.
        const QString longName = QString(248, QLatin1Char('W'));
        DialogWorld world;
        QVERIFY(world.startBluez({{QStringLiteral("0A:1B:2C:3D:4E:01"), longName}}, longName));
        world.sim.pairDevice(QStringLiteral("0A:1B:2C:3D:4E:01"));
        world.sim.connectDevice(QStringLiteral("0A:1B:2C:3D:4E:01"));
        world.build(ScriptedTool::program());
        BtScannerDialog &dialog = *world.dialog;
        QVERIFY2(dialog.minimumSizeHint().width() <= screen.width()
                     && dialog.minimumSizeHint().height() <= screen.height(),
                 qPrintable(QStringLiteral("needs %1x%2").arg(dialog.minimumSizeHint().width())
                                .arg(dialog.minimumSizeHint().height())));
        dialog.setGeometry(QRect(QPoint(0, 0), screen));
        QVERIFY(world.show());
        QCOMPARE(dialog.size(), screen);
        QListWidget *paired = world.paired();
        QListWidget *available = world.available();
        QTRY_COMPARE(paired->count(), 1);
        available->addItem(QStringLiteral("0A:1B:2C:3D:4E:02 ") + longName);

        const QList<QWidget *> widgets = dialog.findChildren<QWidget *>();
        for (QWidget *w : widgets) {
            if (!w->isVisible() || w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
                continue;
            const QRect inDialog(w->mapTo(&dialog, QPoint(0, 0)), w->size());
            QVERIFY2(dialog.rect().contains(inDialog), qPrintable(describe(w)));
            // Not squeezed below what the layout is told it needs (a label
            // whose text is elided needs less than its whole text).
            const QSize needs(w->minimumWidth() > 0 ? w->minimumWidth() : w->minimumSizeHint().width(),
                              w->minimumHeight() > 0 ? w->minimumHeight() : w->minimumSizeHint().height());
            if (!qobject_cast<QListWidget *>(w) && w->objectName() != QLatin1String("statusArea"))
                QVERIFY2(w->width() >= needs.width() && w->height() >= needs.height(), qPrintable(describe(w)));
        }
        for (QListWidget *list : {paired, available}) {
            // At least one whole entry shows; a long name is elided, never
            // scrolled sideways.
            QVERIFY2(list->viewport()->height() >= list->sizeHintForRow(0), qPrintable(describe(list)));
            QVERIFY(!list->horizontalScrollBar()->isVisible());
            QTRY_VERIFY2(list->sizeHintForColumn(0) <= list->viewport()->width(),
                         qPrintable(QStringLiteral("entry %1 wide in %2").arg(list->sizeHintForColumn(0))
                                        .arg(list->viewport()->width())));
            QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        }
        // The whole adapter name is still the label's text.
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("devicename"))->text().endsWith(longName));
        for (const char *name : {"scan", "clear", "quit"})
            QVERIFY(dialog.findChild<QPushButton *>(QLatin1String(name))->height() >= BtTouchInput::minimumTargetHeight);
        for (const char *name : {"power", "discoverable"}) {
            auto *box = dialog.findChild<QCheckBox *>(QLatin1String(name));
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            // The style's own indicator is 14 pixels whatever the font.
            if (deviceFont)
                QVERIFY2(indicator.height() >= 24, qPrintable(QString::number(indicator.height())));
            QVERIFY(box->height() >= BtTouchInput::minimumTargetHeight);
        }
    }

    // The lists get the room at the sizes of real panels: rows a finger
    // high, four of the available list and two of the paired one (3 paired
    // devices, 30 found, as a crowded room has), no bar a finger cannot
    // hold, Quit a finger's width from Clear; one paired device leaves the
    // room of a second row to the rest.
    void listsGetTheRoom_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<bool>("deviceFont");
        QTest::newRow("800x480, 30-pixel CJK font") << QSize(800, 480) << true;
        QTest::newRow("800x480, Qt's default font") << QSize(800, 480) << false;
        QTest::newRow("1024x600, 30-pixel CJK font") << QSize(1024, 600) << true;
        QTest::newRow("1920x1080, 30-pixel CJK font") << QSize(1920, 1080) << true;
    }

    void listsGetTheRoom()
    {
        QFETCH(QSize, screen);
        QFETCH(bool, deviceFont);
        if (deviceFont) {
            const int id = QFontDatabase::addApplicationFont(QLatin1String(cjkFont));
            QVERIFY(id != -1);
            QFont font(QFontDatabase::applicationFontFamilies(id).at(0));
            font.setPixelSize(30);
            QApplication::setFont(font);
        }
        DialogWorld::Devices devices;
        for (int i = 0; i < 3; ++i)
            devices.append({QStringLiteral("0A:1B:2C:3D:4E:%1").arg(i + 10), QStringLiteral("Paired %1").arg(i)});
        DialogWorld world;
        QVERIFY(world.startBluez(devices));
        world.sim.pairDevice(devices.at(0).first);
        world.build(ScriptedTool::program());
        BtScannerDialog &dialog = *world.dialog;
        dialog.setGeometry(QRect(QPoint(0, 0), screen));
        QVERIFY(world.show());
        QListWidget *paired = world.paired();
        QListWidget *available = world.available();
        QTRY_COMPARE(paired->count(), 1);
        for (int i = 0; i < 30; ++i)
            available->addItem(QStringLiteral("0A:1B:2C:3D:4F:%1 Found %1").arg(i + 10));
        QTRY_COMPARE(dialog.size(), screen);
        QCoreApplication::sendPostedEvents();
        const int oneAlone = available->viewport()->height();
        const int pairedAlone = paired->viewport()->height();

        world.sim.pairDevice(devices.at(1).first);
        world.sim.pairDevice(devices.at(2).first);
        QTRY_COMPARE(paired->count(), 3);
        QCoreApplication::sendPostedEvents();
        QTRY_VERIFY(paired->viewport()->height() >= 2 * BtEntryDelegate::minimumRowHeight);
        const QString sizes = QStringLiteral("paired %1, available %2 (one paired: %3), rows %4")
                                  .arg(paired->viewport()->height()).arg(available->viewport()->height())
                                  .arg(oneAlone).arg(available->sizeHintForRow(0));
        for (QListWidget *list : {paired, available}) {
            QVERIFY2(list->sizeHintForRow(0) >= BtEntryDelegate::minimumRowHeight, qPrintable(sizes));
            QVERIFY(!list->verticalScrollBar()->isVisible());
            QVERIFY(dialog.rect().contains(QRect(list->mapTo(&dialog, QPoint()), list->size())));
        }
        QVERIFY2(available->viewport()->height() >= 4 * available->sizeHintForRow(0), qPrintable(sizes));
        QVERIFY2(paired->viewport()->height() >= 2 * paired->sizeHintForRow(0), qPrintable(sizes));
        // One paired device takes one row, not the two it would leave empty.
        QVERIFY2(pairedAlone < 2 * paired->sizeHintForRow(0), qPrintable(sizes));
        QVERIFY2(oneAlone >= 4 * available->sizeHintForRow(0), qPrintable(sizes));
        // Everything else still whole and inside.
        for (const char *name : {"label", "label_2", "scan", "clear", "quit", "groupBox", "power", "discoverable",
                                 "devicename"}) {
            auto *w = dialog.findChild<QWidget *>(QLatin1String(name));
            QVERIFY2(dialog.rect().contains(QRect(w->mapTo(&dialog, QPoint()), w->size())), qPrintable(describe(w)));
            QVERIFY2(w->height() >= w->minimumSizeHint().height(), qPrintable(describe(w)));
        }
        auto *clear = dialog.findChild<QPushButton *>(QStringLiteral("clear"));
        auto *quit = dialog.findChild<QPushButton *>(QStringLiteral("quit"));
        QVERIFY2(quit->x() - (clear->x() + clear->width()) >= BtTouchInput::minimumTargetHeight,
                 qPrintable(describe(quit)));
    }

    // Under Wayland the size arrives with the compositor's configure, after
    // the window was laid out for whatever size it had before, and the
    // platform holds that size to the window's minimum as it stands (weston
    // kills a client whose surface is larger than the maximised state it
    // configured; desktop-shell's panel leaves 800x448 of an 800x480 output).
    // Whatever step the window was arranged in, a size the most compact
    // layout holds is taken as it comes and laid out whole; back at the
    // larger size the window is as it was.
    void configuredSizeTaken_data()
    {
        QTest::addColumn<QSize>("arranged");
        QTest::addColumn<QSize>("configured");
        QTest::addColumn<int>("availableRows");
        QTest::newRow("as designed (1920x1080), then desktop-shell's 800x448")
            << QSize(1920, 1080) << QSize(800, 448) << BtListRoom::minimumAvailableRows;
        QTest::newRow("as designed (1920x1080), then 800x360") << QSize(1920, 1080) << QSize(800, 360) << 1;
        QTest::newRow("tight margins (1024x600), then 800x360") << QSize(1024, 600) << QSize(800, 360) << 1;
    }

    void configuredSizeTaken()
    {
        QFETCH(QSize, arranged);
        QFETCH(QSize, configured);
        QFETCH(int, availableRows);
        QVERIFY2(useCjkFont(), cjkFont);
        DialogWorld world;
        QVERIFY(world.startBluez({{QStringLiteral("0A:1B:2C:3D:4E:01"), QStringLiteral("Headset")}}));
        world.sim.pairDevice(QStringLiteral("0A:1B:2C:3D:4E:01"));
        world.build(ScriptedTool::program());
        BtScannerDialog &dialog = *world.dialog;
        dialog.setGeometry(QRect(QPoint(0, 0), arranged));
        QVERIFY(world.show());
        QTRY_COMPARE(world.paired()->count(), 1);
        for (int i = 0; i < 30; ++i)
            world.available()->addItem(QStringLiteral("0A:1B:2C:3D:4F:%1 Found %1").arg(i + 10));
        QTRY_COMPARE(dialog.size(), arranged);
        QCoreApplication::sendPostedEvents();
        auto *heading = dialog.findChild<QLabel *>(QStringLiteral("label"));
        const int designedFace = heading->font().pixelSize();
        QCOMPARE(designedFace, QApplication::font().pixelSize());

        // The size as the compositor configures it, taken at once.
        dialog.setGeometry(QRect(QPoint(0, 0), configured));
        QVERIFY2(dialog.size() == configured,
                 qPrintable(QStringLiteral("%1x%2 taken, the window's minimum %3x%4")
                                .arg(dialog.width()).arg(dialog.height())
                                .arg(dialog.minimumWidth()).arg(dialog.minimumHeight())));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(dialog.size(), configured);
        // Nothing squeezed below what it needs (the lists: their rows, below).
        for (const char *name : {"label", "label_2", "scan", "clear", "quit", "groupBox", "power", "discoverable",
                                 "devicename"}) {
            auto *w = dialog.findChild<QWidget *>(QLatin1String(name));
            QVERIFY2(dialog.rect().contains(QRect(w->mapTo(&dialog, QPoint()), w->size())), qPrintable(describe(w)));
            QVERIFY2(w->height() >= w->minimumSizeHint().height(), qPrintable(describe(w)));
        }
        QListWidget *available = world.available();
        for (QListWidget *list : {world.paired(), available})
            QVERIFY2(dialog.rect().contains(QRect(list->mapTo(&dialog, QPoint()), list->size())),
                     qPrintable(describe(list)));
        QVERIFY2(available->viewport()->height() >= availableRows * available->sizeHintForRow(0),
                 qPrintable(describe(available)));
        QVERIFY2(world.paired()->viewport()->height() >= world.paired()->sizeHintForRow(0),
                 qPrintable(describe(world.paired())));

        // Back at the size it had: as it was laid out there.
        dialog.setGeometry(QRect(QPoint(0, 0), arranged));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(dialog.size(), arranged);
        QCOMPARE(heading->font().pixelSize(), designedFace);
    }

    // Without a window manager nothing acts on "maximised": the window is
    // put on the screen's available area, and kept there.
    void windowTakesTheAvailableArea()
    {
        QWidget window;
        window.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        window.setWindowState(Qt::WindowMaximized);
        new BtScreenFit(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QScreen *screen = window.windowHandle()->screen();
        QCOMPARE(window.geometry(), screen->availableGeometry());
        window.resize(100, 100);
        window.hide();
        window.show();
        QTRY_COMPARE(window.geometry(), screen->availableGeometry());

        // The screen says its area changed (a panel came or went, the mode
        // was switched): the window takes the area again. The offscreen
        // platform has one fixed screen, so the screen's own signals stand
        // in for the change.
        for (int change = 0; change < 2; ++change) {
            window.setGeometry(10, 10, 300, 200);
            QCOMPARE(window.geometry(), QRect(10, 10, 300, 200));
            if (change == 0)
                emit screen->availableGeometryChanged(screen->availableGeometry());
            else
                emit screen->geometryChanged(screen->geometry());
            QCOMPARE(window.geometry(), screen->availableGeometry());
        }
    }

    // Contents that need more than the screen: squeezed to the screen, not
    // a window larger than it (which a Wayland compositor kills).
    void minimumHeldWithinTheScreen()
    {
        QWidget window;
        window.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        auto *layout = new QVBoxLayout(&window);
        auto *huge = new QLabel(QStringLiteral("huge"), &window);
        huge->setMinimumSize(5000, 5000);
        layout->addWidget(huge);
        new BtScreenFit(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect area = window.windowHandle()->screen()->availableGeometry();
        QVERIFY(window.minimumWidth() <= area.width() && window.minimumHeight() <= area.height());
        QCOMPARE(window.geometry(), area);
    }
};

QTEST_MAIN(tst_BtScreenFit)
#include "tst_btscreenfit.moc"
