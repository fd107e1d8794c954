// SPDX-License-Identifier: MIT
// Greyed controls (Scan and the switches while the adapter is off or not
// known) readable: their text at least 4.5:1 on what it is drawn on, measured
// in the pixels, and still lighter than an enabled control's.

#include "contrast.h"
#include "btpalette.h"
#include "dialogworld.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <memory>

namespace {

// A control's text as drawn: the control drawn with its text and without
// it; where they differ the text is, on what the control draws beneath it
// (a button's face is a gradient). The pixel of the text farthest from its
// background is the core of a stroke, the text's own colour.
struct Drawn {
    QColor background;
    QColor text;
    double ratio() const { return contrast(background, text); }
};

Drawn drawnText(QAbstractButton *control)
{
    const QImage with = control->grab().toImage();
    const QString text = control->text();
    control->setText(QString());
    const QImage without = control->grab().toImage();
    control->setText(text);
    Drawn drawn;
    double best = 0.0;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            const QColor a(with.pixel(x, y));
            const QColor b(without.pixel(x, y));
            if (a != b && contrast(a, b) > best) {
                best = contrast(a, b);
                drawn = {b, a};
            }
        }
    }
    return drawn;
}

} // namespace

class tst_BtPalette : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The window's face, as the program sets it.
        QFont font = QApplication::font();
        font.setPixelSize(30);
        QApplication::setFont(font);
    }

    // A greyed button and switch: readable with the window's palette, and
    // lighter than the same control enabled. The style's own grey is not
    // readable, which is why.
    void disabledTextReadable_data()
    {
        QTest::addColumn<bool>("checkBox");
        QTest::addColumn<bool>("windowPalette");
        QTest::newRow("button, the window's palette") << false << true;
        QTest::newRow("switch, the window's palette") << true << true;
        QTest::newRow("button, the style's grey") << false << false;
        QTest::newRow("switch, the style's grey") << true << false;
    }

    void disabledTextReadable()
    {
        QFETCH(bool, checkBox);
        QFETCH(bool, windowPalette);
        QWidget window;
        const QPalette style = QApplication::style()->standardPalette();
        window.setPalette(windowPalette ? BtPalette::readable(style) : style);
        auto *layout = new QVBoxLayout(&window);
        QAbstractButton *enabled = checkBox ? static_cast<QAbstractButton *>(new QCheckBox(QStringLiteral("Discoverable")))
                                            : new QPushButton(QStringLiteral("Scan"));
        QAbstractButton *disabled = checkBox ? static_cast<QAbstractButton *>(new QCheckBox(QStringLiteral("Discoverable")))
                                             : new QPushButton(QStringLiteral("Scan"));
        disabled->setEnabled(false);
        layout->addWidget(enabled);
        layout->addWidget(disabled);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const Drawn grey = drawnText(disabled);
        const Drawn plain = drawnText(enabled);
        const QString measured = QStringLiteral("disabled %1 on %2: %3:1").arg(grey.text.name(), grey.background.name())
                                     .arg(grey.ratio(), 0, 'f', 2);
        QCOMPARE(grey.ratio() >= 4.5, windowPalette);
        QVERIFY2(grey.ratio() >= 4.5 || !windowPalette, qPrintable(measured));
        // Still greyed: clearly lighter than the enabled text.
        QVERIFY2(contrast(grey.text, plain.text) >= 2.0 && luminance(grey.text) > luminance(plain.text),
                 qPrintable(measured + QStringLiteral(", enabled %1").arg(plain.text.name())));
    }

    // The window as it first shows, before BlueZ has answered (none here):
    // Scan and both switches greyed, each readable, each lighter than Quit.
    void windowsGreyedControlsReadable()
    {
        DialogWorld world;
        world.build(ScriptedTool::program());
        BtScannerDialog *dialog = world.dialog.get();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto *name = dialog->findChild<QLabel *>(QStringLiteral("devicename"));
        QVERIFY(name);
        QTRY_VERIFY(!name->text().isEmpty());
        QAbstractButton *quit = dialog->findChild<QPushButton *>(QStringLiteral("quit"));
        QVERIFY(quit && quit->isEnabled());
        const Drawn enabled = drawnText(quit);
        for (const char *objectName : {"scan", "power", "discoverable"}) {
            auto *control = dialog->findChild<QAbstractButton *>(QLatin1String(objectName));
            QVERIFY(control);
            QVERIFY2(!control->isEnabled(), objectName);
            const Drawn grey = drawnText(control);
            QVERIFY2(grey.ratio() >= 4.5, qPrintable(QStringLiteral("%1: %2 on %3, %4:1").arg(QLatin1String(objectName),
                                                     grey.text.name(), grey.background.name())
                                                     .arg(grey.ratio(), 0, 'f', 2)));
            QVERIFY2(luminance(grey.text) > luminance(enabled.text) && contrast(grey.text, enabled.text) >= 2.0,
                     qPrintable(QStringLiteral("%1: %2, Quit %3").arg(QLatin1String(objectName), grey.text.name(),
                                                                      enabled.text.name())));
        }
    }
};

QTEST_MAIN(tst_BtPalette)
#include "tst_btpalette.moc"
