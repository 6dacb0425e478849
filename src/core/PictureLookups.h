#pragma once
// Looks up the host names of pictures that viewers (and the service) name, apart from the program's
// own lookups.
//
// Qt resolves every name of the process (QHostInfo, and with it every request and socket of the
// program's own) in one pool of 20 threads, and a lookup it gives up on still holds its thread until
// the system's resolver returns. A viewer who names pictures at names that answer slowly (a wildcard
// name gives any number of them) would hold that pool, and the program's own requests and sockets
// would wait behind them. So picture names are asked here, of a resolver of their own
// (PictureResolver: one thread that waits on no name, so a name that answers slowly or never holds
// no thread, and any number of viewers' slow names never hold back another's), within bounds of
// their own, shared fairly between viewers:
// - one viewer has at most kViewerPictureLookups lookups at once (its questions still in flight
//   after their pictures gave up on them included, so a viewer's stuck names never add up), and at
//   most kPictureLookupsInFlight questions are in flight in all (a bound of memory: each holds a
//   few hundred bytes until the resolver gives it up, within kPictureNameBoundMs);
// - the room gives kRoomPictureLookups turns at once: a lookup starts in a turn and keeps it
//   kPictureLookupTurnMs at most (about what a name takes to answer); one that runs longer goes on
//   outside the room's turns (its viewer's bound and the bound in flight still count it), so that
//   names that answer slowly never keep other viewers' names from starting, and the resolver is
//   asked a few names at a time, not a flood's at once;
// - the others wait, and start in turn between viewers, never in the order they came: a viewer
//   with no lookup running goes before any viewer with one, and otherwise viewers take turns, so
//   one viewer's waiting names never go ahead of another viewer's first. At most
//   kViewerPictureLookupsWaiting wait for one viewer and kRoomPictureLookupsWaiting for the room;
//   when the room's are all taken, the viewer with the most lookups (running and waiting) gives its
//   last waiting one up to a viewer with fewer;
// - a lookup holds its turn only as long as its picture waits for it: when the picture's time-out
//   comes first, the picture is told so (Unanswered) and the turn goes to the next, while the
//   question stays in flight until the resolver gives it up;
// - a picture that has waited so long that less than a quarter of its time-out is left is refused
//   rather than started: its lookup would most likely be given up.
// A picture refused for want of room (a queue full, its time-out spent waiting, the bound in flight
// reached) says so (NoRoom): it may be asked again once there is room (whenPictureLookupsHaveRoom).
// One whose name got no answer in time (Unanswered) may be asked again later: a name slow once is
// not slow for good. One refused for what its name is (no such name) stays refused.
// A name's answer is kept for a minute (as Qt keeps its own), so the pictures of one host ask once,
// those that waited while it was asked included; the addresses are judged again for every picture.

#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>

class QObject;

namespace solvek
{

inline constexpr int kRoomPictureLookups = 6;
inline constexpr int kPictureLookupTurnMs = 200;
inline constexpr int kViewerPictureLookups = 2;
inline constexpr int kRoomPictureLookupsWaiting = 64;
inline constexpr int kViewerPictureLookupsWaiting = 8;
inline constexpr int kPictureLookupsInFlight = 512;

enum class PictureLookup {
    Answered,   // with every address the name has
    Refused,    // no such name
    Unanswered, // asked, and no answer within the time-out, or the resolver failed for now
    NoRoom,     // not asked: no room for it (it may be asked again later)
};

// Looks up `name` (a host name, not a literal address) for a picture `viewer` named (empty for the
// service's), within `timeoutMs` from this call. Calls `done` once, later (never inside this call),
// on `context`'s thread, and not at all once `context` is gone: with the outcome and, when
// answered, every address the name has.
void lookUpPictureName(const QString& name, const QString& viewer, int timeoutMs, QObject* context,
                       std::function<void(PictureLookup outcome, const QList<QHostAddress>& addresses)> done);

// Calls `ready` once, later, on `context`'s thread (not at all once `context` is gone), when the
// picture lookups have room for `viewer` again: a lookup has ended, the viewer has none running or
// waiting (its slow names have ended), the room's queue is no more than half full and room in
// flight is left.
void whenPictureLookupsHaveRoom(const QString& viewer, QObject* context, std::function<void()> ready);

} // namespace solvek
