// SPDX-License-Identifier: MIT
#ifndef LOGCAPTURE_H
#define LOGCAPTURE_H

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects every Qt message while it lives (the program's message path, with
// the test as the handler), so tests read exactly the texts that would
// become syslog records.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    // Texts of the debug messages, in order.
    QStringList messages() const;
    // Texts of messages of any type, each as "<type>: <text>".
    QStringList all() const;
    void clear();
    bool contains(const QString &text) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &msg);
    QtMessageHandler m_previous;
};

#endif // LOGCAPTURE_H
