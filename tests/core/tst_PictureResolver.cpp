// test-label: unit
// The pictures' resolver: what resolv.conf asks for is shortened to the bound a question may run,
// and a name of the hosts file is answered without a name server.
#include "core/PictureResolver.h"

#include <QtTest>

#include <atomic>
#include <mutex>

class tst_PictureResolver : public QObject
{
    Q_OBJECT
private slots:
    // c-ares waits timeout << (try / servers) for each try: the tries together stay within the
    // bound, each try as long as it may be (at least a second where resolv.conf asked for more),
    // and what fits already stays as it is.
    void triesFitTheBound_data()
    {
        QTest::addColumn<int>("servers");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("tries");
        QTest::addColumn<int>("wantedTimeoutMs");
        QTest::addColumn<int>("wantedTries");
        QTest::newRow("c-ares' own: 5 s, 4 tries, one server") << 1 << 5000 << 4 << 1428 << 3;
        QTest::newRow("one try of 30 s") << 1 << 30000 << 1 << 10000 << 1;
        QTest::newRow("three servers, 5 s twice: fits") << 3 << 5000 << 2 << 5000 << 2;
        QTest::newRow("two servers, 5 s, 4 tries") << 2 << 5000 << 4 << 1666 << 4;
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
        for (int t = 0; t < tries; ++t)
            total += (long long)timeoutMs << (t / qMax(1, servers));
        QVERIFY(total <= solvek::kPictureNameBoundMs);
    }

    // "localhost" is in every hosts file: answered by the resolver's own reading of it.
    void aHostsFileNameIsAnswered()
    {
        std::mutex mutex;
        QList<QHostAddress> found;
        std::atomic<int> answer{-1};
        QVERIFY(solvek::PictureResolver::instance().resolve(
            "localhost", [&](solvek::NameAnswer a, const QList<QHostAddress>& addresses) {
                std::lock_guard<std::mutex> lock(mutex);
                found = addresses;
                answer = int(a);
            }));
        QVERIFY(QTest::qWaitFor([&] { return answer.load() >= 0; }, 30000));
        std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(answer.load(), int(solvek::NameAnswer::Found));
        QStringList said;
        for (const QHostAddress& address : found)
            said << address.toString();
        QVERIFY2(found.contains(QHostAddress(QHostAddress::LocalHost)) ||
                     found.contains(QHostAddress(QHostAddress::LocalHostIPv6)),
                 qPrintable(said.join(' ')));
    }
};

QTEST_GUILESS_MAIN(tst_PictureResolver)
#include "tst_PictureResolver.moc"
