// Arbitrary message kinds, texts, widths and picture sizes through the chat bubble's parse and
// layout steps and the name line's layout; checks the invariants a row relies on.
//
// Input: byte 0 the kind, byte 1 the holder width / 4, byte 2 the name line width, byte 3 how
// picture runs get their pictures; the rest is UTF-8 split at 0x1F into the text, the name, the
// gift picture address, the gift count and tag titles.
#include "chat/MessageSegment.h"
#include "chat/TagItem.h"
#include "core/CharacterFinder.h"
#include "core/UntrustedText.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QGuiApplication* app = nullptr;

void failed(int line)
{
    fprintf(stderr, "invariant at line %d does not hold\n", line);
    abort();
}
#define check(ok) ((ok) ? void() : failed(__LINE__))

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    app = new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const int kind = data[0] % 4;
    const int holderWidth = data[1] * 4;
    const int tagWidth = data[2];
    const uint8_t pictureMode = data[3];
    const QStringList fields =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 4), int(size - 4)).split(QChar(0x1F));
    auto field = [&](int i) { return i < fields.size() ? fields[i] : QString(); };

    MessageInput in;
    in.kind = MessageInput::Kind(kind);
    in.text = field(0);
    in.name = field(1);
    in.giftPicture = field(2);
    in.giftCount = field(3);
    QList<MessageSegment> segments = chatlabel::parseMessage(in);
    check(!segments.isEmpty());

    // Picture runs get a picture (sizes from the input, extreme ones included), none yet (still
    // loading), or stay null without an address.
    int n = 0;
    for (MessageSegment& s : segments) {
        if (s.isText)
            continue;
        check(!s.pictureUrl.isNull() || kind == MessageInput::Gift);
        const int mode = (pictureMode >> (2 * (n++ % 4))) & 3;
        if (mode == 1)
            s.picture = QPixmap(1 + pictureMode % 64, 1 + (pictureMode * 7) % 64);
        else if (mode == 2)
            s.picture = QPixmap(pictureMode % 2 ? 4096 : 1, pictureMode % 2 ? 1 : 4096);
        else if (mode == 3)
            s.pictureUrl.clear();
    }

    const QFontMetrics fm(chatlabel::messageFont());
    const int maxWidth = chatlabel::maxLineWidth(holderWidth);
    const chatlabel::MessageLayout l = chatlabel::layoutMessage(segments, QPixmap(), maxWidth, fm);
    check(l.size.width() >= 20 && l.size.height() >= 32);
    QString drawn;
    for (const chatlabel::DrawOp& op : l.ops) {
        check(op.rect.left() >= 10 && op.rect.top() >= 0);
        check(op.rect.bottom() < l.size.height());
        if (op.type != chatlabel::DrawOp::Text)
            check(op.rect.height() == chatlabel::kLineHeight && op.rect.width() <= maxWidth);
        else
            drawn += op.text;
    }
    if (!l.truncated) {
        QString runs;
        for (const MessageSegment& s : segments)
            runs += s.text;
        // Each line holds a character or a picture, or ends in one of the bounded line breaks.
        const int lines = chatlabel::kMaxLineBreaks + runs.size() + segments.size();
        check(l.size.height() <= 3 + 29 + chatlabel::kLineHeight * lines);
        // Line breaks end lines (or, beyond the bound, show as blanks): nothing else is lost.
        static const QRegularExpression breaksAndBlanks(
            QStringLiteral("[ \\r\\n\\x{0B}\\x{0C}\\x{1C}-\\x{1E}\\x{85}\\x{2028}\\x{2029}]"));
        check(drawn.remove(breaksAndBlanks) == runs.remove(breaksAndBlanks));
    } else {
        check(kind == MessageInput::Reply && l.size.height() == 23 + 29);
    }

    // A picture-only bubble.
    const QPixmap single(pictureMode % 50, pictureMode % 30);
    const auto pictureOnly = chatlabel::layoutMessage({}, single, maxWidth, fm);
    check(pictureOnly.size == QSize(single.width() + 16, single.height() + 18));

    // The name line: tag pills from the remaining fields, then the name.
    QList<TagItem> items;
    for (int i = 4; i < fields.size() && i < 8; ++i) {
        TagItem t;
        t.text = fields[i].left(64);
        t.gradient = i % 2;
        items.append(t);
    }
    TagItem name;
    name.text = field(1).left(64);
    name.fontSize = 14;
    name.wraps = true;
    items.append(name);
    // Measuring through rich-text documents is slow (and slower still under the sanitizers):
    // most inputs use font metrics of the same shape (advance plus the document's margins), short
    // lines with a width divisible by 16 the real documents.
    const QFontMetrics tagFm(chatlabel::messageFont());
    const chatlabel::TagTextSizer quick = [&tagFm](const QString& t, int) {
        return QSize(tagFm.horizontalAdvance(t) + 8, tagFm.height() + 8);
    };
    int chars = 0;
    for (const TagItem& t : items)
        chars += t.text.size();
    const bool real = tagWidth % 16 == 0 && chars <= 16;
    const chatlabel::TagLayout tl = chatlabel::layoutTags(items, tagWidth, real ? nullptr : quick);
    check(tl.height >= 21 && tl.singleLine == (tl.height == 21));

    // What is shown of the text: within its bounds, whole characters, and a second cut changes
    // nothing.
    const int maxCharacters = 1 + data[2] % 40;
    const int maxCost = data[3] % 2 ? solvek::kMaxShownCost : 2 + data[3] % 120;
    const QString shown = solvek::shownText(in.text, maxCharacters, maxCost);
    check(solvek::shownText(shown, maxCharacters, maxCost) == shown);
    // On one line: no break left, and a second pass changes nothing.
    const QString line = solvek::oneLine(shown);
    for (int i = 0; i < line.size(); ++i)
        check(solvek::lineBreakLength(line, i) == 0);
    check(solvek::oneLine(line) == line && line.size() <= shown.size());
    QTextBoundaryFinder bf(QTextBoundaryFinder::Grapheme, shown);
    int characters = 0;
    for (int prev = 0, next = bf.toNextBoundary(); next != -1;
         prev = next, next = bf.toNextBoundary(), ++characters) {
        // Each letter (a conjunct holds several) with its marks.
        int letter = -1;
        const auto measure = [&](int start) {
            if (letter >= 0)
                check(shown.mid(letter, start - letter).toUcs4().size() <= 1 + solvek::kMaxMarksPerCharacter);
            letter = start;
        };
        solvek::forEachLetter(shown.constData(), prev, next, measure);
        measure(next);
    }
    check(characters <= maxCharacters);
    check(shown.size() <= in.text.size());
    return 0;
}
