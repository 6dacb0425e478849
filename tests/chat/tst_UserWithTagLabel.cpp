// test-label: unit
#include "chat/ItemChatRecord.h"
#include "chat/TagItem.h"
#include "chat/UserWithTagLabel.h"
#include "core/UntrustedText.h"

#include <QTextDocument>
#include <QtTest>

using chatlabel::TagDrawOp;
using chatlabel::layoutTags;

namespace {

// Sets only text and colour and leaves every other field at its TagItem default; the layout then
// draws this item as a Pill op followed by its text.
TagItem pill(const QString& text)
{
    TagItem t;
    t.text = text;
    t.color = QColor("#3B7CFF");
    return t;
}

// Sets font size 14 and wrapping, the two fields recordTagsThenName expects on the name item that
// setUserTags appends last.
TagItem name(const QString& text)
{
    TagItem t;
    t.text = text;
    t.fontSize = 14;
    t.wraps = true;
    return t;
}

// Keeps only the Text ops, in layout order, so a test can see which pieces were drawn and join the
// pieces of a wrapped name back together.
QStringList texts(const chatlabel::TagLayout& l)
{
    QStringList out;
    for (const TagDrawOp& op : l.ops) {
        if (op.type == TagDrawOp::Text)
            out << op.text;
    }
    return out;
}

} // namespace

class tst_UserWithTagLabel : public QObject
{
    Q_OBJECT
private slots:
    // At 400 px everything fits one line, giving three ops: ops[0] is the pill, as wide as the 12
    // px text and 20 px high, and ops[2] is the name text that follows it.
    void fittingLineIsOneLineHigh()
    {
        const auto l = layoutTags({pill("VIP"), name("Bob")}, 400);
        QVERIFY(l.singleLine);
        QCOMPARE(l.height, 21);
        QCOMPARE(l.ops.size(), 3);
        const QSize vip = chatlabel::tagTextSize("VIP", 12);
        QCOMPARE(l.ops[0].type, TagDrawOp::Pill);
        QCOMPARE(l.ops[0].rect, QRect(0, 0, vip.width(), 20));
        // The name starts 2 px after the pill.
        QCOMPARE(l.ops[2].rect.left(), vip.width() + 2);
    }

    // Side by side, two pills need vip + 2 + vip = 2 * vip + 2 px, one more than the width given,
    // so the second pill (ops[2]) starts the next line at y 22.
    void pillThatDoesNotFitStartsALine()
    {
        const int vip = chatlabel::tagTextSize("VIP", 12).width();
        const auto l = layoutTags({pill("VIP"), pill("VIP"), name("x")}, 2 * vip + 1);
        QCOMPARE(l.ops[2].type, TagDrawOp::Pill);
        QCOMPARE(l.ops[2].rect.topLeft(), QPoint(0, 22));
        QVERIFY(!l.singleLine);
    }

    // The name is the seven-character phrase repeated six times, 42 characters in all; mid(1)
    // drops the pill's text. The joined pieces must equal the name, so wrapping neither loses nor
    // repeats a character.
    void longNameWrapsOverLines()
    {
        const QString n = QString("名字很长的观众").repeated(6);
        const auto l = layoutTags({pill("VIP"), name(n)}, 120);
        const QStringList parts = texts(l).mid(1);
        QVERIFY(parts.size() > 2);
        QCOMPARE(parts.join(QString()), n);
        QVERIFY(!l.singleLine);
        const int lastTop = l.ops.last().rect.top();
        QVERIFY(l.height > 2 * 22);
        QVERIFY(lastTop < l.height);
    }

    // Even with nothing to draw, the layout keeps the height of one line.
    void emptyNameKeepsAPositiveHeight()
    {
        const auto l = layoutTags({name(QString())}, 200);
        QCOMPARE(l.height, 21);
        QVERIFY(l.singleLine);
    }

    // Each character measures 30 px, so counting two thirds of it gives 20 px. Three characters
    // count 60 and fit 60; at 59 only two (40) fit, and at 5 not even one. One emoji is two UTF-16
    // units (60 px, counted as 40), so it fits 45 px, while two would count 80.
    void fitTextCountsTwoThirdsOfEachCharacter()
    {
        const auto sizer = [](const QString& t, int) { return QSize(30 * t.size(), 20); };
        QCOMPARE(UserWithTagLabel::fitText("abcdef", 12, 60, sizer), QString("abc"));
        QCOMPARE(UserWithTagLabel::fitText("abcdef", 12, 59, sizer), QString("ab"));
        QCOMPARE(UserWithTagLabel::fitText("abcdef", 12, 5, sizer), QString());
        // A surrogate pair is one character and is never split.
        const QString emoji = QString::fromUtf8("😀😀");
        QCOMPARE(UserWithTagLabel::fitText(emoji, 12, 45, sizer), QString::fromUtf8("😀"));
    }

    // Sizes are remembered, but only for the application font they were measured with.
    void rememberedSizesFollowTheApplicationFont()
    {
        // Measures the same text before, during and after a bold application font. The size after
        // restoring must equal the first size, so a remembered size has to depend on the font as
        // well as on text and point size.
        const QFont normal = QGuiApplication::font();
        const QSize plain = chatlabel::tagTextSize("Bob Bobson", 14);
        QCOMPARE(chatlabel::tagTextSize("Bob Bobson", 14), plain);
        QFont bold = normal;
        bold.setBold(true);
        QGuiApplication::setFont(bold);
        const QSize heavy = chatlabel::tagTextSize("Bob Bobson", 14);
        QGuiApplication::setFont(normal);
        QVERIFY2(heavy.width() > plain.width(), qPrintable(QString("%1 vs %2").arg(heavy.width()).arg(plain.width())));
        QCOMPARE(chatlabel::tagTextSize("Bob Bobson", 14), plain);
    }

    // tagTextHtml must escape the text, so a QTextDocument renders the tags and ampersand
    // literally rather than as markup.
    void markupInNamesAndTitlesIsText()
    {
        QTextDocument doc;
        doc.setHtml(chatlabel::tagTextHtml("<b>x</b> & <i>", 12));
        QCOMPARE(doc.toPlainText(), QString("<b>x</b> & <i>"));
    }

    // The gradient tag added before setUserTags is kept and comes first; the record's two tags
    // follow in their given order, and the name comes last. That makes four items, and clearTags
    // removes all of them.
    void recordTagsThenName()
    {
        ItemChatRecord r;
        r.from_client_name = "Bob";
        r.tags = {UserTag{1, "老朋友", "#3B7CFF"}, UserTag{2, "新人", "#FF0000"}};
        UserWithTagLabel label;
        label.resize(400, 30);
        label.addGradientTag("置顶", {{0.0, QColor("#FFB200")}, {1.0, QColor("#FFC03C")}});
        label.setUserTags(r);
        QCOMPARE(label.items().size(), 4);
        QCOMPARE(label.items()[1].color, QColor("#3B7CFF"));
        QVERIFY(label.items()[0].gradient);
        QVERIFY(label.items()[3].wraps);
        QCOMPARE(label.items()[3].fontSize, 14);
        QCOMPARE(texts(label.currentLayout()), (QStringList{"置顶", "老朋友", "新人", "Bob"}));
        QCOMPARE(label.height(), 21);
        QVERIFY(label.isSingleLine());
        label.clearTags();
        QVERIFY(label.items().isEmpty());
    }

    // A name far beyond any nickname is cut (wrapping it whole would take minutes); one of the
    // longest length is shown whole, and a cut never splits a character.
    void overlongNameIsCut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // The last row counts the emoji as one character: max - 2 letters plus the emoji are the
        // max - 1 characters kept before the cut, so the pair is never split.
        const int max = solvek::kMaxShownNameCharacters;
        const QString cut(solvek::kShownCut);
        QTest::newRow("longest whole") << QString(max, 'a') << QString(max, 'a');
        QTest::newRow("one more") << QString(max + 1, 'a') << QString(max - 1, 'a') + cut;
        QTest::newRow("huge") << QString(200000, 'n') << QString(max - 1, 'n') + cut;
        const QString emoji = QString::fromUtf8("😀");
        QTest::newRow("pair before the cut")
            << QString(max - 2, 'a') + emoji + "bc" << QString(max - 2, 'a') + emoji + cut;
    }
    // Checks both the stored item text and the drawn pieces, so the cut reaches the layout as well
    // as the model.
    void overlongNameIsCut()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        ItemChatRecord r;
        r.from_client_name = name;
        UserWithTagLabel label;
        label.resize(200, 30);
        label.setUserTags(r);
        QCOMPARE(label.items().last().text, shown);
        QCOMPARE(texts(label.currentLayout()).join(QString()), shown);
    }

    // At 600 px the name fits one line. Narrowing to 120 px must re-run the layout exactly once,
    // which emits layoutChanged once, and grow the height beyond one line.
    void narrowingTheLabelWrapsAgain()
    {
        ItemChatRecord r;
        r.from_client_name = QString("viewer name ").repeated(5);
        UserWithTagLabel label;
        label.resize(600, 30);
        label.show();
        label.setUserTags(r);
        QCOMPARE(label.height(), 21);
        QSignalSpy spy(&label, &UserWithTagLabel::layoutChanged);
        label.resize(120, label.height());
        QCOMPARE(spy.count(), 1);
        QVERIFY(label.height() > 21);
    }
};

QTEST_MAIN(tst_UserWithTagLabel)
#include "tst_UserWithTagLabel.moc"
