#include "btquestion.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {
int s_timeoutMs = BtQuestion::defaultTimeoutMs;

// Big enough to hit with a finger at the 30-pixel application font.
const char touchStyle[] = "QPushButton { min-width: 6em; min-height: 2.5em; }";
} // namespace

BtQuestion::BtQuestion(QWidget *window, const QString &objectName)
    : QObject(window), m_window(window), m_timer(new QTimer(this))
{
    setObjectName(objectName);
    m_timer->setSingleShot(true);
    connect(m_timer, SIGNAL(timeout()), this, SLOT(timedOut()));
}

void BtQuestion::setTimeoutMs(int ms)
{
    s_timeoutMs = ms;
}

int BtQuestion::timeoutMs()
{
    return s_timeoutMs;
}

QMessageBox *BtQuestion::box() const
{
    return m_box;
}

void BtQuestion::ask(const QString &text)
{
    // bluetoothctl prints its pending prompt again after every other line of
    // output (a scan reports RSSI changes all the time): the question that is
    // open already stays, with its buttons under the user's finger and its
    // time running.
    if (m_box && m_expectsAnswer && m_box->text() == text)
        return;
    auto *box = new QMessageBox(QMessageBox::Question, m_window->windowTitle(), text,
                                QMessageBox::Yes | QMessageBox::No, m_window);
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    open(box, true);
}

void BtQuestion::inform(const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Information, m_window->windowTitle(), text,
                                QMessageBox::Ok, m_window);
    open(box, false);
}

void BtQuestion::open(QMessageBox *box, bool expectsAnswer)
{
    dismiss();
    box->setObjectName(objectName());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText); // remote names and codes are text, never markup
    box->setStyleSheet(QString::fromLatin1(touchStyle));
    m_box = box;
    m_expectsAnswer = expectsAnswer;
    connect(box, SIGNAL(finished(int)), this, SLOT(boxFinished(int)));
    box->open();
    // A notice goes too: no pairing outlasts the agent's timeout.
    m_timer->start(s_timeoutMs);
}

void BtQuestion::dismiss()
{
    m_timer->stop();
    m_expectsAnswer = false;
    if (m_box) {
        QMessageBox *old = m_box;
        m_box = nullptr;
        old->disconnect(this);
        old->close();
    }
}

void BtQuestion::boxFinished(int result)
{
    if (sender() != m_box)
        return;
    const bool expectsAnswer = m_expectsAnswer;
    m_timer->stop();
    m_expectsAnswer = false;
    m_box = nullptr;
    if (expectsAnswer)
        emit answered(result == QMessageBox::Yes);
}

void BtQuestion::timedOut()
{
    const bool expectsAnswer = m_expectsAnswer;
    dismiss();
    if (expectsAnswer)
        emit answered(false);
}
