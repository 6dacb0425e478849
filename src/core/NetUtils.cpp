#include "core/NetUtils.h"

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

namespace
{

// Chinese labels of credentials, simplified and traditional: password, pass phrase, key, secret
// key, token, signature, credential, verification and authorization code, stream key, ticket. A
// label may stand after other words (推流密钥, 用户密码).
const QString& chineseCredentialWords()
{
    static const QString words = QStringLiteral("(?:密码|密碼|口令|密钥|密鑰|秘钥|秘鑰|密匙|私钥|私鑰|金鑰|"
                                                "令牌|签名|簽名|凭证|憑證|凭据|憑據|验证码|驗證碼|"
                                                "授权码|授權碼|推流码|推流碼|票据|票據)");
    return words;
}

// The name of a credential and the separator after it, as the key before a value (see loggable).
// English names: any that holds one of the words of credentials, any that ends in "key" (api_key,
// stream_key, auth_key), perhaps with a number after it (api_key2, key_v2), but a key of the
// keyboard (hotkey, shortcut_key), and "auth" as a name or a part of one (auth, x_auth, auth_code);
// Chinese labels. The words of a name are letters and digits joined by '_', '-' or '.', or by their
// percent-encoded forms (md5_sign, oauth2_token, api%5Fkey): a name's digits and separators never
// hide its word. The separator is a colon or an equals sign, full-width ones included (a Chinese
// label takes them); with `encoded`, a percent-encoded one, the name's quotes percent-encoded too
// (%22token%22%3A, a JSON text or a query inside a query's value).
QString credentialName(bool encoded = false)
{
    // One character of a name: a letter or digit, or a separator, perhaps percent-encoded.
    static const QString c = QStringLiteral(R"re((?:[A-Za-z0-9]|[_.\-]|%5F|%2D|%2E))re");
    static const QString separator = QStringLiteral(R"re((?:[_.\-]|%5F|%2D|%2E))re");
    static const QString number = QStringLiteral(R"re((?:(?:%(?:5F|2D|2E)|[_.\-])?v?[0-9]{1,8}))re");
    static const QString name =
        QStringLiteral(R"re((?:(?:"|%22|\b)(?:)re") + c + QStringLiteral("{0,40}") +
        QStringLiteral(R"re((?:token|sig|password|passwd|pwd|passphrase|passcode|secret|accesskey|access_key|)re"
                       R"re(access%5Fkey|credential|authorization|security|ticket))re") +
        c + QStringLiteral("{0,40}|") + c +
        QStringLiteral(R"re({0,40}(?<!hot|hot_|hot-|hot\.|hot%5F|shortcut|shortcut_|shortcut-|shortcut\.|)re"
                       R"re(shortcut%5F)key)re") +
        number + QStringLiteral("?|(?:[A-Za-z0-9]{1,40}") + separator + QStringLiteral(")?auth") + number +
        QStringLiteral("?(?:") + separator + c + QStringLiteral("{1,40})?)|") + chineseCredentialWords() +
        QStringLiteral(")");
    return name + (encoded ? QStringLiteral(R"re((?:%22)?(?:%3A|%3D))re")
                           : QStringLiteral(R"re("?[\s\x{3000}]*+[:=\x{FF1A}\x{FF1D}][\s\x{3000}]*+)re"));
}

// The end of the JSON object or array that opens at `open` (past its closing bracket), or the
// text's end when it is cut off there.
int containerEnd(const QString& text, int open)
{
    int depth = 0;
    for (int i = open; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"')) {
            for (++i; i < text.size() && text.at(i) != QLatin1Char('"'); ++i)
                i += text.at(i) == QLatin1Char('\\') ? 1 : 0;
        } else if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
            ++depth;
        } else if ((c == QLatin1Char('}') || c == QLatin1Char(']')) && --depth == 0) {
            return i + 1;
        }
    }
    return text.size();
}

// A JSON object or array with every value in it masked, at any depth; its keys and brackets kept.
QString maskedContainer(const QStringRef& container)
{
    QString out;
    const auto isBare = [](QChar c) {
        return !c.isSpace() && c != QLatin1Char('"') && c != QLatin1Char(':') && c != QLatin1Char(',') &&
               c != QLatin1Char('{') && c != QLatin1Char('}') && c != QLatin1Char('[') &&
               c != QLatin1Char(']');
    };
    for (int i = 0; i < container.size();) {
        const QChar c = container.at(i);
        if (c == QLatin1Char('"')) {
            int end = i + 1;
            for (; end < container.size() && container.at(end) != QLatin1Char('"'); ++end)
                end += container.at(end) == QLatin1Char('\\') ? 1 : 0;
            end = qMin(end + 1, container.size());
            int next = end;
            while (next < container.size() && container.at(next).isSpace())
                ++next;
            const bool key = next < container.size() && container.at(next) == QLatin1Char(':');
            if (key)
                out += container.mid(i, end - i);
            else
                out += QLatin1String("***");
            i = end;
        } else if (isBare(c)) {
            while (i < container.size() && isBare(container.at(i)))
                ++i;
            out += QLatin1String("***");
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Masks, in `text`, every JSON object or array that `container` finds at its end (one under the
// name of a credential): its keys and brackets stay.
void maskContainers(QString& text, const QRegularExpression& container)
{
    QString out;
    int last = 0;
    for (auto it = container.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() < last)
            continue; // inside a container already masked
        const int open = m.capturedEnd();
        const int end = containerEnd(text, open);
        out += text.midRef(last, open - last);
        out += maskedContainer(text.midRef(open, end - open));
        last = end;
    }
    if (last == 0)
        return;
    out += text.midRef(last);
    text = out;
}

} // namespace

namespace
{

void maskBase64(QString& text);

// Masks every credential `text` shows, as loggable says; with `insideBase64`, also a run of base64
// whose text (JSON, a form) holds one.
void maskCredentials(QString& text, bool insideBase64)
{
    // A key naming a credential (credentialName), then its value: a JSON string (to the end of the
    // text when it is cut off), or a bare value up to a separator, with the scheme word of an
    // authorization before it ("Bearer <token>", "Basic <credentials>"). Key parts are bounded so
    // that a long run of letters costs linear time. A bare value ends before a quote (the one
    // closing a JSON string it stands in), before full-width punctuation, and before the
    // punctuation that closes a sentence or a bracket at its end. A JSON object or array under such
    // a name keeps its brackets and keys, every value in it masked.
    // Full-width punctuation ends a bare value as a blank or a comma does (密码：X，请勿泄露).
    static const QRegularExpression secret(
        QLatin1Char('(') + credentialName() +
            QStringLiteral(
                R"re()("(?:[^"\\]|\\.)*(?:"|$)|(?![{\[])(?:(?:bearer|basic)[ \t]+)?)re"
                R"re((?:[^&,}\s"\\\x{3000}-\x{303F}\x{FF01}-\x{FF0F}\x{FF1A}-\x{FF20}\x{FF3B}-\x{FF40}\x{FF5B}-\x{FF65}])re"
                R"re(|\\(?!"))*?(?=[.!?:;)\]]*+(?:[&,}\s"\x{3000}-\x{303F}\x{FF01}-\x{FF0F}\x{FF1A}-\x{FF20})re"
                R"re(\x{FF3B}-\x{FF40}\x{FF5B}-\x{FF65}]|\\"|$))))re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression container(credentialName() + QStringLiteral(R"re((?=[{\[]))re"),
                                              QRegularExpression::CaseInsensitiveOption);
    // The same under a percent-encoded separator (a JSON text or a query inside a query's value):
    // the value is percent-encoded too, and ends where an encoded quote, '&', ',', '}', ']' or
    // blank does.
    static const QRegularExpression encodedSecret(
        QLatin1Char('(') + credentialName(true) +
            QStringLiteral(R"re((?:%22)?)(?:(?!%2[026C]|%5D|%7D|%0[AD])[^&,;}\]\s"'\\])*)re"),
        QRegularExpression::CaseInsensitiveOption);
    // A JSON web token under no name (its header always opens with {", "eyJ" in base64).
    static const QRegularExpression webToken(
        QStringLiteral(R"re(\beyJ[A-Za-z0-9_-]{2,}(?:\.[A-Za-z0-9_-]*){1,4})re"));
    // A credential in prose, after the word that names it ("token 8f3a2b1c9d0e", "令牌为8f3a2b1c9d0e",
    // "token是8f3a2b1c9d0e"): a word that is no plain word (it holds a digit, or is too long for one).
    static const QRegularExpression proseCredential(
        QStringLiteral(R"re(((?:\b(?:token|secret|password|passwd|passphrase|signature|ticket|key))re"
                       R"re((?:[ \t\x{3000}]*(?:为|為|是)[ \t\x{3000}]*|[ \t\x{3000}]+)|)re") +
            chineseCredentialWords() +
            QStringLiteral(
                R"re([ \t\x{3000}]*(?:(?:为|為|是)[ \t\x{3000}]*)?)))re"
                R"re((?=[A-Za-z0-9._~+/=-]*[0-9]|[A-Za-z0-9._~+/=-]{16})[A-Za-z0-9._~+/=-]{6,})re"),
        QRegularExpression::CaseInsensitiveOption);
    // The same credential under no key (a header quoted as a pair): one that is no plain word.
    static const QRegularExpression schemeCredential(QStringLiteral(
        R"re(\b((?i:bearer|basic)[ \t]+)(?![A-Z]?[a-z]+(?![A-Za-z0-9._~+/=-]))[A-Za-z0-9._~+/-]+=*)re"));
    // A push address: what follows its host and application (the stream name with its signature)
    // is the stream key, whatever key the address stands under (JSON may escape its slashes).
    static const QRegularExpression pushAddress(
        QStringLiteral(
            R"re(\b((?:rtmp[a-z]?|trtc|srt):\\?/\\?/[^/\\\s"'?#]*(?:\\?/[^/\\\s"'?#]*(?=\\?/))?))re"
            R"re((?:\\?/|[?#])[^\s"'<>]*)re"),
        QRegularExpression::CaseInsensitiveOption);
    // A header that carries a credential or a session: its whole value, whatever scheme it names
    // (a bearer or basic credential is masked below, the words after it kept). Written as a header
    // line, to the end of the line (in a JSON string, to an escaped line break); quoted (JSON, a
    // dump of header pairs), its whole string.
    static const QRegularExpression headerLine(
        QStringLiteral(R"re((\b(?:(?:proxy-)?authorization|(?:set-)?cookie2?|(?:x-)?api-?key))re"
                       R"re([ \t]*+:[ \t]*+)(?!(?:bearer|basic)[ \t])(?:[^\r\n\\]|\\(?![rn]))+)re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression quotedHeader(
        QStringLiteral(R"re(("(?:(?:proxy-)?authorization|(?:set-)?cookie2?|(?:x-)?api-?key)")re"
                       R"re(\s*+[:,]\s*+")(?!(?:bearer|basic)[ \t])(?:[^"\\]|\\.)*)re"),
        QRegularExpression::CaseInsensitiveOption);
    // A path parameter that carries a session (";jsessionid=..."): its whole value.
    static const QRegularExpression sessionParameter(
        QStringLiteral(
            R"re((;(?:jsessionid|phpsessid|aspsessionid[a-z]*|sessionid|session_id|session|sessid|sid)=))re"
            R"re([^;/?#\s"'<>()\[\]{},\\]*)re"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(headerLine, QStringLiteral("\\1***"));
    text.replace(quotedHeader, QStringLiteral("\\1***"));
    text.replace(sessionParameter, QStringLiteral("\\1***"));
    maskContainers(text, container);
    text.replace(secret, QStringLiteral("\\1***"));
    text.replace(encodedSecret, QStringLiteral("\\1***"));
    text.replace(schemeCredential, QStringLiteral("\\1***"));
    text.replace(webToken, QStringLiteral("***"));
    text.replace(proseCredential, QStringLiteral("\\1***"));
    text.replace(pushAddress, QStringLiteral("\\1/***"));
    if (insideBase64)
        maskBase64(text);
}

// Masks each run of base64 in `text` whose text (JSON, a form, a header) holds a credential: a
// token's claims or a client's settings encoded whole are as secret as what they hold.
void maskBase64(QString& text)
{
    static const QRegularExpression run(QStringLiteral(R"re((?<![A-Za-z0-9+/_-])[A-Za-z0-9+/_-]{16,}={0,2})re"));
    QString out;
    int last = 0;
    for (auto it = run.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QByteArray bytes = m.captured().toLatin1();
        auto decoded = QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            decoded = QByteArray::fromBase64Encoding(
                bytes, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            continue;
        const QString inner = QString::fromUtf8(*decoded);
        const bool isText = inner.toUtf8() == *decoded &&
                            std::none_of(inner.cbegin(), inner.cend(), [](QChar c) {
                                return c.category() == QChar::Other_Control && c != QLatin1Char('\n') &&
                                       c != QLatin1Char('\r') && c != QLatin1Char('\t');
                            });
        if (!isText)
            continue;
        QString masked = inner;
        maskCredentials(masked, false);
        if (masked == inner)
            continue;
        out += text.midRef(last, m.capturedStart() - last);
        out += QLatin1String("***");
        last = m.capturedEnd();
    }
    if (last == 0)
        return;
    out += text.midRef(last);
    text = out;
}

} // namespace

QByteArray loggable(const QByteArray& body)
{
    // Only a window around what can reach the log is read.
    QString text = QString::fromUtf8(body.left(4 * kMaxLoggedBodyBytes));
    maskCredentials(text, true);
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
