/*
 * Uploads a local file as one object to an object store, and builds presigned GET addresses; both
 * are signed with HMAC-SHA1 over a canonical string of the request and a temporary security token.
 * PutObject reads the whole file and derives its MD5, content type and date. It signs them and
 * sends a blocking PUT through a private network manager and a nested event loop. The upload is
 * bounded by a timeout and by the m_abort flag, which another thread may set. Failures come back
 * in a Result as a code and a message, taken from the service's XML error body when it has one.
 */
#include "platform/OssClient.h"

#include "core/NetUtils.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QXmlStreamReader>

namespace {
// Bound on the reply body: a download that passes it is aborted, and at most this much is read
// back for parsing.
constexpr qint64 kMaxReplyBytes = 64 * 1024;

// Canonical resource for signing: "/bucket/key" in raw UTF-8, not percent-encoded. A key "a b.png"
// is signed as "/bucket/a b.png" while the URL carries "a%20b.png".
QByteArray resourceOf(const QString& bucket, const QString& key)
{
    return "/" + bucket.toUtf8() + "/" + key.toUtf8();
}

// Percent-encodes every byte outside the unreserved set, so a base64 signature's "+", "/" and "="
// become %2B, %2F and %3D in a query value.
QByteArray encoded(const QByteArray& value)
{
    return QUrl::toPercentEncoding(QString::fromUtf8(value));
}
} // namespace

OssClient::OssClient(const QString& endpoint, const QByteArray& keyId, const QByteArray& keySecret,
                     const QByteArray& securityToken)
    : m_endpoint(endpoint), m_keyId(keyId), m_keySecret(keySecret), m_token(securityToken)
{
    while (m_endpoint.endsWith(QLatin1Char('/')))
        m_endpoint.chop(1);
}

// The lines go in this order: verb, Content-MD5, Content-Type, Date, the one x-oss header, then
// the resource. Each value must equal, byte for byte, the header PutObject sends with it.
QByteArray OssClient::putStringToSign(const QByteArray& contentMd5, const QByteArray& contentType,
                                      const QByteArray& date, const QByteArray& token, const QString& bucket,
                                      const QString& key)
{
    return "PUT\n" + contentMd5 + "\n" + contentType + "\n" + date + "\nx-oss-security-token:" + token + "\n" +
           resourceOf(bucket, key);
}

// HMAC-SHA1 of the string under the secret, base64-encoded: the 20-byte digest becomes 28
// characters.
QByteArray OssClient::sign(const QByteArray& secret, const QByteArray& stringToSign)
{
    return QMessageAuthenticationCode::hash(stringToSign, secret, QCryptographicHash::Sha1).toBase64();
}

QByteArray OssClient::authorization(const QByteArray& keyId, const QByteArray& secret, const QByteArray& stringToSign)
{
    return "OSS " + keyId + ":" + sign(secret, stringToSign);
}

// Builds an RFC 1123 date in GMT by hand, with English names whatever the locale. Qt's dayOfWeek
// runs from 1 for Monday to 7 for Sunday, hence the minus one. A day of 5 is padded to "05".
QByteArray OssClient::httpDate(const QDateTime& when)
{
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime utc = when.toUTC();
    const QDate d = utc.date();
    return QByteArray(days[d.dayOfWeek() - 1]) + ", " + QByteArray::number(d.day()).rightJustified(2, '0') + " " +
           months[d.month() - 1] + " " + QByteArray::number(d.year()) + " " +
           utc.time().toString(QStringLiteral("HH:mm:ss")).toLatin1() + " GMT";
}

// Picks the type from the lower-cased suffix, so "A.JPEG" gives image/jpeg; any other suffix, or
// none, falls back to application/octet-stream. The same value goes into the header and into the
// signed string.
QByteArray OssClient::contentTypeFor(const QString& key)
{
    const QString suffix = QFileInfo(key).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "image/jpeg";
    if (suffix == QLatin1String("gif"))
        return "image/gif";
    if (suffix == QLatin1String("bmp"))
        return "image/bmp";
    if (suffix == QLatin1String("webp"))
        return "image/webp";
    return "application/octet-stream";
}

// Scans every start element for Code and Message, keeping the last of each, cut to 200 and 1000
// characters. A malformed body ends the loop at the reader's error, keeping what was read so far;
// an empty body leaves both outputs unchanged.
void OssClient::readError(const QByteArray& body, QString* code, QString* message)
{
    QXmlStreamReader xml(body);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("Code"))
            *code = xml.readElementText().left(200);
        else if (xml.name() == QLatin1String("Message"))
            *message = xml.readElementText().left(1000);
    }
}

// A host that parses as an IP address gets the bucket as the first path segment; a host name gets
// "<bucket>." put in front of it. The key is percent-encoded with "/" kept, so "x y/z" becomes
// "x%20y/z".
QUrl OssClient::objectUrl(const QString& bucket, const QString& key) const
{
    QUrl url(m_endpoint);
    const QString keyPath = QString::fromLatin1(QUrl::toPercentEncoding(key, "/"));
    if (QHostAddress().setAddress(url.host())) {
        url.setPath(QLatin1Char('/') + bucket + QLatin1Char('/') + keyPath, QUrl::TolerantMode);
    } else {
        url.setHost(bucket + QLatin1Char('.') + url.host());
        url.setPath(QLatin1Char('/') + keyPath, QUrl::TolerantMode);
    }
    return url;
}

// expires is an absolute Unix time; 0 or less means now plus kPresignSeconds. The token is signed
// as part of the resource and also sent in the query. The query is set in strict mode because its
// values are already percent-encoded.
QString OssClient::GeneratePresignedUrl(const QString& bucket, const QString& key, qint64 expires) const
{
    if (expires <= 0)
        expires = now().toSecsSinceEpoch() + kPresignSeconds;
    const QByteArray t = QByteArray::number(expires);
    const QByteArray toSign = "GET\n\n\n" + t + "\n" + resourceOf(bucket, key) + "?security-token=" + m_token;
    QUrl url = objectUrl(bucket, key);
    url.setQuery(QString::fromLatin1("Expires=" + t + "&OSSAccessKeyId=" + encoded(m_keyId) +
                                     "&Signature=" + encoded(sign(m_keySecret, toSign)) +
                                     "&security-token=" + encoded(m_token)),
                 QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

OssClient::Result OssClient::PutObject(const QString& bucket, const QString& key, const QString& file)
{
    Result result;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        result.code = QStringLiteral("FileNotReadable");
        result.message = f.errorString();
        return result;
    }
    // Checked on the opened file's size before anything is read, so an oversized file is never
    // loaded.
    if (f.size() > kMaxFileBytes) {
        result.code = QStringLiteral("FileTooLarge");
        result.message = QStringLiteral("over %1 bytes").arg(kMaxFileBytes);
        return result;
    }
    // The whole body is held in memory, because its MD5 must be known for the header and the
    // signature before the request leaves.
    const QByteArray body = f.readAll();
    const QByteArray md5 = QCryptographicHash::hash(body, QCryptographicHash::Md5).toBase64();
    const QByteArray type = contentTypeFor(key);
    const QByteArray date = httpDate(now());

    QNetworkRequest request(objectUrl(bucket, key));
    request.setRawHeader("Date", date);
    request.setRawHeader("Content-MD5", md5);
    request.setRawHeader("Content-Type", type);
    request.setRawHeader("x-oss-security-token", m_token);
    request.setRawHeader("Authorization",
                         authorization(m_keyId, m_keySecret, putStringToSign(md5, type, date, m_token, bucket, key)));
    // This timeout only catches a transfer that stalls; the single-shot timer below bounds the
    // whole upload.
    request.setTransferTimeout(m_timeoutMs);

    // A private manager and a local loop make the call block on whatever thread runs it. The reply
    // is deleted before either of them goes out of scope.
    QNetworkAccessManager manager;
    QEventLoop loop;
    QNetworkReply* reply = manager.put(request, body);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxReplyBytes)
            reply->abort();
    });
    // The whole upload is bounded too, and an abort from another thread is seen within 50 ms.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, reply, [this, reply]() {
        if (m_abort)
            reply->abort();
    });
    watch.start(50);
    // The reply is the context, so this timer's call is dropped once the reply is deleted below.
    QTimer::singleShot(m_timeoutMs, reply, [reply]() { reply->abort(); });
    // An abort set before the loop starts, or a reply that has already finished, skips the loop. A
    // reply still running then is aborted, so its status and error are final.
    if (!m_abort && !reply->isFinished())
        loop.exec();
    else if (!reply->isFinished())
        reply->abort();

    // Status 0 when no HTTP answer arrived: the connection was refused, timed out or aborted.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray replyBody = reply->read(kMaxReplyBytes);
    // Success needs both a 2xx status and no network error, so a 2xx reply cut off by the size
    // abort counts as a failure.
    if (result.status >= 200 && result.status < 300 && reply->error() == QNetworkReply::NoError) {
        result.ok = true;
    } else {
        readError(replyBody, &result.code, &result.message);
        // Only when the body names no code do the abort flag and the network error decide the
        // result.
        if (result.code.isEmpty()) {
            result.code = m_abort ? QStringLiteral("Aborted") : QStringLiteral("NetworkError");
            result.message = solvek::replyError(reply); // logged by the uploader
        }
    }
    delete reply;
    return result;
}
