// test-label: unit
// When the broadcast's sound goes to libobs: a packet goes only when its time is at most one
// packet past the last picture that went; sound the picture has gone past by more than the limit
// is dropped down to the newest. Each row is a run of events: a packet of sound encoded (its time
// in ms) or a picture gone out (its time), and after each sound packet the encoder gives libobs
// what it may; the row says what went out and what was dropped.
#include "engine/LiveAudioEncoder.h"

#include <QtTest>

namespace
{
struct Event {
    char kind; // 'a' a packet of sound encoded, 'v' a picture gone out
    int ms;
};
constexpr int kPacketMs = 20; // packets of 20 ms here

struct Outcome {
    QVector<int> sent;
    QVector<int> dropped;
};

Outcome run(const QVector<Event>& events, bool follows)
{
    LiveAudioEncoder::Pacing<int> pacing(kPacketMs * 1000, 200 * 1000, 2000 * 1000);
    Outcome outcome;
    std::vector<int> dropped;
    bool picture = false;
    int64_t pictureUsec = 0;
    for (const Event& e : events) {
        if (e.kind == 'v') {
            picture = true;
            pictureUsec = int64_t(e.ms) * 1000;
            continue;
        }
        pacing.add(int64_t(e.ms) * 1000, e.ms, dropped);
        int out = 0;
        if (pacing.next(follows, picture ? &pictureUsec : nullptr, out, dropped))
            outcome.sent << out;
    }
    outcome.dropped = QVector<int>(dropped.begin(), dropped.end());
    return outcome;
}

// Sound every 20 ms from `fromMs` to `toMs` (exclusive), a picture every 40 ms `pictureLagMs`
// behind it, from `pictureFromMs` on.
QVector<Event> steady(int fromMs, int toMs, int pictureLagMs, int pictureFromMs = 0)
{
    QVector<Event> events;
    for (int ms = fromMs; ms < toMs; ms += kPacketMs) {
        const int picture = ms - pictureLagMs;
        if (picture >= pictureFromMs && picture % 40 == 0)
            events << Event{'v', picture};
        events << Event{'a', ms};
    }
    return events;
}

QVector<int> every20(int fromMs, int toMs)
{
    QVector<int> list;
    for (int ms = fromMs; ms < toMs; ms += kPacketMs)
        list << ms;
    return list;
}
} // namespace
Q_DECLARE_METATYPE(QVector<Event>)

class tst_LiveAudioEncoder : public QObject
{
    Q_OBJECT
private slots:
    void soundFollowsThePicture_data()
    {
        QTest::addColumn<QVector<Event>>("events");
        QTest::addColumn<bool>("follows");
        QTest::addColumn<QVector<int>>("sent");
        QTest::addColumn<QVector<int>>("dropped");

        // The picture 300 ms behind the sound (its drawing and encoding take longer): the sound
        // waits for it, each packet until the picture is at most a packet short of it.
        QTest::newRow("sound ahead of the picture waits for it")
            << steady(0, 2000, 300) << true << every20(0, 1700) << QVector<int>{};

        // The sound 160 ms behind the picture (libobs buffering its sound): it goes out as it
        // comes; none is dropped for being behind (within the limit).
        QTest::newRow("sound a little behind the picture goes as it comes")
            << steady(0, 2000, -160) << true << every20(0, 2000) << QVector<int>{};
        // Far behind (a second): still none dropped, as no newer sound is there to go instead.
        QTest::newRow("sound far behind the picture goes as it comes")
            << steady(0, 2000, -1000) << true << every20(0, 2000) << QVector<int>{};

        // The program stopped 8 s: the sound of those seconds comes at once, ahead of a picture
        // that stood still; kept up to 2 s, then the picture jumps to the present: the sound it
        // went past is dropped and both go on together.
        QVector<Event> stall = steady(0, 1000, 40);
        for (int ms = 1000; ms < 9000; ms += kPacketMs)
            stall << Event{'a', ms};
        stall << Event{'v', 9000};
        for (int ms = 9000; ms < 9400; ms += kPacketMs) {
            if (ms % 40 == 0 && ms > 9000)
                stall << Event{'v', ms};
            stall << Event{'a', ms};
        }
        QTest::newRow("a stall: sound and picture back to the present together")
            << stall << true << every20(0, 960) + every20(8980, 9380) << every20(960, 8980);

        // No picture to follow (libobs' own video encoder): the sound goes as it comes.
        QTest::newRow("no picture to follow") << steady(0, 400, 1000) << false << every20(0, 400) << QVector<int>{};

        // Before the first picture the sound waits; sound older than that picture is dropped.
        QTest::newRow("sound before the first picture waits for it")
            << steady(0, 600, 200, 200) << true << every20(180, 380) << every20(0, 180);
    }
    void soundFollowsThePicture()
    {
        QFETCH(QVector<Event>, events);
        QFETCH(bool, follows);
        QFETCH(QVector<int>, sent);
        QFETCH(QVector<int>, dropped);
        const Outcome outcome = run(events, follows);
        QCOMPARE(outcome.dropped, dropped);
        QCOMPARE(outcome.sent, sent);
    }

    void soundKeptForAStuckPictureIsBounded()
    {
        // The picture never comes: at most 2 s of sound is kept, the oldest going first.
        QVector<Event> events;
        for (int ms = 0; ms < 5000; ms += kPacketMs)
            events << Event{'a', ms};
        const Outcome outcome = run(events, true);
        QVERIFY(outcome.sent.isEmpty());
        QCOMPARE(outcome.dropped, every20(0, 2980));
    }
};

QTEST_GUILESS_MAIN(tst_LiveAudioEncoder)
#include "tst_LiveAudioEncoder.moc"
