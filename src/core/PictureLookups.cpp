#include "core/PictureLookups.h"

#include "core/PictureResolver.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace solvek
{

namespace
{

using Clock = std::chrono::steady_clock;
using Done = std::function<void(PictureLookup, const QList<QHostAddress>&)>;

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
    bool inTurn = false; // holds one of the room's turns
};
using LookupPtr = std::shared_ptr<Lookup>;

class Lookups
{
public:
    static Lookups& instance()
    {
        // Never destroyed: the resolver's answers may come while the process ends.
        static Lookups* lookups = new Lookups;
        return *lookups;
    }

    void add(const LookupPtr& lookup)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QList<QHostAddress> known;
        if (answered(lookup->name, &known)) {
            settle(lookup, PictureLookup::Answered, known);
            return;
        }
        Viewer& viewer = m_viewers[lookup->viewer];
        if (int(viewer.waiting.size()) >= kViewerPictureLookupsWaiting) {
            settle(lookup, PictureLookup::NoRoom, {});
            return;
        }
        if (m_waiting >= kRoomPictureLookupsWaiting && !makeRoomFor(viewer)) {
            forgetIfIdle(lookup->viewer);
            settle(lookup, PictureLookup::NoRoom, {});
            return;
        }
        if (viewer.waiting.empty())
            m_turns.push_back(lookup->viewer);
        viewer.waiting.push_back(lookup);
        ++m_waiting;
        pump();
    }

    // The picture's time-out came, or (`watched` false) its context went.
    void giveUp(const LookupPtr& lookup, bool watched)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        lookup->watched = lookup->watched && watched;
        PictureLookup outcome = PictureLookup::NoRoom; // its whole time-out spent waiting for a start
        if (lookup->state == Lookup::State::Waiting) {
            removeWaiting(lookup);
        } else if (lookup->state == Lookup::State::Running) {
            // The turn goes to the next; the question, and the viewer's count, stay taken until the
            // resolver gives it up.
            endTurn(lookup);
            outcome = PictureLookup::Unanswered; // asked, and no answer in time
        } else {
            return;
        }
        settle(lookup, outcome, {});
        endTurnsOver();
        pump();
        sayRoom();
    }

    // The lookup's turn is over: it goes on outside the room's turns, once room in flight is left
    // for the turns (else when a question ends).
    void turnOver(const LookupPtr& lookup)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (lookup->state != Lookup::State::Running || !lookup->inTurn)
            return;
        // Only lookups that still hold a turn wait here: at most one a turn.
        m_turnsOver.erase(std::remove_if(m_turnsOver.begin(), m_turnsOver.end(),
                                         [](const LookupPtr& l) {
                                             return l->state != Lookup::State::Running || !l->inTurn;
                                         }),
                          m_turnsOver.end());
        m_turnsOver.push_back(lookup);
        endTurnsOver();
        pump();
    }

    void whenRoom(const QString& viewer, QObject* context, std::function<void()> ready)
    {
        // The waiter lives on the caller's thread, a child of its context: gone with it.
        auto* waiter = new QObject(context);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_roomWaiters.push_back({viewer, waiter, std::move(ready)});
        QObject::connect(waiter, &QObject::destroyed, [this, waiter] {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_roomWaiters.erase(std::remove_if(m_roomWaiters.begin(), m_roomWaiters.end(),
                                               [waiter](const RoomWaiter& w) { return w.object == waiter; }),
                                m_roomWaiters.end());
        });
    }

private:
    struct Viewer {
        std::deque<LookupPtr> waiting;
        int running = 0; // questions not ended, those given up included
    };

    // The room's queue is full: the viewer with the most lookups (running and waiting) gives its
    // last waiting one up to `viewer`, when it has more than one more than `viewer`. Running ones
    // count: a viewer whose names answer slowly keeps its waiting ones from starting, and any
    // number of such viewers would otherwise hold the whole queue, one each, from a viewer whose
    // first picture would start at once.
    bool makeRoomFor(const Viewer& viewer)
    {
        const auto held = [](const Viewer& v) { return v.waiting.size() + std::size_t(v.running); };
        Viewer* most = nullptr;
        for (auto& v : m_viewers)
            if (!v.second.waiting.empty() && (!most || held(v.second) > held(*most)))
                most = &v.second;
        if (!most || held(*most) <= held(viewer) + 1)
            return false;
        const LookupPtr given = most->waiting.back();
        removeWaiting(given);
        settle(given, PictureLookup::NoRoom, {});
        return true;
    }

    void removeWaiting(const LookupPtr& lookup)
    {
        Viewer& viewer = m_viewers[lookup->viewer];
        const auto it = std::find(viewer.waiting.begin(), viewer.waiting.end(), lookup);
        if (it == viewer.waiting.end())
            return;
        viewer.waiting.erase(it);
        --m_waiting;
        if (viewer.waiting.empty())
            m_turns.erase(std::remove(m_turns.begin(), m_turns.end(), lookup->viewer), m_turns.end());
        forgetIfIdle(lookup->viewer);
    }

    void endTurn(const LookupPtr& lookup)
    {
        if (lookup->inTurn) {
            lookup->inTurn = false;
            --m_inTurn;
        }
    }

    // Ends the turns that are over, as long as that leaves room in flight for each of the room's
    // turns: a lookup outside the turns stays in flight as long as its question does.
    void endTurnsOver()
    {
        while (!m_turnsOver.empty() &&
               m_inFlight - m_inTurn < kPictureLookupsInFlight - kRoomPictureLookups) {
            const LookupPtr lookup = m_turnsOver.front();
            m_turnsOver.pop_front();
            if (lookup->state == Lookup::State::Running)
                endTurn(lookup);
        }
    }

    // The viewer whose waiting lookup starts next: the first in turn with none running, else the
    // first in turn below its bound; m_turns.end() when none may start.
    std::deque<QString>::iterator nextInTurn()
    {
        auto below = m_turns.end();
        for (auto it = m_turns.begin(); it != m_turns.end(); ++it) {
            const int running = m_viewers[*it].running;
            if (running == 0)
                return it;
            if (running < kViewerPictureLookups && below == m_turns.end())
                below = it;
        }
        return below;
    }

    // Starts what may start, viewers in turn; refuses what waited too long.
    void pump()
    {
        const Clock::time_point now = Clock::now();
        while (m_inTurn < kRoomPictureLookups && m_inFlight < kPictureLookupsInFlight) {
            const auto turn = nextInTurn();
            if (turn == m_turns.end())
                return;
            const QString name = *turn;
            m_turns.erase(turn);
            Viewer& viewer = m_viewers[name];
            const LookupPtr lookup = viewer.waiting.front();
            viewer.waiting.pop_front();
            --m_waiting;
            if (!viewer.waiting.empty())
                m_turns.push_back(name); // its next waits for the others' turns
            QList<QHostAddress> known;
            if (answered(lookup->name, &known)) { // while it waited, another picture asked it
                forgetIfIdle(name);
                settle(lookup, PictureLookup::Answered, known);
                continue;
            }
            if ((now - lookup->requested) * 4 > lookup->timeout * 3) {
                forgetIfIdle(name);
                settle(lookup, PictureLookup::NoRoom, {});
                continue;
            }
            ++viewer.running;
            ++m_inTurn;
            ++m_inFlight;
            lookup->state = Lookup::State::Running;
            lookup->inTurn = true;
            // Answered on the resolver's thread, which waits on no name.
            const bool asked = PictureResolver::instance().resolve(
                lookup->name, [this, lookup](NameAnswer answer, const QList<QHostAddress>& addresses) {
                    answered(lookup, answer, addresses);
                });
            if (!asked) {
                --viewer.running;
                --m_inTurn;
                --m_inFlight;
                lookup->inTurn = false;
                forgetIfIdle(name);
                settle(lookup, PictureLookup::NoRoom, {});
                continue;
            }
            // The turn's end is timed on the watch's thread (the one with an event loop).
            if (lookup->watched) {
                QTimer* watch = lookup->watch;
                QMetaObject::invokeMethod(
                    watch,
                    [watch, lookup] {
                        QTimer::singleShot(kPictureLookupTurnMs, watch,
                                           [lookup] { Lookups::instance().turnOver(lookup); });
                    },
                    Qt::QueuedConnection);
            }
        }
    }

    // The resolver's answer (on its thread).
    void answered(const LookupPtr& lookup, NameAnswer answer, const QList<QHostAddress>& addresses)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_inFlight;
        --m_viewers[lookup->viewer].running;
        forgetIfIdle(lookup->viewer);
        if (answer == NameAnswer::Found)
            keep(lookup->name, addresses);
        if (lookup->state == Lookup::State::Running) {
            endTurn(lookup);
            settle(lookup,
                   answer == NameAnswer::Found        ? PictureLookup::Answered
                   : answer == NameAnswer::NoSuchName ? PictureLookup::Refused
                                                      : PictureLookup::Unanswered,
                   addresses);
        }
        endTurnsOver();
        pump();
        sayRoom();
    }

    bool answered(const QByteArray& name, QList<QHostAddress>* addresses) const
    {
        const auto known = m_answers.find(name);
        if (known == m_answers.end() || Clock::now() - known->second.when >= kAnswerKept)
            return false;
        *addresses = known->second.addresses;
        return true;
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
    void settle(const LookupPtr& lookup, PictureLookup outcome, const QList<QHostAddress>& addresses)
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
            [watch, done, outcome, addresses] {
                watch->deleteLater();
                done(outcome, addresses);
            },
            Qt::QueuedConnection);
    }

    // A lookup ended: those who wait for room for a viewer with nothing running or waiting are
    // told, while the room's queue is no more than half full and room in flight is left.
    void sayRoom()
    {
        if (m_waiting > kRoomPictureLookupsWaiting / 2 || m_inFlight >= kPictureLookupsInFlight)
            return;
        for (auto it = m_roomWaiters.begin(); it != m_roomWaiters.end();) {
            if (m_viewers.count(it->viewer) > 0) {
                ++it;
                continue;
            }
            QObject* object = it->object;
            QMetaObject::invokeMethod(
                object,
                [object, ready = std::move(it->ready)] {
                    object->deleteLater();
                    ready();
                },
                Qt::QueuedConnection);
            it = m_roomWaiters.erase(it);
        }
    }

    void forgetIfIdle(const QString& viewer)
    {
        const auto it = m_viewers.find(viewer);
        if (it != m_viewers.end() && it->second.waiting.empty() && it->second.running == 0)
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
    std::unordered_map<QString, Viewer, Hash> m_viewers;
    std::deque<QString> m_turns; // viewers with lookups waiting, in the order of their turns
    int m_waiting = 0;           // lookups waiting, all viewers'
    int m_inTurn = 0;            // lookups holding one of the room's turns
    int m_inFlight = 0;          // questions the resolver has not ended
    std::unordered_map<QByteArray, Answer, Hash> m_answers; // names answered lately
    std::deque<LookupPtr> m_turnsOver; // lookups whose turn is over, waiting for room in flight
    struct RoomWaiter {
        QString viewer;
        QObject* object;
        std::function<void()> ready;
    };
    std::vector<RoomWaiter> m_roomWaiters;
};

} // namespace

void lookUpPictureName(const QString& name, const QString& viewer, int timeoutMs, QObject* context,
                       std::function<void(PictureLookup, const QList<QHostAddress>&)> done)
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

void whenPictureLookupsHaveRoom(const QString& viewer, QObject* context, std::function<void()> ready)
{
    Lookups::instance().whenRoom(viewer, context, std::move(ready));
}

} // namespace solvek
