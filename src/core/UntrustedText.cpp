#include "core/UntrustedText.h"

#include <QTextBoundaryFinder>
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
    QTextBoundaryFinder bf(QTextBoundaryFinder::Grapheme, text.constData(), end);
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
        *out +=
            QStringView(text).mid(prev, afterCodePoints(text, prev, next, 1 + kMaxMarksPerCharacter) - prev);
        ++characters;
        prev = next;
    }
    if (*cut && characters == maxCharacters)
        out->truncate(lastStart);
    return counted || !beyond;
}

} // namespace

QString shownText(const QString& text, int maxCharacters)
{
    maxCharacters = qMax(1, maxCharacters);
    // Nothing below U+0300 joins another character (bar CR LF), so a short text of such code
    // units is shown as it is.
    if (text.size() <= maxCharacters) {
        bool plain = true;
        for (const QChar c : text)
            plain = plain && c.unicode() < 0x300;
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
    QTextBoundaryFinder bf(QTextBoundaryFinder::Grapheme, out);
    int prev = 0;
    for (int next = bf.toNextBoundary(); next != -1; next = bf.toNextBoundary()) {
        if (codePoints(out, prev, next) > 1 + kMaxMarksPerCharacter) {
            out.truncate(afterCodePoints(out, prev, next, 1 + kMaxMarksPerCharacter));
            cut = true;
            break;
        }
        prev = next;
    }
    if (cut)
        out += kShownCut;
    return !cut && out.size() == text.size() ? text : out;
}

QString shownName(const QString& name)
{
    return shownText(name, kMaxShownNameCharacters);
}

QString plainToolTip(const QString& text)
{
    return text.isEmpty()
               ? QString()
               : Qt::convertFromPlainText(shownText(text, kMaxShownLineCharacters), Qt::WhiteSpaceNoWrap);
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
