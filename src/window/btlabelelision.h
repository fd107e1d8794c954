// SPDX-License-Identifier: MIT
#ifndef BTLABELELISION_H
#define BTLABELELISION_H

#include <QObject>

class QLabel;

// Lets a one-line label be narrower than its text: what does not fit is
// drawn elided ("..."), never cut off, and never makes the window wider than
// the screen (an adapter name may be 248 bytes long). The label's text stays
// whole, for assistive technology and for the program.
class BtLabelElision : public QObject
{
    Q_OBJECT

public:
    explicit BtLabelElision(QLabel *label);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_label;
};

#endif // BTLABELELISION_H
