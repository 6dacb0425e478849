// test-label: e2e
// test-timeout: 1200
// The server's name at a start, against a name server of the test's own that the machine's
// resolver asks (support/OwnNameServer.h: the test runs in a network namespace of its own). libobs'
// connection looks the name up itself; the engine's own lookup (which tells an earlier broadcast
// of ours at the same server under another name) goes beside it, never before it: the name
// server's record shows every question of a start asked before its first answer. An earlier
// broadcast of ours is a rival by the name the host's room gives, whatever address the name
// answers the next time. A quit never waits for a lookup.
#include "engine/PublishTarget.h"
#include "support/EngineStream.h"
#include "support/HoldingProxy.h"
#include "support/OwnNameServer.h"

#include <obs.h>

#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
constexpr char kNameSpaceVariable[] = "SOLVEK_TEST_PUBLISH_NAMES";
constexpr int kSlowSeconds = 4;

struct Event {
    LiveStreamEvent event;
    int code;
};

// Of the name server's lines about a name: every question came before the first answer (the
// lookups went side by side), and how many questions for addresses (type 1) there were.
bool askedBeforeAnyAnswer(const QStringList& lines, int* addressQuestions)
{
    *addressQuestions = 0;
    bool answered = false;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("ANSWER ")))
            answered = true;
        else if (answered)
            return false; // a question after an answer: one lookup waited for the other
        else if (line.endsWith(QLatin1String(" 1")))
            ++*addressQuestions;
    }
    return true;
}
} // namespace

class tst_PublishLookup : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::shared_ptr<CDataCenter> m_store;
    std::unique_ptr<ObsLiveCore> m_core;
    RtmpServer m_rtmp;
    testsupport::NameServerProcess m_names;
    QList<Event> m_events;

    bool startTo(const QString& server, const QString& key)
    {
        return testsupport::startEngineStream(*m_core, *m_store, server, key);
    }
    bool arrives(const QString& key, qint64 bytes)
    {
        return testsupport::waitForArrival(m_rtmp, key, bytes, [this] { return m_core->streamOutput(); });
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qgetenv("QT_QPA_PLATFORM") != "offscreen", "needs an X display");
        const QString slow = QString::number(kSlowSeconds);
        QVERIFY(m_names.start({"slow.test", "127.0.0.1", slow, "gone.test", "-", slow, "turn.test", "127.0.0.1",
                               "0", "hang.test", "127.0.0.1", "600"}));
        m_store = std::make_shared<CDataCenter>(m_dir.filePath("config.ini"));
        m_core = std::make_unique<ObsLiveCore>();
        QVERIFY(testsupport::startEngineWithPicture(*m_core, m_store, QDir(m_dir.path()), Qt::darkGreen));
        m_core->core_set_stream_event_handler([this](LiveStreamEvent e, int code) { m_events << Event{e, code}; });
        QVERIFY(m_rtmp.start());
    }
    void init() { m_events.clear(); }
    void cleanup()
    {
        if (m_core)
            m_core->stop_stream();
    }

    // A slow name: the broadcast goes on air after one lookup's time, not two.
    void aStartWaitsForOneLookup()
    {
        const int mark = m_names.lines().size();
        QElapsedTimer start;
        start.start();
        QVERIFY(startTo(QStringLiteral("rtmp://on.slow.test:%1/live").arg(m_rtmp.port()), "SLOW"));
        QVERIFY(arrives("SLOW", 1));
        qInfo("at the server %lld ms after the start (the name answers after %d s)", start.elapsed(), kSlowSeconds);
        QVERIFY(arrives("SLOW", 20000));
        QVERIFY(m_events.isEmpty());
        int questions = 0;
        const QStringList lines = m_names.about(QStringLiteral("slow.test"), mark);
        QVERIFY2(askedBeforeAnyAnswer(lines, &questions), qPrintable(lines.join(", ")));
        QVERIFY2(questions >= 2, qPrintable(lines.join(", "))); // libobs' and the engine's own
    }

    // An unknown name is told after one lookup's time.
    void anUnknownNameIsToldAfterOneLookup()
    {
        const int mark = m_names.lines().size();
        QElapsedTimer start;
        start.start();
        QVERIFY(startTo(QStringLiteral("rtmp://no.gone.test:%1/live").arg(m_rtmp.port()), "GONE"));
        QVERIFY(QTest::qWaitFor([this] { return !m_events.isEmpty(); }, 120000));
        qInfo("told %lld ms after the start (the name is said not to exist after %d s)", start.elapsed(),
              kSlowSeconds);
        QCOMPARE(int(m_events.first().event), int(LiveStreamEvent::Stopped));
        int questions = 0;
        const QStringList lines = m_names.about(QStringLiteral("gone.test"), mark);
        QVERIFY2(askedBeforeAnyAnswer(lines, &questions), qPrintable(lines.join(", ")));
        QVERIFY2(lines.filter(QStringLiteral("ANSWER")).size() >= 1, qPrintable(lines.join(", ")));
    }

    // The host stops and starts again under the same key while the server still takes the stopped
    // broadcast for the key's publisher (a relay hands its close on late), and the server's name
    // answers another address this time (an ingest name answering several in turn). The earlier
    // broadcast is ours: the new start, refused meanwhile, goes again and goes on air.
    void aRestartUnderANameNowAnsweringAnotherAddress()
    {
        HoldingProxy first(m_rtmp.port(), "127.0.0.1");
        QVERIFY(first.start());
        HoldingProxy second(m_rtmp.port(), "127.0.0.2", first.port());
        QVERIFY(second.start());
        const QString server = QStringLiteral("rtmp://ingest.turn.test:%1/live").arg(first.port());
        QVERIFY(startTo(server, "TURN"));
        QVERIFY(arrives("TURN", 20000));
        QSet<QString> before;
        for (const QFileInfo& f : m_rtmp.recordingsOf("TURN"))
            before << f.fileName();
        first.holdSending(); // what the broadcast still sends, and its close, wait in the relay
        m_core->stop_stream();
        QElapsedTimer sinceStop;
        sinceStop.start();
        QVERIFY(m_names.setRule(QStringLiteral("turn.test"), QStringLiteral("127.0.0.2"), QStringLiteral("0")));
        QVERIFY(startTo(server, "TURN"));
        constexpr int kHeldMs = 4000;
        const bool arrived = testsupport::waitWhileMoving(
            [&] {
                // The old end reaches the server once the new start has been there (and refused).
                if (first.closesHeld() > 0 && second.connections() >= 2 && sinceStop.elapsed() >= kHeldMs)
                    first.releaseSending();
                for (const QFileInfo& f : m_rtmp.recordingsOf("TURN")) {
                    if (!before.contains(f.fileName()) && f.size() >= 20000)
                        return true;
                }
                return !m_events.isEmpty();
            },
            [&, progress = testsupport::arrivalProgress(m_rtmp, "TURN", [this] { return m_core->streamOutput(); })] {
                return progress() + qint64(second.connections()) * (qint64(1) << 50) +
                       std::min<qint64>(sinceStop.elapsed(), kHeldMs);
            });
        first.releaseSending();
        QVERIFY2(m_events.isEmpty(), qPrintable(QStringLiteral("reported: event %1 code %2 after %3 connections")
                                                    .arg(int(m_events.value(0).event))
                                                    .arg(m_events.value(0).code)
                                                    .arg(second.connections())));
        QVERIFY(arrived);
        QVERIFY2(second.connections() >= 2, "the new start was never refused: the old end reached the server first");
        m_core->stop_stream(); // before the relays go
        QVERIFY(m_names.setRule(QStringLiteral("turn.test"), QStringLiteral("127.0.0.1"), QStringLiteral("0")));
    }

    // A quit while the server's name is being looked up (the name server never answers it) ends
    // without waiting for the lookup: measured beside the same lookup made by the test itself, which
    // lasts until the resolver gives up.
    void aQuitNeverWaitsForALookup()
    {
        const int mark = m_names.lines().size();
        QVERIFY(startTo(QStringLiteral("rtmp://x.hang.test:%1/live").arg(m_rtmp.port()), "HANG"));
        QVERIFY(QTest::qWaitFor([&] { return m_names.about(QStringLiteral("hang.test"), mark).size() >= 2; },
                                120000));
        QElapsedTimer quit;
        quit.start();
        m_core->stop_stream();
        m_core->core_shutdown();
        const qint64 quitMs = quit.elapsed();
        m_core.reset();
        QElapsedTimer lookup;
        lookup.start();
        const std::vector<std::string> found = PublishTarget::addressesOf("y.hang.test");
        const qint64 lookupMs = lookup.elapsed();
        QVERIFY(found.empty());
        qInfo("the quit took %lld ms, the lookup %lld ms", quitMs, lookupMs);
        QVERIFY2(quitMs * 2 < lookupMs,
                 qPrintable(QStringLiteral("the quit took %1 ms, a lookup %2 ms").arg(quitMs).arg(lookupMs)));
    }
};

int main(int argc, char** argv)
{
    if (!testsupport::inOwnNameSpace(kNameSpaceVariable))
        return testsupport::runInOwnNameSpace(argc, argv, kNameSpaceVariable);
    QApplication app(argc, argv);
    tst_PublishLookup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_PublishLookup.moc"
