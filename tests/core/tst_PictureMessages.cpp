// test-label: unit
// The lines of one picture's reading: a few reach the log and a count of the rest, whatever the
// reader says; the lines of other threads, and of the same thread outside a reading, pass as they
// are, on two readings at once as well; the handler installed before gets the lines afterwards, and
// one installed during a reading stays. A handler that passes lines on to the one it replaced,
// installed during a reading and removed during another, gets each line once while it is there,
// and so does the one below it, another thread logging all the while.
#include "core/PictureMessages.h"
#include "support/LogCapture.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <utility>

namespace
{

// Says `count` warnings numbered from 0, each naming `who`.
void say(const char* who, int count)
{
    for (int i = 0; i < count; ++i)
        qWarning("%s %d", who, i);
}

QStringList g_probed;
void probe(QtMsgType, const QMessageLogContext&, const QString& line)
{
    g_probed << line;
}

// Handlers of the usual kind, as many as a test needs, each with its own place in the chain:
// installed over the one before, it passes every line on to it, and it is removed by putting that
// one back. Each keeps the lines it took; a line that comes back to one while it passes it on is
// counted and goes no further (it would go round without end).
std::atomic<int> g_wentRound{0};

template <int N> struct Link {
    static void install() { below = qInstallMessageHandler(handle); }
    static void remove() { qInstallMessageHandler(below); }

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& line)
    {
        if (passing) {
            ++g_wentRound;
            return;
        }
        {
            QMutexLocker lock(&mutex);
            lines << line;
        }
        passing = true;
        below(type, context, line);
        passing = false;
    }

    static inline QtMessageHandler below = nullptr;
    static inline QMutex mutex;
    static inline QStringList lines;
    static inline thread_local bool passing = false;
};

struct LinkOps {
    void (*install)();
    void (*remove)();
};

template <int... N> std::array<LinkOps, sizeof...(N)> linkOps(std::integer_sequence<int, N...>)
{
    return {{{&Link<N>::install, &Link<N>::remove}...}};
}

constexpr int kLinks = 120;
const std::array<LinkOps, kLinks> kLink = linkOps(std::make_integer_sequence<int, kLinks>());
using Chaining = Link<kLinks>; // one more, for a test of its own

// A reading that says `lines` numbered lines naming `step` (no more than it lets through), and a
// line outside it; false when it was not heard or did not count them.
bool readAndSay(const QString& step, int lines)
{
    {
        const PictureMessages reading;
        for (int i = 0; i < lines; ++i)
            qWarning("%s in %d", qPrintable(step), i);
        if (!reading.heard() || reading.said() != lines)
            return false;
    }
    qWarning("%s after", qPrintable(step));
    return true;
}

// How many times each line was taken.
QHash<QString, int> counted(const QStringList& lines)
{
    QHash<QString, int> times;
    for (const QString& line : lines)
        ++times[line];
    return times;
}

} // namespace

class tst_PictureMessages : public QObject
{
    Q_OBJECT

private slots:
    void everyHandlerGetsEachLineOnce();
    void aReadingWritesAFewLines();
    void otherLinesPassAsTheyAre();
    void theHandlerBeforeComesBack();
    void handlersComingAndGoingInAnyOrder_data();
    void handlersComingAndGoingInAnyOrder();
};

void tst_PictureMessages::everyHandlerGetsEachLineOnce()
{
    const LogCapture log; // the handler installed first
    std::atomic<bool> stop{false};
    std::atomic<int> others{0};
    std::unique_ptr<QThread> other(QThread::create([&] {
        while (!stop)
            qWarning("other %d", others++);
    }));
    other->start();
    // Some more lines of the other thread, whatever stands in front at the time.
    const auto meanwhile = [&] {
        const int from = others;
        return QTest::qWaitFor([&] { return others > from + 50; }, 30000);
    };
    QVERIFY(meanwhile());
    {
        const PictureMessages first;
        say("first-a", 2);
        QVERIFY(meanwhile());
        Chaining::install();
        say("first-b", 1);
        QVERIFY(meanwhile());
        QCOMPARE(first.said(), 3);
    }
    say("between", 2);
    QVERIFY(meanwhile());
    {
        const PictureMessages second;
        say("second-a", 2);
        QVERIFY(meanwhile());
        Chaining::remove();
        say("second-b", 1);
        QVERIFY(meanwhile());
        QCOMPARE(second.said(), 3);
    }
    {
        const PictureMessages third;
        say("third", 1);
        QCOMPARE(third.said(), 1);
    }
    say("after", 1);
    stop = true;
    QVERIFY(other->wait(30000));

    QMutexLocker lock(&Chaining::mutex);
    QCOMPARE(g_wentRound.load(), 0);
    const QHash<QString, int> below = counted(log.linesWith(QString()));
    const QHash<QString, int> chaining = counted(Chaining::lines);
    for (const char* line : {"first-a 0", "first-a 1", "first-b 0", "between 0", "between 1", "second-a 0",
                             "second-a 1", "second-b 0", "third 0", "after 0"})
        QVERIFY2(below.value(line) == 1, line);
    // Said while it was installed, and only those.
    QStringList own = Chaining::lines.filter(QRegularExpression("^(?!other )"));
    own.sort();
    QCOMPARE(own, QStringList({"between 0", "between 1", "first-b 0", "second-a 0", "second-a 1"}));
    const int logged = others;
    QVERIFY(logged > 200);
    for (int i = 0; i < logged; ++i) {
        const QString line = QString("other %1").arg(i);
        QVERIFY2(below.value(line) == 1,
                 qPrintable(QString("%1: %2 times").arg(line).arg(below.value(line))));
        QVERIFY2(chaining.value(line) <= 1, qPrintable(line));
    }
    // The other thread's lines from its install to its removal: no gap.
    QVector<int> taken;
    for (const QString& line : Chaining::lines.filter(QRegularExpression("^other ")))
        taken << line.mid(6).toInt();
    std::sort(taken.begin(), taken.end());
    QVERIFY(taken.size() > 100);
    QCOMPARE(taken.last() - taken.first() + 1, taken.size());
}

void tst_PictureMessages::aReadingWritesAFewLines()
{
    const LogCapture log;
    {
        const PictureMessages reading;
        say("reader", 100000);
        QCOMPARE(reading.said(), 100000);
    }
    const QStringList lines = log.linesWith(QString());
    QCOMPARE(lines.size(), PictureMessages::kMaxLines + 1);
    for (int i = 0; i < PictureMessages::kMaxLines; ++i)
        QCOMPARE(lines[i], QString("reader %1").arg(i));
    QVERIFY2(lines.last().contains(QString::number(100000 - PictureMessages::kMaxLines)),
             qPrintable(lines.last()));
}

void tst_PictureMessages::otherLinesPassAsTheyAre()
{
    const LogCapture log;
    // Two readings at once, on threads of their own, while this thread and a third one log.
    const auto reading = [](const char* who) {
        return QThread::create([who] {
            const PictureMessages messages;
            say(who, 1000);
        });
    };
    std::unique_ptr<QThread> first(reading("first")), second(reading("second"));
    std::unique_ptr<QThread> other(QThread::create([] { say("other", 1000); }));
    first->start();
    second->start();
    other->start();
    say("main", 1000);
    QVERIFY(first->wait(30000) && second->wait(30000) && other->wait(30000));

    QCOMPARE(log.linesWith("first ").size(), PictureMessages::kMaxLines);
    QCOMPARE(log.linesWith("second ").size(), PictureMessages::kMaxLines);
    QCOMPARE(log.linesWith("more lines left out").size(), 2);
    QCOMPARE(log.linesWith("other ").size(), 1000);
    QCOMPARE(log.linesWith("main ").size(), 1000);
}

void tst_PictureMessages::theHandlerBeforeComesBack()
{
    g_probed.clear();
    const QtMessageHandler before = qInstallMessageHandler(probe);
    {
        const PictureMessages reading;
        say("inside", 1);
    }
    say("after", 1);
    QCOMPARE(g_probed, QStringList({"inside 0", "after 0"}));

    // One installed while a picture is read (a test's capture, say) stays after the reading.
    auto reading = std::make_unique<PictureMessages>();
    const QtMessageHandler under = qInstallMessageHandler(before);
    reading.reset();
    QVERIFY(qInstallMessageHandler(before) == before);
    // And the reading's handler, put back over it later, passes lines on to the one it stood in
    // front of.
    qInstallMessageHandler(under);
    g_probed.clear();
    say("later", 1);
    QCOMPARE(g_probed, QStringList({"later 0"}));
    qInstallMessageHandler(before);
}

// Handlers come and go between readings, many more times than a reading's relays could be
// counted on one hand: every line reaches the handler installed first, once, and every reading
// is heard and counts its lines.
void tst_PictureMessages::handlersComingAndGoingInAnyOrder_data()
{
    QTest::addColumn<int>("firstLink");
    QTest::addColumn<QString>("order");
    // Two handlers a round, the older put back first (the newer one's removal then puts the older
    // one back in front), over 80 readings.
    QTest::newRow("put back out of order") << 0 << "out of order";
    // Seventy handlers, each over the one before, a reading after each; then put back in order,
    // a reading after each.
    QTest::newRow("70 nested, put back in order") << 40 << "nested";
}

void tst_PictureMessages::handlersComingAndGoingInAnyOrder()
{
    QFETCH(int, firstLink);
    QFETCH(QString, order);
    const LogCapture log; // the handler installed first
    g_wentRound = 0;
    QStringList said;
    const auto step = [&](const QString& name) {
        said << name + " in 0" << name + " in 1" << name + " after";
        return readAndSay(name, 2);
    };
    if (order == "out of order") {
        for (int round = 0; round < 20; ++round) {
            const LinkOps older = kLink[std::size_t(firstLink + 2 * round)];
            const LinkOps newer = kLink[std::size_t(firstLink + 2 * round + 1)];
            older.install();
            QVERIFY2(step(QString("r%1 older in").arg(round)), qPrintable(said.last()));
            newer.install();
            QVERIFY2(step(QString("r%1 newer in").arg(round)), qPrintable(said.last()));
            older.remove();
            QVERIFY2(step(QString("r%1 older out").arg(round)), qPrintable(said.last()));
            newer.remove();
            QVERIFY2(step(QString("r%1 newer out").arg(round)), qPrintable(said.last()));
        }
    } else {
        constexpr int kNested = 70;
        for (int i = 0; i < kNested; ++i) {
            kLink[std::size_t(firstLink + i)].install();
            QVERIFY2(step(QString("in %1").arg(i)), qPrintable(said.last()));
        }
        for (int i = kNested - 1; i >= 0; --i) {
            kLink[std::size_t(firstLink + i)].remove();
            QVERIFY2(step(QString("out %1").arg(i)), qPrintable(said.last()));
        }
    }
    QCOMPARE(g_wentRound.load(), 0);
    const QHash<QString, int> taken = counted(log.linesWith(QString()));
    for (const QString& line : said)
        QVERIFY2(taken.value(line) == 1,
                 qPrintable(QString("%1: %2 times").arg(line).arg(taken.value(line))));
}

QTEST_MAIN(tst_PictureMessages)
#include "tst_PictureMessages.moc"
