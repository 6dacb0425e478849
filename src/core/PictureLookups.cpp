#include "core/PictureLookups.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <netdb.h>
#include <sys/socket.h>

namespace solvek
{

namespace
{

using Clock = std::chrono::steady_clock;
using Done = std::function<void(bool, const QList<QHostAddress>&)>;

constexpr std::chrono::seconds kAnswerKept{60};
constexpr std::size_t kAnswersKept = 256;

// One picture's lookup. Its watch lives on the caller's thread as a child of the caller's context:
// it times the lookup out, is the receiver of the answer (gone with the context, and the answer
// with it), and tells when the context goes.
struct Lookup {
    enum class State { Waiting, Running, Settled };
    QByteArray name;
    QString viewer;
    Clock::time_point requested;
    Clock::duration timeout;
    QTimer* watch = nullptr;
    bool watched = true; // the watch (so the context) still exists
    Done done;
    State state = State::Waiting;
};
using LookupPtr = std::shared_ptr<Lookup>;

// The system's resolver, as Qt asks it: every address the name has, each once.
bool resolve(const QByteArray& name, QList<QHostAddress>* addresses)
{
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    int result = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
    if (result == EAI_BADFLAGS) {
        hints.ai_flags = 0;
        result = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
    }
    if (result != 0)
        return false;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const QHostAddress address(a->ai_addr);
        if (!address.isNull() && !addresses->contains(address))
            addresses->append(address);
    }
    ::freeaddrinfo(found);
    return !addresses->isEmpty();
}

class Lookups
{
public:
    static Lookups& instance()
    {
        // Never destroyed: a lookup's thread may outlive everything else of the process.
        static Lookups* lookups = new Lookups;
        return *lookups;
    }

    void add(const LookupPtr& lookup)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto known = m_answers.find(lookup->name);
        if (known != m_answers.end() && Clock::now() - known->second.when < kAnswerKept) {
            settle(lookup, true, known->second.addresses);
            return;
        }
        Counts& viewer = m_viewers[lookup->viewer];
        if (int(m_waiting.size()) >= kRoomPictureLookupsWaiting ||
            viewer.waiting >= kViewerPictureLookupsWaiting) {
            forgetIfIdle(lookup->viewer);
            settle(lookup, false, {});
            return;
        }
        m_waiting.push_back(lookup);
        ++viewer.waiting;
        pump();
    }

    // The picture's time-out came, or (`watched` false) its context went.
    void giveUp(const LookupPtr& lookup, bool watched)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        lookup->watched = lookup->watched && watched;
        if (lookup->state == Lookup::State::Waiting) {
            for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
                if (*it == lookup) {
                    m_waiting.erase(it);
                    break;
                }
            }
            --m_viewers[lookup->viewer].waiting;
            forgetIfIdle(lookup->viewer);
        } else if (lookup->state == Lookup::State::Running) {
            // The room's slot goes to the next; the thread, and the viewer's slot, stay taken until
            // the resolver returns.
            --m_roomRunning;
        } else {
            return;
        }
        settle(lookup, false, {});
        pump();
    }

private:
    struct Counts {
        int waiting = 0;
        int running = 0; // threads not returned, stuck ones included
    };

    // Starts what may start, in the order the lookups came; a viewer at its bound lets the others
    // pass.
    void pump()
    {
        const Clock::time_point now = Clock::now();
        for (auto it = m_waiting.begin(); it != m_waiting.end();) {
            if (m_roomRunning >= kRoomPictureLookups || m_threads >= kPictureLookupThreads)
                return;
            const LookupPtr lookup = *it;
            Counts& viewer = m_viewers[lookup->viewer];
            const bool late = (now - lookup->requested) * 4 > lookup->timeout * 3;
            if (!late && viewer.running >= kViewerPictureLookups) {
                ++it;
                continue;
            }
            it = m_waiting.erase(it);
            --viewer.waiting;
            if (late) {
                forgetIfIdle(lookup->viewer);
                settle(lookup, false, {});
                continue;
            }
            ++viewer.running;
            ++m_roomRunning;
            ++m_threads;
            lookup->state = Lookup::State::Running;
            try {
                std::thread([this, lookup] { run(lookup); }).detach();
            } catch (const std::system_error&) {
                --viewer.running;
                --m_roomRunning;
                --m_threads;
                forgetIfIdle(lookup->viewer);
                settle(lookup, false, {});
            }
        }
    }

    void run(const LookupPtr& lookup)
    {
        QList<QHostAddress> addresses;
        const bool answered = resolve(lookup->name, &addresses);
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_threads;
        --m_viewers[lookup->viewer].running;
        forgetIfIdle(lookup->viewer);
        if (answered)
            keep(lookup->name, addresses);
        if (lookup->state == Lookup::State::Running) {
            --m_roomRunning;
            settle(lookup, answered, addresses);
        }
        pump();
    }

    // An answer is kept a while, as Qt keeps its own: the pictures of one host (the avatars of a
    // picture service) ask once. What it holds is judged again for each picture.
    void keep(const QByteArray& name, const QList<QHostAddress>& addresses)
    {
        const Clock::time_point now = Clock::now();
        if (m_answers.size() >= kAnswersKept) {
            for (auto it = m_answers.begin(); it != m_answers.end();)
                it = now - it->second.when < kAnswerKept ? std::next(it) : m_answers.erase(it);
            if (m_answers.size() >= kAnswersKept)
                m_answers.clear();
        }
        m_answers[name] = Answer{now, addresses};
    }

    // Hands the outcome to the caller's thread (the watch receives it; gone with the context, the
    // outcome goes with it).
    void settle(const LookupPtr& lookup, bool answered, const QList<QHostAddress>& addresses)
    {
        lookup->state = Lookup::State::Settled;
        Done done = std::move(lookup->done);
        if (!lookup->watched)
            return;
        // Posted under the lock, which the watch's destruction also takes: it is alive here, and
        // what is posted to it goes with it.
        QTimer* watch = lookup->watch;
        QMetaObject::invokeMethod(
            watch,
            [watch, done, answered, addresses] {
                watch->deleteLater();
                done(answered, addresses);
            },
            Qt::QueuedConnection);
    }

    void forgetIfIdle(const QString& viewer)
    {
        const auto it = m_viewers.find(viewer);
        if (it != m_viewers.end() && it->second.waiting == 0 && it->second.running == 0)
            m_viewers.erase(it);
    }

    struct Hash {
        size_t operator()(const QString& s) const { return qHash(s); }
        size_t operator()(const QByteArray& s) const { return qHash(s); }
    };
    struct Answer {
        Clock::time_point when;
        QList<QHostAddress> addresses;
    };

    std::mutex m_mutex;
    std::deque<LookupPtr> m_waiting;
    std::unordered_map<QString, Counts, Hash> m_viewers;
    std::unordered_map<QByteArray, Answer, Hash> m_answers; // names answered lately
    int m_roomRunning = 0;                                  // lookups whose pictures still wait for them
    int m_threads = 0;                                      // lookup threads not returned
};

} // namespace

void lookUpPictureName(const QString& name, const QString& viewer, int timeoutMs, QObject* context,
                       std::function<void(bool, const QList<QHostAddress>&)> done)
{
    auto lookup = std::make_shared<Lookup>();
    lookup->name = QUrl::toAce(name);
    if (lookup->name.isEmpty())
        lookup->name = name.toUtf8(); // not an internationalised name: asked as it is, and not found
    lookup->viewer = viewer;
    lookup->requested = Clock::now();
    lookup->timeout = std::chrono::milliseconds(timeoutMs);
    lookup->done = std::move(done);
    lookup->watch = new QTimer(context);
    lookup->watch->setSingleShot(true);
    QObject::connect(lookup->watch, &QTimer::timeout, lookup->watch,
                     [lookup] { Lookups::instance().giveUp(lookup, true); });
    QObject::connect(lookup->watch, &QObject::destroyed,
                     [lookup] { Lookups::instance().giveUp(lookup, false); });
    lookup->watch->start(timeoutMs);
    Lookups::instance().add(lookup);
}

} // namespace solvek
