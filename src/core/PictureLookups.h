#pragma once
// Looks up the host names of pictures that viewers (and the service) name, apart from the program's
// own lookups.
//
// Qt resolves every name of the process (QHostInfo, and with it every request and socket of the
// program's own) in one pool of 20 threads, and a lookup it gives up on still holds its thread until
// the system's resolver returns. A viewer who names pictures at names that answer slowly (a wildcard
// name gives any number of them) would hold that pool, and the program's own requests and sockets
// would wait behind them. So picture names are looked up here, on threads of their own, within
// bounds of their own:
// - at most kRoomPictureLookups names are looked up at once for the whole room, and at most
//   kViewerPictureLookups for one viewer (a viewer's lookups still running after their pictures gave
//   up on them included, so a viewer's stuck lookups never add up);
// - the others wait their turn, in the order they came, up to kRoomPictureLookupsWaiting for the
//   room and kViewerPictureLookupsWaiting for one viewer; past that a picture is refused at once;
// - a lookup holds its room slot only as long as its picture waits for it: when the picture's time-
//   out comes first, the picture is refused and the slot goes to the next, while the thread, stuck
//   in the system's resolver, ends when that returns. At most kPictureLookupThreads threads run,
//   stuck ones included; while that many are stuck (a resolver that never returns), pictures wait
//   their turn until their time-out and are refused;
// - a picture that has waited so long that less than a quarter of its time-out is left is refused
//   rather than started: its lookup would most likely be given up and leave a thread behind.
// A name's answer is kept for a minute (as Qt keeps its own), so the pictures of one host ask once;
// the addresses are judged again for every picture.

#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>

class QObject;

namespace solvek
{

inline constexpr int kRoomPictureLookups = 6;
inline constexpr int kViewerPictureLookups = 2;
inline constexpr int kRoomPictureLookupsWaiting = 64;
inline constexpr int kViewerPictureLookupsWaiting = 8;
inline constexpr int kPictureLookupThreads = 32;

// Looks up `name` (a host name, not a literal address) for a picture `viewer` named (empty for the
// service's), within `timeoutMs` from this call. Calls `done` once, later (never inside this call),
// on `context`'s thread, and not at all once `context` is gone: with `answered` and every address
// the name has when the resolver answered in time, else with `answered` false (no such name, refused
// at once, or not in time).
void lookUpPictureName(const QString& name, const QString& viewer, int timeoutMs, QObject* context,
                       std::function<void(bool answered, const QList<QHostAddress>& addresses)> done);

} // namespace solvek
