// test-label: unit
// The time a conversion waited for a processor, as its watch counts it: a process kept from a
// processor by ordinary work on its core (it runs in the idle class, as a conversion does) has
// waited most of the time; one asleep has not waited at all (a conversion stuck on nothing still
// reaches its time-out).
#include "documents/ConversionUsage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <atomic>
#include <thread>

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
};

QTEST_GUILESS_MAIN(tst_ConversionUsage)
#include "tst_ConversionUsage.moc"
