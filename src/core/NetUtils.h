#pragma once
// The shared client of the service's open API.
//
// One network access manager for the open-API requests of the whole program; replies are judged
// against the service's JSON envelope {"code", "msg", "data"} and handed back through callbacks
// on the GUI thread. After a login every request carries the token in the "openapitoken"
// header. Build form bodies with solvek::FormBody.

#include "core/LoginInfo.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

using NetRawCallback = std::function<void(const QByteArray&)>;
using NetJsonCallback = std::function<void(const QJsonObject&)>;
using NetErrorCallback = std::function<void(const QString&)>;

namespace solvek {
// Every reply from outside has a size bound: past it (or when the reply announces more) the
// reply is aborted and finishes with an error, so an endless body cannot fill memory.
void limitReplySize(QNetworkReply* reply, qint64 maxBytes);

// A bounded, secret-free form of a request or reply body for the log: the values of keys that
// hold credentials (token, signature, password, pass phrase, secret, ticket, access keys, any name
// ending in "key" such as api_key and stream_key but a key of the keyboard such as hotkey, auth and
// names made with it such as auth_key, session ids such as PHPSESSID, JSESSIONID, session_id and
// sid, and their Chinese labels such as 密码, 推流密钥, 口令, 令牌, 签名), whatever their case and
// whatever digits and separators ('_', '-', '.') stand around the word (md5_sign, token_v2,
// api_key2, oauth2_token), after a colon or an equals sign (full-width ones too), are masked, in
// JSON and in form bodies alike, a closing quote or sentence mark (full-width ones too) after a
// value kept; a JSON object or array under such a key keeps its brackets and keys, every value in
// it masked. JSON carried inside a JSON string is read the same at any depth of escaping, and a
// key name written with \u escapes is the name it spells. Words that only hold the letters of a
// credential's word name none (signal, design, assignee, sign_in), nor does "pwd" with a path for
// its value (the working folder). Their percent-encoded forms too (api%5Fkey=,
// %22token%22%3A%22...%22, a query inside a query's value), the value ending at an encoded quote,
// '&', ',' or bracket. So are the body of a multipart form part and the content of an XML element
// named after a credential (<password>, <wsse:Token>), a JSON web token standing alone, a run of
// base64 whose text (JSON, a form) holds a credential, and a credential in prose after the word
// naming it ("token 8f3a2b1c9d0e", "令牌为8f3a2b1c9d0e"). The text is cut to a few hundred bytes,
// and masking it costs about its length whatever it holds (core/CredentialMask.h). Headers
// that carry a credential or a session (Authorization and Proxy-Authorization of any scheme, Cookie,
// Set-Cookie, an API key), whatever the case of their names, and path parameters that carry a
// session (";jsessionid=...") are masked with their whole values.
// Push addresses (rtmp, trtc...) keep only their host and application: the stream name and its
// signature are the stream key. Room frames go through this too.
QByteArray loggable(const QByteArray& body);
constexpr int kMaxLoggedBodyBytes = 512;
// An address as the log may show it: scheme, host, port and path. User info, query and fragment
// go (a signed address carries its signature in the query), and push addresses keep their host
// and application only, as loggable shows them. The text form works on characters, so text that
// is no valid address is cut too: at its first '?' or '#', and of its user info: what its
// authority holds (up to the first '/': an '@' past it is the path's), or, where a ':' there
// starts no port number (a password holding a '/'), up to the first later '@' a host follows.
// A QUrl that is not valid shows as "(invalid address)".
QString loggableUrl(const QUrl& url);
QString loggableUrl(const QString& address);
// Text that may quote addresses, such as Qt's error texts or a library's log lines: every address
// in it as loggableUrl shows it, the words around it kept, then the whole masked and bounded as
// loggable does. Qt writes addresses with their blanks decoded, so where an address ends is read
// from what follows it:
// - An address runs at most from its scheme to the end of its line (a quote, an angle bracket or
//   a control character, which Qt never writes decoded), or to the " - server replied: " Qt puts
//   after it (the last one on the line). Where that separator ends it, or the quote or angle
//   bracket that also opens it, all of it up there is the address.
// - Its user info is only what its authority holds: the authority ends at the first '/', '?' or
//   '#' after the scheme, or blank (not where all of the run is the address: Qt writes user info
//   decoded), as loggableUrl reads it, a ':' that starts no port number letting a password go on.
//   An '@' past it, in the path or in the words after the address, is no user info: the host
//   shown is the one the address names.
// - Its query or fragment starts at a '?' or '#' with no blank on either side (Qt writes them
//   encoded in a path; after a word, one before a blank is punctuation). It ends at its first
//   blank unless the text goes on looking like key=value&key=value: it runs on to the last word
//   (before the next address that starts a word) that holds a '=' or a '&', a value with a decoded
//   blank followed by more pairs; and its last value takes the rest of the line when its key names
//   a password or an authorization, or when the next word with a letter or digit does not read as
//   prose (letters, capitalised or not, perhaps in a bracket or with punctuation after them, or a
//   word of a script without case): "k=S1 X" may be one decoded value, "failed after 3 retries"
//   is not. So a decoded value whose later words read as prose shows them, as words. A closing
//   quote, bracket, parenthesis, comma, semicolon, colon, point or exclamation mark right after its
//   last value is the words'.
// - A push address keeps its host and application; its stream key runs to its query, and without
//   one to the end of the line (a key may hold blanks).
// - The words after an address stay; an address among them, or in another one's path, is masked
//   on its own; one in a query goes with the query.
QString loggableText(const QString& text);
// Text from a socket or reply whose own address is `own`, such as its errorString(): every form of
// that address Qt writes (encoded or decoded) is put as loggableUrl shows it, and its query, user
// info, fragment and a push address's key are masked wherever else they stand (a status line may
// quote the request's target); then loggableText. Use it whenever such a text reaches the log.
QString loggableError(const QString& text, const QUrl& own);
// Why a reply failed, fit for the log and for error callbacks: Qt's error text with its addresses
// masked (loggableError), the reply's own address named when the text does not name it, Qt's error
// code and the HTTP status when one came.
QString replyError(const QNetworkReply* reply);
// Whether `url` is an endpoint whose replies hand out credentials (login tokens, signatures,
// storage credentials, push addresses, the co-host link token): only their envelope is logged.
bool repliesWithCredentials(const QUrl& url);
} // namespace solvek

// Judges the envelope of a reply body: success ("code" "200", "1", 1 or 200) calls onSuccess with
// the whole object; anything else calls onError (when set) with "msg", "JSON is not an object"
// or the parser's error text.
void doDataToJson(const QByteArray& body, const NetJsonCallback& onSuccess, const NetErrorCallback& onError);

class NetUtils : public QObject
{
    Q_OBJECT
public:
    // A request that transfers nothing for this long ends in the error callback.
    static constexpr int kDefaultTransferTimeoutMs = 30000;
    // The largest open-API reply taken (the longest page of chat history is far below it).
    static constexpr qint64 kMaxReplyBytes = 8 * 1024 * 1024;

    static NetUtils* getInstance();

    void getAsync(const QUrl& url, const NetRawCallback& onSuccess, const NetErrorCallback& onError = {});
    void postAsync(const QUrl& url, const QByteArray& body, const NetRawCallback& onSuccess,
                   const NetErrorCallback& onError = {}, const QString& contentType = QString());
    void getAsyncJson(const QUrl& url, const NetJsonCallback& onSuccess, const NetErrorCallback& onError = {});
    void postAsyncJson(const QUrl& url, const QByteArray& body, const NetJsonCallback& onSuccess,
                       const NetErrorCallback& onError = {}, const QString& contentType = QString());

    // The operations callers use: the URL as text, the body as text (sent as UTF-8, the locale codec).
    void getJson(const QString& url, const NetJsonCallback& onSuccess, const NetErrorCallback& onError = {});
    void postJson(const QString& url, const QString& body, const NetJsonCallback& onSuccess,
                  const NetErrorCallback& onError = {}, const QString& contentType = QString());
    void postRaw(const QString& url, const QString& body, const NetRawCallback& onSuccess,
                 const NetErrorCallback& onError = {}, const QString& contentType = QString());

    void setLoginInfo(const LoginInfo& info);
    LoginInfo getLoginInfo() const;

    // Tests shorten the transfer time-out.
    void setTransferTimeout(int ms) { m_transferTimeoutMs = ms; }
    int transferTimeout() const { return m_transferTimeoutMs; }

    // The manager every request goes through (made on first use, a child of the application).
    QNetworkAccessManager* networkManager();

private:
    NetUtils() = default;
    QNetworkRequest makeRequest(const QUrl& url) const;
    void watch(QNetworkReply* reply, const char* what, const NetRawCallback& onSuccess,
               const NetErrorCallback& onError);

    QPointer<QNetworkAccessManager> m_manager;
    LoginInfo m_loginInfo;
    int m_transferTimeoutMs = kDefaultTransferTimeoutMs;
};
