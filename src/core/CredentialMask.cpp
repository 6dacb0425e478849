#include "core/CredentialMask.h"

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QVector>

#include <algorithm>

namespace solvek
{

namespace
{

// The longest name read back from a separator, in code units (a name written with \u escapes
// takes six a letter). Reading back stops there, so each separator costs at most this much.
constexpr int kMaxNameUnits = 160;
// The longest XML element name read.
constexpr int kMaxElementName = 128;

bool isAsciiLetterOrDigit(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// A character of a credential's name: a letter or digit, or a separator of its words.
bool isNameChar(QChar c)
{
    return isAsciiLetterOrDigit(c) || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('-');
}

bool isHex(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

int hexValue(QChar c)
{
    const ushort u = c.unicode();
    return u <= '9' ? u - '0' : (u | 0x20) - 'a' + 10;
}

// Whether text[i, i + 2) are the two hex digits `pair` names (either case).
bool hexPairIs(const QString& text, int i, int end, const char* pair)
{
    return i + 1 < end && text.at(i).toUpper() == QLatin1Char(pair[0]) &&
           text.at(i + 1).toUpper() == QLatin1Char(pair[1]);
}

// A percent-encoded separator of a name's words ("%5F", "%2D", "%2E") starts at text[i].
bool isEncodedNameSeparator(const QString& text, int i, int end)
{
    return i + 2 < end && text.at(i) == QLatin1Char('%') &&
           (hexPairIs(text, i + 1, end, "5F") || hexPairIs(text, i + 1, end, "2D") ||
            hexPairIs(text, i + 1, end, "2E"));
}

// A "\uXXXX" escape's 'u' and four hex digits start at text[i].
bool isUnicodeEscapeBody(const QString& text, int i, int end)
{
    if (i + 4 >= end || text.at(i) != QLatin1Char('u'))
        return false;
    for (int k = 1; k <= 4; ++k)
        if (!isHex(text.at(i + k)))
            return false;
    return true;
}

// Blanks as the mask reads them around a separator: ASCII white space and the ideographic space.
bool isBlank(QChar c)
{
    const ushort u = c.unicode();
    return u == ' ' || (u >= '\t' && u <= '\r') || u == 0x3000;
}

bool isAsciiSpace(QChar c)
{
    const ushort u = c.unicode();
    return u == ' ' || (u >= '\t' && u <= '\r');
}

// Full-width punctuation (CJK marks, full-width forms): it ends a bare value as a blank does.
bool isFullWidthMark(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF01 && u <= 0xFF0F) || (u >= 0xFF1A && u <= 0xFF20) ||
           (u >= 0xFF3B && u <= 0xFF40) || (u >= 0xFF5B && u <= 0xFF65);
}

// How many 1 bits end `k`: the depth of escaping of a quote after k backslashes. A JSON text
// inside a JSON string writes its quotes as \", one inside that as \\\", and so on; a quote after
// k backslashes delimits a string of the depth this gives (an even k: the text's own level).
int escapeDepth(int k)
{
    int depth = 0;
    while (k & 1) {
        ++depth;
        k >>= 1;
    }
    return depth;
}

// The end (past its closing quote) of the string of escaping depth `depth` whose content starts
// at `from`; the text's end when it is cut off. A quote of that depth or a shallower one closes it
// (a shallower one closes the string that holds it too).
int stringEnd(const QString& text, int from, int depth)
{
    int run = 0;
    for (int i = from; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\')) {
            ++run;
            continue;
        }
        if (c == QLatin1Char('"') && escapeDepth(run) <= depth)
            return i + 1;
        run = 0;
    }
    return text.size();
}

// Backslashes right before text[i].
int backslashesBefore(const QString& text, int i, int floor)
{
    int k = 0;
    while (i - k > floor && text.at(i - k - 1) == QLatin1Char('\\'))
        ++k;
    return k;
}

// If a quote (after backslashes) starts at text[i], how many backslashes stand before it; -1 when
// none does.
int quoteAt(const QString& text, int i)
{
    int k = 0;
    while (i + k < text.size() && text.at(i + k) == QLatin1Char('\\'))
        ++k;
    return i + k < text.size() && text.at(i + k) == QLatin1Char('"') ? k : -1;
}

// ---- Names ----

// Chinese labels of credentials, simplified and traditional: password, pass phrase, key, secret
// key, token, signature, credential, verification and authorization code, stream key, ticket. A
// label may stand after other words (推流密钥, 用户密码).
const QVector<QString>& chineseLabels()
{
    static const QVector<QString> labels = {
        QStringLiteral("密码"),   QStringLiteral("密碼"),   QStringLiteral("口令"),
        QStringLiteral("密钥"),   QStringLiteral("密鑰"),   QStringLiteral("秘钥"),
        QStringLiteral("秘鑰"),   QStringLiteral("密匙"),   QStringLiteral("私钥"),
        QStringLiteral("私鑰"),   QStringLiteral("金鑰"),   QStringLiteral("令牌"),
        QStringLiteral("签名"),   QStringLiteral("簽名"),   QStringLiteral("凭证"),
        QStringLiteral("憑證"),   QStringLiteral("凭据"),   QStringLiteral("憑據"),
        QStringLiteral("验证码"), QStringLiteral("驗證碼"), QStringLiteral("授权码"),
        QStringLiteral("授權碼"), QStringLiteral("推流码"), QStringLiteral("推流碼"),
        QStringLiteral("票据"),   QStringLiteral("票據"),
    };
    return labels;
}

const QString& chineseLabelPattern()
{
    static const QString pattern = [] {
        QStringList words;
        for (const QString& label : chineseLabels())
            words << label;
        return QStringLiteral("(?:") + words.join(QLatin1Char('|')) + QLatin1Char(')');
    }();
    return pattern;
}

// Whether a Chinese label of a credential ends at text[end], not reaching before `floor`.
bool chineseLabelEndsAt(const QString& text, int end, int floor)
{
    if (end <= floor || text.at(end - 1).unicode() < 0x4E00) // every label ends in a CJK ideograph
        return false;
    for (const QString& label : chineseLabels())
        if (end - label.size() >= floor && QStringView(text).mid(end - label.size(), label.size()) == label)
            return true;
    return false;
}

// Where the name whose last unit ends at `end` starts: its letters, digits and separators, the
// separators perhaps percent-encoded (api%5Fkey) and any of them written as a \u escape
// (\u0070assword, \\u0070 inside a JSON string); at most kMaxNameUnits back, never before `floor`.
int nameStart(const QString& text, int end, int floor)
{
    int p = end;
    for (int units = 0; p > floor && units < kMaxNameUnits; ++units) {
        const QChar c = text.at(p - 1);
        if (isNameChar(c)) {
            --p;
        } else if (c == QLatin1Char('%') && isEncodedNameSeparator(text, p - 1, end)) {
            --p;
        } else if (c == QLatin1Char('\\') && isUnicodeEscapeBody(text, p, end)) {
            while (p > floor && text.at(p - 1) == QLatin1Char('\\'))
                --p;
        } else {
            break;
        }
    }
    return p;
}

// The name text[begin, end) as it reads: lower case, escapes and percent-encoded separators
// undone; anything that is no character of a name as '?'.
QByteArray readName(const QString& text, int begin, int end)
{
    QByteArray name;
    name.reserve(end - begin);
    for (int i = begin; i < end;) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\')) {
            int k = i;
            while (k < end && text.at(k) == QLatin1Char('\\'))
                ++k;
            if (isUnicodeEscapeBody(text, k, end)) {
                int code = 0;
                for (int d = 1; d <= 4; ++d)
                    code = code * 16 + hexValue(text.at(k + d));
                const QChar decoded{ushort(code)};
                name += isNameChar(decoded) ? char(decoded.toLower().unicode()) : '?';
                i = k + 5;
            } else {
                name += '?';
                i = k;
            }
        } else if (isEncodedNameSeparator(text, i, end)) {
            name += hexPairIs(text, i + 1, end, "5F") ? '_' : hexPairIs(text, i + 1, end, "2D") ? '-' : '.';
            i += 3;
        } else {
            name += isNameChar(c) ? char(c.toLower().unicode()) : '?';
            ++i;
        }
    }
    return name;
}

bool isWordSeparator(char c)
{
    return c == '_' || c == '-' || c == '.' || c == '?';
}

QByteArray withoutSeparators(const QByteArray& name)
{
    QByteArray out;
    out.reserve(name.size());
    for (const char c : name)
        if (!isWordSeparator(c))
            out += c;
    return out;
}

QList<QByteArray> wordsOf(const QByteArray& name)
{
    QList<QByteArray> words;
    QByteArray word;
    for (const char c : name) {
        if (isWordSeparator(c)) {
            if (!word.isEmpty())
                words << word;
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

// The name without the number that may end it (key2, token_v2, auth-v12).
QByteArray withoutNumber(const QByteArray& name)
{
    int p = name.size();
    while (p > 0 && name.size() - p < 8 && name.at(p - 1) >= '0' && name.at(p - 1) <= '9')
        --p;
    if (p == name.size() || (p > 0 && name.at(p - 1) >= '0' && name.at(p - 1) <= '9'))
        return name;
    if (p > 0 && name.at(p - 1) == 'v')
        --p;
    if (p > 0 && isWordSeparator(name.at(p - 1)))
        --p;
    return name.left(p);
}

// Words that hold "sig" and name no signature: a signal, a design, an assignment, a sign-in.
bool sigIsOrdinary(const QByteArray& word, int at, const QByteArray* next)
{
    static const char* const ordinary[] = {"signal",   "signif", "sight",   "design", "assign",
                                           "insignia", "vestig", "prestig", "sigma",  "signup",
                                           "signin",   "signon", "signout", "signoff"};
    for (const char* w : ordinary) {
        const QByteArray o = QByteArray::fromRawData(w, int(qstrlen(w)));
        const int offset = o.indexOf("sig");
        if (at - offset >= 0 && word.mid(at - offset, o.size()) == o)
            return true;
    }
    // "sign_in", "signed-out": a sign-in written as two words.
    static const char* const after[] = {"in", "up", "on", "out", "off"};
    if (next && at == 0 && (word == "sign" || word == "signed"))
        for (const char* a : after)
            if (*next == a)
                return true;
    return false;
}

// A working folder, as the shell and the environment name it "pwd": an absolute path.
bool isPath(QStringView value)
{
    int i = 0;
    while (i < value.size() && (value.at(i) == QLatin1Char('\\') || value.at(i) == QLatin1Char('"')))
        ++i;
    const QStringView v = value.mid(i);
    return v.startsWith(QLatin1Char('/')) || v.startsWith(QLatin1String("~/")) ||
           (v.size() >= 3 && v.at(0).isLetter() && v.at(1) == QLatin1Char(':') &&
            (v.at(2) == QLatin1Char('\\') || v.at(2) == QLatin1Char('/')));
}

// Whether the name (as readName gives it) names a credential whose value starts `value`.
bool namesCredential(const QByteArray& name, QStringView value)
{
    if (name.isEmpty())
        return false;
    const QByteArray joined = withoutSeparators(name);
    static const char* const words[] = {"token",         "password", "passwd",    "passphrase",
                                        "passcode",      "secret",   "accesskey", "credential",
                                        "authorization", "security", "ticket"};
    for (const char* w : words)
        if (joined.contains(w))
            return true;
    // "pwd" alone is also the shell's name of the working folder (pwd: /home/a, PWD=/srv/x).
    if (joined.contains("pwd"))
        return joined != "pwd" || !isPath(value);
    // Session ids (PHPSESSID, JSESSIONID, session_id, sid) carry a signed-in session.
    if (joined.contains("sessionid") || joined.contains("sessid") || joined == "session")
        return true;
    const QList<QByteArray> parts = wordsOf(name);
    for (int i = 0; i < parts.size(); ++i) {
        const QByteArray& word = parts.at(i);
        const QByteArray* next = i + 1 < parts.size() ? &parts.at(i + 1) : nullptr;
        for (int at = word.indexOf("sig"); at >= 0; at = word.indexOf("sig", at + 1))
            if (!sigIsOrdinary(word, at, next))
                return true;
        if (word == "sid")
            return true;
        // "auth" as a word of its own, perhaps numbered (auth, x_auth, auth2, auth_code), not
        // "author" or "authority".
        if (word.startsWith("auth")) {
            int k = 4;
            if (k < word.size() && word.at(k) == 'v')
                ++k;
            int digits = 0;
            while (k < word.size() && word.at(k) >= '0' && word.at(k) <= '9' && digits < 9) {
                ++k;
                ++digits;
            }
            if (word.size() == 4 || (k == word.size() && digits >= 1 && digits <= 8))
                return true;
        }
    }
    // Any name that ends in "key" (api_key, stream_key, key_v2) but a key of the keyboard.
    const QByteArray base = withoutSeparators(withoutNumber(name));
    return base.endsWith("key") && !base.endsWith("hotkey") && !base.endsWith("shortcutkey");
}

bool namesSession(const QByteArray& name)
{
    const QByteArray joined = withoutSeparators(name);
    return joined.contains("sessionid") || joined.contains("sessid") || joined == "session" ||
           wordsOf(name).contains("sid");
}

// ---- Values ----

// Ends a bare value: a pair's or a list's separator, a blank, a quote, full-width punctuation.
bool endsBareValue(QChar c)
{
    return c == QLatin1Char('&') || c == QLatin1Char(',') || c == QLatin1Char('}') || c == QLatin1Char('"') ||
           isAsciiSpace(c) || isFullWidthMark(c);
}

bool closesSentence(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?') || c == QLatin1Char(':') ||
           c == QLatin1Char(';') || c == QLatin1Char(')') || c == QLatin1Char(']');
}

// The end of a bare value that starts at `from`: before a separator, a blank, a quote (or an
// escaped quote closing the JSON string it stands in), and before the marks that close a
// sentence or a bracket at its end. A session id ends where a path or a cookie's next pair does.
int bareEnd(const QString& text, int from, bool session)
{
    int h = from;
    for (; h < text.size(); ++h) {
        const QChar c = text.at(h);
        if (endsBareValue(c))
            break;
        if (c == QLatin1Char('\\') && h + 1 < text.size() && text.at(h + 1) == QLatin1Char('"'))
            break;
        if (session && (c == QLatin1Char(';') || c == QLatin1Char('/') || c == QLatin1Char('?') ||
                        c == QLatin1Char('#')))
            break;
    }
    while (h > from && closesSentence(text.at(h - 1)))
        --h;
    return h;
}

// The end of a percent-encoded value: at an encoded blank, quote, '&', ',', ']', '}' or line
// break, or at such a character written plainly.
int encodedValueEnd(const QString& text, int from)
{
    const int n = text.size();
    for (int i = from; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%') && (hexPairIs(text, i + 1, n, "20") || hexPairIs(text, i + 1, n, "22") ||
                                      hexPairIs(text, i + 1, n, "26") || hexPairIs(text, i + 1, n, "2C") ||
                                      hexPairIs(text, i + 1, n, "5D") || hexPairIs(text, i + 1, n, "7D") ||
                                      hexPairIs(text, i + 1, n, "0A") || hexPairIs(text, i + 1, n, "0D")))
            return i;
        if (c == QLatin1Char('&') || c == QLatin1Char(',') || c == QLatin1Char(';') ||
            c == QLatin1Char('}') || c == QLatin1Char(']') || isAsciiSpace(c) || c == QLatin1Char('"') ||
            c == QLatin1Char('\'') || c == QLatin1Char('\\'))
            return i;
    }
    return n;
}

// The escaping depth of the strings of the JSON object or array that opens at `open`: that of its
// first quote (0 when it holds none).
int containerDepth(const QString& text, int open)
{
    int depth = 0;
    int run = 0;
    for (int i = open; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\')) {
            ++run;
            continue;
        }
        if (c == QLatin1Char('"'))
            return escapeDepth(run);
        run = 0;
        if (c == QLatin1Char('{') || c == QLatin1Char('['))
            ++depth;
        else if ((c == QLatin1Char('}') || c == QLatin1Char(']')) && --depth == 0)
            return 0;
    }
    return 0;
}

// The end of the JSON object or array that opens at `open`, whose strings are of escaping depth
// `level` (past its closing bracket): the text's end when it is cut off, or where a quote of a
// shallower depth ends the string that holds it.
int containerEnd(const QString& text, int open, int level)
{
    int depth = 0;
    for (int i = open; i < text.size();) {
        const int k = quoteAt(text, i);
        if (k >= 0) {
            const int d = escapeDepth(k);
            if (d < level)
                return i;
            i = d == level ? stringEnd(text, i + k + 1, level) : i + k + 1;
            continue;
        }
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\')) {
            while (i < text.size() && text.at(i) == QLatin1Char('\\'))
                ++i;
            continue;
        }
        if (c == QLatin1Char('{') || c == QLatin1Char('['))
            ++depth;
        else if ((c == QLatin1Char('}') || c == QLatin1Char(']')) && --depth == 0)
            return i + 1;
        ++i;
    }
    return text.size();
}

bool isJsonPunctuation(QChar c)
{
    return c == QLatin1Char(':') || c == QLatin1Char(',') || c == QLatin1Char('{') || c == QLatin1Char('}') ||
           c == QLatin1Char('[') || c == QLatin1Char(']');
}

// The JSON object or array text[begin, end) with every value in it masked, at any depth; its keys
// and brackets kept. Its strings are of escaping depth `level`.
QString maskedContainer(const QString& text, int begin, int end, int level)
{
    QString out;
    for (int i = begin; i < end;) {
        const int k = quoteAt(text, i);
        if (k >= 0 && i + k < end) {
            if (escapeDepth(k) != level) { // no string of this container's: kept as it is
                out += QStringView(text).mid(i, k + 1);
                i += k + 1;
                continue;
            }
            const int close = qMin(stringEnd(text, i + k + 1, level), end);
            int next = close;
            while (next < end && text.at(next).isSpace())
                ++next;
            if (next < end && text.at(next) == QLatin1Char(':'))
                out += QStringView(text).mid(i, close - i);
            else
                out += QLatin1String("***");
            i = close;
            continue;
        }
        const QChar c = text.at(i);
        if (c.isSpace() || isJsonPunctuation(c)) {
            out += c;
            ++i;
            continue;
        }
        // A bare value (a number, a word, the escapes of a line break), up to what ends it.
        while (i < end) {
            const QChar b = text.at(i);
            if (b.isSpace() || isJsonPunctuation(b) || b == QLatin1Char('"'))
                break;
            if (b == QLatin1Char('\\')) {
                int r = i;
                while (r < end && text.at(r) == QLatin1Char('\\'))
                    ++r;
                if (r < end && text.at(r) == QLatin1Char('"'))
                    break;
                i = r;
                continue;
            }
            ++i;
        }
        out += QLatin1String("***");
    }
    return out;
}

// ---- Masking passes ----

// The parts of a text a pass masks, in order, and what stands in their place.
class Masked
{
public:
    explicit Masked(const QString& text) : m_text(text) {}
    // Where the last part masked ends: nothing before it is read again.
    int floor() const { return m_copied; }
    void mask(int begin, int end, const QString& with = QStringLiteral("***"))
    {
        m_out += QStringView(m_text).mid(m_copied, begin - m_copied);
        m_out += with;
        m_copied = end;
        m_changed = true;
    }
    void finish(QString& text)
    {
        if (!m_changed)
            return;
        m_out += QStringView(m_text).mid(m_copied);
        text = m_out;
    }

private:
    const QString& m_text;
    QString m_out;
    int m_copied = 0;
    bool m_changed = false;
};

// Values after a credential's name and ':' or '=' (full-width ones too), or their percent-encoded
// forms: in JSON (at any depth of escaping), in forms and in prose. A JSON object or array under
// such a name keeps its brackets and keys, every value in it masked.
void maskPairs(QString& text)
{
    Masked masked(text);
    const int n = text.size();
    for (int i = 0; i < n;) {
        const QChar c = text.at(i);
        const bool plain =
            c == QLatin1Char(':') || c == QLatin1Char('=') || c.unicode() == 0xFF1A || c.unicode() == 0xFF1D;
        const bool encoded =
            c == QLatin1Char('%') && (hexPairIs(text, i + 1, n, "3A") || hexPairIs(text, i + 1, n, "3D"));
        if (!plain && !encoded) {
            ++i;
            continue;
        }
        const int separatorEnd = i + (plain ? 1 : 3);
        const int floor = masked.floor();
        // The name: before blanks and a closing quote (plain), or an encoded quote.
        int nameEnd = i;
        if (plain) {
            while (nameEnd > floor && isBlank(text.at(nameEnd - 1)))
                --nameEnd;
            if (nameEnd > floor && text.at(nameEnd - 1) == QLatin1Char('"')) {
                --nameEnd;
                nameEnd -= backslashesBefore(text, nameEnd, floor);
            }
        } else if (nameEnd - 3 >= floor && text.at(nameEnd - 3) == QLatin1Char('%') &&
                   hexPairIs(text, nameEnd - 2, n, "22")) {
            nameEnd -= 3;
        }
        const int begin = nameStart(text, nameEnd, floor);
        // The value.
        int v = separatorEnd;
        if (plain) {
            while (v < n && isBlank(text.at(v)))
                ++v;
        } else if (v + 2 < n && text.at(v) == QLatin1Char('%') && hexPairIs(text, v + 1, n, "22")) {
            v += 3;
        }
        const QStringView value = QStringView(text).mid(v);
        const QByteArray name = begin < nameEnd ? readName(text, begin, nameEnd) : QByteArray();
        const bool credential =
            begin < nameEnd ? namesCredential(name, value) : chineseLabelEndsAt(text, nameEnd, floor);
        if (!credential) {
            i = separatorEnd;
            continue;
        }
        int end;
        if (encoded) {
            end = encodedValueEnd(text, v);
            masked.mask(v, end);
        } else if (v < n && (text.at(v) == QLatin1Char('{') || text.at(v) == QLatin1Char('['))) {
            const int level = containerDepth(text, v);
            end = containerEnd(text, v, level);
            masked.mask(v, end, maskedContainer(text, v, end, level));
        } else if (const int k = quoteAt(text, v); k >= 0) {
            end = stringEnd(text, v + k + 1, escapeDepth(k));
            masked.mask(v, end);
        } else {
            // An authorization's scheme word goes with its credential ("Bearer <token>").
            int from = v;
            for (const QLatin1String scheme : {QLatin1String("bearer"), QLatin1String("basic")}) {
                if (QStringView(text).mid(v).startsWith(scheme, Qt::CaseInsensitive) &&
                    v + scheme.size() < n &&
                    (text.at(v + scheme.size()) == QLatin1Char(' ') ||
                     text.at(v + scheme.size()) == QLatin1Char('\t'))) {
                    from = v + scheme.size();
                    while (from < n &&
                           (text.at(from) == QLatin1Char(' ') || text.at(from) == QLatin1Char('\t')))
                        ++from;
                }
            }
            end = qMax(from, bareEnd(text, from, begin < nameEnd && namesSession(name)));
            masked.mask(v, end);
        }
        i = qMax(end, separatorEnd);
    }
    masked.finish(text);
}

// The length of the line break at text[i] (raw, or escaped as in a JSON string: "\r\n", "\n"),
// 0 when none is there.
int lineBreakAt(const QString& text, int i, int end)
{
    if (i >= end)
        return 0;
    const QChar c = text.at(i);
    if (c == QLatin1Char('\r'))
        return i + 1 < end && text.at(i + 1) == QLatin1Char('\n') ? 2 : 1;
    if (c == QLatin1Char('\n'))
        return 1;
    if (c == QLatin1Char('\\') && i + 1 < end) {
        if (text.at(i + 1) == QLatin1Char('n'))
            return 2;
        if (text.at(i + 1) == QLatin1Char('r'))
            return i + 3 < end && text.at(i + 2) == QLatin1Char('\\') && text.at(i + 3) == QLatin1Char('n')
                       ? 4
                       : 2;
    }
    return 0;
}

// The fields of a multipart form (a part whose Content-Disposition names a credential): the
// part's body, up to the next boundary line.
void maskFormParts(QString& text)
{
    static const QLatin1String formData("form-data");
    int at = text.indexOf(formData, 0, Qt::CaseInsensitive);
    if (at < 0)
        return;
    Masked masked(text);
    const int n = text.size();
    while (at >= 0) {
        const int next = text.indexOf(formData, at + formData.size(), Qt::CaseInsensitive);
        const int partEnd = next < 0 ? n : next;
        if (at < masked.floor()) {
            at = next;
            continue;
        }
        // The header line's parameters: name="...".
        int lineEnd = at + formData.size();
        while (lineEnd < partEnd && lineBreakAt(text, lineEnd, partEnd) == 0)
            ++lineEnd;
        QByteArray field;
        bool named = false;
        const QStringView line = QStringView(text).left(lineEnd);
        for (int p = int(line.indexOf(QLatin1String("name"), at, Qt::CaseInsensitive)); p >= 0 && !named;
             p = int(line.indexOf(QLatin1String("name"), p + 4, Qt::CaseInsensitive))) {
            if (!isBlank(text.at(p - 1)) && text.at(p - 1) != QLatin1Char(';'))
                continue;
            int q = p + 4;
            while (q < lineEnd && isBlank(text.at(q)))
                ++q;
            if (q >= lineEnd || text.at(q) != QLatin1Char('='))
                continue;
            ++q;
            while (q < lineEnd && isBlank(text.at(q)))
                ++q;
            const int k = quoteAt(text, q);
            if (k >= 0)
                q += k + 1;
            int e = q;
            while (e < lineEnd && text.at(e) != QLatin1Char('"') && text.at(e) != QLatin1Char('\\') &&
                   text.at(e) != QLatin1Char(';'))
                ++e;
            field = readName(text, q, qMin(e, q + kMaxNameUnits));
            named = true;
        }
        // The body: after the blank line that ends the part's headers, up to the next boundary
        // ("--" at the start of a line).
        int body = -1;
        for (int i = lineEnd; i < partEnd;) {
            const int a = lineBreakAt(text, i, partEnd);
            if (a == 0) {
                ++i;
                continue;
            }
            const int b = lineBreakAt(text, i + a, partEnd);
            if (b > 0) {
                body = i + a + b;
                break;
            }
            i += a;
        }
        if (named && body >= 0) {
            int bodyEnd = partEnd;
            for (int i = body; i < partEnd; ++i) {
                const int a = lineBreakAt(text, i, partEnd);
                if (a > 0 && QStringView(text).mid(i + a, 2) == QLatin1String("--")) {
                    bodyEnd = i;
                    break;
                }
                i += a > 0 ? a - 1 : 0;
            }
            if (namesCredential(field, QStringView(text).mid(body, bodyEnd - body)))
                masked.mask(body, bodyEnd);
        }
        at = next;
    }
    masked.finish(text);
}

// The content of an XML element whose name names a credential (<password>...</password>,
// <wsse:Token>, <AccessKeySecret>): everything between its tags. A closing tag's slash may be
// escaped ("<\/token>", as JSON writes it).
void maskElements(QString& text)
{
    const int n = text.size();
    if (!text.contains(QLatin1Char('<')))
        return;
    const auto nameEndAt = [&](int from) {
        if (from >= n || !(text.at(from).isLetter() || text.at(from) == QLatin1Char('_')) ||
            text.at(from).unicode() >= 0x80)
            return from;
        int e = from;
        while (e < n && e - from < kMaxElementName &&
               (isNameChar(text.at(e)) || text.at(e) == QLatin1Char(':')))
            ++e;
        return e;
    };
    // Where each element's closing tags are, by name (lower case), found in one pass.
    QHash<QString, QVector<int>> closings;
    for (int i = text.indexOf(QLatin1Char('<')); i >= 0; i = text.indexOf(QLatin1Char('<'), i + 1)) {
        int s = i + 1;
        while (s < n && text.at(s) == QLatin1Char('\\'))
            ++s;
        if (s >= n || text.at(s) != QLatin1Char('/'))
            continue;
        const int e = nameEndAt(s + 1);
        if (e > s + 1)
            closings[text.mid(s + 1, e - s - 1).toLower()].append(i);
    }
    Masked masked(text);
    for (int i = text.indexOf(QLatin1Char('<')); i >= 0 && i < n;) {
        const int e = nameEndAt(i + 1);
        if (e == i + 1 || e >= n ||
            !(isBlank(text.at(e)) || text.at(e) == QLatin1Char('>') || text.at(e) == QLatin1Char('/'))) {
            i = text.indexOf(QLatin1Char('<'), i + 1);
            continue;
        }
        // The end of the opening tag: its '>', before any other '<'.
        int g = e;
        while (g < n && text.at(g) != QLatin1Char('>') && text.at(g) != QLatin1Char('<'))
            ++g;
        if (g >= n || text.at(g) != QLatin1Char('>') || text.at(g - 1) == QLatin1Char('/')) {
            i = g < n && text.at(g) == QLatin1Char('<') ? g : text.indexOf(QLatin1Char('<'), g);
            continue;
        }
        const QString element = text.mid(i + 1, e - i - 1);
        const int colon = element.lastIndexOf(QLatin1Char(':'));
        const QByteArray local = readName(element, colon + 1, element.size());
        const QVector<int> closes = closings.value(element.toLower());
        const auto close = std::upper_bound(closes.cbegin(), closes.cend(), g);
        int contentEnd;
        if (close != closes.cend()) {
            contentEnd = *close;
        } else {
            // No closing tag (the text is cut off, or this is no XML): the value ends as a bare
            // one does, at a blank, a quote or a tag.
            contentEnd = g + 1;
            while (contentEnd < n && text.at(contentEnd) != QLatin1Char('<') &&
                   !endsBareValue(text.at(contentEnd)) && text.at(contentEnd) != QLatin1Char('\\'))
                ++contentEnd;
        }
        // An element with nothing in it hides nothing.
        if (contentEnd == g + 1 ||
            !namesCredential(local, QStringView(text).mid(g + 1, contentEnd - g - 1))) {
            i = text.indexOf(QLatin1Char('<'), g);
            continue;
        }
        masked.mask(g + 1, contentEnd);
        i = contentEnd < n ? text.indexOf(QLatin1Char('<'), contentEnd) : -1;
    }
    masked.finish(text);
}

bool isBase64UrlChar(QChar c)
{
    return isAsciiLetterOrDigit(c) || c == QLatin1Char('_') || c == QLatin1Char('-');
}

// A JSON web token under no name: "eyJ" (its header always opens with {", in base64) at the start
// of a word, two or more base64url characters, then one to four parts that each open with '.'.
// Read once from left to right: where a run of base64url characters holds no token, every "eyJ"
// in it fails at the same place, its end, so the search goes on from there (a pattern tried from
// each "eyJ" of a long run read the run again each time).
void maskWebTokens(QString& text)
{
    static const QLatin1String head("eyJ");
    int at = text.indexOf(head);
    if (at < 0)
        return;
    Masked masked(text);
    const int n = text.size();
    while (at >= 0) {
        if (at > 0 && (isAsciiLetterOrDigit(text.at(at - 1)) || text.at(at - 1) == QLatin1Char('_'))) {
            at = text.indexOf(head, at + 1); // inside a word
            continue;
        }
        int run = at + head.size();
        while (run < n && isBase64UrlChar(text.at(run)))
            ++run;
        if (run - at - head.size() < 2 || run >= n || text.at(run) != QLatin1Char('.')) {
            at = text.indexOf(head, run);
            continue;
        }
        int end = run;
        for (int part = 0; part < 4 && end < n && text.at(end) == QLatin1Char('.'); ++part) {
            ++end;
            while (end < n && isBase64UrlChar(text.at(end)))
                ++end;
        }
        masked.mask(at, end);
        at = text.indexOf(head, end);
    }
    masked.finish(text);
}

void maskBase64(QString& text);

// Masks every credential `text` shows, as maskCredentials says; with `insideBase64`, also a run
// of base64 whose text (JSON, a form) holds one.
void maskAll(QString& text, bool insideBase64)
{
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
    // A credential in prose, after the word that names it ("token 8f3a2b1c9d0e", "令牌为8f3a2b1c9d0e",
    // "token是8f3a2b1c9d0e"): a word that is no plain word (it holds a digit, or is too long for one).
    static const QRegularExpression proseCredential(
        QStringLiteral(R"re(((?:\b(?:token|secret|password|passwd|passphrase|signature|ticket|key))re"
                       R"re((?:[ \t\x{3000}]*+(?:为|為|是)[ \t\x{3000}]*+|[ \t\x{3000}]++)|)re") +
            chineseLabelPattern() +
            QStringLiteral(
                R"re([ \t\x{3000}]*+(?:(?:为|為|是)[ \t\x{3000}]*+)?)))re"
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
    text.replace(headerLine, QStringLiteral("\\1***"));
    text.replace(quotedHeader, QStringLiteral("\\1***"));
    text.replace(sessionParameter, QStringLiteral("\\1***"));
    maskFormParts(text);
    maskElements(text);
    maskPairs(text);
    text.replace(schemeCredential, QStringLiteral("\\1***"));
    maskWebTokens(text);
    text.replace(proseCredential, QStringLiteral("\\1***"));
    text.replace(pushAddress, QStringLiteral("\\1/***"));
    if (insideBase64)
        maskBase64(text);
}

// Masks each run of base64 in `text` whose text (JSON, a form, a header) holds a credential: a
// token's claims or a client's settings encoded whole are as secret as what they hold.
void maskBase64(QString& text)
{
    static const QRegularExpression run(
        QStringLiteral(R"re((?<![A-Za-z0-9+/_-])[A-Za-z0-9+/_-]{16,}={0,2})re"));
    Masked masked(text);
    for (auto it = run.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QByteArray bytes = m.captured().toLatin1();
        auto decoded = QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            decoded = QByteArray::fromBase64Encoding(bytes, QByteArray::Base64UrlEncoding |
                                                                QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            continue;
        const QString inner = QString::fromUtf8(*decoded);
        const bool isText =
            inner.toUtf8() == *decoded && std::none_of(inner.cbegin(), inner.cend(), [](QChar c) {
                return c.category() == QChar::Other_Control && c != QLatin1Char('\n') &&
                       c != QLatin1Char('\r') && c != QLatin1Char('\t');
            });
        if (!isText)
            continue;
        QString innerMasked = inner;
        maskAll(innerMasked, false);
        if (innerMasked != inner)
            masked.mask(m.capturedStart(), m.capturedEnd());
    }
    masked.finish(text);
}

} // namespace

void maskCredentials(QString& text)
{
    maskAll(text, true);
}

bool isCredentialName(const QString& name, const QString& value)
{
    if (name.isEmpty())
        return false;
    const QByteArray read = readName(name, 0, name.size());
    if (read.count('?') == read.size())
        return chineseLabelEndsAt(name, name.size(), 0);
    return namesCredential(read, value);
}

} // namespace solvek
