// test-label: e2e
// test-timeout: 1200
// The server's name answered from inside the process (support/SlowNameModule.h: a name service
// module that sleeps in getaddrinfo itself, as nscd's client or the system resolver service's
// module may, with no socket a quit could shut down). libobs' connection looks the name up on its
// own thread and libobs waits for that thread at every stop, release and shut-down. A broadcast
// still goes on air with the module's answer; a quit during such a lookup never waits for it, and
// libobs still ends in order (nothing of it left allocated).
#include "support/EngineStream.h"
#include "support/SlowNameModule.h"

#include <obs.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
constexpr char kNameSpaceVariable[] = "SOLVEK_TEST_LOOKUP_IN_PROCESS";
constexpr int kBriefSeconds = 1;
constexpr int kHangSeconds = 30;

int linesOf(const QString& line)
{
    return int(testsupport::slowNamesAsked().count(line));
}
} // namespace

class tst_LookupInProcess : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::shared_ptr<CDataCenter> m_store;
    std::unique_ptr<ObsLiveCore> m_core;
    RtmpServer m_rtmp;

    bool startTo(const QString& server, const QString& key)
    {
        return testsupport::startEngineStream(*m_core, *m_store, server, key);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qgetenv("QT_QPA_PLATFORM") != "offscreen", "needs an X display");
        m_store = std::make_shared<CDataCenter>(m_dir.filePath("config.ini"));
        m_core = std::make_unique<ObsLiveCore>();
        QVERIFY(testsupport::startEngineWithPicture(*m_core, m_store, QDir(m_dir.path()), Qt::darkCyan));
        QVERIFY(m_rtmp.start());
    }

    // The module's answer reaches libobs' connection whole: the broadcast goes on air at the
    // address the name answered, once the lookup is over.
    void aLateAnswerGoesOnAir()
    {
        QElapsedTimer start;
        start.start();
        QVERIFY(startTo(QStringLiteral("rtmp://on.brief.slow:%1/live").arg(m_rtmp.port()), "BRIEF"));
        QVERIFY(testsupport::waitForArrival(m_rtmp, "BRIEF", 20000, [this] { return m_core->streamOutput(); }));
        qInfo("on air %lld ms after the start (the name answers after %d s)", start.elapsed(), kBriefSeconds);
        QVERIFY2(linesOf(QStringLiteral("ANSWER on.brief.slow")) >= 1,
                 qPrintable(testsupport::slowNamesAsked().join(", ")));
        m_core->stop_stream();
    }

    // A quit while two lookups of the module run, each for far longer than the quit may take: a
    // broadcast stopped while it still looked its name up (the host stopped, then closed the window
    // or logged out), and the broadcast started after it, still connecting (a quit signal while
    // live). Measured against the lookup's length.
    void aQuitNeverWaitsForALookup()
    {
        QVERIFY(startTo(QStringLiteral("rtmp://first.hang.slow:%1/live").arg(m_rtmp.port()), "HANG1"));
        QVERIFY(QTest::qWaitFor([] { return linesOf(QStringLiteral("ASK first.hang.slow")) >= 1; }, 120000));
        m_core->stop_stream();
        QVERIFY(startTo(QStringLiteral("rtmp://second.hang.slow:%1/live").arg(m_rtmp.port()), "HANG2"));
        QVERIFY(QTest::qWaitFor([] { return linesOf(QStringLiteral("ASK second.hang.slow")) >= 1; }, 120000));
        QVERIFY2(m_core->outputsEnding() >= 1, "the stopped broadcast should still be ending");

        QElapsedTimer quit;
        quit.start();
        m_core->stop_stream();
        m_core->core_shutdown();
        const qint64 quitMs = quit.elapsed();
        const QStringList asked = testsupport::slowNamesAsked();
        qInfo("the quit took %lld ms; each lookup takes %d s", quitMs, kHangSeconds);
        // Still under way when the quit was over: the quit did not wait for them.
        QVERIFY2(!asked.contains(QStringLiteral("ANSWER first.hang.slow")) &&
                     !asked.contains(QStringLiteral("ANSWER second.hang.slow")),
                 qPrintable(asked.join(", ")));
        QVERIFY2(quitMs * 2 < kHangSeconds * 1000,
                 qPrintable(QStringLiteral("the quit took %1 ms, a lookup %2 s").arg(quitMs).arg(kHangSeconds)));
        // Ended in order, not left behind.
        QVERIFY(!m_core->core_is_started());
        QCOMPARE(m_core->outputsEnding(), 0);
        QCOMPARE(bnum_allocs(), 0L);
        m_core.reset();
        LiveCore::set_instance(nullptr);
        CDataCenter::setInstanceForTesting(nullptr);
    }
};

int main(int argc, char** argv)
{
    if (!testsupport::inOwnNameSpace(kNameSpaceVariable))
        return testsupport::runWithSlowNames(
            argc, argv, kNameSpaceVariable,
            QStringLiteral("brief.slow=%1=127.0.0.1,hang.slow=%2").arg(kBriefSeconds).arg(kHangSeconds));
    QApplication app(argc, argv);
    tst_LookupInProcess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_LookupInProcess.moc"
