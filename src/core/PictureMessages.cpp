#include "core/PictureMessages.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <utility>

namespace
{

constexpr int kRelays = PictureMessages::kMaxHandlersInFront;

thread_local PictureMessages* t_reading = nullptr;
// The relays the line in hand on this thread is passing through.
thread_local std::bitset<kRelays> t_passing;

// What each relay passes its lines on to: the handler it stood in front of when it was first
// placed, for good. Null only while a relay is being placed.
std::atomic<QtMessageHandler> g_below[kRelays] = {};

} // namespace

struct PictureMessagesHook {
    static void pass(int relay, QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // Back at a relay it is passing: only handlers put back so that they form a ring can do
        // that, and the line is on its way to everything below this relay already.
        if (t_passing.test(std::size_t(relay)))
            return;
        QtMessageHandler below = g_below[relay].load(std::memory_order_acquire);
        while (!below) { // known as soon as the install returns
            QThread::yieldCurrentThread();
            below = g_below[relay].load(std::memory_order_acquire);
        }
        // The first relay on the line's way counts it.
        if (t_passing.none()) {
            if (PictureMessages* reading = t_reading; reading && type != QtFatalMsg) {
                if (++reading->m_said > PictureMessages::kMaxLines)
                    return;
            }
        }
        t_passing.set(std::size_t(relay));
        below(type, context, message);
        t_passing.reset(std::size_t(relay));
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

int relayIndex(QtMessageHandler handler)
{
    const auto at = std::find(kRelayHandlers.cbegin(), kRelayHandlers.cend(), handler);
    return at == kRelayHandlers.cend() ? -1 : int(at - kRelayHandlers.cbegin());
}

struct Relays {
    QMutex mutex;
    // Relays bound to a handler for good; the others no handler may hold (never placed, or placed
    // only for a look at what stood in front).
    std::bitset<kRelays> bound;
    bool saidFull = false;

    // A relay no handler holds, or -1.
    int free() const
    {
        for (int i = 0; i < kRelays; ++i)
            if (!bound.test(std::size_t(i)))
                return i;
        return -1;
    }
    // The bound relay that passes lines on to `handler`, or -1.
    int boundTo(QtMessageHandler handler) const
    {
        for (int i = 0; i < kRelays; ++i)
            if (bound.test(std::size_t(i)) && g_below[i].load(std::memory_order_relaxed) == handler)
                return i;
        return -1;
    }
};

Relays& relays()
{
    static Relays all;
    return all;
}

// Has a relay stand in front of the installed handler: the one that is there already, the one
// bound to that handler, or a free one bound to it now. False when every relay is bound.
bool putRelayInFront()
{
    Relays& r = relays();
    QMutexLocker lock(&r.mutex);
    const int probe = r.free();
    if (probe < 0) {
        if (r.saidFull)
            return false;
        r.saidFull = true;
        lock.unlock();
        qDebug() << "picture reader: a relay stands in front of" << kRelays
                 << "handlers already; lines of readings in front of others are not counted";
        return false;
    }
    // Qt tells what is installed only in exchange for something else: a free relay takes the
    // place, standing in front of what it finds there.
    g_below[probe].store(nullptr, std::memory_order_release);
    const QtMessageHandler top = qInstallMessageHandler(kRelayHandlers[std::size_t(probe)]);
    g_below[probe].store(top, std::memory_order_release);
    int placed = relayIndex(top);
    if (placed < 0)
        placed = r.boundTo(top);
    if (placed < 0) {
        r.bound.set(std::size_t(probe)); // it stays in front, for good
        return true;
    }
    // A relay of its own stands in front of that handler already: it goes back there. The probe
    // is free again unless a handler was installed over it meanwhile and holds it.
    r.bound.set(std::size_t(placed));
    const QtMessageHandler over = qInstallMessageHandler(kRelayHandlers[std::size_t(placed)]);
    if (over != kRelayHandlers[std::size_t(probe)]) {
        qInstallMessageHandler(over);
        r.bound.set(std::size_t(probe));
    }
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
