// test-label: e2e
// Quitting while a stopped broadcast's RTMP handshake still runs (an ingest that accepts and stays
// silent): the windows leave the screen at once, before the engine waits for libobs' threads; the
// process ends within the handshake's bound, and libobs keeps no allocation.
#include "shell/AppStartup.h"
#include "support/EngineStream.h"
#include "support/HoldingProxy.h"

#include <obs.h>

#include <QDialog>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

qint64 msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Watches windows from a connection of its own, as the host's screen would show them.
class MapWatch
{
public:
    MapWatch(Window a, Window b) : m_a(a), m_b(b)
    {
        m_thread = std::thread([this] {
            Display* display = XOpenDisplay(nullptr);
            if (!display)
                return;
            while (!m_stop) {
                if (!viewable(display, m_a) && !viewable(display, m_b)) {
                    m_hiddenAt = Clock::now();
                    m_hidden = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            XCloseDisplay(display);
        });
    }
    ~MapWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    bool hidden() const { return m_hidden; }
    Clock::time_point hiddenAt() const { return m_hiddenAt; }

private:
    static bool viewable(Display* display, Window window)
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    }
    Window m_a, m_b;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_hidden{false};
    Clock::time_point m_hiddenAt;
    std::thread m_thread;
};
} // namespace

class tst_QuitDuringHandshake : public QObject
{
    Q_OBJECT

private slots:
    void windowsLeaveTheScreenBeforeTheEngineWaits()
    {
        QVERIFY2(qgetenv("QT_QPA_PLATFORM") != "offscreen", "needs an X display");
        // As the program does: the shell's quit handling first, the engine's at its start.
        solvek::takeWindowsOffScreenAtQuit();
        QTemporaryDir dir;
        auto store = std::make_shared<CDataCenter>(dir.filePath("config.ini"));
        ObsLiveCore core;
        QVERIFY(testsupport::startEngineWithPicture(core, store, QDir(dir.path()), Qt::darkBlue));

        QWidget window;
        window.resize(480, 320);
        window.show();
        QDialog settings;
        settings.resize(200, 120);
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(QTest::qWaitForWindowExposed(&settings));

        // An ingest that accepts and never answers the handshake.
        HoldingProxy silent(RtmpServer::freePort());
        QVERIFY(silent.start());
        silent.setHoldMs(120000);
        const QString server = QStringLiteral("rtmp://127.0.0.1:%1/live").arg(silent.port());
        QVERIFY(testsupport::startEngineStream(core, *store, server, QStringLiteral("QUIT")));
        QTRY_VERIFY_WITH_TIMEOUT(silent.connections() >= 1, 10000);
        core.stop_stream();
        QVERIFY2(!core.videoGate().isOpen(), "the stopped broadcast's handshake should still run");

        MapWatch watch(Window(window.winId()), Window(settings.winId()));
        Clock::time_point quitAt;
        QTimer::singleShot(0, [&] {
            quitAt = Clock::now();
            QCoreApplication::exit(0);
        });
        QApplication::exec(); // aboutToQuit: the windows go, then the engine ends libobs
        const Clock::time_point endedAt = Clock::now();
        static_cast<void>(QTest::qWaitFor([&] { return watch.hidden(); }, 1000));

        // Still on the screen: at least as long as the quit itself.
        const qint64 hiddenMs = msBetween(quitAt, watch.hidden() ? watch.hiddenAt() : Clock::now());
        const qint64 endMs = msBetween(quitAt, endedAt);
        qInfo("quit: windows off the screen after %lld ms, libobs ended after %lld ms", hiddenMs, endMs);
        QVERIFY2(hiddenMs < 1000,
                 qPrintable(QStringLiteral("windows stayed on the screen %1 ms of a %2 ms quit")
                                .arg(hiddenMs)
                                .arg(endMs)));
        QVERIFY2(endMs < 40000, qPrintable(QStringLiteral("the quit took %1 ms").arg(endMs)));
        QVERIFY(!core.core_is_started());
        QCOMPARE(bnum_allocs(), 0L);
        LiveCore::set_instance(nullptr);
        CDataCenter::setInstanceForTesting(nullptr);
    }
};

QTEST_MAIN(tst_QuitDuringHandshake)
#include "tst_QuitDuringHandshake.moc"
