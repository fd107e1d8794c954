// SPDX-License-Identifier: MIT
// The floor for start-up: what a bare Qt 5 widgets program costs until its
// frameless, maximised dialog is mapped and drawn, at the size kestrune's
// window takes: the screen's available geometry, set when the window is
// shown (without a window manager the maximised state alone changes
// nothing, and a smaller window would draw and share less with the X server).
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QScreen>

namespace {

class FillScreen : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Show && window->screen())
            window->setGeometry(window->screen()->availableGeometry());
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication a(argc, argv);
    QDialog w;
    FillScreen fill;
    w.installEventFilter(&fill);
    w.setWindowTitle(QStringLiteral("Bluetooth Scanner"));
    w.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    w.setWindowState(Qt::WindowMaximized);
    QObject::connect(&w, SIGNAL(accepted()), &a, SLOT(quit()));
    w.show();
    return a.exec();
}
