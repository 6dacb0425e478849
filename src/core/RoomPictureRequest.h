#pragma once
// Requests for pictures that the room or the service names, sent to the address that was judged.
//
// ImageUtils::isRoomPictureAddress judges an address as it is spelled. A host given by name may
// still lead to the host's own machine or network: a viewer's own domain whose DNS answers
// 127.0.0.1 or 192.168.1.1, a local resolver that answers for "localhost." with the dot. So the
// name is resolved first (apart from the program's own names and within the bounds of the
// pictures' lookups, PictureLookups.h; within pictureResolveTimeoutMs()), every address it resolves
// to is judged (ImageUtils::isInternalAddress), and the request goes to the first of them: its
// address names that IP, while the Host header and the certificate check keep the name. The
// network manager has no name left to resolve, so no second answer can lead elsewhere. The
// pictures' requests follow no redirect (Qt's default here), so no reply leads elsewhere either.
//
// The service's own hosts (the endpoint table's) and literal addresses go as they are: there is
// nothing to resolve.

#include "core/PictureResolver.h"

#include <QHostAddress>
#include <QNetworkRequest>
#include <QString>

#include <functional>

class QObject;

namespace solvek
{

// As long as the resolver itself asks (PictureResolver.h).
inline constexpr int kPictureResolveTimeoutMs = kPictureNameBoundMs;
int pictureResolveTimeoutMs();
// Tests may shorten it; 0 or less restores the default.
void setPictureResolveTimeoutMs(int ms);

// Calls `ready` with the request to send for `request`, whose address must be one
// ImageUtils::isRoomPictureAddress takes, or `refused` when it is not, or when its host name
// resolves to nothing, not within the time-out, or to any address of the host's own machine or
// network. When the lookups had no room to ask its name (PictureLookups.h), `noRoom` is called
// instead where given: such a picture may be asked again once they have room. When its name got no
// answer within the time-out, `unanswered` is called instead where given: a name slow once may be
// asked again later. One of them is called once, later (never inside this call), on `context`'s
// thread, and none once `context` is gone. `viewer` names who named the picture (a viewer's space
// id; empty for the service's pictures): the lookups are shared between viewers in turn.
void prepareRoomPictureRequest(const QNetworkRequest& request, QObject* context,
                               std::function<void(const QNetworkRequest&)> ready,
                               std::function<void()> refused, const QString& viewer = QString(),
                               std::function<void()> noRoom = {}, std::function<void()> unanswered = {});

// `request` aimed at `address`, what its host's name resolved to: the name stays in the Host
// header and is the name the server's certificate must carry.
QNetworkRequest pinnedRequest(const QNetworkRequest& request, const QHostAddress& address);

} // namespace solvek
