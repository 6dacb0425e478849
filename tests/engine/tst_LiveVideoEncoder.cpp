// test-label: unit
// When the broadcast's encoder takes a frame as too late to encode: the frame's due time comes from
// its timestamp (libobs counts frames from the first, repeated ones included) and from when the
// frames came; a frame due more than the bound (400 ms here) ago is late. Each row hands frames at
// given times (ms) and says which of them are late.
#include "engine/LiveVideoEncoder.h"

#include <QtTest>

namespace
{
struct Hand {
    int frame; // libobs' count of frames since the first
    int atMs;  // when it is handed over
};
} // namespace
Q_DECLARE_METATYPE(QVector<Hand>)

class tst_LiveVideoEncoder : public QObject
{
    Q_OBJECT
private slots:
    void lateFrames_data()
    {
        QTest::addColumn<QVector<Hand>>("hands");
        QTest::addColumn<QVector<int>>("late"); // the frames taken as late

        QVector<Hand> onTime;
        for (int i = 0; i < 50; ++i)
            onTime << Hand{i, i * 40 + 5};
        QTest::newRow("every frame on time") << onTime << QVector<int>{};

        // Half the canvas' rate: each frame 40 ms later than the one before, until the bound.
        QVector<Hand> slow;
        for (int i = 0; i < 20; ++i)
            slow << Hand{i, i * 80};
        QTest::newRow("an encoder at half the rate") << slow << QVector<int>{11, 12, 13, 14, 15, 16, 17, 18, 19};

        // The video thread stalls a second after frame 9; what libobs kept comes at once after it
        // (each frame handed after it was due), then the frames come on time again.
        QVector<Hand> stall;
        for (int i = 0; i < 10; ++i)
            stall << Hand{i, i * 40};
        for (int i = 10; i < 35; ++i)
            stall << Hand{i, 1400 + (i - 10)};
        for (int i = 35; i < 45; ++i)
            stall << Hand{i, i * 40 + 5};
        QTest::newRow("a stall of a second") << stall
                                             << QVector<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                                             21, 22, 23, 24, 25};

        // libobs draws late and hands one frame for several (each handed again, with the next
        // timestamp, at once): none is late.
        QVector<Hand> repeated;
        for (int i = 0; i < 30; i += 3) {
            repeated << Hand{i, i * 40 + 100} << Hand{i + 1, i * 40 + 101} << Hand{i + 2, i * 40 + 102};
        }
        QTest::newRow("frames handed again for a slow drawing") << repeated << QVector<int>{};

        // The first frame came 600 ms late and the next ones catch up: the first does not set the
        // clock, so a later stall of 700 ms is seen as it is.
        QVector<Hand> lateFirst{{0, 600}};
        for (int i = 1; i < 20; ++i)
            lateFirst << Hand{i, 600 + i * 10};
        for (int i = 20; i < 40; ++i)
            lateFirst << Hand{i, i * 40 + 5};
        for (int i = 40; i < 45; ++i)
            lateFirst << Hand{i, 2300};
        QTest::newRow("the first frame late") << lateFirst << QVector<int>{40, 41, 42, 43, 44};
    }
    void lateFrames()
    {
        QFETCH(QVector<Hand>, hands);
        QFETCH(QVector<int>, late);
        // 25 frames a second, timestamps one apart.
        LiveVideoEncoder::LagClock clock(1, 40 * 1000000ull, 400 * 1000000LL);
        QVector<int> found;
        const uint64_t base = 1000 * 1000000000ull;
        for (const Hand& h : hands) {
            if (clock.late(h.frame, base + uint64_t(h.atMs) * 1000000ull))
                found << h.frame;
        }
        QCOMPARE(found, late);
    }

    void timestampsInStepsOfTheFrameRatesDenominator()
    {
        // 30000/1001 frames a second: libobs' timestamps go up 1001 a frame.
        LiveVideoEncoder::LagClock clock(1001, 33366667, 400 * 1000000LL);
        const uint64_t base = 5000000000ull;
        QVERIFY(!clock.late(7 * 1001, base));
        QVERIFY(!clock.late(8 * 1001, base + 33366667));
        QCOMPARE(clock.dueNs(20 * 1001), base + 13 * 33366667ull);
        QVERIFY(clock.late(9 * 1001, base + 500000000ull));
    }
};

QTEST_GUILESS_MAIN(tst_LiveVideoEncoder)
#include "tst_LiveVideoEncoder.moc"
