#include "core/PictureMessages.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QQueue>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

namespace
{

constexpr int kRelays = 64;

thread_local PictureMessages* t_reading = nullptr;
// The relays the line in hand on this thread is passing through, a bit each.
thread_local quint64 t_passing = 0;

// The handler each relay replaced; null while the relay is being put in front.
std::atomic<QtMessageHandler> g_below[kRelays] = {};

} // namespace

struct PictureMessagesHook {
    static void pass(int relay, QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        const quint64 bit = quint64(1) << relay;
        // Back at a relay it is passing: only a handler put back out of order can do that, and
        // the line is on its way to everything below this relay already.
        if (t_passing & bit)
            return;
        QtMessageHandler below = g_below[relay].load(std::memory_order_acquire);
        while (!below) { // known as soon as the install returns
            QThread::yieldCurrentThread();
            below = g_below[relay].load(std::memory_order_acquire);
        }
        // The first relay on the line's way counts it.
        if (t_passing == 0) {
            if (PictureMessages* reading = t_reading; reading && type != QtFatalMsg) {
                if (++reading->m_said > PictureMessages::kMaxLines)
                    return;
            }
        }
        t_passing |= bit;
        below(type, context, message);
        t_passing &= ~bit;
    }
};

namespace
{

template <int I> void relay(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    PictureMessagesHook::pass(I, type, context, message);
}

template <int... I>
constexpr std::array<QtMessageHandler, sizeof...(I)> relayHandlers(std::integer_sequence<int, I...>)
{
    return {{&relay<I>...}};
}

constexpr std::array<QtMessageHandler, kRelays> kRelayHandlers =
    relayHandlers(std::make_integer_sequence<int, kRelays>());

struct Relays {
    QMutex mutex;
    QVector<int> placed; // relays that may be in the chain of handlers, in the order put there
    QQueue<int> free;    // relays in nobody's chain, the longest unused first

    Relays()
    {
        for (int i = 0; i < kRelays; ++i)
            free.enqueue(i);
    }
};

Relays& relays()
{
    static Relays all;
    return all;
}

// Puts a free relay in front of the installed handler; false when none is free.
bool putRelayInFront()
{
    Relays& r = relays();
    QMutexLocker lock(&r.mutex);
    if (r.free.isEmpty())
        return false;
    const int relay = r.free.dequeue();
    g_below[relay].store(nullptr, std::memory_order_relaxed);
    // Whoever finds the relay installed finds it waiting.
    std::atomic_thread_fence(std::memory_order_release);
    const QtMessageHandler previous = qInstallMessageHandler(kRelayHandlers[relay]);
    QtMessageHandler below = previous;
    const auto ours = std::find(kRelayHandlers.cbegin(), kRelayHandlers.cend(), previous);
    const int at = ours == kRelayHandlers.cend() ? -1 : r.placed.indexOf(int(ours - kRelayHandlers.cbegin()));
    if (at >= 0) {
        // A relay was in front: every handler installed over it since has gone, and with them
        // the relays put in front after it. Nothing passes lines to it but the new relay, which
        // takes its place.
        const int replaced = r.placed.at(at);
        below = g_below[replaced].load(std::memory_order_acquire);
        for (int i = at; i < r.placed.size(); ++i)
            r.free.enqueue(r.placed.at(i));
        r.placed.resize(at);
    }
    g_below[relay].store(below, std::memory_order_release);
    r.placed.append(relay);
    return true;
}

} // namespace

PictureMessages::PictureMessages() : m_outer(t_reading)
{
    m_heard = putRelayInFront();
    t_reading = this;
}

PictureMessages::~PictureMessages()
{
    t_reading = m_outer;
    if (m_said > kMaxLines)
        qDebug() << "picture reader:" << m_said - kMaxLines << "more lines left out";
}

bool PictureMessages::warningsHeard()
{
    return QLoggingCategory::defaultCategory()->isWarningEnabled();
}
