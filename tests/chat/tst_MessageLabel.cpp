// test-label: unit
#include "chat/MessageLabel.h"
#include "chat/MessageSegment.h"
#include "chat/PictureCache.h"
#include "core/ServiceConstants.h"
#include "core/UntrustedText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QtTest>

using chatlabel::DrawOp;
using chatlabel::layoutMessage;
using chatlabel::parseMessage;

namespace {

// "t:" plain text, "m:" mention, "r:" reply author, "g:" gift text, "p:" picture, "gp:" gift picture.
QStringList describe(const QList<MessageSegment>& segments)
{
    // Turns segments into tagged strings so whole parses compare as one list. Pictures are
    // described by URL, gift pictures with a separate tag.
    QStringList out;
    for (const MessageSegment& s : segments) {
        if (!s.isText) {
            out << (s.isGift ? "gp:" : "p:") + s.pictureUrl;
            continue;
        }
        // Flag precedence for text runs: mention over reply name over gift.
        const char* tag = s.isMention ? "m:" : s.isReplyName ? "r:" : s.isGift ? "g:" : "t:";
        out << QString::fromLatin1(tag) + s.text;
    }
    return out;
}

QStringList expand(QStringList expected)
{
    for (QString& e : expected) {
        // Substitutes the static host's two face directories so expectations do not spell out
        // STATIC_HOST_URL.
        e.replace("{C}", STATIC_HOST_URL + QStringLiteral("/Public/Home/Images/Faces/"));
        e.replace("{N}", STATIC_HOST_URL + QStringLiteral("/Public/Home/Images/newFaces/"));
    }
    return expected;
}

MessageSegment text(const QString& t, bool replyName = false)
{
    MessageSegment s;
    s.text = t;
    s.isReplyName = replyName;
    return s;
}

// A picture segment with a filled pixmap and no URL, so layout works from its pixel size.
MessageSegment picture(const QSize& size, bool gift = false)
{
    MessageSegment s;
    s.isText = false;
    s.isGift = gift;
    QPixmap pm(size);
    pm.fill(Qt::red);
    s.picture = pm;
    return s;
}

// Collects only Text ops, in drawing order; pictures and placeholders are skipped.
QStringList opTexts(const chatlabel::MessageLayout& l)
{
    QStringList out;
    for (const DrawOp& op : l.ops) {
        if (op.type == DrawOp::Text)
            out << op.text;
    }
    return out;
}

// The text drawn on each line of a layout, by the lines' tops; as many lines as the bubble is high.
QStringList lineTexts(const chatlabel::MessageLayout& l, int firstTop)
{
    QStringList lines;
    // The line count comes from the bubble height: 3 top plus 29 for the first line, then
    // kLineHeight per extra line. A one-line bubble 32 high gives (32 - 3 - 29) / kLineHeight + 1
    // = 1.
    for (int i = 0; i < (l.size.height() - 3 - 29) / chatlabel::kLineHeight + 1; ++i)
        lines << QString();
    for (const DrawOp& op : l.ops) {
        // An op goes to a line by its top's offset from the first line. An op below the last line
        // replaces the result with a marker, so the comparison fails and shows the stray text.
        const int line = (op.rect.top() - firstTop) / chatlabel::kLineHeight;
        if (line >= lines.size())
            return {QString("drawn below the bubble: ") + op.text};
        lines[line] += op.text;
    }
    return lines;
}

} // namespace

class tst_MessageLabel : public QObject
{
    Q_OBJECT
private slots:
    void grammar_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("expected");
        const int plain = MessageInput::Plain, mention = MessageInput::Mention, reply = MessageInput::Reply;
        // A mention starts with an "@name" run and a reply with the name plus a full-width colon.
        // A code at the start still yields an empty text run before its picture.
        QTest::newRow("mention") << mention << "hello" << "Bob" << QStringList{"m:@Bob", "t:hello"};
        QTest::newRow("mention carrying an emote")
            << mention << "[em_1]" << "Bob" << QStringList{"m:@Bob", "t:", "p:{C}1.png"};
        QTest::newRow("reply") << reply << " hi there" << "Ann" << QStringList{"r:Ann：", "t: hi there"};
        // Classic codes up to 75 and new codes up to 205 become pictures. Above those, the
        // bracketed code stays as text.
        QTest::newRow("classic 75 is a picture") << plain << "[em_75]" << "" << QStringList{"t:", "p:{C}75.png"};
        QTest::newRow("classic 76 stays text") << plain << "[em_76]" << "" << QStringList{"t:", "t:[em_76]"};
        QTest::newRow("new 205 is a picture") << plain << "[_em_205]" << "" << QStringList{"t:", "p:{N}205.png"};
        QTest::newRow("new 206 stays text") << plain << "[_em_206]" << "" << QStringList{"t:", "t:[_em_206]"};
        // Digits keep their written form in the file name, so 007 stays 007.png.
        QTest::newRow("zero and leading zeros as written")
            << plain << "[em_0][em_007]" << "" << QStringList{"t:", "p:{C}0.png", "t:", "p:{C}007.png"};
        // A code takes at most three digits. "[em_1234]" fails to match and stays as two text runs
        // split after the third digit.
        QTest::newRow("four digits match three") << plain << "[em_1234]" << ""
                                                 << QStringList{"t:", "t:[em_123", "t:4]"};
        // Text splits where a code could start ("it" | "em_42"), but without the bracket only the
        // bracketed code becomes a picture.
        QTest::newRow("unbracketed code kept as text")
            << plain << "item_42 [em_5]" << "" << QStringList{"t:it", "t:em_42", "t: ", "p:{C}5.png"};
        QTest::newRow("runs between codes")
            << plain << "a[em_1]b[_em_2]c" << "" << QStringList{"t:a", "p:{C}1.png", "t:b", "p:{N}2.png", "t:c"};
        QTest::newRow("bare code alone is just text") << plain << "em_5" << "" << QStringList{"t:em_5"};
        // The closing bracket is optional: "[em_5" alone becomes a picture, and the rest stays
        // text.
        QTest::newRow("code without closing bracket") << plain << "[em_5 x" << ""
                                                      << QStringList{"t:", "p:{C}5.png", "t: x"};
        QTest::newRow("markup is text") << plain << "<b>x</b>" << "" << QStringList{"t:<b>x</b>"};
        // Plain text that resembles another message kind's wire form stays text.
        QTest::newRow("speak text looking like a gift") << plain << "gift:x" << "" << QStringList{"t:gift:x"};
        QTest::newRow("speak text looking like a mention") << plain << "at:@a:;:b" << "" << QStringList{"t:at:@a:;:b"};
        QTest::newRow("speak text looking like a reply") << plain << "reply:a:;:b" << "" << QStringList{"t:reply:a:;:b"};
        QTest::newRow("empty text is an empty run") << plain << "" << "" << QStringList{"t:"};
    }

    void grammar()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QStringList, expected);
        MessageInput in;
        in.kind = MessageInput::Kind(kind);
        in.text = text;
        in.name = name;
        QCOMPARE(describe(parseMessage(in)), expand(expected));
    }

    void gift_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("countRun");
        // The count follows the gift picture as " x" plus the count. An empty count leaves just "
        // x".
        QTest::newRow("count") << "3" << "g: x3";
        QTest::newRow("missing count shows nothing") << "" << "g: x";
    }

    void gift()
    {
        QFETCH(QString, count);
        QFETCH(QString, countRun);
        MessageInput in;
        in.kind = MessageInput::Gift;
        in.giftPicture = "http://h/g.png";
        in.giftCount = count;
        // A gift parses into a lead text run, the gift picture by URL, and the count run.
        QCOMPARE(describe(parseMessage(in)), (QStringList{"t:送出了 ", "gp:http://h/g.png", countRun}));
    }

    void shortTextSizesToItsAdvance()
    {
        const QFontMetrics fm(chatlabel::messageFont());
        const auto l = layoutMessage({text("hi there")}, QPixmap(), 300, fm);
        const int a = fm.horizontalAdvance("hi there");
        // Width is the pen start 6 plus the advance plus 14; height is 3 plus 29 for one line. An
        // advance of 50 gives 70 x 32.
        QCOMPARE(l.size, QSize(6 + a + 14, 3 + 29));
        QCOMPARE(l.ops.size(), 1);
        QCOMPARE(l.ops[0].rect.left(), 10);
        QCOMPARE(l.ops[0].color, QColor(Qt::white));
    }

    void longTextWrapsWhereALineReachesTheWidth()
    {
        const QFontMetrics fm(chatlabel::messageFont());
        // 132 characters at 228 px must wrap over several lines.
        const QString msg = QString("abcdefghij ").repeated(12);
        const int maxW = 228;
        const auto l = layoutMessage({text(msg)}, QPixmap(), maxW, fm);
        const QStringList lines = opTexts(l);
        QVERIFY(lines.size() > 2);
        QCOMPARE(lines.join(QString()), msg);
        for (int i = 0; i < l.ops.size(); ++i) {
            const DrawOp& op = l.ops[i];
            // Lines sit 20 px apart, each starting at x 10.
            QCOMPARE(op.rect.top(), l.ops[0].rect.top() + 20 * i);
            QCOMPARE(op.rect.left(), 10);
            if (i + 1 < l.ops.size()) {
                // Wrapping is by character, not word. A line ends at the first character whose
                // summed advance from pen 6 reaches the width.
                int adv = 0; // pen 6 + advance of the line reaches the width, one character less does not
                for (const QChar c : op.text)
                    adv += fm.horizontalAdvance(c);
                QVERIFY(6 + adv >= maxW);
                QVERIFY(6 + adv - fm.horizontalAdvance(op.text.back()) < maxW);
            }
        }
        // A wrapped bubble is the full width plus 14, and its height is 3 + 20 per extra line +
        // 29.
        QCOMPARE(l.size, QSize(maxW + 14, 3 + 20 * (lines.size() - 1) + 29));
    }

    void lineBreaksStartLines_data()
    {
        QTest::addColumn<bool>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        const QStringList two{"line one", "line two"};
        QTest::newRow("newline") << false << "line one\nline two" << two;
        QTest::newRow("carriage return and newline") << false << "line one\r\nline two" << two;
        QTest::newRow("carriage return") << false << "line one\rline two" << two;
        // A lone \r, \r\n and Unicode separators each count as one break.
        QTest::newRow("line separator") << false << QString("line one") + QChar(0x2028) + "line two" << two;
        // Every other kind of break Qt or Unicode lays out as one.
        QTest::newRow("paragraph separator")
            << false << QString("line one") + QChar(0x2029) + "line two" << two;
        QTest::newRow("next line") << false << QString("line one") + QChar(0x85) + "line two" << two;
        QTest::newRow("vertical tab") << false << "line one\vline two" << two;
        QTest::newRow("form feed") << false << "line one\fline two" << two;
        QTest::newRow("record separator") << false << QString("line one") + QChar(0x1E) + "line two" << two;
        // Consecutive breaks leave blank lines, and a break at either end leaves a blank first or
        // last line.
        QTest::newRow("several") << false << "a\n\nb\r\n\r\nc\nd" << QStringList{"a", "", "b", "", "c", "d"};
        QTest::newRow("at the start") << false << "\nab" << QStringList{"", "ab"};
        QTest::newRow("at the end") << false << "ab\n" << QStringList{"ab", ""};
        // Beyond the bound a run of breaks is one blank: a wall of breaks cannot make a tall row.
        QStringList bounded{"x"};
        // With a bound B, x is followed by B - 1 blank lines, then "y z w". The 1500 breaks after
        // y, and the one before w, show as single spaces.
        for (int i = 1; i < chatlabel::kMaxLineBreaks; ++i)
            bounded << QString();
        bounded << "y z w";
        // The text is x, B newlines, y, 1500 newlines, z, a newline, and w.
        QTest::newRow("bounded") << false
                                 << "x" + QString("\n").repeated(chatlabel::kMaxLineBreaks) + "y" +
                                        QString("\n").repeated(1500) + "z\nw"
                                 << bounded;
        // A quoted reply keeps to two lines: a break on the second one cuts it.
        QTest::newRow("reply") << true << "one\ntwo\nthree"
                               << QStringList{QString::fromUtf8("Ann：one"), "two..."};
    }

    void lineBreaksStartLines()
    {
        QFETCH(bool, reply);
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        const QFontMetrics fm(chatlabel::messageFont());
        MessageInput in;
        in.kind = reply ? MessageInput::Reply : MessageInput::Plain;
        in.name = "Ann";
        in.text = text;
        const QList<MessageSegment> segments = parseMessage(in);
        // The text itself is kept as it came, within what may be shown.
        QCOMPARE(segments.last().text, solvek::shownText(text));
        const auto l = layoutMessage(segments, QPixmap(), 300, fm);
        // The first line's top is the 3 px top margin plus the line centring offset, with the
        // fixed -2 and +4 adjustments.
        const int firstTop = 3 + (chatlabel::kLineHeight - fm.height()) / 2 - 2 + 4;
        QCOMPARE(lineTexts(l, firstTop), lines);
        // Only the reply layout is marked truncated.
        QCOMPARE(l.truncated, reply);
        if (reply)
            return;
        // Each line is one piece at the pen's first place; the bubble is as wide as its widest line.
        int widest = 0;
        for (const DrawOp& op : l.ops) {
            QCOMPARE(op.rect.left(), 10);
            widest = qMax(widest, op.rect.width());
        }
        QCOMPARE(l.size.width(), 6 + widest + 14);
    }

    // Past the bound of line breaks the lines run on as one paragraph, wrapped between words: of
    // a fifty-line message the first lines show as they are, the rest with no word broken, each
    // line ending where the next word would reach the width.
    void linesPastTheBoundWrapBetweenWords()
    {
        // Advances are summed per character, as the layout measures them.
        const QFontMetrics fm(chatlabel::messageFont());
        const auto advance = [&fm](const QString& s) {
            int a = 0;
            for (const QChar c : s)
                a += fm.horizontalAdvance(c);
            return a;
        };
        QStringList lines;
        for (int i = 1; i <= 50; ++i)
            lines << QStringLiteral("line %1").arg(i);
        const int maxW = 300;
        // The input is a plain message of 50 lines with no name, gift picture or count.
        const auto l =
            layoutMessage(parseMessage(MessageInput{MessageInput::Plain, lines.join('\n'), {}, {}, {}}),
                          QPixmap(), maxW, fm);
        const QStringList shown = lineTexts(l, 3 + (chatlabel::kLineHeight - fm.height()) / 2 - 2 + 4);
        const int bound = chatlabel::kMaxLineBreaks;
        // The first kMaxLineBreaks lines show as written.
        QCOMPARE(shown.mid(0, bound), lines.mid(0, bound));
        const QStringList rest = shown.mid(bound);
        // Joined, the rest equals the remaining lines separated by spaces, so no text is lost.
        QCOMPARE(rest.join(QString()), lines.mid(bound).join(' '));
        QVERIFY(rest.size() > 2);
        for (int i = 0; i + 1 < rest.size(); ++i) {
            // Each wrapped line ends in a space and stays under the width. Adding the next word
            // would reach the width, so no word is split.
            QVERIFY2(rest.at(i).endsWith(' '), qPrintable(rest.at(i)));
            const QString nextWord = rest.at(i + 1).section(' ', 0, 0);
            QVERIFY(6 + advance(rest.at(i)) < maxW);
            QVERIFY2(6 + advance(rest.at(i) + nextWord) >= maxW, qPrintable(rest.at(i) + nextWord));
        }
        QCOMPARE(l.size.height(), 3 + chatlabel::kLineHeight * (shown.size() - 1) + 29);
    }

    void replyIsCutAfterTwoLines()
    {
        const QFontMetrics fm(chatlabel::messageFont());
        MessageInput in;
        in.kind = MessageInput::Reply;
        in.name = "Ann";
        // "quoted words " repeated 20 times at 228 px is far longer than two lines.
        in.text = QString("quoted words ").repeated(20);
        const auto l = layoutMessage(parseMessage(in), QPixmap(), 228, fm);
        QVERIFY(l.truncated);
        const QStringList lines = opTexts(l);
        QVERIFY(lines.last().endsWith("..."));
        QSet<int> tops;
        for (const DrawOp& op : l.ops)
            tops.insert(op.rect.top());
        // Exactly two line tops, so the height is 3 + 20 + 29 = 52.
        QCOMPARE(tops.size(), 2);
        QCOMPARE(l.size.height(), 23 + 29);
        // The first op is the reply author, drawn in the reply-name grey.
        QCOMPARE(l.ops[0].color, QColor("#888A98"));
    }

    void pictureOnlyBubble()
    {
        QPixmap pm(100, 50);
        pm.fill(Qt::blue);
        const auto l = layoutMessage({}, pm, 228, QFontMetrics(chatlabel::messageFont()));
        // A 100 x 50 picture alone gives a 116 x 68 bubble and is drawn at (8, 10).
        QCOMPARE(l.size, QSize(116, 68));
        QCOMPARE(l.ops.size(), 1);
        QCOMPARE(l.ops[0].rect, QRect(8, 10, 100, 50));

        MessageLabel label;
        label.setPicture(pm);
        // setPicture resizes the label to the layout's size.
        QCOMPARE(label.size(), QSize(116, 68));
    }

    void picturesScaleToLineHeight_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<bool>("gift");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("advance");
        // Pictures are scaled to 20 px high. 40 x 40 becomes 20 x 20, and an 80 x 40 gift becomes
        // 40 wide but advances 44. A 4000 x 1 picture is capped at 222, the 228 width less the pen
        // start of 6.
        QTest::newRow("emote") << QSize(40, 40) << false << 20 << 20;
        QTest::newRow("wide gift") << QSize(80, 40) << true << 40 << 44;
        QTest::newRow("extreme aspect capped at a line") << QSize(4000, 1) << false << 222 << 222;
    }

    void picturesScaleToLineHeight()
    {
        QFETCH(QSize, source);
        QFETCH(bool, gift);
        QFETCH(int, width);
        QFETCH(int, advance);
        const auto l = layoutMessage({picture(source, gift)}, QPixmap(), 228, QFontMetrics(chatlabel::messageFont()));
        QCOMPARE(l.ops.size(), 1);
        // Each picture is drawn at (10, 5), the first line's picture position.
        QCOMPARE(l.ops[0].rect, QRect(10, 5, width, 20));
        QCOMPARE(l.size, QSize(6 + advance + 14, 32));
    }

    void pendingPictureTakesALineHeightSquare()
    {
        MessageSegment s;
        s.isText = false;
        s.pictureUrl = "http://h/e.png";
        // A URL with no pixmap yet gets a 20 x 20 placeholder. With neither a URL nor a pixmap,
        // nothing is drawn.
        const auto l = layoutMessage({s}, QPixmap(), 228, QFontMetrics(chatlabel::messageFont()));
        QCOMPARE(l.ops.size(), 1);
        QCOMPARE(l.ops[0].type, DrawOp::Placeholder);
        QCOMPARE(l.ops[0].rect, QRect(10, 5, 20, 20));
        MessageSegment none;
        none.isText = false;
        QVERIFY(layoutMessage({none}, QPixmap(), 228, QFontMetrics(chatlabel::messageFont())).ops.isEmpty());
    }

    void pictureThatDoesNotFitStartsALine()
    {
        const QFontMetrics fm(chatlabel::messageFont());
        QString filler;
        // Grows filler while 6 plus its advance stays within 220.
        while (6 + fm.horizontalAdvance(filler + "x") <= 220)
            filler += "x";
        const auto l = layoutMessage({text(filler), picture(QSize(20, 20))}, QPixmap(), 228, fm);
        QCOMPARE(l.ops.size(), 2);
        // The picture moves to the second line at (10, 25), 20 below the first.
        QCOMPARE(l.ops[1].rect, QRect(10, 25, 20, 20));
        // The bubble is two lines high: 23 + 29.
        QCOMPARE(l.size, QSize(228 + 6 + 14, 23 + 29));
    }

    void colours()
    {
        MessageSegment s;
        // Flags are added one at a time. Each later flag overrides the earlier ones: gift over
        // reply name over mention over the white default.
        QCOMPARE(chatlabel::runColor(s), QColor(Qt::white));
        s.isMention = true;
        QCOMPARE(chatlabel::runColor(s), QColor("#7AB1FF"));
        s.isReplyName = true;
        QCOMPARE(chatlabel::runColor(s), QColor("#888A98"));
        s.isGift = true;
        QCOMPARE(chatlabel::runColor(s), QColor("#FF0E4C"));
    }

    void lineWidthFollowsTheHolder()
    {
        // The line width is the holder width less 78 (400 gives 322, 600 gives 522), with a floor
        // of 228 for narrow holders.
        QCOMPARE(chatlabel::maxLineWidth(400), 322);
        QCOMPARE(chatlabel::maxLineWidth(100), 228);
        QWidget holder;
        holder.resize(600, 400);
        QWidget row(&holder);
        auto* label = new MessageLabel(&row);
        label->setMessage(QString("word ").repeated(40));
        holder.show(); // resize events reach hidden widgets only once they are shown
        QCOMPARE(label->maxLineWidth(), 522);
        // The label is its line width plus 14, and it follows the holder's resizes.
        QCOMPARE(label->width(), 522 + 14);
        holder.resize(350, 400);
        QCOMPARE(label->maxLineWidth(), 272);
        QCOMPARE(label->width(), 272 + 14);
        // Forty words at 272 px wrap onto more than three lines.
        QVERIFY(label->height() > 3 * 20);
    }

    // Labels of one holder are told of its resizes together; a label whose row went away or moved
    // to another holder is not held back by, nor answers to, the holder it left.
    void lineWidthFollowsTheHolderItIsIn()
    {
        QWidget page;
        QWidget* holders[2] = {new QWidget(&page), new QWidget(&page)};
        holders[0]->resize(600, 400);
        holders[1]->resize(500, 400);
        auto* gone = new QWidget(holders[0]);
        auto* moved = new QWidget(holders[0]);
        new MessageLabel(gone);
        auto* label = new MessageLabel(moved);
        label->setMessage(QString("word ").repeated(40));
        page.show();
        // The label starts from its first holder's width, 600.
        QCOMPARE(label->maxLineWidth(), 522);
        // Deleting a sibling row must not stop the remaining label following the holder.
        delete gone;
        holders[0]->resize(450, 400);
        QCOMPARE(label->width(), chatlabel::maxLineWidth(450) + 14);

        // After reparenting, the label takes its new holder's width and ignores the holder it
        // left.
        moved->setParent(holders[1]);
        QCOMPARE(label->width(), chatlabel::maxLineWidth(500) + 14);
        holders[0]->resize(350, 400);
        QCOMPARE(label->width(), chatlabel::maxLineWidth(500) + 14);
        holders[1]->resize(400, 400);
        QCOMPARE(label->width(), chatlabel::maxLineWidth(400) + 14);
    }

    void markupIsDrawnLiterally()
    {
        QImage a(200, 40, QImage::Format_ARGB32);
        QImage b(200, 40, QImage::Format_ARGB32);
        MessageLabel label;
        label.setMessage("<b>x</b>");
        QCOMPARE(label.currentLayout().ops.size(), 1);
        // The layout holds one text op with the literal tags, and the width is measured on that
        // literal text.
        QCOMPARE(label.currentLayout().ops[0].text, QString("<b>x</b>"));
        const QFontMetrics fm(chatlabel::messageFont());
        QCOMPARE(label.width(), 6 + fm.horizontalAdvance("<b>x</b>") + 14);
        // Painted, the literal text differs from a bubble holding just "x".
        label.render(&a);
        MessageLabel plain;
        plain.setMessage("x");
        plain.resize(label.size());
        plain.setMinimumSize(label.size());
        b.fill(Qt::transparent);
        a.fill(Qt::transparent);
        label.render(&a);
        plain.render(&b);
        // The plain bubble is given the same size, so any difference comes from the drawn text.
        QVERIFY(a != b);
    }

    void localPictureAddressesOpenNothing_data()
    {
        QTest::addColumn<QString>("address");
        // A local path, a file URL, a relative path, a Qt resource and a data URL are all rejected
        // as not fetchable.
        QTest::newRow("path") << "/etc/hosts";
        QTest::newRow("file url") << "file:///etc/hosts";
        QTest::newRow("relative") << "../x.png";
        QTest::newRow("resource") << ":/images/live/ic_user_shield.png";
        QTest::newRow("data url") << "data:image/png;base64,AAAA";
    }

    void localPictureAddressesOpenNothing()
    {
        QFETCH(QString, address);
        QVERIFY(!PictureCache::isFetchable(address));
        MessageLabel label;
        label.setGift(address, "1");
        // Segment 1 is the gift picture, after the lead text run.
        const MessageSegment& pic = label.segments().at(1);
        QVERIFY(!PictureCache::instance().isPending(address));
        // An address that is not fetchable never becomes pending in the cache, and the gift
        // picture is the cache's fallback.
        QCOMPARE(pic.picture.toImage(), PictureCache::fallback().toImage());
    }
};

QTEST_MAIN(tst_MessageLabel)
#include "tst_MessageLabel.moc"
