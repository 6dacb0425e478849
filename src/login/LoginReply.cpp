/*
 * Builds the login service's requests and reads its replies. Each request made by loginRequest
 * carries the shared transfer timeout, and loginFormRequest adds the form content type on top. The
 * timeout is read when a request is built, so setLoginRequestTimeoutMs affects only requests made
 * afterwards. readLoginJson, replyCode and loginInfoFromData unpack a reply envelope step by step
 * into a LoginInfo.
 */
#include "login/LoginReply.h"

#include "core/NetUtils.h"

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkReply>

namespace solvek
{

namespace
{
int s_loginRequestTimeoutMs = kLoginRequestTimeoutMs;
}

int loginRequestTimeoutMs()
{
    return s_loginRequestTimeoutMs;
}

void setLoginRequestTimeoutMs(int ms)
{
    s_loginRequestTimeoutMs = ms;
}

QNetworkRequest loginRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    // Qt aborts the transfer when no data moves for this many milliseconds, and a value of 0 turns
    // that off.
    request.setTransferTimeout(s_loginRequestTimeoutMs);
    return request;
}

QNetworkRequest loginFormRequest(const QUrl& url)
{
    QNetworkRequest request = loginRequest(url);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    return request;
}

bool readLoginJson(QNetworkReply* reply, QJsonObject* out)
{
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "Network error:" << solvek::replyError(reply);
        return false;
    }
    // The header must equal kLoginJsonContentType exactly, so any other spelling or added
    // parameter is refused before the body is read.
    if (!reply->hasRawHeader("Content-Type"))
        return false;
    const QByteArray type = reply->rawHeader("Content-Type");
    qDebug() << "type: " << type;
    if (type != kLoginJsonContentType)
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    // Malformed JSON and a top-level array both end here, and `out` is written only on the true
    // return.
    if (!doc.isObject()) {
        qDebug() << "invalid json data";
        return false;
    }
    *out = doc.object();
    return true;
}

int replyCode(const QJsonObject& envelope)
{
    // A missing or non-numeric code reads as 0, which callers' comparisons with 200 treat as
    // failure.
    return envelope.value(QStringLiteral("code")).toInt(0);
}

bool loginInfoFromData(const QJsonObject& data, qint32 loginType, LoginInfo* out)
{
    LoginInfo info;
    info.uid = data.value(QStringLiteral("uid")).toInt(0);
    info.wechat_user_space_id = data.value(QStringLiteral("wechat_user_space_id")).toInt(0);
    info.name = data.value(QStringLiteral("name")).toString();
    info.photo = data.value(QStringLiteral("photo")).toString();
    info.token = data.value(QStringLiteral("token")).toString().toUtf8();
    info.loginType = loginType;
    // Missing fields read as 0 or empty; only an empty token rejects the data, and `out` then
    // stays as it was.
    if (info.token.isEmpty())
        return false;
    *out = info;
    return true;
}

} // namespace solvek
