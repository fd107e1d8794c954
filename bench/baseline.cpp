// The floor for start-up: what a bare Qt 5 widgets program costs until its
// frameless, maximised dialog is mapped.
#include <QApplication>
#include <QDialog>

int main(int argc, char *argv[])
{
    QApplication a(argc, argv);
    QDialog w;
    w.setWindowTitle(QStringLiteral("Bluetooth Scanner"));
    w.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    w.setWindowState(Qt::WindowMaximized);
    QObject::connect(&w, SIGNAL(accepted()), &a, SLOT(quit()));
    w.show();
    return a.exec();
}
