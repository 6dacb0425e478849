#pragma once
// Collects every line the process logs (qDebug, qWarning ...) while it lives; the handler that was
// installed before comes back when it goes. One at a time.
//
//   LogCapture log;
//   ... run the code ...
//   QVERIFY2(log.linesWith(secret).isEmpty(), qPrintable(log.linesWith(secret).join('\n')));

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

class LogCapture
{
public:
    LogCapture()
    {
        QMutexLocker lock(&mutex());
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::collect);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QString text() const
    {
        QMutexLocker lock(&mutex());
        return lines().join(QLatin1Char('\n'));
    }
    QStringList linesWith(const QString& part) const
    {
        QMutexLocker lock(&mutex());
        return lines().filter(part);
    }

private:
    static void collect(QtMsgType, const QMessageLogContext&, const QString& line)
    {
        QMutexLocker lock(&mutex());
        lines() << line;
    }
    static QStringList& lines()
    {
        static QStringList all;
        return all;
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }

    QtMessageHandler m_previous = nullptr;
};
