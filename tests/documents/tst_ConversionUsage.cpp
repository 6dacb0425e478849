// test-label: unit
// The time a conversion waited for a processor, as its watch counts it: a process kept from a
// processor by ordinary work on its core (it runs in the idle class, as a conversion does) has
// waited most of the time; one asleep has not waited at all (a conversion stuck on nothing still
// reaches its time-out); processes that queue on one another by themselves (pinned to one core,
// all waking at once) have waited only what the machine kept from them, not the sum of their
// queue.
#include "documents/ConversionUsage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <atomic>
#include <thread>

#include <ctime>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
void pinToFirstCore()
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    ::sched_setaffinity(0, sizeof one, &one);
}

// The self-queued conversion: each process on the first core wakes at every multiple of kCycleNs
// with all the others, runs kBurstNs and sleeps again, so that they queue on one another.
constexpr qint64 kCycleNs = 10 * 1000 * 1000;
constexpr qint64 kBurstNs = 25 * 1000;
constexpr int kQueued = 40;

qint64 monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

[[noreturn]] void runBursts()
{
    pinToFirstCore();
    for (;;) {
        const qint64 next = (monotonicNs() / kCycleNs + 1) * kCycleNs;
        const timespec at{time_t(next / 1000000000), long(next % 1000000000)};
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
        }
        const qint64 end = monotonicNs() + kBurstNs;
        while (monotonicNs() < end) {
        }
    }
}

// Starts `count` processes of runBursts, looks at them for 3 s; what was counted as waiting and
// how long the looks took.
QPair<qint64, qint64> countQueued(int count)
{
    QList<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t child = ::fork();
        if (child == 0)
            runBursts();
        if (child > 0)
            children << child;
    }
    ConversionUsage usage;
    QElapsedTimer clock;
    clock.start();
    QList<qint64> pids(children.cbegin(), children.cend());
    usage.look("/proc", pids);
    while (clock.elapsed() < 3000) {
        QThread::msleep(200);
        usage.look("/proc", pids);
    }
    const qint64 wallMs = clock.elapsed();
    for (const pid_t child : qAsConst(children)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return {usage.waitedMs(), wallMs};
}
} // namespace

class tst_ConversionUsage : public QObject
{
    Q_OBJECT

private slots:
    void waitingForAProcessorIsCounted_data()
    {
        QTest::addColumn<bool>("spins");
        QTest::newRow("kept from its processor") << true;
        QTest::newRow("asleep") << false;
    }
    void waitingForAProcessorIsCounted()
    {
        QFETCH(bool, spins);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            pinToFirstCore();
            const sched_param none{};
            ::sched_setscheduler(0, SCHED_IDLE, &none);
            if (!spins)
                for (;;)
                    ::pause();
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        // Asleep before anything is counted: its way to its sleep is a wait of its own.
        const auto asleep = [child] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
            const QByteArray line = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
            return line.mid(line.lastIndexOf(')') + 2, 1) == "S";
        };
        if (!spins)
            QVERIFY(QTest::qWaitFor(asleep, 60000));
        // Ordinary work on the same core, ahead of it.
        std::atomic<bool> stop{false};
        std::thread busy([&stop] {
            pinToFirstCore();
            volatile unsigned long spin = 0;
            while (!stop.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
        ConversionUsage usage;
        QElapsedTimer clock;
        clock.start();
        usage.look("/proc", {child});
        while (clock.elapsed() < 3000) {
            QThread::msleep(200);
            usage.look("/proc", {child});
        }
        const qint64 wallMs = clock.elapsed();
        stop = true;
        busy.join();
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        qInfo("waited %lld ms of %lld ms, ran %lld ms", usage.waitedMs(), wallMs, usage.cpuMs());
        if (spins)
            QVERIFY2(usage.waitedMs() > wallMs / 2, qPrintable(QString::number(usage.waitedMs())));
        else
            QVERIFY2(usage.waitedMs() < wallMs / 10, qPrintable(QString::number(usage.waitedMs())));
    }

    // Each of the queued processes waits for the others in turn (the last of kQueued bursts of
    // kBurstNs in a cycle waits a tenth of it), and on a busy core for the machine's work as well,
    // more than one process alone would, as they wake together: what is counted stays within half
    // the time beside what the machine kept from one such process alone in the same run (the sum
    // over the queue counts all of the time).
    void queueingOnItselfIsNotWaiting()
    {
        const QPair<qint64, qint64> alone = countQueued(1);
        const QPair<qint64, qint64> queued = countQueued(kQueued);
        qInfo("%d processes queued on one core waited %lld ms of %lld ms as counted; one alone %lld ms of %lld ms",
              kQueued, queued.first, queued.second, alone.first, alone.second);
        QVERIFY2(queued.first < alone.first + queued.second / 2, qPrintable(QString::number(queued.first)));
    }
};

QTEST_GUILESS_MAIN(tst_ConversionUsage)
#include "tst_ConversionUsage.moc"
