// test-label: unit
// Which frames the broadcast's encoder encodes, drops and makes keyframes: frames reach it at given
// times (ms) and it takes them in turn, spending a given time on each (a simulated encoder, one
// frame at a time); a frame is dropped only when a frame more than the bound (400 ms here) newer
// has already reached it. Timestamps count frames at 25 a second, one apart; a keyframe every 25.
#include "engine/LiveVideoEncoder.h"

#include <QtTest>

#include <algorithm>

namespace
{
struct Hand {
    int frame; // libobs' count of frames since the first
    int atMs;  // when it reaches the encoder
};

constexpr int kBound = 10;  // 400 ms in frames
constexpr int kKeyint = 25; // a second

struct Outcome {
    QVector<int> encoded;
    QVector<int> keyframes;
    QVector<int> dropped;
    int longestStill = 0;       // frames between two encoded ones
    int longestKeyframeGap = 0; // frames between two keyframes
};

Outcome run(const QVector<Hand>& hands, int costMs)
{
    LiveVideoEncoder::Backlog<int> backlog(kBound, kKeyint);
    Outcome outcome;
    std::vector<int> dropped;
    qint64 freeAt = std::numeric_limits<qint64>::min();
    const auto takeOne = [&](qint64 at) {
        LiveVideoEncoder::Backlog<int>::Taken taken{};
        if (!backlog.take(taken, dropped))
            return false;
        if (!outcome.encoded.isEmpty())
            outcome.longestStill = std::max(outcome.longestStill, int(taken.pts) - outcome.encoded.last());
        outcome.encoded << int(taken.pts);
        if (taken.keyframe) {
            if (!outcome.keyframes.isEmpty())
                outcome.longestKeyframeGap =
                    std::max(outcome.longestKeyframeGap, int(taken.pts) - outcome.keyframes.last());
            outcome.keyframes << int(taken.pts);
        }
        freeAt = at + costMs;
        return true;
    };
    for (const Hand& h : hands) {
        // Frames that waited are taken as the encoder comes free.
        while (!backlog.empty() && freeAt <= h.atMs)
            takeOne(freeAt);
        backlog.arrive(h.frame, h.frame, dropped);
        if (freeAt <= h.atMs)
            takeOne(h.atMs);
    }
    while (takeOne(freeAt)) {
    }
    outcome.dropped = QVector<int>(dropped.begin(), dropped.end());
    return outcome;
}

QVector<int> range(int from, int to) // [from, to)
{
    QVector<int> list;
    for (int i = from; i < to; ++i)
        list << i;
    return list;
}
} // namespace
Q_DECLARE_METATYPE(QVector<Hand>)

class tst_LiveVideoEncoder : public QObject
{
    Q_OBJECT
private slots:
    void framesTaken_data()
    {
        QTest::addColumn<QVector<Hand>>("hands");
        QTest::addColumn<int>("costMs");
        QTest::addColumn<QVector<int>>("dropped");
        QTest::addColumn<int>("longestStill"); // at most, in frames

        QVector<Hand> onTime;
        for (int i = 0; i < 50; ++i)
            onTime << Hand{i, i * 40 + 5};
        QTest::newRow("every frame on time") << onTime << 10 << QVector<int>{} << 1;

        // libobs' drawing lags (a busy machine, a canvas drawn in software): the first frame on
        // time, every later one a steady while after its time. The encoder keeps up: none dropped
        // (judged against the first frame, all 249 later ones were).
        for (int lateMs : {450, 1000, 3000}) {
            QVector<Hand> steady{{0, 0}};
            for (int i = 1; i < 250; ++i)
                steady << Hand{i, i * 40 + lateMs};
            QTest::newRow(qPrintable(QStringLiteral("every frame %1 ms after its time").arg(lateMs)))
                << steady << 30 << QVector<int>{} << 1;
        }

        // libobs draws late and hands one frame for several, each again at once: none dropped.
        QVector<Hand> repeated;
        for (int i = 0; i < 60; i += 3)
            repeated << Hand{i, i * 40 + 100} << Hand{i + 1, i * 40 + 100} << Hand{i + 2, i * 40 + 100};
        QTest::newRow("frames handed again for a slow drawing") << repeated << 10 << QVector<int>{} << 1;

        // The encoder takes 80 ms a frame: it falls 40 ms further behind each frame until a frame
        // 400 ms newer waits, then drops every other one and stays there.
        QVector<Hand> slow;
        for (int i = 0; i < 100; ++i)
            slow << Hand{i, i * 40};
        QVector<int> slowDropped;
        for (int i = 12; i < 89; i += 2)
            slowDropped << i;
        QTest::newRow("an encoder at half the rate") << slow << 80 << slowDropped << 2;

        // The program stops a second after frame 9; libobs then hands the frames of that second at
        // once (one picture, handed again), and the frames come on time again. The first of them
        // is taken at once; of the others, those more than 400 ms older than the newest are dropped.
        QVector<Hand> stall;
        for (int i = 0; i < 10; ++i)
            stall << Hand{i, i * 40};
        for (int i = 10; i < 35; ++i)
            stall << Hand{i, 1400};
        for (int i = 35; i < 45; ++i)
            stall << Hand{i, i * 40 + 5};
        QTest::newRow("a stall of a second") << stall << 10 << range(11, 25) << 15;

        // Stopped 8 s: past a keyframe interval since the last frame encoded, the newest frame is
        // encoded at once; all older ones go.
        QVector<Hand> longStall;
        for (int i = 0; i < 10; ++i)
            longStall << Hand{i, i * 40};
        for (int i = 10; i < 210; ++i)
            longStall << Hand{i, 8400};
        for (int i = 210; i < 230; ++i)
            longStall << Hand{i, i * 40 + 5};
        QTest::newRow("a stall of 8 s") << longStall << 10 << range(11, 210) << 200;

        // An encoder slower than a keyframe interval (1.2 s a frame): it takes the oldest frame
        // within the bound while that keeps the picture still less than a keyframe interval, else
        // the newest. (The frames left when they stop coming are all taken.)
        QVector<Hand> slower;
        for (int i = 0; i < 150; ++i)
            slower << Hand{i, i * 40};
        QVector<int> slowerDropped = range(1, 139);
        for (int kept : {19, 59, 79, 119})
            slowerDropped.removeOne(kept);
        QTest::newRow("an encoder slower than a keyframe interval") << slower << 1200 << slowerDropped << 40;
    }
    void framesTaken()
    {
        QFETCH(QVector<Hand>, hands);
        QFETCH(int, costMs);
        QFETCH(QVector<int>, dropped);
        QFETCH(int, longestStill);
        const Outcome outcome = run(hands, costMs);
        QCOMPARE(outcome.dropped, dropped);
        QCOMPARE(outcome.encoded.size() + outcome.dropped.size(), hands.size());
        QVERIFY2(outcome.longestStill <= longestStill, qPrintable(QString::number(outcome.longestStill)));
        // Keyframes a keyframe interval apart, or at the first frame after a longer still picture.
        QCOMPARE(outcome.keyframes.first(), hands.first().frame);
        QVERIFY2(outcome.longestKeyframeGap <= std::max(kKeyint + longestStill - 1, longestStill),
                 qPrintable(QString::number(outcome.longestKeyframeGap)));
        for (int i = 1; i < outcome.encoded.size(); ++i) {
            if (outcome.encoded[i] - outcome.encoded[i - 1] >= kKeyint)
                QVERIFY2(outcome.keyframes.contains(outcome.encoded[i]), "a frame after a long still picture");
        }
    }

    // The bit rate x264 is told is raised by the share of frames dropped over the last second of
    // the stream, at most four times.
    void rateRaisedForFramesDropped_data()
    {
        QTest::addColumn<int>("everyNth"); // one frame in this many encoded, the others dropped
        QTest::addColumn<double>("raise");
        QTest::newRow("nothing dropped") << 1 << 1.0;
        QTest::newRow("every other frame dropped") << 2 << 2.0;
        QTest::newRow("three of four dropped") << 4 << 4.0;
        QTest::newRow("nine of ten dropped: bounded") << 10 << LiveVideoEncoder::kMaxRateRaise;
    }
    void rateRaisedForFramesDropped()
    {
        QFETCH(int, everyNth);
        QFETCH(double, raise);
        // No frame may wait behind a newer one: the frames the encoder does not take as they come
        // are dropped.
        LiveVideoEncoder::Backlog<int> backlog(0, kKeyint);
        std::vector<int> dropped;
        LiveVideoEncoder::Backlog<int>::Taken taken{};
        for (int i = 0; i < 200; ++i) {
            backlog.arrive(i, i, dropped);
            if (i % everyNth == everyNth - 1)
                QVERIFY(backlog.take(taken, dropped));
        }
        QCOMPARE(backlog.rateRaise(20), raise);
        // Nothing dropped lately: back to the rate asked for.
        for (int i = 200; i < 260; ++i) {
            backlog.arrive(i, i, dropped);
            QVERIFY(backlog.take(taken, dropped));
        }
        QCOMPARE(backlog.rateRaise(20), 1.0);
    }

    // The stream's video time stays the clock's: after a stop of the whole program libobs hands
    // only part of the missed time again (here: none, a third, all of it); the frames placed keep
    // their order, and the last ones' stream time is the clock's again.
    void streamTimeKeepsTheClock_data()
    {
        QTest::addColumn<int>("stallMs");
        QTest::addColumn<int>("handedAgain"); // frames libobs hands at once after it
        QTest::addColumn<int>("dropped");     // of those, dropped as time skipped already (one is kept)
        QTest::newRow("no stop") << 0 << 0 << 0;
        QTest::newRow("a drawing 400 ms late, all handed again") << 400 << 9 << 0;
        QTest::newRow("8 s stopped, nothing handed again") << 8000 << 0 << 0;
        QTest::newRow("8 s stopped, a third handed again") << 8000 << 66 << 65;
        QTest::newRow("8 s stopped, all handed again") << 8000 << 199 << 198;
        QTest::newRow("1.2 s late, all handed again") << 1200 << 29 << 28;
    }
    void streamTimeKeepsTheClock()
    {
        QFETCH(int, stallMs);
        QFETCH(int, handedAgain);
        QFETCH(int, dropped);
        LiveVideoEncoder::StreamClock clock(1, 40000000ull, kKeyint);
        const uint64_t base = 7000000000ull;
        QVector<qint64> placed;
        int droppedFound = 0;
        int pts = 0;
        const auto hand = [&](qint64 atMs) {
            int64_t at = 0;
            if (clock.place(pts++, base + uint64_t(atMs) * 1000000ull, &at))
                placed << at;
            else
                ++droppedFound;
        };
        for (int i = 0; i < 50; ++i)
            hand(i * 40 + 5);
        const int resumeMs = 50 * 40 + stallMs;
        hand(resumeMs);
        for (int i = 0; i < handedAgain; ++i)
            hand(resumeMs + 1);
        for (int i = 1; i <= 50; ++i)
            hand(resumeMs + i * 40 + 5);
        QCOMPARE(droppedFound, dropped);
        for (int i = 1; i < placed.size(); ++i)
            QVERIFY2(placed[i] > placed[i - 1], qPrintable(QString::number(i)));
        // The last frame, handed 50 frame times after the stop ended, is placed there.
        QVERIFY2(qAbs(placed.last() - (resumeMs + 50 * 40) / 40) <= 1, qPrintable(QString::number(placed.last())));
    }
};

QTEST_GUILESS_MAIN(tst_LiveVideoEncoder)
#include "tst_LiveVideoEncoder.moc"
