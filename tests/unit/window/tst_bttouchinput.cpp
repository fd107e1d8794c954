// SPDX-License-Identifier: MIT
#include "btquestion.h"
#include "bttouchinput.h"
#include "dialogworld.h"
#include "questiondriver.h"
#include "widgetdriver.h"

#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QScroller>
#include <QSignalSpy>
#include <QTouchDevice>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <memory>

namespace {

// A window with one long list, as the dialog's lists are under a finger.
struct ListWindow {
    QWidget window;
    QListWidget *list;

    ListWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        list = new QListWidget(&window);
        layout->addWidget(list);
        for (int i = 0; i < 60; ++i)
            list->addItem(QStringLiteral("00:00:00:00:00:%1 device %1").arg(i, 2, 10, QLatin1Char('0')));
        window.resize(400, 300);
        new BtTouchInput(&window);
        window.show();
    }
};

QTouchDevice *touchScreen()
{
    static QTouchDevice *device = QTest::createTouchDevice(QTouchDevice::TouchScreen);
    return device;
}

// holdMs: how long the finger rests on the glass.
void tap(QWidget *target, const QPoint &pos, int holdMs = 0)
{
    QTest::touchEvent(target, touchScreen()).press(0, pos, target);
    if (holdMs)
        QTest::qWait(holdMs);
    QTest::touchEvent(target, touchScreen()).release(0, pos, target);
}

void drag(QWidget *target, QPoint from, const QPoint &by)
{
    QTest::touchEvent(target, touchScreen()).press(0, from, target);
    for (int step = 1; step <= 10; ++step) {
        QTest::qWait(10);
        QTest::touchEvent(target, touchScreen()).move(0, from + by * step / 10, target);
    }
    QTest::touchEvent(target, touchScreen()).release(0, from + by, target);
}

} // namespace

class tst_BtTouchInput : public QObject
{
    Q_OBJECT

private slots:
    void doubleTap_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<int>("pauseMs"); // from the lift to the next touch
        QTest::addColumn<int>("holdMs");  // each touch, down to up
        QTest::addColumn<bool>("acts");

        // Rows are a line of the font tall; the distance is measured on both axes.
        const int far = BtTouchInput::doubleTapDistance(nullptr) + 8;
        const int slow = BtTouchInput::doubleTapInterval() + 200;
        QTest::newRow("finger, second tap on the same spot") << true << QPoint(0, 0) << 0 << 0 << true;
        // A fingertip lands a few pixels off the first time, more than the
        // mouse's double-click distance.
        QTest::newRow("finger, second tap 9 px right and 7 px down") << true << QPoint(9, 7) << 0 << 0 << true;
        QTest::newRow("finger, second tap on the next entry down") << true << QPoint(0, 14) << 0 << 0 << true;
        QTest::newRow("finger, a pause people need between taps") << true << QPoint(3, 2) << 300 << 0 << true;
        QTest::newRow("finger, second tap beyond a finger's width") << true << QPoint(far, 0) << 0 << 0 << false;
        QTest::newRow("finger, taps too far apart in time") << true << QPoint(0, 0) << slow << 0 << false;
        QTest::newRow("mouse double-click") << false << QPoint(0, 0) << 0 << 0 << true;
        // The interval is the pause between the taps, from the lift to the
        // next touch, however long the finger rests each time (the list's
        // scroller holds a touch back until it knows it is no drag).
        QTest::newRow("finger, 450 ms between taps, each resting 120 ms")
            << true << QPoint(3, 2) << 450 << 120 << true;
        QTest::newRow("finger, 450 ms between taps, each resting 350 ms")
            << true << QPoint(3, 2) << 450 << 350 << true;
        QTest::newRow("finger, 650 ms between taps: two taps")
            << true << QPoint(0, 0) << 650 << 120 << false;
    }

    void doubleTap()
    {
        QFETCH(bool, touch);
        QFETCH(QPoint, offset);
        QFETCH(int, pauseMs);
        QFETCH(int, holdMs);
        QFETCH(bool, acts);

        ListWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QListWidgetItem *target = w.list->item(2);
        QList<QListWidgetItem *> doubleClicked;
        connect(w.list, &QListWidget::itemDoubleClicked, this,
                [&doubleClicked](QListWidgetItem *item) { doubleClicked << item; });
        const QPoint first = w.list->visualItemRect(target).center();
        QWidget *viewport = w.list->viewport();
        if (touch) {
            tap(viewport, first, holdMs);
            if (pauseMs)
                QTest::qWait(pauseMs);
            tap(viewport, first + offset, holdMs);
        } else {
            doubleClick(w.list, target);
        }
        QCOMPARE(doubleClicked.count(), acts ? 1 : 0);
        if (!acts)
            return;
        // The entry of the first tap, wherever the second one landed.
        QCOMPARE(doubleClicked.first(), target);

        // A third tap right after a double-tap starts afresh.
        tap(viewport, first + offset);
        QCOMPARE(doubleClicked.count(), 1);
    }

    // The finger drags the list: it scrolls, with momentum, and nothing under
    // the finger is selected or activated.
    void dragScrollsInsteadOfSelecting()
    {
        ListWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QSignalSpy clicked(w.list, &QListWidget::itemClicked);
        QSignalSpy doubleClicked(w.list, &QListWidget::itemDoubleClicked);
        QWidget *viewport = w.list->viewport();
        QScrollBar *bar = w.list->verticalScrollBar();
        QCOMPARE(bar->value(), 0);

        const QPoint start(viewport->width() / 2, viewport->height() - 10);
        drag(viewport, start, QPoint(0, -viewport->height() / 2));
        QVERIFY(bar->value() > 0);
        const int released = bar->value();
        QTRY_VERIFY(bar->value() > released);
        QCOMPARE(w.list->selectedItems().size(), 0);
        QCOMPARE(clicked.count(), 0);

        // A drag back down straight after is no double-tap either.
        drag(viewport, start - QPoint(0, viewport->height() / 2), QPoint(0, viewport->height() / 3));
        QCOMPARE(doubleClicked.count(), 0);
        QCOMPARE(w.list->selectedItems().size(), 0);

        // A plain tap still selects, once the list has come to rest (a tap
        // on a moving list only stops it).
        QTRY_COMPARE(QScroller::scroller(viewport)->state(), QScroller::Inactive);
        QTest::qWait(BtTouchInput::doubleTapInterval() + 100);
        tap(viewport, QPoint(viewport->width() / 2, 10));
        QCOMPARE(w.list->selectedItems().size(), 1);
        QCOMPARE(clicked.count(), 1);
    }

    // Through the real dialog: a finger's double-tap on an available device,
    // the second tap a little off the first, pairs it.
    void fingerDoubleTapPairs()
    {
        const QString phone = QStringLiteral("11:22:33:44:55:66");
        DialogWorld world;
        QVERIFY(world.startBluez({{phone, QStringLiteral("Phone")}}));
        world.build(ScriptedTool::program());
        BtScannerDialog &dialog = *world.dialog;
        dialog.resize(800, 480);
        QVERIFY(world.show());
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("scan")), Qt::LeftButton);
        QListWidget *available = world.available();
        QTRY_COMPARE(available->count(), 1);

        const QPoint first = available->visualItemRect(available->item(0)).center();
        tap(available->viewport(), first);
        tap(available->viewport(), first + QPoint(8, -6));
        // The pairing asks the program's agent; the user says yes.
        BtQuestion *question = waitForQuestion(dialog);
        QVERIFY(question);
        QVERIFY(press(question, QStringLiteral("yes")));
        QTRY_VERIFY(world.sim.deviceProperty(phone, QStringLiteral("Paired")).toBool());
    }

    void buttonsAndBoxesAreFingerSized()
    {
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        layout->setSpacing(6);
        auto *one = new QPushButton(QStringLiteral("One"), &window);
        auto *two = new QPushButton(QStringLiteral("Two"), &window);
        layout->addWidget(one);
        layout->addWidget(two);
        QFont big = window.font();
        big.setPixelSize(30);
        window.setFont(big);
        new BtTouchInput(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (QPushButton *button : {one, two})
            QVERIFY2(button->height() >= 48, qPrintable(QString::number(button->height())));
        QVERIFY(two->x() - one->geometry().right() - 1 >= 12);
    }
};

QTEST_MAIN(tst_BtTouchInput)
#include "tst_bttouchinput.moc"
