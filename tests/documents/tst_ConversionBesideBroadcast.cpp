// test-label: engine
// test-timeout: 1800
// (Four windows of fifteen seconds' broadcast and a photo deck converting at the lowest priority on
// two cores: minutes on an idle machine, many more on a loaded one.)
// A broadcast beside a conversion: the real engine pushes to a private nginx-rtmp while a photo
// deck converts, and while a stand-in for a renderer taken over spins in many processes (each one
// trying a session of its own, where the scheduler would give it as large a share as the whole
// program). The frames the broadcast lagged (not rendered in time), skipped (not encoded in time)
// and dropped (not sent) are counted in each window of the same number of frames, beside the same
// broadcast alone before and after, in the same run. The test and all it starts are held to two
// cores, as a small machine has: a conversion there competes with the broadcast for every core.
// Each window begins once the conversion runs (the deck's first page is out, the stand-in's
// processes spin): what starting its processes costs the program is not the conversion's running.
#include "documents/DocumentSandbox.h"
#include "documents/PdfPageRenderer.h"
#include "documents/analysisPdfThread.h"
#include "support/DocumentFixtures.h"
#include "support/EngineStream.h"

#include <obs.h>

#include <QApplication>
#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sched.h>

namespace
{

// Frames of each window: fifteen seconds at 25 fps.
constexpr qint64 kWindowFrames = 375;
// Pages of the photo deck: enough to outlast a window on two cores.
constexpr int kPhotos = 32;
// Processes of the spinning stand-in (the CPU time a document is given outlasts a window, so that
// it spins through the window).
constexpr int kSpinners = 16;
// Cores the test and all it starts are held to.
constexpr int kCores = 2;

struct Frames {
    qint64 rendered = 0;
    qint64 lagged = 0;  // the graphics thread missed its time
    qint64 skipped = 0; // the video thread missed its time (the encoder behind)
    qint64 dropped = 0; // the output dropped it (sending behind)
    qint64 missed() const { return lagged + skipped + dropped; }
    Frames operator-(const Frames& o) const
    {
        return {rendered - o.rendered, lagged - o.lagged, skipped - o.skipped, dropped - o.dropped};
    }
};

// The first kCores cores this process may use, or none when it has fewer.
bool holdToCores()
{
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < kCores)
        return false;
    cpu_set_t held;
    CPU_ZERO(&held);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < kCores; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &held);
            ++taken;
        }
    return ::sched_setaffinity(0, sizeof held, &held) == 0;
}

} // namespace

class tst_ConversionBesideBroadcast : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<CDataCenter> m_store;
    ObsLiveCore m_core;
    RtmpServer m_rtmp;
    QStringList m_report;

    Frames now() const
    {
        obs_output_t* out = m_core.streamOutput();
        return {qint64(obs_get_total_frames()), qint64(obs_get_lagged_frames()),
                qint64(video_output_get_skipped_frames(obs_get_video())),
                out ? qint64(obs_output_get_frames_dropped(out)) : 0};
    }

    // The next kWindowFrames frames of the broadcast (waited for while it moves), and what was
    // missed of them.
    bool window(const QString& beside, Frames* frames)
    {
        const Frames start = now();
        const bool done =
            testsupport::waitWhileMoving([&] { return now().rendered - start.rendered >= kWindowFrames; },
                                         testsupport::arrivalProgress(m_rtmp, QStringLiteral("DOCS"), [this] {
                                             return m_core.streamOutput();
                                         }));
        *frames = now() - start;
        m_report << QStringLiteral("%1: %2 of %3 frames missed (%4 lagged, %5 skipped, %6 dropped)")
                        .arg(beside)
                        .arg(frames->missed())
                        .arg(frames->rendered)
                        .arg(frames->lagged)
                        .arg(frames->skipped)
                        .arg(frames->dropped);
        qInfo().noquote() << m_report.last();
        return done;
    }

    // What beside a conversion may be missed: what the broadcast alone missed in the worse of its
    // two windows, and a frame in twenty-five more. That is a busy machine's noise: the suite's other
    // tests run on these cores too, and a burst of theirs in one window alone cost the broadcast 6
    // frames against 1 in the windows around it. A conversion that takes the broadcast's processor
    // costs it most of its frames (a renderer spinning in many sessions of its own: 331 of 382).
    static bool withinAlone(const Frames& beside, const Frames& alone)
    {
        return beside.missed() * 25 <= alone.missed() * 25 + beside.rendered;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qgetenv("QT_QPA_PLATFORM") != "offscreen", "needs an X display");
        QVERIFY(m_dir.isValid());
        QVERIFY(DocumentSandbox::available());
        m_store = std::make_shared<CDataCenter>(m_dir.filePath(QStringLiteral("config.ini")));
        m_store->uidText = QStringLiteral("42");
        m_store->userDocDir = m_dir.filePath(QStringLiteral("user"));
        QVERIFY(QDir().mkpath(m_store->userDocDir));
        QVERIFY(testsupport::startEngineWithPicture(m_core, m_store, QDir(m_dir.path()), Qt::darkCyan));
        QVERIFY(m_rtmp.start());
        QVERIFY(testsupport::startEngineStream(m_core, *m_store, m_rtmp.url(), QStringLiteral("DOCS")));
        QVERIFY(testsupport::waitForArrival(m_rtmp, QStringLiteral("DOCS"), 100000,
                                            [this] { return m_core.streamOutput(); }));
    }

    void cleanupTestCase()
    {
        PdfPageRenderer::setHelperForTesting(QString());
        m_core.stop_stream();
        m_core.core_shutdown();
        LiveCore::set_instance(nullptr);
        CDataCenter::setInstanceForTesting(nullptr);
    }

    void broadcastKeepsItsFrames()
    {
        const QString photos = m_dir.filePath(QStringLiteral("photos.pdf"));
        QVERIFY(testsupport::writePhotoPdf(photos, kPhotos, QSize(2400, 2400)));
        const QString spinner = m_dir.filePath(QStringLiteral("spinning-renderer"));
        {
            QSaveFile file(spinner);
            const QByteArray script = "#!/bin/sh\ni=0\nwhile [ $i -lt " + QByteArray::number(kSpinners) +
                                      " ]; do\n  (setsid sh -c 'while :; do :; done' 2>/dev/null || "
                                      "sh -c 'while :; do :; done') &\n  i=$((i + 1))\ndone\nwait\nexit 1\n";
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(script) == script.size() && file.commit());
            QVERIFY(QFile::setPermissions(spinner, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }

        Frames aloneBefore, photoDeck, spinning, aloneAfter;
        QVERIFY(window(QStringLiteral("alone"), &aloneBefore));

        // The photo deck converts beside the broadcast, to its end.
        QStringList failures;
        QList<float> percents;
        QObject receiver;
        auto worker = std::make_unique<analysisPdfThread>(photos);
        connect(worker.get(), &analysisPdfThread::sendpercent, &receiver, [&](float v) { percents << v; });
        connect(worker.get(), &analysisPdfThread::sendFaildInfo, &receiver,
                [&](const QString& failure) { failures << failure; });
        worker->start();
        const auto converted = [&] { return percents.contains(100.f); };
        // (The test's own nginx moves all the time: the renderer's movement alone counts.)
        QVERIFY(testsupport::waitWhileConverting([&] { return !percents.isEmpty() || !failures.isEmpty(); },
                                                 testsupport::kStillMs, "solvek-pdf-pages"));
        QVERIFY(window(QStringLiteral("beside the photo deck"), &photoDeck));
        QVERIFY2(!converted(), "the photo deck converted before the window was over: more pages wanted");
        QVERIFY(testsupport::waitWhileConverting([&] { return converted() || !failures.isEmpty(); },
                                                 testsupport::kStillMs, "solvek-pdf-pages"));
        QCOMPARE(failures, QStringList());
        QVERIFY(converted());
        QCOMPARE(QDir(worker->getPageDir()).entryList(QDir::Files).size(), kPhotos);
        worker.reset();

        // A renderer taken over spins in many processes; it is stopped once the window is over.
        PdfPageRenderer::setHelperForTesting(spinner);
        worker = std::make_unique<analysisPdfThread>(photos);
        worker->start();
        // Its processes start at the conversion's priority: as long as they run or wait to.
        QVERIFY(testsupport::waitWhileMoving(
            [] { return testsupport::conversionProcesses("while :").size() >= kSpinners; },
            [] {
                return testsupport::conversionMovement("spinning-renderer") +
                       testsupport::conversionMovement("while :");
            }));
        QVERIFY(
            window(QStringLiteral("beside a renderer spinning in %1 processes").arg(kSpinners), &spinning));
        worker.reset();
        PdfPageRenderer::setHelperForTesting(QString());
        // (The test's own nginx is the only process it started that is left.) The sandbox's are
        // swept as long as fewer are left from one look to the next.
        const auto left = [] {
            return testsupport::conversionProcesses("bwrap") + testsupport::conversionProcesses("while :");
        };
        testsupport::waitWhileMoving([&] { return left().isEmpty(); }, [&] { return qint64(left().size()); });
        QCOMPARE(left(), QList<qint64>());

        QVERIFY(window(QStringLiteral("alone again"), &aloneAfter));
        const Frames& alone = aloneBefore.missed() >= aloneAfter.missed() ? aloneBefore : aloneAfter;
        QVERIFY2(withinAlone(photoDeck, alone), qPrintable(m_report.join('\n')));
        QVERIFY2(withinAlone(spinning, alone), qPrintable(m_report.join('\n')));
    }
};

int main(int argc, char* argv[])
{
    // Before the first thread: every thread and process started later inherits it.
    const bool held = holdToCores();
    QApplication app(argc, argv);
    if (!held)
        qWarning() << "fewer cores here than the test holds to: it runs on what there is";
    tst_ConversionBesideBroadcast test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ConversionBesideBroadcast.moc"
