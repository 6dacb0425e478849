// test-label: unit
// The pictures' resolver: what resolv.conf asks for (a try's time-out and the tries, which c-ares
// does not read itself) is taken and shortened to the bound a question may run, and a name of the
// hosts file is answered without a name server. It runs in a network namespace of its own whose
// resolv.conf names the test's name server and asks for one try of 2 s.
#include "core/PictureResolver.h"
#include "support/OwnNameServer.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>

namespace
{

constexpr char kSandboxVariable[] = "SOLVEK_TEST_RESOLVER_NAMES";

struct Asked {
    std::mutex mutex;
    QList<QHostAddress> found;
    std::atomic<int> answer{-1};
};

// Asks for `name` and waits for its answer (at most `waitMs`); -1 when none came.
int ask(const QByteArray& name, int waitMs, QList<QHostAddress>* found = nullptr)
{
    auto asked = std::make_shared<Asked>();
    if (!solvek::PictureResolver::instance().resolve(
            name, [asked](solvek::NameAnswer a, const QList<QHostAddress>& addresses) {
                std::lock_guard<std::mutex> lock(asked->mutex);
                asked->found = addresses;
                asked->answer = int(a);
            }))
        return -1;
    if (!QTest::qWaitFor([&] { return asked->answer.load() >= 0; }, waitMs))
        return -1;
    std::lock_guard<std::mutex> lock(asked->mutex);
    if (found)
        *found = asked->found;
    return asked->answer.load();
}

} // namespace

class tst_PictureResolver : public QObject
{
    Q_OBJECT
private slots:
    // c-ares asks every server once a round, `tries` rounds, and waits timeout << round for each
    // (two servers and its own 5 s, 4 tries were 50 s, not the 10 s bound): the tries together
    // stay within the bound, each as long as it may be (at least a second where resolv.conf asked
    // for more), and what fits already stays as it is.
    void triesFitTheBound_data()
    {
        QTest::addColumn<int>("servers");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("tries");
        QTest::addColumn<int>("wantedTimeoutMs");
        QTest::addColumn<int>("wantedTries");
        QTest::newRow("c-ares' own: 5 s, 4 tries, one server") << 1 << 5000 << 4 << 1428 << 3;
        QTest::newRow("one try of 30 s") << 1 << 30000 << 1 << 10000 << 1;
        QTest::newRow("three servers, 5 s twice") << 3 << 5000 << 2 << 1111 << 2;
        QTest::newRow("two servers, 5 s, 4 tries") << 2 << 5000 << 4 << 1666 << 2;
        QTest::newRow("two servers, 1 s twice: fits") << 2 << 1000 << 2 << 1000 << 2;
        QTest::newRow("2 s twice: fits") << 1 << 2000 << 2 << 2000 << 2;
        QTest::newRow("half a second, 10 tries: as many as fit") << 1 << 500 << 10 << 500 << 4;
        QTest::newRow("no server read") << 0 << 5000 << 2 << 3333 << 2;
    }
    void triesFitTheBound()
    {
        QFETCH(int, servers);
        QFETCH(int, timeoutMs);
        QFETCH(int, tries);
        QFETCH(int, wantedTimeoutMs);
        QFETCH(int, wantedTries);
        solvek::PictureResolver::fitToBound(servers, solvek::kPictureNameBoundMs, &timeoutMs, &tries);
        QCOMPARE(timeoutMs, wantedTimeoutMs);
        QCOMPARE(tries, wantedTries);
        long long total = 0;
        for (int t = 0; t < qMax(1, servers) * tries; ++t)
            total += (long long)timeoutMs << (t / qMax(1, servers));
        QVERIFY(total <= solvek::kPictureNameBoundMs);
    }

    // resolv.conf's "options" lines and then RES_OPTIONS, as the system's resolver reads them.
    void timeoutAndTriesAsTheSystemReadsThem_data()
    {
        QTest::addColumn<QByteArray>("conf");
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<int>("wantedTimeoutMs");
        QTest::addColumn<int>("wantedTries");
        QTest::newRow("none: c-ares' own") << QByteArray("nameserver 10.0.0.1\n") << QByteArray() << 5000 << 4;
        QTest::newRow("both") << QByteArray("nameserver 10.0.0.1\noptions timeout:1 attempts:1\n") << QByteArray()
                              << 1000 << 1;
        QTest::newRow("one, among others") << QByteArray("options rotate ndots:2  timeout:3\n") << QByteArray()
                                           << 3000 << 4;
        QTest::newRow("a later line wins") << QByteArray("options timeout:1\noptions\ttimeout:2\n") << QByteArray()
                                           << 2000 << 4;
        QTest::newRow("RES_OPTIONS after the file")
            << QByteArray("options timeout:1 attempts:1\n") << QByteArray("attempts:3") << 1000 << 3;
        QTest::newRow("bounds: 30 s, 5 tries, at least 1 s and a try")
            << QByteArray("options timeout:99 attempts:9\n") << QByteArray() << 30000 << 5;
        QTest::newRow("zero") << QByteArray("options timeout:0 attempts:0\n") << QByteArray() << 1000 << 1;
        QTest::newRow("not options, nor a number")
            << QByteArray("# options timeout:1\noptionstimeout:1\nsearch timeout:1\noptions timeout:x attempts:-2\n")
            << QByteArray() << 5000 << 4;
    }
    void timeoutAndTriesAsTheSystemReadsThem()
    {
        QFETCH(QByteArray, conf);
        QFETCH(QByteArray, env);
        QFETCH(int, wantedTimeoutMs);
        QFETCH(int, wantedTries);
        int timeoutMs = 5000;
        int tries = 4;
        solvek::PictureResolver::readTimeoutAndTries(conf, env, &timeoutMs, &tries);
        QCOMPARE(timeoutMs, wantedTimeoutMs);
        QCOMPARE(tries, wantedTries);
    }

    // "localhost" is in every hosts file: answered by the resolver's own reading of it.
    void aHostsFileNameIsAnswered()
    {
        QList<QHostAddress> found;
        QCOMPARE(ask("localhost", 30000, &found), int(solvek::NameAnswer::Found));
        QStringList said;
        for (const QHostAddress& address : found)
            said << address.toString();
        QVERIFY2(found.contains(QHostAddress(QHostAddress::LocalHost)) ||
                     found.contains(QHostAddress(QHostAddress::LocalHostIPv6)),
                 qPrintable(said.join(' ')));
    }

    // resolv.conf here asks for one try of 2 s: a name the server answers after 8 s gets no answer
    // once that try is over, as the system's resolver gives up (c-ares by itself tried 5 s, 4
    // times, and took the answer after 8 s).
    void resolvConfsTimeOutIsKept()
    {
        testsupport::NameServerProcess names;
        QVERIFY(names.start({"quick.test", "10.1.2.3", "0", "slow.test", "10.9.9.9", "8"}));
        // The server answers at all (asked again, on a machine too busy for a try of 2 s).
        int quick = -1;
        for (int i = 0; i < 3 && quick != int(solvek::NameAnswer::Found); ++i)
            quick = ask("quick.test", 30000);
        QCOMPARE(quick, int(solvek::NameAnswer::Found));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(ask("slow.test", 30000), int(solvek::NameAnswer::NoAnswer));
        qInfo("no answer after %lld ms", timer.elapsed());
        // Asked once: one try, not c-ares' own.
        QCOMPARE(names.about("slow.test").filter(QRegularExpression("^ASK slow\\.test 1$")).size(), 1);
    }
};

int main(int argc, char** argv)
{
    if (!testsupport::inOwnNameSpace(kSandboxVariable))
        return testsupport::runInOwnNameSpace(argc, argv, kSandboxVariable, QByteArray(), QStringList(),
                                              "nameserver 127.0.0.1\noptions timeout:2 attempts:1\n");
    QCoreApplication app(argc, argv);
    tst_PictureResolver test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_PictureResolver.moc"
