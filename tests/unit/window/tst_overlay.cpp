// SPDX-License-Identifier: MIT
// The window's overlay: its questions, notices and device menus inside the
// window, one at a time, whole at every size of screen the program is made
// for, taking the window's input while they show.

#include "btdevicemenu.h"
#include "btlastpress.h"
#include "btoverlay.h"
#include "btquestion.h"
#include "btquestiontexts.h"
#include "questiondriver.h"
#include "widgetdriver.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest/QTest>

#include <memory>

namespace {

// An OpenType CJK font, as the device's own font at its fixed path is: its
// lines are about 1.45 times the pixel size.
const char cjkFont[] = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

enum Panel { PairedMenu = 100, AvailableMenu };

QString describe(const QWidget *w, const QWidget *in)
{
    const QRect r(w->mapTo(in, QPoint(0, 0)), w->size());
    return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6 in %7x%8")
        .arg(w->objectName(), w->property("text").toString())
        .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
        .arg(in->width()).arg(in->height());
}

// A question at its fullest: the longest name BlueZ allows, who started it
// and a lookalike warning (for a service, the warning and its pairing).
BtQuestion *fullest(BtQuestion::Kind kind, QWidget *window)
{
    auto *question = new BtQuestion(kind, window);
    question->setDevice(QString(248, QLatin1Char('W')), QStringLiteral("11:22:33:44:55:66"));
    const QString other = QStringLiteral("Kitchen Speaker");
    const QString lookalike = BtQuestionTexts::holdsAddressOf(other, QStringLiteral("22:33:44:55:66:77"));
    if (kind == BtQuestion::Service)
        question->setNotes(QString(), {lookalike, BtQuestionTexts::notPaired()});
    else
        question->setNotes(BtQuestionTexts::notTheChosenDevice(other, QStringLiteral("22:33:44:55:66:77")), {lookalike});
    question->setCode(kind == BtQuestion::Service
                          ? BtQuestionTexts::service(QStringLiteral("00001124-0000-1000-8000-00805f9b34fb"))
                          : QStringLiteral("123456"));
    if (kind == BtQuestion::Notice)
        question->setMessage(QStringLiteral("Connecting and disconnecting are unavailable right now: Bluetooth's "
                                            "control tool is starting again. Try again in a moment."));
    return question;
}

} // namespace

class tst_Overlay : public QObject
{
    Q_OBJECT

    QFont m_defaultFont;
    std::unique_ptr<QDialog> m_window;

    void showWindow(const QSize &size)
    {
        m_window.reset(new QDialog);
        m_window->setWindowTitle(QStringLiteral("Bluetooth Scanner"));
        m_window->setGeometry(QRect(QPoint(0, 0), size));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

private slots:
    void initTestCase() { m_defaultFont = QApplication::font(); }
    void cleanup()
    {
        m_window.reset();
        QApplication::setFont(m_defaultFont);
    }

    // Every panel at the sizes of real panels in the device's 30-pixel CJK
    // font (800x448: a panel of 32 pixels taken by the shell): it covers
    // the window, its buttons are whole, a fingertip tall and apart, and no
    // text is squeezed below its height.
    void panelsFitTheWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("panel");
        const QList<QSize> sizes = {{800, 480}, {800, 448}, {1024, 600}, {1920, 1080}};
        const QList<QPair<int, const char *>> panels = {
            {BtQuestion::Confirmation, "confirmation"}, {BtQuestion::Authorization, "authorization"},
            {BtQuestion::Service, "service"},           {BtQuestion::PinCode, "PIN keypad"},
            {BtQuestion::Passkey, "passkey keypad"},    {BtQuestion::ShowPinCode, "PIN shown"},
            {BtQuestion::ShowPasskey, "passkey shown"}, {BtQuestion::Unavailable, "pairing unavailable"},
            {BtQuestion::Notice, "notice"},             {BtQuestion::RemovePairing, "remove pairing"},
            {PairedMenu, "paired menu"},                {AvailableMenu, "available menu"},
        };
        for (const QSize &size : sizes)
            for (const auto &panel : panels)
                QTest::addRow("%dx%d %s", size.width(), size.height(), panel.second) << size << panel.first;
    }

    void panelsFitTheWindow()
    {
        QFETCH(QSize, size);
        QFETCH(int, panel);
        QVERIFY2(QFile::exists(QLatin1String(cjkFont)), cjkFont);
        const int id = QFontDatabase::addApplicationFont(QLatin1String(cjkFont));
        QVERIFY(id != -1);
        QFont font(QFontDatabase::applicationFontFamilies(id).at(0));
        font.setPixelSize(30);
        QApplication::setFont(font);
        showWindow(size);

        QListWidget list(m_window.get());
        list.addItem(QStringLiteral("11:22:33:44:55:66 ") + QString(248, QLatin1Char('W')));
        BtOverlayPanel *shown;
        if (panel == PairedMenu || panel == AvailableMenu) {
            const QList<BtDeviceMenu::Action> actions = panel == PairedMenu
                ? QList<BtDeviceMenu::Action>{BtDeviceMenu::Connect, BtDeviceMenu::Disconnect, BtDeviceMenu::RemovePairing,
                                              BtDeviceMenu::Cancel}
                : QList<BtDeviceMenu::Action>{BtDeviceMenu::Pair, BtDeviceMenu::RemovePairing, BtDeviceMenu::Cancel};
            shown = new BtDeviceMenu(&list, list.item(0), actions, false, m_window.get());
        } else {
            shown = fullest(BtQuestion::Kind(panel), m_window.get());
        }
        shown->open();
        QTRY_VERIFY(shown->isVisible());
        QCoreApplication::processEvents();

        QCOMPARE(QRect(shown->mapTo(m_window.get(), QPoint(0, 0)), shown->size()), m_window->rect());
        const QList<QPushButton *> buttons = shown->findChildren<QPushButton *>();
        QVERIFY(!buttons.isEmpty());
        QList<QRect> taken;
        for (QPushButton *button : buttons) {
            if (!button->isVisibleTo(shown))
                continue;
            const QRect rect(button->mapTo(m_window.get(), QPoint(0, 0)), button->size());
            QVERIFY2(m_window->rect().contains(rect), qPrintable(describe(button, m_window.get())));
            QVERIFY2(rect.height() >= 48 && rect.width() >= 48, qPrintable(describe(button, m_window.get())));
            QVERIFY2(button->width() >= button->minimumSizeHint().width(), qPrintable(describe(button, m_window.get())));
            for (const QRect &other : qAsConst(taken))
                QVERIFY2(!other.intersects(rect), qPrintable(describe(button, m_window.get())));
            taken << rect;
        }
        if (auto *question = qobject_cast<BtQuestion *>(shown)) {
            const QList<QPushButton *> answers = question->answers();
            for (int i = 1; i < answers.size(); ++i) {
                const int gap = answers.at(i)->geometry().left() - answers.at(i - 1)->geometry().right();
                QVERIFY2(gap >= 16, qPrintable(QString::number(gap)));
            }
            // Along the bottom edge.
            for (QPushButton *answer : answers) {
                const int bottom = answer->mapTo(m_window.get(), QPoint(0, answer->height())).y();
                QVERIFY2(bottom >= size.height() - 32, qPrintable(describe(answer, m_window.get())));
            }
        }
        for (QLabel *label : shown->findChildren<QLabel *>()) {
            if (!label->isVisibleTo(shown) || label->text().isEmpty())
                continue;
            const QRect rect(label->mapTo(m_window.get(), QPoint(0, 0)), label->size());
            QVERIFY2(m_window->rect().contains(rect), qPrintable(describe(label, m_window.get())));
            const int needs = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            QVERIFY2(label->height() >= needs, qPrintable(describe(label, m_window.get()) + QStringLiteral(" needs %1").arg(needs)));
            // A long name stays on one line, cut to the window.
            if (label->objectName() == QLatin1String("name") || label->objectName() == QLatin1String("title"))
                QVERIFY2(!label->wordWrap() && label->sizeHint().width() <= size.width(), qPrintable(label->text()));
        }
    }

    // The layer is a child of the window, covering it exactly, and follows
    // it when the window's size changes.
    void overlayCoversTheWindowAndFollowsIt()
    {
        showWindow(QSize(800, 480));
        BtQuestion *notice = fullest(BtQuestion::Notice, m_window.get());
        notice->open();
        QTRY_VERIFY(notice->isVisible());
        BtOverlay *overlay = BtOverlay::of(m_window.get());
        QCOMPARE(overlay->parentWidget(), m_window.get());
        QVERIFY(!overlay->isWindow() && !notice->isWindow());
        QCOMPARE(overlay->geometry(), m_window->rect());
        m_window->resize(1024, 600);
        QTRY_COMPARE(overlay->geometry(), QRect(0, 0, 1024, 600));
        QCOMPARE(notice->geometry(), overlay->rect());
        QVERIFY(press(notice, QStringLiteral("ok")));
        QTRY_VERIFY(!overlay->isVisible());
    }

    // Panels opened one after another show one at a time, in the order they
    // came; one opened first goes in front and the one it covered waits and
    // comes back, taking no press for its first moments again.
    void onePanelAtATime()
    {
        showWindow(QSize(800, 480));
        BtOverlay *overlay = BtOverlay::of(m_window.get());
        QPointer<BtQuestion> a = fullest(BtQuestion::Notice, m_window.get());
        QPointer<BtQuestion> b = fullest(BtQuestion::Unavailable, m_window.get());
        a->open();
        b->open();
        QCOMPARE(overlay->current(), a.data());
        QCOMPARE(overlay->waiting(), (QList<BtOverlayPanel *>{b.data()}));
        QVERIFY(a->isVisible() && !b->isVisible());

        QPointer<BtQuestion> front = fullest(BtQuestion::Confirmation, m_window.get());
        front->openFirst();
        QCOMPARE(overlay->current(), front.data());
        QCOMPARE(overlay->waiting(), (QList<BtOverlayPanel *>{a.data(), b.data()}));
        QVERIFY(!a->isVisible());
        QVERIFY(press(front, QStringLiteral("no")));
        QTRY_VERIFY(!front);
        QTRY_VERIFY(a->isVisible());
        QVERIFY(a->isGuarded());
        QVERIFY(press(a, QStringLiteral("ok")));
        QTRY_VERIFY(b && b->isVisible());
        b->dismiss();
        QTRY_VERIFY(!b);
        QVERIFY(!overlay->isVisible());
    }

    // While a panel shows, presses on the window reach only it, wherever
    // they land; the form underneath takes them again once it has gone.
    void presesOnTheWindowReachOnlyThePanel()
    {
        showWindow(QSize(800, 480));
        auto *under = new QPushButton(QStringLiteral("under"), m_window.get());
        under->setGeometry(10, 10, 200, 100);
        under->show();
        QSignalSpy clicked(under, SIGNAL(clicked()));
        QWindow *window = m_window->windowHandle();
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(clicked.count(), 1); // the positive control

        QPointer<BtQuestion> question = fullest(BtQuestion::Notice, m_window.get());
        question->open();
        QTRY_VERIFY(question->isVisible() && !question->isGuarded());
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(clicked.count(), 1);
        question->dismiss();
        QTRY_VERIFY(!question);
        // It vanished under a finger that may be on its way: a moment later
        // presses count again.
        QTRY_VERIFY(!BtLastPress::holdsPressAt(m_window->mapToGlobal(QPoint(50, 50))));
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(clicked.count(), 2);
    }

    // The keyboard stays inside the panel: focus moves into it, Tab goes
    // round its own buttons, Escape is its No (not the window's), and focus
    // returns to the form after it.
    void keyboardStaysInsideThePanel_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("focusable");
        QTest::newRow("confirmation: No, Yes") << int(BtQuestion::Confirmation) << 2;
        // The keypad's keys are for fingers; the keyboard has its own digits.
        QTest::newRow("PIN: Cancel (OK once a digit is typed)") << int(BtQuestion::PinCode) << 1;
    }

    void keyboardStaysInsideThePanel()
    {
        QFETCH(int, kind);
        QFETCH(int, focusable);
        showWindow(QSize(800, 480));
        QSignalSpy windowRejected(m_window.get(), SIGNAL(rejected()));
        auto *form = new QPushButton(QStringLiteral("form"), m_window.get());
        form->show();
        form->setFocus();
        QApplication::setActiveWindow(m_window.get());
        QTRY_COMPARE(QApplication::focusWidget(), form);

        QPointer<BtQuestion> question = fullest(BtQuestion::Kind(kind), m_window.get());
        QSignalSpy finished(question.data(), SIGNAL(finished(int)));
        question->open();
        QTRY_VERIFY(question->isVisible());
        QVERIFY(question->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == question);
        // Escape while it is new: nothing, and nothing for the window.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(finished.count(), 0);
        QVERIFY(m_window->isVisible());

        QTRY_VERIFY(!question->isGuarded());
        QSet<QWidget *> visited;
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            QVERIFY2(question->isAncestorOf(focus), qPrintable(focus ? focus->objectName() : QStringLiteral("none")));
            visited << focus;
        }
        QCOMPARE(visited.size(), focusable);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
        QCOMPARE(windowRejected.count(), 0);
        QVERIFY(m_window->isVisible());
        QTRY_VERIFY(!question);
        QCOMPARE(QApplication::focusWidget(), form);
    }
};

QTEST_MAIN(tst_Overlay)
#include "tst_overlay.moc"
