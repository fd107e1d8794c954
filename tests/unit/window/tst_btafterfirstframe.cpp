// SPDX-License-Identifier: MIT
// Work that the first frame does not show runs once that frame is out: after
// the window's first paint, at the first event-loop turn for a window that
// is not shown, and at the latest a while after that turn for a window that
// is shown but never painted. Exactly once in every case.

#include "btafterfirstframe.h"
#include "staysfor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QtTest/QTest>

namespace {

// Counts its paints and the calls, noting how many paints came before the
// first call.
class Window : public QWidget
{
    Q_OBJECT
public:
    int paints = 0;
    int calls = 0;
    int paintsAtFirstCall = -1;

public slots:
    void started()
    {
        if (calls++ == 0)
            paintsAtFirstCall = paints;
    }

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

enum class Showing { Hidden, Shown, ShownNeverPainted };

} // namespace

Q_DECLARE_METATYPE(Showing)

class tst_BtAfterFirstFrame : public QObject
{
    Q_OBJECT

private slots:
    void callsOnceWhenTheFirstFrameIsOut_data()
    {
        QTest::addColumn<Showing>("showing");
        QTest::addColumn<int>("paintsBefore");
        QTest::addColumn<bool>("atFirstTurn");
        QTest::newRow("not shown: at the first event-loop turn") << Showing::Hidden << 0 << true;
        QTest::newRow("shown: after the first paint") << Showing::Shown << 1 << false;
        QTest::newRow("shown, never painted: at the latest") << Showing::ShownNeverPainted << 0 << false;
    }

    void callsOnceWhenTheFirstFrameIsOut()
    {
        QFETCH(Showing, showing);
        QFETCH(int, paintsBefore);
        QFETCH(bool, atFirstTurn);

        Window window;
        window.resize(200, 100);
        if (showing == Showing::ShownNeverPainted)
            window.setUpdatesEnabled(false); // as an unexposed window: no paint
        new BtAfterFirstFrame(&window, &window, "started", 100);
        if (showing != Showing::Hidden)
            window.show();
        QCOMPARE(window.calls, 0);

        // The first turn: the queued look only, no paint yet.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCOMPARE(window.calls, atFirstTurn ? 1 : 0);

        QTRY_COMPARE(window.calls, 1);
        QCOMPARE(window.paintsAtFirstCall, paintsBefore);
        if (showing == Showing::Shown)
            QVERIFY(window.isVisible());

        // Never again: more paints, more turns, the latest time long gone.
        window.update();
        QVERIFY(staysFor([&window] { return window.calls == 1; }, 250));
        QVERIFY(window.findChildren<BtAfterFirstFrame *>().isEmpty());
    }

    void receiverGoneBeforeTheFrame()
    {
        QWidget window;
        auto *receiver = new Window;
        new BtAfterFirstFrame(&window, receiver, "started", 100);
        delete receiver;
        QTRY_VERIFY(window.findChildren<BtAfterFirstFrame *>().isEmpty());
    }
};

QTEST_MAIN(tst_BtAfterFirstFrame)
#include "tst_btafterfirstframe.moc"
