#include "core/NetUtils.h"

#include "core/CredentialMask.h"
#include "core/ServiceConstants.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTextCodec>

#include <algorithm>

namespace solvek {

void limitReplySize(QNetworkReply* reply, qint64 maxBytes)
{
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes) {
            qDebug() << "reply over" << maxBytes << "bytes, aborted:" << reply->url().host();
            reply->abort();
        }
    });
}

QByteArray loggable(const QByteArray& body)
{
    // Only a window around what can reach the log is read.
    QString text = QString::fromUtf8(body.left(4 * kMaxLoggedBodyBytes));
    maskCredentials(text);
    QByteArray out = text.toUtf8();
    if (out.size() > kMaxLoggedBodyBytes || body.size() > 4 * kMaxLoggedBodyBytes) {
        out.truncate(kMaxLoggedBodyBytes);
        out += "... (" + QByteArray::number(body.size()) + " bytes)";
    }
    return out;
}

namespace
{

// Schemes whose addresses carry the stream key after their host and application.
bool isPushScheme(const QString& scheme)
{
    static const QRegularExpression push(QStringLiteral("^(?:rtmp[a-z]?|trtc|srt)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return push.match(scheme).hasMatch();
}

bool endsAuthority(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#');
}

// Whether s[from, to) is a port number (perhaps empty).
bool isPort(const QString& s, int from, int to)
{
    for (int i = from; i < to; ++i)
        if (s.at(i) < QLatin1Char('0') || s.at(i) > QLatin1Char('9'))
            return false;
    return true;
}

// Where the user info of an address whose authority starts at `start` ends (just past its '@'),
// `start` when it has none; nothing from `end` on is the address's. The authority ends at the
// first '/', '?' or '#', or blank unless `blanksInside` (all of s[start, end) is known to be the
// address: Qt writes user info with its blanks decoded, and a host holds none). An '@' past the
// authority is the path's or the words' after the address, except where a ':' in the authority
// starts no port number: that is a password going on past a '/' or a blank, to the first '@' a
// host follows.
int userInfoEnd(const QString& s, int start, int end, bool blanksInside)
{
    int authorityEnd = start;
    while (authorityEnd < end && !endsAuthority(s.at(authorityEnd)) &&
           (blanksInside || !s.at(authorityEnd).isSpace()))
        ++authorityEnd;
    if (authorityEnd == start)
        return start;
    const QStringRef authority = s.midRef(start, authorityEnd - start);
    const int at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        return start + at + 1;
    const int colon = authority.indexOf(QLatin1Char(':'));
    if (colon < 0 || authority.at(0) == QLatin1Char('[') || isPort(s, start + colon + 1, authorityEnd))
        return start;
    for (int i = authorityEnd; i < end && s.at(i) != QLatin1Char('?') && s.at(i) != QLatin1Char('#'); ++i) {
        if (s.at(i) != QLatin1Char('@'))
            continue;
        int hostEnd = i + 1;
        while (hostEnd < end && !endsAuthority(s.at(hostEnd)) && !s.at(hostEnd).isSpace() &&
               s.at(hostEnd) != QLatin1Char('@'))
            ++hostEnd;
        if (hostEnd > i + 1 && (hostEnd == end || s.at(hostEnd) != QLatin1Char('@')))
            return i + 1;
    }
    return start;
}

// What loggableUrl keeps of an address, before loggable's pass over push addresses.
QString withoutCredentials(const QString& address)
{
    QString text = address.left(4 * kMaxLoggedBodyBytes);
    static const QRegularExpression queryOrFragment(QStringLiteral("[?#]"));
    const int cut = text.indexOf(queryOrFragment);
    if (cut >= 0)
        text.truncate(cut);
    const int scheme = text.indexOf(QLatin1String("://"));
    const int start = scheme < 0 ? 0 : scheme + 3;
    text.remove(start, userInfoEnd(text, start, text.size(), true) - start);
    return text;
}

int wordEnd(const QString& s, int from, int end)
{
    while (from < end && !s.at(from).isSpace())
        ++from;
    return from;
}

int nextWord(const QString& s, int from, int end)
{
    while (from < end && s.at(from).isSpace())
        ++from;
    return from;
}

// A word of prose: letters, capitalised or not, perhaps in a bracket or with punctuation after
// them, or a word of a script without case. Tokens, signatures and keys are not.
bool readsAsProse(const QStringRef& word)
{
    static const QRegularExpression prose(QStringLiteral(
        R"re(^[(\[\x{FF08}]?(?:\p{Lo}|\p{Lu}?\p{Ll}+(?:[-'\x{2019}]\p{Ll}+)*[^\p{L}\p{N}]*$))re"));
    return prose.match(word).hasMatch();
}

// The places of a text that reading its addresses needs, found in one pass, so that reading each
// address costs about its own length whatever the rest of the text holds.
class TextMap
{
public:
    struct Span {
        int begin;
        int end;
    };

    explicit TextMap(const QString& s)
    {
        // Schemes ("name://"), leftmost first, none inside another.
        int floor = 0;
        for (int k = s.indexOf(QLatin1String("://")); k >= 0; k = s.indexOf(QLatin1String("://"), k + 1)) {
            int p = k;
            while (p > floor && isSchemeChar(s.at(p - 1)))
                --p;
            while (p < k && !isLetter(s.at(p)))
                ++p;
            if (p == k)
                continue;
            m_schemes.append({p, k + 3});
            floor = k + 3;
        }
        // Ends of lines: Qt writes an address with its blanks decoded and everything else that
        // cannot stand in one (quotes, angle brackets, control characters) still encoded.
        for (int i = 0; i < s.size(); ++i) {
            const QChar c = s.at(i);
            if (c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>') ||
                c.unicode() < 0x20 || c.unicode() == 0x7f)
                m_lineStops.append(i);
        }
        m_lineStops.append(s.size());
        // Runs of words: a line, cut where an address starts a word; in each, its last word that
        // holds a '=' or a '&'.
        QVector<int> stops = m_lineStops;
        for (const Span& scheme : qAsConst(m_schemes))
            if (scheme.begin > 0 && s.at(scheme.begin - 1).isSpace())
                stops.append(scheme.begin);
        std::sort(stops.begin(), stops.end());
        int from = 0;
        for (const int stop : qAsConst(stops)) {
            Span pair{-1, -1};
            for (int w = from; w < stop;) {
                while (w < stop && s.at(w).isSpace())
                    ++w;
                int e = w;
                bool holdsPair = false;
                for (; e < stop && !s.at(e).isSpace(); ++e)
                    holdsPair = holdsPair || s.at(e) == QLatin1Char('=') || s.at(e) == QLatin1Char('&');
                if (holdsPair)
                    pair = {w, e};
                w = e;
            }
            m_runs.append({from, stop});
            m_lastPairs.append(pair);
            from = stop;
        }
    }

    // The first scheme that starts at or after `from` ({-1, -1} when none does).
    Span scheme(int from) const
    {
        const auto it = std::lower_bound(m_schemes.begin(), m_schemes.end(), from,
                                         [](const Span& a, int at) { return a.begin < at; });
        return it == m_schemes.end() ? Span{-1, -1} : *it;
    }
    // The end of the line that `at` is on (a place that ends lines, or the text's size).
    int lineStop(int at) const { return *std::lower_bound(m_lineStops.begin(), m_lineStops.end(), at); }
    // The run of words that `at` is in: its end, and its last word holding a '=' or a '&'.
    int runStop(int at) const { return run(at).end; }
    Span lastPair(int at) const { return m_lastPairs.at(int(&run(at) - m_runs.data())); }

private:
    static bool isLetter(QChar c)
    {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    }
    static bool isSchemeChar(QChar c)
    {
        return isLetter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
               c == QLatin1Char('.') || c == QLatin1Char('-');
    }
    const Span& run(int at) const
    {
        return *std::upper_bound(m_runs.begin(), m_runs.end() - 1, at,
                                 [](int a, const Span& r) { return a < r.end; });
    }

    QVector<Span> m_schemes;
    QVector<int> m_lineStops;
    QVector<Span> m_runs;
    QVector<Span> m_lastPairs;
};

// Where a query or fragment whose last word ends at `last` ends: a closing quote, bracket,
// parenthesis, comma or semicolon right after it is the words' (an escaped quote with its escape).
int beforeClosingMarks(const QString& s, int start, int last)
{
    static const QString marks = QStringLiteral("\"')]}>,;.!:");
    while (last > start + 1 && marks.contains(s.at(last - 1))) {
        --last;
        if ((s.at(last) == QLatin1Char('"') || s.at(last) == QLatin1Char('\'')) && last > start + 1 &&
            s.at(last - 1) == QLatin1Char('\\'))
            --last;
    }
    return last;
}

// Where the query or fragment that starts at `start` ends: see loggableText.
int queryEnd(const QString& s, const TextMap& map, int start, int end, bool exact)
{
    // Quoted whole: up to the quote, or to its escape.
    if (exact)
        return end > start + 1 && s.at(end - 1) == QLatin1Char('\\') ? end - 1 : end;
    int last = wordEnd(s, start, end);
    // More pairs up to the next address that starts a word (pairs past it are that address's).
    const int stop = std::min(map.runStop(last), end);
    const TextMap::Span pair = map.lastPair(last);
    if (pair.begin >= last && pair.end <= stop)
        last = pair.end;
    last = beforeClosingMarks(s, start, last);
    // Its last value: a password or an authorization may hold blanks of its own.
    const QStringRef pairs = s.midRef(start + 1, last - start - 1);
    const QStringRef lastPair = pairs.mid(pairs.lastIndexOf(QLatin1Char('&')) + 1);
    static const QRegularExpression mayHoldBlanks(QStringLiteral("pass|pwd|auth"),
                                                  QRegularExpression::CaseInsensitiveOption);
    if (mayHoldBlanks.match(lastPair.left(lastPair.indexOf(QLatin1Char('=')))).hasMatch())
        return end;
    static const QRegularExpression letterOrDigit(QStringLiteral(R"re([\p{L}\p{N}])re"));
    for (int w = nextWord(s, last, stop); w < stop; w = nextWord(s, w, stop)) {
        const int e = wordEnd(s, w, stop);
        const QStringRef word = s.midRef(w, e - w);
        if (letterOrDigit.match(word).hasMatch())
            return readsAsProse(word) ? last : end;
        w = e;
    }
    return last;
}

struct ShownAddress {
    QString text;
    int end; // where the words after the address start
};

// The address whose scheme is s[begin, schemeEnd) as the log may show it; `end` and `exact` as
// loggableText finds them (see there).
ShownAddress shownAddress(const QString& s, const TextMap& map, int begin, int schemeEnd, int end, bool exact)
{
    // Another address in this one's path or after it: its parts are its own.
    const int other = map.scheme(schemeEnd).begin;
    const int next = other >= 0 && other < end ? other : end;
    const int hostStart = userInfoEnd(s, schemeEnd, next, exact);
    int hostEnd = hostStart;
    while (hostEnd < next && !endsAuthority(s.at(hostEnd)) && !s.at(hostEnd).isSpace())
        ++hostEnd;
    // Qt writes '?' and '#' encoded in a path; in the words after an address, one with a blank
    // on either side is punctuation.
    int query = -1;
    for (int i = hostEnd; i < next && query < 0; ++i) {
        if ((s.at(i) == QLatin1Char('?') || s.at(i) == QLatin1Char('#')) &&
            (exact || (!s.at(i - 1).isSpace() && i + 1 < end && !s.at(i + 1).isSpace())))
            query = i;
    }
    const int pathEnd = query >= 0 ? query : next;
    ShownAddress shown{s.mid(begin, schemeEnd - begin) + s.midRef(hostStart, hostEnd - hostStart),
                       query >= 0 ? queryEnd(s, map, query, end, exact) : pathEnd};
    const bool keyed = isPushScheme(s.mid(begin, schemeEnd - 3 - begin)) && hostEnd < pathEnd &&
                       s.at(hostEnd) == QLatin1Char('/');
    if (!keyed) {
        shown.text += s.midRef(hostEnd, pathEnd - hostEnd);
        return shown;
    }
    // The application when another segment follows it; the rest is the stream key, which may
    // hold blanks: without a query, the rest of the line may be the key's.
    int appEnd = hostEnd + 1;
    while (appEnd < pathEnd && s.at(appEnd) != QLatin1Char('/') && !s.at(appEnd).isSpace())
        ++appEnd;
    if (appEnd == pathEnd || s.at(appEnd) != QLatin1Char('/'))
        appEnd = hostEnd;
    shown.text += s.midRef(hostEnd, appEnd - hostEnd) + QStringLiteral("/***");
    if (query < 0)
        shown.end = end;
    return shown;
}

} // namespace

QString loggableUrl(const QUrl& url)
{
    if (url.isEmpty())
        return QString();
    if (!url.isValid()) // QUrl gives no text for it
        return QStringLiteral("(invalid address)");
    return loggableUrl(
        url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString());
}

QString loggableUrl(const QString& address)
{
    return QString::fromUtf8(loggable(withoutCredentials(address).toUtf8()));
}

QString loggableText(const QString& text)
{
    // An address runs at most to the end of its line, or to the " - server replied: " Qt puts
    // after it (the last one on the line: a query may hold one too).
    static const QString replied = QStringLiteral(" - server replied: ");
    const QString window = text.left(4 * kMaxLoggedBodyBytes);
    const TextMap map(window);
    QString out;
    int last = 0;
    int lineStop = -1; // the end of the current line, and its last separator
    int separator = -1;
    for (TextMap::Span m = map.scheme(0); m.begin >= 0; m = map.scheme(last)) {
        const int begin = m.begin;
        if (begin >= lineStop) {
            lineStop = map.lineStop(begin);
            separator = window.midRef(begin, lineStop - begin).lastIndexOf(replied);
            if (separator >= 0)
                separator += begin;
        }
        int end = lineStop;
        // Quoted whole, or followed by Qt's separator: all of the run is the address.
        bool exact = begin > 0 && end < window.size() &&
                     ((window.at(begin - 1) == QLatin1Char('"') && window.at(end) == QLatin1Char('"')) ||
                      (window.at(begin - 1) == QLatin1Char('<') && window.at(end) == QLatin1Char('>')));
        if (separator >= m.end) {
            end = separator;
            exact = true;
        }
        const ShownAddress shown = shownAddress(window, map, begin, m.end, end, exact);
        out += window.midRef(last, begin - last);
        out += shown.text;
        last = shown.end;
    }
    out += window.midRef(last);
    QByteArray masked = loggable(out.toUtf8());
    if (text.size() > window.size())
        masked += "... (" + QByteArray::number(text.size()) + " characters)";
    return QString::fromUtf8(masked);
}

QString loggableError(const QString& text, const QUrl& own)
{
    QString work = text.left(8 * kMaxLoggedBodyBytes);
    const bool cut = text.size() > work.size();
    if (!own.isEmpty()) {
        // The address whole, in every form Qt writes it, as the log may show it.
        QStringList wholes;
        for (QUrl::FormattingOptions form :
             {QUrl::FormattingOptions(QUrl::PrettyDecoded), QUrl::FormattingOptions(QUrl::FullyEncoded)}) {
            wholes << own.toString(form) << own.toDisplayString(form)
                   << own.adjusted(QUrl::StripTrailingSlash).toString(form);
        }
        // Its secret parts wherever they stand (a status line may quote the request's target).
        QStringList parts;
        for (QUrl::ComponentFormattingOptions form : {QUrl::ComponentFormattingOptions(QUrl::PrettyDecoded),
                                                      QUrl::ComponentFormattingOptions(QUrl::FullyEncoded),
                                                      QUrl::ComponentFormattingOptions(QUrl::FullyDecoded)}) {
            parts << own.query(form) << own.password(form) << own.fragment(form);
            if (form != QUrl::FullyDecoded) // not given that way: a decoded ':' would be ambiguous
                parts << own.userInfo(form);
            if (isPushScheme(own.scheme())) {
                const QString path = own.path(form);
                const int app = path.indexOf(QLatin1Char('/'), 1);
                parts << path.mid(app < 0 ? 1 : app + 1);
            }
        }
        const auto longestFirst = [](const QString& a, const QString& b) { return a.size() > b.size(); };
        std::sort(wholes.begin(), wholes.end(), longestFirst);
        std::sort(parts.begin(), parts.end(), longestFirst);
        const QString shown = loggableUrl(own);
        for (const QString& whole : qAsConst(wholes))
            if (!whole.isEmpty())
                work.replace(whole, shown);
        // A part of a few characters would mask half the text; the rules of loggableText still
        // hold for it.
        for (const QString& part : qAsConst(parts))
            if (part.size() >= 3)
                work.replace(part, QStringLiteral("***"));
    }
    QString out = loggableText(work);
    if (cut && !out.endsWith(QLatin1String(" characters)")))
        out += QStringLiteral("... (%1 characters)").arg(text.size());
    return out;
}

QString replyError(const QNetworkReply* reply)
{
    if (!reply)
        return QString();
    const QString where = loggableUrl(reply->url());
    QString text = loggableError(reply->errorString(), reply->url());
    if (!where.isEmpty() && !text.contains(where))
        text = where + QStringLiteral(": ") + text;
    text += QStringLiteral(" (error %1").arg(int(reply->error()));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        text += QStringLiteral(", HTTP %1").arg(status.toInt());
    return text + QLatin1Char(')');
}

bool repliesWithCredentials(const QUrl& url)
{
    static const ServiceUrl* const kEndpoints[] = {
        &API_LOGIN_USER_LOGIN,  &API_LOGIN_WECHAT_QRCODE_LOGIN, &API_LOGIN_SUB_LOGIN,
        &API_LIVE_GET_PUSH_URL, &API_GET_PUSHFLOW_URL,          &API_GET_PUSHFLOW_WSTOKEN,
        &API_GET_TRTC_USIG,     &API_GET_IMSDK_LOGININFO,       &API_GET_OSS_STS,
    };
    const QUrl plain = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    for (const ServiceUrl* endpoint : kEndpoints)
        if (endpoint->toUrl().adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) == plain)
            return true;
    return false;
}

} // namespace solvek

void doDataToJson(const QByteArray& body, const NetJsonCallback& onSuccess, const NetErrorCallback& onError)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError) {
        if (onError)
            onError(err.errorString());
        return;
    }
    if (!doc.isObject()) {
        if (onError)
            onError(QStringLiteral("JSON is not an object"));
        return;
    }
    const QJsonObject obj = doc.object();
    const QJsonValue code = obj.value(QLatin1String("code"));
    // A number with a fraction is no integer here (toInt gives the default for it).
    const bool ok = code.toString() == QLatin1String("200") || code.toString() == QLatin1String("1") ||
                    (code.isDouble() && code.toInt(-1) == 1) || (code.isDouble() && code.toInt(-1) == 200);
    const QString msg = obj.value(QLatin1String("msg")).toString();
    if (ok) {
        if (onSuccess)
            onSuccess(obj);
    } else if (onError) {
        onError(msg);
    }
    qDebug() << "msg: " << msg;
}

NetUtils* NetUtils::getInstance()
{
    static NetUtils instance;
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    return &instance;
}

QNetworkAccessManager* NetUtils::networkManager()
{
    // Parented to the application so it goes away with it, before static destruction; a later
    // application (tests) gets a fresh one.
    if (!m_manager)
        m_manager = new QNetworkAccessManager(QCoreApplication::instance());
    return m_manager;
}

QNetworkRequest NetUtils::makeRequest(const QUrl& url) const
{
    QNetworkRequest request(url);
    // The token is text: it ends at its first NUL, and a line break would smuggle in headers.
    QByteArray token = m_loginInfo.token;
    const int end = token.indexOf('\0');
    if (end >= 0)
        token.truncate(end);
    for (const char stop : {'\r', '\n'}) {
        const int at = token.indexOf(stop);
        if (at >= 0)
            token.truncate(at);
    }
    if (!token.isEmpty())
        request.setRawHeader("openapitoken", token);
    if (m_transferTimeoutMs > 0)
        request.setTransferTimeout(m_transferTimeoutMs);
    return request;
}

void NetUtils::watch(QNetworkReply* reply, const char* what, const NetRawCallback& onSuccess,
                     const NetErrorCallback& onError)
{
    solvek::limitReplySize(reply, kMaxReplyBytes);
    connect(reply, &QNetworkReply::finished, this, [reply, what, onSuccess, onError]() {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            // Callers log this text: Qt's own names the whole address, query included.
            if (onError)
                onError(solvek::replyError(reply));
            return;
        }
        const QByteArray data = reply->readAll();
        if (solvek::repliesWithCredentials(reply->url())) {
            // What such a reply carries may stand under any key (the co-host link token is the
            // bare "data"): only its envelope is logged.
            const QJsonObject envelope = QJsonDocument::fromJson(data).object();
            qDebug() << what << "(credentials," << data.size()
                     << "bytes) code:" << envelope.value("code").toVariant()
                     << "msg:" << envelope.value("msg").toString().left(solvek::kMaxLoggedBodyBytes);
        } else {
            qDebug() << what << solvek::loggable(data);
        }
        if (onSuccess)
            onSuccess(data);
    });
}

void NetUtils::getAsync(const QUrl& url, const NetRawCallback& onSuccess, const NetErrorCallback& onError)
{
    const QNetworkRequest request = makeRequest(url);
    qDebug() << "getAsync url:" << solvek::loggableUrl(url);
    watch(networkManager()->get(request), "getAsync responseData:", onSuccess, onError);
}

void NetUtils::postAsync(const QUrl& url, const QByteArray& body, const NetRawCallback& onSuccess,
                         const NetErrorCallback& onError, const QString& contentType)
{
    QNetworkRequest request = makeRequest(url);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    else // what the HTTP layer would pick anyway, without its warning
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    qDebug() << "postAsync request url:" << solvek::loggableUrl(url);
    qDebug() << "postAsync request data:" << solvek::loggable(body);
    watch(networkManager()->post(request, body), "postAsync responseData:", onSuccess, onError);
}

void NetUtils::getAsyncJson(const QUrl& url, const NetJsonCallback& onSuccess, const NetErrorCallback& onError)
{
    getAsync(url, [onSuccess, onError](const QByteArray& data) { doDataToJson(data, onSuccess, onError); }, onError);
}

void NetUtils::postAsyncJson(const QUrl& url, const QByteArray& body, const NetJsonCallback& onSuccess,
                             const NetErrorCallback& onError, const QString& contentType)
{
    postAsync(url, body, [onSuccess, onError](const QByteArray& data) { doDataToJson(data, onSuccess, onError); },
              onError, contentType);
}

void NetUtils::getJson(const QString& url, const NetJsonCallback& onSuccess, const NetErrorCallback& onError)
{
    getAsyncJson(QUrl(url), onSuccess, onError);
}

void NetUtils::postJson(const QString& url, const QString& body, const NetJsonCallback& onSuccess,
                        const NetErrorCallback& onError, const QString& contentType)
{
    postAsyncJson(QUrl(url), body.toUtf8(), onSuccess, onError, contentType);
}

void NetUtils::postRaw(const QString& url, const QString& body, const NetRawCallback& onSuccess,
                       const NetErrorCallback& onError, const QString& contentType)
{
    postAsync(QUrl(url), body.toUtf8(), onSuccess, onError, contentType);
}

void NetUtils::setLoginInfo(const LoginInfo& info) { m_loginInfo = info; }

LoginInfo NetUtils::getLoginInfo() const { return m_loginInfo; }
