#ifndef BTLASTPRESS_H
#define BTLASTPRESS_H

#include <QObject>
#include <QPoint>

// Where on the screen the last press of a finger or mouse button was, in any
// window of the program: a question that opens is placed so that its
// answers lie away from it, since a second tap is often already on its way.
class BtLastPress : public QObject
{
    Q_OBJECT

public:
    // Starts watching, once per application.
    static void watch();
    // Whether a press has been seen; *position is then its global position.
    static bool position(QPoint *position);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit BtLastPress(QObject *parent);
    static BtLastPress *instance();

    QPoint m_position;
    bool m_known = false;
};

#endif // BTLASTPRESS_H
