#include "core/UntrustedText.h"

#include <QTextBoundaryFinder>
#include <QTextDocument>

namespace solvek {

namespace {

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

// The first `maxCharacters` characters of text[0, end), each with at most its first code point
// and the marks it may keep; sets `cut` when characters were left out, and then the last of a full
// count gives way to "…".
QString keepCharacters(const QString& text, int end, int maxCharacters, bool* cut)
{
    QString out;
    QTextBoundaryFinder bf(QTextBoundaryFinder::Grapheme, text.constData(), end);
    int characters = 0;
    int lastStart = 0;
    int prev = 0;
    for (int next = bf.toNextBoundary(); next != -1; next = bf.toNextBoundary()) {
        if (characters == maxCharacters) {
            *cut = true;
            break;
        }
        lastStart = out.size();
        out += QStringView(text).mid(prev, afterCodePoints(text, prev, next, 1 + kMaxMarksPerCharacter) - prev);
        ++characters;
        prev = next;
    }
    if (*cut && characters == maxCharacters)
        out.truncate(lastStart);
    return out;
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
    // A head long enough for every character to carry all its marks as surrogate pairs; what
    // lies beyond it cannot be shown.
    const qint64 window = qint64(maxCharacters) * (1 + kMaxMarksPerCharacter) * 2;
    bool cut = text.size() > window;
    int end = int(qMin<qint64>(text.size(), window));
    if (cut && text.at(end - 1).isHighSurrogate())
        --end;
    QString out = keepCharacters(text, end, maxCharacters, &cut);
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
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(shownName(text), Qt::WhiteSpaceNoWrap);
}

QString withoutBidiControls(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            continue;
        out += c;
    }
    return out.size() == text.size() ? text : out;
}

} // namespace solvek
