#include "core/UntrustedText.h"

#include "core/CharacterFinder.h"

#include <QTextDocument>

#include <algorithm>

namespace solvek {

namespace
{

// Code points in `text` from `from` up to `to`.
int codePoints(const QString& text, int from, int to)
{
    int n = 0;
    for (int i = from; i < to; ++i)
        n += text.at(i).isLowSurrogate() && i > from && text.at(i - 1).isHighSurrogate() ? 0 : 1;
    return n;
}

// The end of the first `count` code points of text[from, to).
int afterCodePoints(const QString& text, int from, int to, int count)
{
    int i = from;
    for (int n = 0; n < count && i < to; ++n)
        i += i + 1 < to && text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
    return i;
}

// What the character text[from, to) keeps, added to `out`: each of its letters (one, or those of a
// conjunct) with at most kMaxMarksPerCharacter code points after it. A conjunct loses no letter,
// so its word never shows as another word.
void appendKept(QString* out, const QString& text, int from, int to)
{
    int letter = -1;
    const auto keep = [&](int next) {
        if (letter >= 0)
            *out += QStringView(text).mid(
                letter, afterCodePoints(text, letter, next, 1 + kMaxMarksPerCharacter) - letter);
        letter = next;
    };
    forEachLetter(text.constData(), from, to, keep);
    keep(to);
}

// Where the first letter of the character text[from, to) that holds more than
// kMaxMarksPerCharacter code points after it stops keeping them; -1 when none does.
int overfullLetterCut(const QString& text, int from, int to)
{
    int letter = -1;
    int cut = -1;
    const auto check = [&](int next) {
        if (cut < 0 && letter >= 0 && codePoints(text, letter, next) > 1 + kMaxMarksPerCharacter)
            cut = afterCodePoints(text, letter, next, 1 + kMaxMarksPerCharacter);
        letter = next;
    };
    forEachLetter(text.constData(), from, to, check);
    check(to);
    return cut;
}

// The first `maxCharacters` characters of the text's first `window` code units, each with at most
// its first code point and the marks it may keep. Sets `cut` when the text goes on beyond what was
// kept; the last of a full count then gives way to "…". False when the text goes on beyond the
// window and the window did not show where the count's last character ends (its last character
// may go on beyond it, and a longer window may hold more characters).
bool keepCharacters(const QString& text, qint64 window, int maxCharacters, QString* out, bool* cut)
{
    int end = int(qMin<qint64>(text.size(), window));
    const bool beyond = end < text.size();
    if (beyond && text.at(end - 1).isHighSurrogate())
        --end; // the pair's low half lies beyond
    out->clear();
    CharacterFinder bf(text.constData(), end);
    int characters = 0;
    int lastStart = 0;
    int prev = 0;
    *cut = beyond;
    bool counted = false;
    for (int next = bf.toNextBoundary(); next != -1; next = bf.toNextBoundary()) {
        if (characters == maxCharacters) {
            *cut = counted = true;
            break;
        }
        lastStart = out->size();
        appendKept(out, text, prev, next);
        ++characters;
        prev = next;
    }
    if (*cut && characters == maxCharacters)
        out->truncate(lastStart);
    return counted || !beyond;
}

// What a text's parts cost beyond a letter's one (see kMaxShownCost), measured against an
// ordinary message: each code point a character holds after its first, each change of script or
// of writing direction between letters, and each emoji code point, on top of what it costs
// otherwise.
constexpr int kMarkCost = 4;
constexpr int kScriptChangeCost = 3;
constexpr int kEmojiCost = 40;

// Whether `c` is an emoji drawn as a picture (the pictographs, emoticons, transport and map
// symbols, flags' regional indicators and skin tones of U+1F000-U+1FAFF).
bool isEmoji(uint c)
{
    return c >= 0x1F000 && c <= 0x1FAFF;
}

// Where a text's cost (see kMaxShownCost) reaches its bound: the end of the longest head of whole
// characters that costs at most `maxCost`, and of the one that costs at most `maxCost` - 1 (the
// head a "…" may follow).
struct CostCut {
    int within = 0;
    int beforeCut = 0;
};

CostCut costCut(const QString& text, int maxCost)
{
    CostCut out;
    CharacterFinder bf(text);
    int cost = 0;
    QChar::Script script = QChar::Script_Unknown; // of the last letter with a script of its own
    int direction = -1;                           // of the last letter written one way: 0 left, 1 right
    int prev = 0;
    for (int next = bf.toNextBoundary(); next != -1; next = bf.toNextBoundary()) {
        for (int i = prev; i < next;) {
            cost += i == prev ? 1 : kMarkCost;
            uint c = text.at(i).unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < next && text.at(i + 1).isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
                ++i;
            }
            ++i;
            if (isEmoji(c))
                cost += kEmojiCost;
            const QChar::Script s = QChar::script(c);
            if (s != QChar::Script_Common && s != QChar::Script_Inherited && s != QChar::Script_Unknown) {
                cost += script != QChar::Script_Unknown && s != script ? kScriptChangeCost : 0;
                script = s;
            }
            const QChar::Direction d = QChar::direction(c);
            const int way = d == QChar::DirL ? 0 : d == QChar::DirR || d == QChar::DirAL ? 1 : -1;
            if (way >= 0) {
                cost += direction >= 0 && way != direction ? kScriptChangeCost : 0;
                direction = way;
            }
        }
        if (cost > maxCost)
            return out;
        out.within = next;
        if (cost < maxCost)
            out.beforeCut = next;
        prev = next;
    }
    return out;
}

} // namespace

QString shownText(const QString& text, int maxCharacters, int maxCost)
{
    maxCharacters = qMax(1, maxCharacters);
    maxCost = qMax(2, maxCost);
    // Nothing below U+0300 but CR joins another character, nor changes the script or the
    // direction, so a short text of such code units is shown as it is.
    if (text.size() <= maxCharacters && text.size() <= maxCost) {
        bool plain = true;
        for (const QChar c : text)
            plain = plain && c.unicode() < 0x300 && c != QLatin1Char('\r');
        if (plain)
            return text;
    }
    // A head where every character may be a surrogate pair holds the characters of most texts;
    // only one with marks needs the longer head where each carries all its marks. What lies
    // beyond that cannot be shown.
    QString out;
    bool cut = false;
    if (!keepCharacters(text, qint64(maxCharacters) * 2 + 2, maxCharacters, &out, &cut))
        keepCharacters(text, qint64(maxCharacters) * (1 + kMaxMarksPerCharacter) * 2, maxCharacters, &out,
                       &cut);
    // Marks dropped between two characters can join them into one (a Hangul syllable's jamo,
    // an emoji sequence's joiner): such a character is cut where it grew past its marks.
    CharacterFinder bf(out);
    int prev = 0;
    for (int next = bf.toNextBoundary(); next != -1; next = bf.toNextBoundary()) {
        const int overfull = overfullLetterCut(out, prev, next);
        if (overfull >= 0) {
            out.truncate(overfull);
            cut = true;
            break;
        }
        prev = next;
    }
    // What is left may still cost too much to lay out.
    const CostCut costs = costCut(out, maxCost);
    if (cut || costs.within < out.size()) {
        out.truncate(costs.beforeCut);
        cut = true;
    }
    if (cut)
        out += kShownCut;
    return !cut && out.size() == text.size() ? text : out;
}

int lineBreakLength(const QString& text, int i)
{
    switch (text.at(i).unicode()) {
    case '\r':
        return i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n') ? 2 : 1;
    case '\n':
    case 0x0B: // vertical tab
    case 0x0C: // form feed
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return 1;
    default:
        return 0;
    }
}

QString oneLine(const QString& text)
{
    int i = 0;
    while (i < text.size() && lineBreakLength(text, i) == 0)
        ++i;
    if (i == text.size())
        return text;
    QString out = text.left(i);
    while (i < text.size()) {
        const int length = lineBreakLength(text, i);
        if (length == 0) {
            out += text.at(i++);
            continue;
        }
        if (out.isEmpty() || lineBreakLength(text, i - 1) == 0)
            out += QLatin1Char(' ');
        i += length;
    }
    return out;
}

QString shownLine(const QString& text, int maxCharacters)
{
    return oneLine(shownText(text, maxCharacters));
}

QString shownName(const QString& name)
{
    return shownLine(name, kMaxShownNameCharacters);
}

QString plainToolTip(const QString& text)
{
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(shownLine(text), Qt::WhiteSpaceNoWrap);
}

QString withoutBidiControls(const QString& text)
{
    const auto isControl = [](QChar c) {
        const ushort u = c.unicode();
        return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
    };
    // Most texts hold none: they are only read, not copied.
    const auto first = std::find_if(text.cbegin(), text.cend(), isControl);
    if (first == text.cend())
        return text;
    QString out;
    out.reserve(text.size());
    out.append(text.constData(), int(first - text.cbegin()));
    for (auto it = first; it != text.cend(); ++it) {
        if (!isControl(*it))
            out += *it;
    }
    return out;
}

} // namespace solvek
