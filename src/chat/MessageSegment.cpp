#include "chat/MessageSegment.h"

#include "core/CharacterFinder.h"
#include "core/ServiceConstants.h"
#include "core/UntrustedText.h"

#include <QFontMetrics>
#include <QHash>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace chatlabel {

namespace {

MessageSegment textRun(const QString& text)
{
    MessageSegment s;
    s.text = text;
    return s;
}

MessageSegment pictureRun(const QString& url)
{
    MessageSegment s;
    s.isText = false;
    s.pictureUrl = url;
    return s;
}

// Splits a text at its emote codes: text before, between and after codes become separate runs;
// a bracketed code within its range becomes a picture run; everything else stays text.
void appendWithEmotes(QList<MessageSegment>& out, const QString& text)
{
    if (!text.contains(QLatin1String("[em_")) && !text.contains(QLatin1String("[_em_"))) {
        out.append(textRun(text));
        return;
    }
    static const QRegularExpression code(QStringLiteral("(\\[)?_?em_([0-9]{1,3})(\\])?"));
    int pos = 0;
    auto it = code.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString whole = m.captured(0);
        const QString digits = m.captured(2);
        out.append(textRun(text.mid(pos, m.capturedStart(0) - pos)));
        pos = m.capturedEnd(0);
        const bool classic = whole.startsWith(QLatin1String("[em_"));
        const bool newSet = whole.startsWith(QLatin1String("[_em_"));
        const int n = digits.toInt();
        if ((classic && n <= kClassicEmoteMax) || (newSet && n <= kNewEmoteMax))
            out.append(pictureRun(emotePictureUrl(classic, digits)));
        else
            out.append(textRun(whole)); // out of range or without its bracket: keep it as typed
    }
    if (pos < text.size())
        out.append(textRun(text.mid(pos)));
}

} // namespace

QString emotePictureUrl(bool classicSet, const QString& digits)
{
    const char* path = classicSet ? "/Public/Home/Images/Faces/%1.png" : "/Public/Home/Images/newFaces/%1.png";
    return STATIC_HOST_URL + QString::fromLatin1(path).arg(digits);
}

QList<MessageSegment> parseMessage(const MessageInput& input)
{
    // Only what may be shown is parsed and laid out: the bubble's work stays bounded whatever a
    // viewer sends, while the record behind it keeps the whole text.
    QList<MessageSegment> out;
    switch (input.kind) {
    case MessageInput::Gift: {
        out.append(textRun(QStringLiteral("送出了 ")));
        MessageSegment pic = pictureRun(input.giftPicture);
        pic.isGift = true;
        out.append(pic);
        MessageSegment count = textRun(QStringLiteral(" x") + solvek::shownName(input.giftCount));
        count.isGift = true;
        out.append(count);
        return out;
    }
    case MessageInput::Mention: {
        MessageSegment at = textRun(QLatin1Char('@') + solvek::shownName(input.name));
        at.isMention = true;
        out.append(at);
        break;
    }
    case MessageInput::Reply: {
        MessageSegment name = textRun(solvek::shownName(input.name) + QStringLiteral("："));
        name.isReplyName = true;
        out.append(name);
        break;
    }
    case MessageInput::Plain:
        break;
    }
    appendWithEmotes(out, solvek::shownText(input.text));
    return out;
}

QFont messageFont()
{
    QFont f(QStringLiteral("Microsoft YaHei"));
    f.setPixelSize(14);
    return f;
}

int maxLineWidth(int holderWidth)
{
    return qMax(kMinLineWidth, holderWidth - 78);
}

QColor runColor(const MessageSegment& s)
{
    if (s.isGift)
        return QColor(QStringLiteral("#FF0E4C"));
    if (s.isReplyName)
        return QColor(QStringLiteral("#888A98"));
    if (s.isMention)
        return QColor(QStringLiteral("#7AB1FF"));
    return QColor(Qt::white);
}

namespace {

// The advances of characters of more than one code unit (a letter under its marks, an emoji),
// remembered across bubbles: measuring one shapes it on its own, and an emoji's picture is loaded
// anew for every measure (characters of one unit take the font's own cache). The bubbles' metrics
// are all of the bubble's font: the advances are forgotten when what that font resolves to
// changes, and whole once kMaxCharacters are known.
class CharacterAdvances
{
public:
    explicit CharacterAdvances(const QFontMetrics& fm) : m_fm(fm)
    {
        static QString measuredWith;
        const QString font = QStringLiteral("%1/%2/%3/%4/%5")
                                 .arg(fm.height())
                                 .arg(fm.ascent())
                                 .arg(fm.averageCharWidth())
                                 .arg(fm.horizontalAdvance(QLatin1Char('W')))
                                 .arg(fm.fontDpi());
        if (font != measuredWith) {
            measuredWith = font;
            known().clear();
        }
    }

    int advance(const QString& text, int from, int to) const
    {
        if (to - from == 1)
            return m_fm.horizontalAdvance(text.at(from));
        const QString character = text.mid(from, to - from);
        QHash<QString, int>& cache = known();
        const auto it = cache.constFind(character);
        if (it != cache.constEnd())
            return *it;
        if (cache.size() >= kMaxCharacters)
            cache.clear();
        const int a = m_fm.horizontalAdvance(character);
        cache.insert(character, a);
        return a;
    }

private:
    static constexpr int kMaxCharacters = 4096;
    static QHash<QString, int>& known()
    {
        static QHash<QString, int> cache;
        return cache;
    }

    const QFontMetrics& m_fm;
};

struct Cursor {
    Cursor(const QFontMetrics& metrics, int width) : fm(metrics), advances(metrics), maxWidth(width) {}

    const QFontMetrics& fm;
    CharacterAdvances advances;
    int maxWidth;
    int x = 6;
    int y = 3;
    int r = 6;
    int widest = 6; // the right edge of the lines that ended in a forced break
    int breaks = 0; // forced line breaks so far
    bool reply = false;
    bool cut = false;
    MessageLayout out;

    int textTop() const { return y + (kLineHeight - fm.height()) / 2 - 2 + 4; }

    // `advance`: the text's, when it is known already (shaping a text again costs as much as the
    // first time).
    void drawText(const QString& text, const QColor& color, int advance = -1)
    {
        if (text.isEmpty())
            return;
        DrawOp op;
        op.type = DrawOp::Text;
        // The text sits 4 px inside the pen position, as in a rich-text document with its margin.
        op.rect = QRect(x + 4, textTop(), advance >= 0 ? advance : fm.horizontalAdvance(text), fm.height());
        op.text = text;
        op.color = color;
        out.ops.append(op);
    }

    bool onFirstLine() const { return y <= 3; }

    // A line break in the text ends the line; the run goes on at the start of the next one. At
    // most kMaxLineBreaks do so per bubble: beyond them a run of breaks shows as one blank, so a
    // message of nothing but breaks cannot make its row tall, and the lines past them run on as
    // one paragraph, wrapped between words.
    void textRun(const MessageSegment& s)
    {
        const QColor color = runColor(s);
        const QString& text = s.text;
        QString piece; // the text of the line so far, breaks beyond the bound made blanks
        int start = 0;
        for (int i = 0; i < text.size();) {
            const int breakLength = solvek::lineBreakLength(text, i);
            if (breakLength == 0) {
                ++i;
                continue;
            }
            piece += text.midRef(start, i - start);
            i += breakLength;
            start = i;
            if (breaks >= kMaxLineBreaks) {
                ++breaks;
                if (!piece.endsWith(QLatin1Char(' ')))
                    piece += QLatin1Char(' ');
                continue;
            }
            textPiece(piece, color);
            piece.clear();
            if (cut)
                return;
            lineBreak(color);
            if (cut)
                return;
        }
        piece += text.midRef(start);
        textPiece(piece, color);
    }

    // A forced line break. A quoted reply keeps its two lines: a break on the second one cuts it.
    void lineBreak(const QColor& color)
    {
        ++breaks;
        if (reply && !onFirstLine()) {
            drawText(QStringLiteral("..."), color);
            cut = true;
            out.truncated = true;
            return;
        }
        widest = qMax(widest, r);
        r = 6;
        x = 6;
        y += kLineHeight;
    }

    // Whether `text` is too long to fit on the line from x on, whatever its shaping (kerning and
    // joining shave a little off the advances of its characters, never half): its characters'
    // advances add up to twice the room. Reads only as far as that: a long text is not shaped
    // whole only to learn that it does not fit (an emoji's picture is loaded for every shaping).
    bool tooLongForTheLine(const QString& text) const
    {
        const qint64 room = 2 * qint64(qMax(0, maxWidth - x)) + 1;
        solvek::CharacterFinder bf(text);
        qint64 sum = 0;
        int prev = 0;
        for (int next = bf.toNextBoundary(); next != -1 && sum <= room; next = bf.toNextBoundary()) {
            sum += advances.advance(text, prev, next);
            prev = next;
        }
        return sum > room;
    }

    void textPiece(const QString& text, const QColor& color)
    {
        if (!tooLongForTheLine(text)) {
            const int a = fm.horizontalAdvance(text);
            r = qMin(maxWidth, r + a);
            if (x + a <= maxWidth) {
                drawText(text, color, a);
                x += a;
                return;
            }
        }
        r = maxWidth;
        // Break the run: a line grows one character (grapheme) at a time and is drawn as soon
        // as it reaches the maximum width. Past the bound of line breaks, where lines run on as
        // one paragraph, the word that reaches the width starts the next line instead (a word
        // longer than a line is broken where it reaches the width).
        const bool byWords = breaks > kMaxLineBreaks;
        QTextBoundaryFinder words(byWords ? QTextBoundaryFinder::Line : QTextBoundaryFinder::Grapheme,
                                  byWords ? text : QString());
        solvek::CharacterFinder bf(text);
        int lineStart = 0;
        int lineAdvance = 0;
        int wordStart = 0;   // where the line's last word starts (a line may start there)
        int wordAdvance = 0; // the line's advance before it
        int prev = 0;
        for (int next = bf.toNextBoundary(); next != -1; next = bf.toNextBoundary()) {
            if (byWords && prev > lineStart) {
                words.setPosition(prev);
                if (words.isAtBoundary()) {
                    wordStart = prev;
                    wordAdvance = lineAdvance;
                }
            }
            lineAdvance += advances.advance(text, prev, next);
            const int lastStart = prev;
            prev = next;
            if (x + lineAdvance < maxWidth)
                continue;
            if (reply && !onFirstLine()) {
                // A quoted reply shows two lines at most; the second ends in "...".
                drawText(text.mid(lineStart, lastStart - lineStart) + QStringLiteral("..."), color);
                x = 6;
                cut = true;
                out.truncated = true;
                return;
            }
            if (byWords && wordStart > lineStart && !text.at(lastStart).isSpace()) {
                drawText(text.mid(lineStart, wordStart - lineStart), color, wordAdvance);
                y += kLineHeight;
                x = 6;
                lineStart = wordStart;
                lineAdvance -= wordAdvance;
                if (x + lineAdvance < maxWidth)
                    continue;
            }
            drawText(text.mid(lineStart, next - lineStart), color, lineAdvance);
            y += kLineHeight;
            x = 6;
            lineStart = next;
            lineAdvance = 0;
        }
        const QString rest = text.mid(lineStart);
        const int restAdvance = fm.horizontalAdvance(rest);
        drawText(rest, color, restAdvance);
        x += restAdvance;
    }

    void pictureRun(const MessageSegment& s)
    {
        QSize src;
        DrawOp op;
        if (!s.picture.isNull()) {
            src = s.picture.size();
            op.type = DrawOp::Picture;
            op.picture = s.picture;
        } else if (!s.pictureUrl.isEmpty()) {
            src = QSize(kLineHeight, kLineHeight);
            op.type = DrawOp::Placeholder;
        } else {
            return;
        }
        if (src.height() <= 0 || src.width() <= 0)
            return;
        qint64 scaled = qint64(src.width()) * kLineHeight / src.height();
        if (scaled <= 0)
            return;
        // A picture never gets wider than a line: an extreme aspect ratio must not stretch the row.
        scaled = qMin<qint64>(scaled, qMax(1, maxWidth - 6));
        const int w = int(scaled);
        const int advance = w + (s.isGift ? 4 : 0);
        if (x + w > maxWidth) {
            if (reply && !onFirstLine()) {
                cut = true;
                out.truncated = true;
                return;
            }
            x = 6;
            y += kLineHeight;
            r = maxWidth + 6;
        } else {
            r += advance;
        }
        op.rect = QRect(x + 4, y + 2, w, kLineHeight);
        out.ops.append(op);
        x += advance;
    }
};

} // namespace

MessageLayout layoutMessage(const QList<MessageSegment>& segments, const QPixmap& picture, int maxWidth,
                            const QFontMetrics& fm)
{
    if (segments.isEmpty()) {
        MessageLayout out;
        if (!picture.isNull()) {
            DrawOp op;
            op.type = DrawOp::Picture;
            op.rect = QRect(QPoint(8, 10), picture.size());
            op.picture = picture;
            out.ops.append(op);
        }
        out.size = QSize(picture.width() + 16, picture.height() + 18);
        return out;
    }
    Cursor c(fm, maxWidth);
    for (const MessageSegment& s : segments) {
        if (c.cut)
            break; // nothing follows a reply cut at its second line
        if (s.isReplyName)
            c.reply = true;
        if (s.isText)
            c.textRun(s);
        else
            c.pictureRun(s);
    }
    c.out.size = QSize(qMax(c.widest, c.r) + 14, c.y + 29);
    return c.out;
}

} // namespace chatlabel
