// test-label: unit
#include "chat/ChatItemWidget.h"
#include "chat/MessageLabel.h"
#include "chat/UserWithTagLabel.h"
#include "support/ChatRowHooks.h"
#include "widgets/ClickableLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <QtTest>

namespace {

// Every test starts from the same record: id "m1", room 42, sender Bob, time "12:00" and a 36x36
// green avatar. Each test then changes only the fields it exercises.
ItemChatRecord record(const QString& type, const QString& text = "hello")
{
    ItemChatRecord r;
    r.id = "m1";
    r.room_id = 42;
    r.msg_type = type;
    r.from_client_name = "Bob";
    r.wechat_user_space_id = "9100";
    r.content.content = text;
    r.chat_time = "12:00";
    QPixmap avatar(36, 36);
    avatar.fill(Qt::green);
    r.avatar = avatar;
    return r;
}

// Keeps only the text draw ops of a tag layout, in drawing order. Name-label checks therefore
// compare the order of pill and name texts and ignore every other op.
QStringList texts(const chatlabel::TagLayout& l)
{
    QStringList out;
    for (const chatlabel::TagDrawOp& op : l.ops) {
        if (op.type == chatlabel::TagDrawOp::Text)
            out << op.text;
    }
    return out;
}

// The press lands at (2,2), just inside the top-left corner, so it hits the widget whatever its
// size. The button is the left one unless another is passed.
void press(QWidget* w, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mousePress(w, button, Qt::NoModifier, QPoint(2, 2));
}

} // namespace

// The test object owns a ChatRowHooks that is rebuilt before each test and dropped after it. Tests
// read menuEntries from it to see what a row offered, and set choice or duringMenu to steer the
// menu the row opens.
class tst_ChatItemWidget : public QObject
{
    Q_OBJECT
    std::unique_ptr<ChatRowHooks> m_hooks;

private slots:
    // A fresh hooks object per test keeps a recorded entry list or a preset choice from leaking
    // into the next test.
    void init() { m_hooks.reset(new ChatRowHooks); }
    void cleanup() { m_hooks.reset(); }

    // Columns are the source size, whether the message is pinned, and the expected shown size.
    // Unpinned, only the width is capped at 224 with the ratio kept (300x150 -> 224x112; 200x500
    // unchanged). Pinned, the height is also held to 60 (448x60 -> 224x30, 100x120 -> 50x60). A
    // 1x4000 sliver still keeps 1 px of width, and an empty size stays empty.
    void pictureScaling_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("pinned wide") << QSize(448, 60) << true << QSize(224, 30);
        QTest::newRow("pinned tall") << QSize(100, 120) << true << QSize(50, 60);
        QTest::newRow("pinned small") << QSize(200, 60) << true << QSize(200, 60);
        QTest::newRow("wide") << QSize(300, 150) << false << QSize(224, 112);
        QTest::newRow("tall unchanged") << QSize(200, 500) << false << QSize(200, 500);
        QTest::newRow("sliver keeps a pixel") << QSize(1, 4000) << true << QSize(1, 60);
        QTest::newRow("empty") << QSize(0, 0) << false << QSize(0, 0);
    }

    void pictureScaling()
    {
        QFETCH(QSize, source);
        QFETCH(bool, pinned);
        QFETCH(QSize, shown);
        QCOMPARE(ChatItemWidget::scaledPictureSize(source, pinned), shown);
    }

    // The first entry follows r.top: 置顶 when not pinned, 取消置顶 when pinned. 引用 is offered for
    // "speak" and "at" but not for "image".
    void messageMenuEntries_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("top");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("text") << "speak" << false << QStringList{"置顶", "引用", "删除"};
        QTest::newRow("pinned mention") << "at" << true << QStringList{"取消置顶", "引用", "删除"};
        QTest::newRow("picture") << "image" << false << QStringList{"置顶", "删除"};
        QTest::newRow("pinned picture") << "image" << true << QStringList{"取消置顶", "删除"};
    }

    void messageMenuEntries()
    {
        QFETCH(QString, type);
        QFETCH(bool, top);
        QFETCH(QStringList, entries);
        ItemChatRecord r = record(type);
        r.top = top;
        QCOMPARE(ChatItemWidget::messageMenuEntries(r), entries);
    }

    // Each flag turns its entry into the undo form only for the value type these rows accept:
    // shut_up and forbid must be numbers, and is_shield must be a boolean. The last row shows that
    // shut_up "1" and is_shield 1 change nothing. The trailing 打标签 and @TA entries are the same in
    // every row.
    void senderMenuEntries_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("plain viewer") << QByteArray("{}") << QStringList{"禁言", "拉黑", "屏蔽", "打标签", "@TA"};
        QTest::newRow("muted") << QByteArray(R"({"shut_up":1})")
                               << QStringList{"取消禁言", "拉黑", "屏蔽", "打标签", "@TA"};
        QTest::newRow("blocked and shielded") << QByteArray(R"({"forbid":1,"is_shield":true})")
                                              << QStringList{"禁言", "取消拉黑", "取消屏蔽", "打标签", "@TA"};
        QTest::newRow("numbers as text do not count") << QByteArray(R"({"shut_up":"1","is_shield":1})")
                                                      << QStringList{"禁言", "拉黑", "屏蔽", "打标签", "@TA"};
    }

    void senderMenuEntries()
    {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, entries);
        // "{}" parses to an empty object, which stands for a viewer with no flags set.
        QCOMPARE(ChatItemWidget::senderMenuEntries(QJsonDocument::fromJson(data).object()), entries);
    }

    // This is a pinned "at" message from a sender with a role, a tag, a mention target and a
    // quote. The name label must draw the pin pill, then the role, then the tag, then the name.
    // Being pinned, the row has no time label and no quote box.
    void pinnedAdminShowsPillsInOrder()
    {
        ItemChatRecord r = record("at");
        r.top = true;
        r.master_txt = "管理员";
        r.to_nick = "Ann";
        r.content.quote_content = "Ann: earlier";
        r.tags = {UserTag{1, "老朋友", "#3B7CFF"}};
        ChatItemWidget row;
        row.resize(360, 100);
        row.addChatRecord(r);
        // texts() drops non-text ops, so only the order of the pill texts is compared here, not
        // their colours.
        QCOMPARE(texts(row.nameLabel()->currentLayout()), (QStringList{"置顶", "管理员", "老朋友", "Bob"}));
        QVERIFY(!row.timeLabel());
        QVERIFY(!row.quoteBox());
        // A pinned mention shows its text without the mention.
        QCOMPARE(row.bubble()->segments().size(), 1);
        QCOMPARE(row.bubble()->segments()[0].text, QString("hello"));
        QVERIFY(!row.bubble()->segments()[0].isMention);
    }

    // Only the role texts listed here produce a pill, and any other master_txt (such as "VIP")
    // shows just the name. user_type 3 shows 马甲 in place of the role pill, whatever master_txt
    // holds.
    void rolePills_data()
    {
        QTest::addColumn<QString>("masterTxt");
        QTest::addColumn<int>("userType");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("head admin") << "总管理" << 0 << QStringList{"总管理", "Bob"};
        QTest::newRow("manager") << "管理" << 0 << QStringList{"管理", "Bob"};
        QTest::newRow("assistant") << "助理" << 0 << QStringList{"助理", "Bob"};
        QTest::newRow("unknown role") << "VIP" << 0 << QStringList{"Bob"};
        QTest::newRow("alias account") << "管理员" << 3 << QStringList{"马甲", "Bob"};
    }

    void rolePills()
    {
        QFETCH(QString, masterTxt);
        QFETCH(int, userType);
        QFETCH(QStringList, shown);
        ItemChatRecord r = record("speak");
        r.master_txt = masterTxt;
        r.user_type = userType;
        ChatItemWidget row;
        row.addChatRecord(r);
        QCOMPARE(texts(row.nameLabel()->currentLayout()), shown);
        // The avatar label holds a valid payload for every user type here except 3.
        QCOMPARE(row.avatarLabel()->payload().isValid(), userType != 3);
    }

    // An unpinned mention splits into an "@nick" segment flagged as a mention, followed by the
    // text. chat_time is shown as plain text, so its markup appears literally. The quote is split
    // at its first colon into the name with a full-width colon and the rest, so "Ann: what: now"
    // gives "Ann：" and " what: now".
    void unpinnedRowShowsMentionTimeAndQuote()
    {
        ItemChatRecord r = record("at");
        r.to_nick = "Ann";
        r.chat_time = "<b>12:00</b>";
        r.content.quote_content = "Ann: what: now";
        ChatItemWidget row;
        row.addChatRecord(r);
        const auto& segs = row.bubble()->segments();
        QCOMPARE(segs[0].text, QString("@Ann"));
        QVERIFY(segs[0].isMention);
        QCOMPARE(segs[1].text, QString("hello"));
        QVERIFY(row.timeLabel());
        QCOMPARE(row.timeLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(row.timeLabel()->text(), QString("<b>12:00</b>"));
        QVERIFY(row.quoteBox());
        QCOMPARE(row.quoteBox()->segments()[0].text, QString("Ann："));
        QCOMPARE(row.quoteBox()->segments()[1].text, QString(" what: now"));
    }

    // A text made only of blanks is shown as a single ideographic space (U+3000) rather than an
    // empty segment.
    void blankTextShowsAnIdeographicSpace()
    {
        ChatItemWidget row;
        row.addChatRecord(record("speak", "   "));
        QCOMPARE(row.bubble()->segments()[0].text, QString(QChar(0x3000)));
    }

    // Both types run because a mention adds its own segment ahead of the text lines.
    void lineBreakShowsOnTheNextLine_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("viewer") << "speak";
        QTest::newRow("mention") << "at";
    }

    // Two rows in one shown holder differ only in the newline and second line. The one-line row is
    // the baseline for the height comparisons.
    void lineBreakShowsOnTheNextLine()
    {
        QFETCH(QString, type);
        const QString text = "line one\nline two";
        QWidget holder;
        holder.resize(360, 600);
        auto* oneLine = new ChatItemWidget(&holder);
        auto* twoLines = new ChatItemWidget(&holder);
        oneLine->addChatRecord(record(type, "line one"));
        twoLines->addChatRecord(record(type, text));
        holder.show();
        // Row heights are known only after layout has run, so the test waits until both rows
        // report a positive height.
        QVERIFY(QTest::qWaitFor([&] { return oneLine->rowHeight() > 0 && twoLines->rowHeight() > 0; }));

        // The words stand on two lines, 20 px apart: the bubble is one line taller, and so the row.
        const auto& ops = twoLines->bubble()->currentLayout().ops;
        QStringList drawn;
        for (const chatlabel::DrawOp& op : ops)
            drawn << op.text;
        // The text lines are the last two ops. In the mention case, the ops before them hold the
        // mention.
        QCOMPARE(drawn.mid(drawn.size() - 2), (QStringList{"line one", "line two"}));
        const QRect first = ops[ops.size() - 2].rect;
        const QRect second = ops.last().rect;
        QCOMPARE(second.top() - first.top(), chatlabel::kLineHeight);
        // The second line starts back at x = 10, the same left edge as the first line, rather than
        // continuing after the first line's end.
        QCOMPARE(second.left(), 10);
        QCOMPARE(twoLines->bubble()->height(), oneLine->bubble()->height() + chatlabel::kLineHeight);
        QVERIFY(twoLines->rowHeight() > oneLine->rowHeight());
        // Painted, the second line holds the glyphs of its words.
        const QImage shot = twoLines->bubble()->grab().toImage();
        // Counts pixels inside the second line's rectangle whose gray level is above 160. More
        // than 20 such pixels means something was painted there. The count is printed if the check
        // fails.
        int bright = 0;
        for (int y = second.top(); y <= second.bottom(); ++y)
            for (int x = second.left(); x <= second.right(); ++x)
                bright += qGray(shot.pixel(x, y)) > 160;
        QVERIFY2(bright > 20, qPrintable(QString::number(bright)));
        // What the row keeps is the text as it came.
        QCOMPARE(twoLines->bubble()->payload().value<ItemChatRecord>().content.content, text);
    }

    // A gift bubble has three segments, the last being " x" followed by gift_num. Pressing it
    // records no menu entries.
    void giftRowHasNoMenu()
    {
        ItemChatRecord r = record("gift");
        r.content.gift_img_src = "/etc/hosts";
        r.content.gift_num = "3";
        ChatItemWidget row;
        row.addChatRecord(r);
        QCOMPARE(row.bubble()->segments().size(), 3);
        QCOMPARE(row.bubble()->segments()[2].text, QString(" x3"));
        press(row.bubble());
        QVERIFY(m_hooks->menuEntries.isEmpty());
    }

    void textMenuEmitsReplyAndDelete_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("action");
        QTest::newRow("quote") << "引用" << "reply";
        QTest::newRow("delete") << "删除" << "delete";
    }

    // choice is set before the press, so the hooks answer the menu with it. The row must then emit
    // onClicked exactly once, carrying the action name and the clicked record.
    void textMenuEmitsReplyAndDelete()
    {
        QFETCH(QString, choice);
        QFETCH(QString, action);
        ChatItemWidget row;
        row.addChatRecord(record("speak"));
        QSignalSpy spy(&row, &ChatItemWidget::onClicked);
        m_hooks->choice = choice;
        press(row.bubble());
        QCOMPARE(m_hooks->menuEntries, (QStringList{"置顶", "引用", "删除"}));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy[0][0].toString(), action);
        QCOMPARE(spy[0][1].value<ItemChatRecord>().id, QString("m1"));
        // currentRecord still returns the clicked record after the menu has been answered.
        QCOMPARE(row.currentRecord().id, QString("m1"));
    }

    // Each entry is a QWidgetAction wrapping a QLabel set to plain text, so entry texts are never
    // read as markup.
    void menuIsBuiltFromPlainLabels()
    {
        ItemChatRecord r = record("speak");
        ChatItemWidget row;
        row.addChatRecord(r);
        press(row.bubble());
        QMenu* menu = row.currentMenu();
        QVERIFY(menu);
        const auto actions = menu->actions();
        QCOMPARE(actions.size(), 3);
        auto* wa = qobject_cast<QWidgetAction*>(actions[0]);
        QVERIFY(wa);
        auto* label = qobject_cast<QLabel*>(wa->defaultWidget());
        QVERIFY(label);
        QCOMPARE(label->text(), QString("置顶"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // A second opening replaces the menu.
        press(row.bubble());
        // QTRY_VERIFY is used because the replacement menu may only appear after further event
        // processing.
        QTRY_VERIFY(menu != row.currentMenu());
    }

    // An image row has a picture and no text segments. A left press passes img_src to showBigImage
    // and opens no menu. A right press opens the two-entry image menu.
    void pictureRowOpensViewerOnLeftAndMenuOnRight()
    {
        QString viewed;
        ChatItemWidget::hooks().showBigImage = [&](const QString& a) { viewed = a; };
        ItemChatRecord r = record("image");
        r.content.img_src = "file:///etc/hosts";
        ChatItemWidget row;
        row.addChatRecord(r);
        QVERIFY(row.bubble()->segments().isEmpty());
        QVERIFY(!row.bubble()->picture().isNull());
        press(row.bubble(), Qt::LeftButton);
        QCOMPARE(viewed, r.content.img_src);
        QVERIFY(m_hooks->menuEntries.isEmpty());
        press(row.bubble(), Qt::RightButton);
        QCOMPARE(m_hooks->menuEntries, (QStringList{"置顶", "删除"}));
    }

    // The row is deleted from inside the menu, before the chosen 删除 is handled. No onClicked may
    // follow once the row is gone.
    void rowDeletedWhileItsMenuIsOpen()
    {
        auto* row = new ChatItemWidget;
        row->addChatRecord(record("speak"));
        QSignalSpy spy(row, &ChatItemWidget::onClicked);
        m_hooks->choice = "删除";
        m_hooks->duringMenu = [row]() { delete row; };
        press(row->bubble());
        QCOMPARE(spy.count(), 0);
    }

    // Rows built inside a holder that shares the look carry no style sheets of their own and look
    // exactly like rows that do, also under a window whose sheet styles every widget.
    void sharedLookLooksTheSame_data()
    {
        QTest::addColumn<ItemChatRecord>("rec");
        QTest::newRow("speak") << record("speak", "hello [em_1] there");
        ItemChatRecord at = record("at", "welcome");
        at.to_nick = "Ann";
        at.master_txt = QString::fromUtf8("管理员");
        QTest::newRow("at") << at;
        ItemChatRecord gift = record("gift");
        gift.content.gift_img_src = "/no/such/gift.png";
        gift.content.gift_num = "3";
        QTest::newRow("gift") << gift;
        ItemChatRecord image = record("image");
        image.content.img_src = "/no/such/picture.png";
        QTest::newRow("image") << image;
        ItemChatRecord quote = record("speak", "me too");
        quote.content.quote_content = "Ann:a question";
        quote.is_shield = true;
        QTest::newRow("quote") << quote;
        ItemChatRecord pinned = record("speak", "pinned");
        pinned.top = true;
        QTest::newRow("pinned") << pinned;
    }

    void sharedLookLooksTheSame()
    {
        QFETCH(ItemChatRecord, rec);
        QWidget page;
        page.setStyleSheet("background-color: rgb(18, 19, 38);");
        auto* pageLayout = new QHBoxLayout(&page);
        QWidget* holders[2] = {new QWidget(&page), new QWidget(&page)};
        // Only the second holder gets the shared look, so rows[0] must style itself while rows[1]
        // relies on its holder.
        ChatItemWidget::shareLook(holders[1]);
        ChatItemWidget* rows[2];
        for (int i = 0; i < 2; ++i) {
            holders[i]->setFixedSize(360, 240);
            auto* layout = new QVBoxLayout(holders[i]);
            layout->setContentsMargins(0, 0, 0, 0);
            rows[i] = new ChatItemWidget(holders[i]);
            rows[i]->addChatRecord(rec);
            layout->addWidget(rows[i], 0, Qt::AlignTop);
            pageLayout->addWidget(holders[i]);
        }
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Waits for layout to finish with both rows at the same positive height before any grab.
        QTRY_VERIFY(rows[0]->rowHeight() > 0 && rows[0]->rowHeight() == rows[1]->rowHeight());
        QVERIFY(!rows[0]->bubble()->styleSheet().isEmpty());
        QVERIFY(rows[1]->bubble()->styleSheet().isEmpty());
        QVERIFY(rows[1]->avatarLabel()->styleSheet().isEmpty());
        // The two grabs must match pixel for pixel, which shows the shared look draws exactly like
        // per-row sheets under the page's catch-all background.
        QCOMPARE(holders[1]->grab().toImage(), holders[0]->grab().toImage());
    }

    // Changing the bubble's text after the row is shown makes the row measure itself again. Its
    // height grows, the last onLoadFinish carries the new rowHeight, and the widget is resized to
    // match.
    void heightFollowsTheLabels()
    {
        QWidget holder;
        holder.resize(360, 600);
        auto* row = new ChatItemWidget(&holder);
        QSignalSpy spy(row, &ChatItemWidget::onLoadFinish);
        row->addChatRecord(record("speak", "short"));
        holder.show();
        const int shortHeight = row->rowHeight();
        QVERIFY(shortHeight > 0);
        // Right after show, the widget's own height already equals rowHeight.
        QCOMPARE(row->height(), shortHeight);
        row->bubble()->setMessage(QString("a much longer line ").repeated(10));
        QTRY_VERIFY(row->rowHeight() > shortHeight);
        QCOMPARE(spy.last()[0].toInt(), row->rowHeight());
        QCOMPARE(row->height(), row->rowHeight());
    }
};

// QTEST_MAIN creates the application object and runs each private slot, with init and cleanup
// around every test.
QTEST_MAIN(tst_ChatItemWidget)
#include "tst_ChatItemWidget.moc"
