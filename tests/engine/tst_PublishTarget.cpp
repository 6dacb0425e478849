// test-label: unit
// Where a broadcast publishes, as the server tells publishers apart: two push addresses and keys
// meet at the server only when the server (by the addresses its name resolves to), its port, the
// application and the key agree.
#include "engine/PublishTarget.h"

#include <QtTest>

class tst_PublishTarget : public QObject
{
    Q_OBJECT
private slots:
    void samePlace_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("otherServer");
        QTest::addColumn<QString>("otherKey");
        QTest::addColumn<bool>("same");
        const QString base = QStringLiteral("rtmp://127.0.0.1:1935/live");
        QTest::newRow("the same address and key") << base << "K" << base << "K" << true;
        QTest::newRow("localhost for 127.0.0.1") << base << "K"
                                                 << "rtmp://localhost:1935/live"
                                                 << "K" << true;
        QTest::newRow("the name in capitals") << base << "K"
                                              << "rtmp://LOCALHOST:1935/live"
                                              << "K" << true;
        QTest::newRow("the default port left out") << base << "K"
                                                   << "rtmp://127.0.0.1/live"
                                                   << "K" << true;
        QTest::newRow("a slash after the application") << base << "K"
                                                       << "rtmp://127.0.0.1:1935/live/"
                                                       << "K" << true;
        QTest::newRow("a user name before the host") << base << "K"
                                                     << "rtmp://host@127.0.0.1:1935/live"
                                                     << "K" << true;
        QTest::newRow("another key") << base << "K" << base << "K2" << false;
        QTest::newRow("keys differ in case") << base << "k" << base << "K" << false;
        QTest::newRow("another port") << base << "K"
                                      << "rtmp://127.0.0.1:1936/live"
                                      << "K" << false;
        QTest::newRow("another application") << base << "K"
                                             << "rtmp://127.0.0.1:1935/other"
                                             << "K" << false;
        QTest::newRow("another server") << base << "K"
                                        << "rtmp://127.0.0.2:1935/live"
                                        << "K" << false;
        QTest::newRow("rtmps on its default port") << "rtmps://127.0.0.1/live"
                                                   << "K"
                                                   << "rtmps://127.0.0.1:443/live"
                                                   << "K" << true;
        QTest::newRow("rtmp and rtmps on their own ports") << base << "K"
                                                           << "rtmps://127.0.0.1/live"
                                                           << "K" << false;
        QTest::newRow("not an RTMP address") << "udp://127.0.0.1:1935?pkt_size=1316"
                                             << ""
                                             << "udp://127.0.0.1:1935?pkt_size=1316"
                                             << "" << false;
        QTest::newRow("no host") << "rtmp:///live"
                                 << "K"
                                 << "rtmp:///live"
                                 << "K" << false;
    }
    void samePlace()
    {
        QFETCH(QString, server);
        QFETCH(QString, key);
        QFETCH(QString, otherServer);
        QFETCH(QString, otherKey);
        QFETCH(bool, same);
        const PublishTarget a = PublishTarget::resolve(server.toStdString(), key.toStdString());
        const PublishTarget b = PublishTarget::resolve(otherServer.toStdString(), otherKey.toStdString());
        QCOMPARE(a.samePlace(b), same);
        QCOMPARE(b.samePlace(a), same);
    }
};

QTEST_GUILESS_MAIN(tst_PublishTarget)
#include "tst_PublishTarget.moc"
