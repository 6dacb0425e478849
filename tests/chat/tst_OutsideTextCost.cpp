// Whatever a viewer sends, showing it costs the window's thread about what the longest ordinary
// text costs: hostile messages and names (a character under 160,000 accents, a Latin letter or a
// Devanagari one, a million letters, a run of 100,000 CJK characters, 50,000 emoji each after a
// Devanagari letter, 160,000 marks of Unicode 14, a conjunct of 80,000 letters, and the costliest
// texts within the bounds of what is shown:
// letters of many scripts under all their marks, emoji sequences, runs of changing script or
// direction) go through the places that lay them out and paint them, each timed beside the
// same place showing an ordinary text at the bound, try for try in the same run, and the bubble
// grows no taller than the ordinary one. Times are the best of a few tries, each with a text of
// its own (measures are cached per text), all made before the first try, so that neither a busy
// machine nor the memory the texts take decides. Times are the window thread's own CPU time: on a
// machine busy on every core, the time a try waits for a core is no cost of the text's.
#include "chat/ChatItemWidget.h"
#include "chat/ItemChatRecord.h"
#include "chat/MarkUserTagDialog.h"
#include "chat/MessageLabel.h"
#include "chat/UserRemindMsgWidget.h"
#include "chat/ViewerModeration.h"
#include "cohost/ItemConnectMicWidget.h"
#include "cohost/SceneTile.h"
#include "cohost/TrtcManager.h"
#include "core/UntrustedText.h"
#include "support/WorstTexts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QtTest>

#include <functional>

#include <time.h>

namespace
{

constexpr int kTries = 5;
constexpr int kNamesPerTry = 8;
// A hostile text may cost this many times the ordinary text at the bound (room for noise).
constexpr double kRatio = 4.0;
// The costliest messages within the bounds (scripts that pile marks and stacks on a letter,
// emoji sequences, runs of changing script or direction) may cost at most this many times the
// ordinary message at the bound, laid out and painted.
constexpr double kWorstRatio = 3.0;
constexpr int kHolderWidth = 378; // a bubble's lines are 300 px wide in it

enum Kind { Accents, Letters, Cjk, IndicAccents, IndicEmoji, NewMarks, Conjunct, Worst };

// The calling thread's CPU time since start().
class ThreadClock
{
public:
    void start() { m_start = now(); }
    qint64 nsecsElapsed() const { return now() - m_start; }

private:
    static qint64 now()
    {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    qint64 m_start = 0;
};

// A hostile text of `kind`; `variant` changes its first character.
QString hostile(Kind kind, int variant)
{
    const QChar first(ushort(0x100 + variant)); // letters with and without accents
    switch (kind) {
    case Accents:
        return first + QString(160000, QChar(0x0301));
    case Letters:
        return first + QString(999999, 'x');
    case Cjk:
        return first + QString(99999, QChar(0x76F4));
    // After an Indic letter, where Qt's own finder of characters takes each mark for a character
    // and cuts between the halves of an emoji.
    case IndicAccents:
        return QString(first) + QChar(0x0915) + QString(160000, QChar(0x0301));
    case IndicEmoji:
        return first + (QString(QChar(0x0915)) + QString::fromUtf8("😀")).repeated(50000);
    // Marks of Unicode 14, which Qt 5.15's tables do not know: each would be a character to them.
    case NewMarks:
        return first + QString(160000, QChar(0x0898));
    // One conjunct of 80,000 letters: a single character by Unicode's rules.
    case Conjunct:
        return first + (QString(QChar(0x0915)) + QChar(0x094D)).repeated(80000) + QChar(0x0937);
    }
    return QString();
}

// An ordinary text of `length` characters, a Chinese sentence over and over, that differs by
// `variant`.
QString ordinary(int length, int variant)
{
    const QString pattern = QString::fromUtf8("观众在直播间里发言，主播看得见。");
    return (QChar(ushort(0x100 + variant)) + pattern.repeated(length / pattern.size() + 1)).left(length);
}

struct Shown {
    qint64 ns = 0;
    int bubbleHeight = 0;
    int quoteHeight = 0;
};

// A chat row filled from `record` in a shown holder, then laid out again at another width, and
// its bubble painted.
Shown showRow(const ItemChatRecord& record)
{
    QWidget holder;
    holder.resize(kHolderWidth, 600);
    holder.show();
    auto* row = new ChatItemWidget(&holder);
    ThreadClock clock;
    clock.start();
    row->addChatRecord(record);
    holder.resize(kHolderWidth + 100, 600);
    QImage picture(row->bubble()->size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    row->bubble()->render(&picture);
    Shown s;
    s.ns = clock.nsecsElapsed();
    s.bubbleHeight = row->bubble()->height();
    s.quoteHeight = row->quoteBox() ? row->quoteBox()->height() : 0;
    return s;
}

struct SideBySide {
    Shown plain;
    Shown hostile;
    double ratio = kRatio;
    qint64 bound() const { return qint64(ratio * double(plain.ns)); }
};

// The best of kTries of `plain` and of `hostile` (given the try's number), a try of the one beside
// a try of the other; stops early once the hostile text is within its bound, or far beyond it.
SideBySide sideBySide(const std::function<Shown(int)>& plain, const std::function<Shown(int)>& hostile,
                      double ratio = kRatio)
{
    SideBySide out;
    out.ratio = ratio;
    for (int i = 0; i < kTries; ++i) {
        const Shown p = plain(i);
        const Shown h = hostile(i);
        if (i == 0 || p.ns < out.plain.ns)
            out.plain = p;
        if (i == 0 || h.ns < out.hostile.ns)
            out.hostile = h;
        if (out.hostile.ns <= out.bound() || out.hostile.ns > 50 * out.bound())
            break;
    }
    return out;
}

ItemChatRecord speak(const QString& name, const QString& text)
{
    ItemChatRecord r;
    r.id = QStringLiteral("m1");
    r.msg_type = QStringLiteral("speak");
    r.from_client_name = name;
    r.wechat_user_space_id = QStringLiteral("7001");
    r.chat_time = QStringLiteral("20:00");
    r.content.content = text;
    return r;
}

QString ms(qint64 ns)
{
    return QString::number(double(ns) / 1e6, 'f', 2) + " ms";
}

} // namespace

class tst_OutsideTextCost : public QObject
{
    Q_OBJECT

private slots:
    void messages_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("kind");
        QTest::newRow("accents") << "content" << int(Accents);
        QTest::newRow("a million letters") << "content" << int(Letters);
        QTest::newRow("cjk run") << "content" << int(Cjk);
        QTest::newRow("accents on a Devanagari letter") << "content" << int(IndicAccents);
        QTest::newRow("emoji after Devanagari letters") << "content" << int(IndicEmoji);
        QTest::newRow("Unicode 14 marks") << "content" << int(NewMarks);
        QTest::newRow("a conjunct of 80,000 letters") << "content" << int(Conjunct);
        QTest::newRow("name of Unicode 14 marks") << "name" << int(NewMarks);
        QTest::newRow("name of accents") << "name" << int(Accents);
        QTest::newRow("name of letters") << "name" << int(Letters);
        QTest::newRow("mention of accents") << "to_nick" << int(Accents);
        QTest::newRow("quote of letters") << "quote" << int(Letters);
        QTest::newRow("quote of accents") << "quote" << int(Accents);
        // The costliest texts within the bounds of what is shown.
        for (int k = 0; k < worsttexts::kKinds; ++k)
            QTest::newRow(worsttexts::name(worsttexts::Kind(k))) << "content" << int(Worst + k);
        QTest::newRow("quote of arabic marks") << "quote" << int(Worst + worsttexts::ArabicMarks);
    }
    void messages()
    {
        QFETCH(QString, field);
        QFETCH(int, kind);
        QVector<ItemChatRecord> plain;
        QVector<ItemChatRecord> hostileRecords;
        for (int i = 0; i < kTries; ++i) {
            plain << speak(ordinary(solvek::kMaxShownNameCharacters, i),
                           ordinary(solvek::kMaxShownCharacters, i));
            const QString text =
                kind >= Worst ? worsttexts::text(worsttexts::Kind(kind - Worst), i) : hostile(Kind(kind), i);
            ItemChatRecord r = speak(QStringLiteral("观众"), QStringLiteral("hello"));
            if (field == "content") {
                r.content.content = text;
            } else if (field == "name") {
                r.from_client_name = text;
            } else if (field == "to_nick") {
                r.msg_type = QStringLiteral("at");
                r.to_nick = text;
            } else {
                r.content.quote_content = QStringLiteral("观众:") + text;
            }
            hostileRecords << r;
        }
        const SideBySide t = sideBySide([&](int i) { return showRow(plain.at(i)); },
                                        [&](int i) { return showRow(hostileRecords.at(i)); },
                                        kind >= Worst ? kWorstRatio : kRatio);
        const Shown& shown = t.hostile;
        const qint64 bound = t.bound();
        qInfo().noquote() << "shown in" << ms(shown.ns) << "beside" << ms(t.plain.ns)
                          << "for an ordinary message";
        QVERIFY2(shown.ns <= bound,
                 qPrintable(QStringLiteral("%1 against at most %2").arg(ms(shown.ns), ms(bound))));
        QVERIFY2(shown.bubbleHeight <= t.plain.bubbleHeight,
                 qPrintable(QStringLiteral("a bubble %1 px tall").arg(shown.bubbleHeight)));
        if (field == "quote") // two lines at most
            QVERIFY(shown.quoteHeight > 0 && shown.quoteHeight <= 2 * chatlabel::kLineHeight + 29 + 3);
    }

    // Every place that elides or lays out a name from outside.
    void names_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<int>("kind");
        for (const char* place : {"online row", "tag dialog", "notice band", "co-host row", "co-host tile"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, accents").arg(place))) << place << int(Accents);
            QTest::newRow(qPrintable(QStringLiteral("%1, letters").arg(place))) << place << int(Letters);
            QTest::newRow(qPrintable(QStringLiteral("%1, cjk").arg(place))) << place << int(Cjk);
        }
    }
    void names()
    {
        QFETCH(QString, place);
        QFETCH(int, kind);
        const auto showName = [&place](const QString& name) {
            ThreadClock clock;
            Shown s;
            if (place == "online row") {
                clock.start();
                ViewerModeration::elidedName(name, 120);
            } else if (place == "tag dialog") {
                MarkUserTagDialog dialog;
                clock.start();
                dialog.setUserInfo(name, QPixmap(), 7001, QStringLiteral("广东"), 42);
            } else if (place == "notice band") {
                const QFontMetrics metrics(QApplication::font());
                clock.start();
                UserRemindMsgWidget::noticeText(name, true, metrics, 300);
            } else if (place == "co-host row") {
                clock.start();
                ItemConnectMicWidget row(
                    new TrtcMicUserInfo(55, name, QString(), QStringLiteral("second_broad")), true, true);
                s.ns = clock.nsecsElapsed();
                return s;
            } else {
                QLabel label;
                clock.start();
                scenetile::showAnchorName(&label, name, QStringLiteral("color:white;font-size:12px;"));
            }
            s.ns = clock.nsecsElapsed();
            return s;
        };
        // A name is shown in well under a millisecond: each try shows a few, so that the clock's
        // noise does not decide.
        QStringList plainNames;
        QStringList hostileNames;
        for (int i = 0; i < kTries * kNamesPerTry; ++i) {
            plainNames << ordinary(solvek::kMaxShownNameCharacters, i);
            hostileNames << hostile(Kind(kind), i);
        }
        const auto showSome = [&showName](const QStringList& names, int i) {
            Shown sum;
            for (int j = 0; j < kNamesPerTry; ++j)
                sum.ns += showName(names.at(i * kNamesPerTry + j)).ns;
            return sum;
        };
        const SideBySide t = sideBySide([&](int i) { return showSome(plainNames, i); },
                                        [&](int i) { return showSome(hostileNames, i); });
        qInfo().noquote() << "shown in" << ms(t.hostile.ns) << "beside" << ms(t.plain.ns)
                          << "for an ordinary name";
        QVERIFY2(t.hostile.ns <= t.bound(),
                 qPrintable(QStringLiteral("%1 against at most %2").arg(ms(t.hostile.ns), ms(t.bound()))));
    }
};

QTEST_MAIN(tst_OutsideTextCost)
#include "tst_OutsideTextCost.moc"
