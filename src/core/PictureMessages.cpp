#include "core/PictureMessages.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace
{

thread_local PictureMessages* t_reading = nullptr;

QMutex& installMutex()
{
    static QMutex mutex;
    return mutex;
}

int g_readings = 0;                             // under installMutex()
std::atomic<QtMessageHandler> g_below{nullptr}; // the handler the hook passes lines on to

} // namespace

struct PictureMessagesHook {
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (PictureMessages* reading = t_reading; reading && type != QtFatalMsg) {
            if (++reading->m_said > PictureMessages::kMaxLines)
                return;
        }
        if (const QtMessageHandler below = g_below.load())
            below(type, context, message);
    }
};

PictureMessages::PictureMessages() : m_outer(t_reading)
{
    {
        QMutexLocker lock(&installMutex());
        if (g_readings++ == 0) {
            const QtMessageHandler previous = qInstallMessageHandler(&PictureMessagesHook::handle);
            // Left in place by a handler installed over it and taken away since.
            if (previous != &PictureMessagesHook::handle)
                g_below.store(previous);
        }
    }
    t_reading = this;
}

PictureMessages::~PictureMessages()
{
    t_reading = m_outer;
    {
        QMutexLocker lock(&installMutex());
        if (--g_readings == 0) {
            const QtMessageHandler current = qInstallMessageHandler(g_below.load());
            if (current != &PictureMessagesHook::handle)
                qInstallMessageHandler(current); // installed meanwhile: it stays
        }
    }
    if (m_said > kMaxLines)
        qDebug() << "picture reader:" << m_said - kMaxLines << "more lines left out";
}

bool PictureMessages::warningsHeard()
{
    return QLoggingCategory::defaultCategory()->isWarningEnabled();
}
