// test-label: unit
// Where a broadcast publishes, as the server tells publishers apart: two push addresses and keys
// meet at the server only when the server (by its name, or by the addresses the names resolve to),
// its port, the application and the key agree.
#include "engine/PublishTarget.h"

#include <QtTest>

// Two data-driven cases. samePlace builds both targets with PublishTarget::resolve.
// theNameAsTheRoomGivesIt builds them with PublishTarget::parse and fills in by hand the addresses
// each name answered, so it needs no real lookup.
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
        // The base address spells out port 1935. That lets the "default port left out" row check
        // that an omitted RTMP port counts as 1935.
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
        // Text before "@" in the authority is a user name and not part of the host, so this still
        // names 127.0.0.1.
        QTest::newRow("a user name before the host") << base << "K"
                                                     << "rtmp://host@127.0.0.1:1935/live"
                                                     << "K" << true;
        QTest::newRow("another key") << base << "K" << base << "K2" << false;
        // Hosts compare without regard to case, but keys are compared exactly: "k" and "K" are
        // different publishers.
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
        // An rtmps address without a port counts as port 443, so writing 443 out changes nothing.
        QTest::newRow("rtmps on its default port") << "rtmps://127.0.0.1/live"
                                                   << "K"
                                                   << "rtmps://127.0.0.1:443/live"
                                                   << "K" << true;
        // Without ports, rtmp means 1935 and rtmps means 443, so the same host and application
        // still differ.
        QTest::newRow("rtmp and rtmps on their own ports") << base << "K"
                                                           << "rtmps://127.0.0.1/live"
                                                           << "K" << false;
        // Even identical inputs are not the same place when the address is not RTMP. samePlace is
        // therefore more than string equality.
        QTest::newRow("not an RTMP address") << "udp://127.0.0.1:1935?pkt_size=1316"
                                             << ""
                                             << "udp://127.0.0.1:1935?pkt_size=1316"
                                             << "" << false;
        QTest::newRow("a trailing dot") << "rtmp://localhost/live"
                                        << "K"
                                        << "rtmp://localhost./live"
                                        << "K" << true;
        QTest::newRow("an IPv6 address") << "rtmp://[::1]:1935/live"
                                         << "K"
                                         << "rtmp://[::1]/live"
                                         << "K" << true;
        // Without a host there is nothing to meet at, so an address is not even the same place as
        // itself.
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
        // Both sides go through resolve, so every row expects maybeSamePlace to give the same
        // answer as samePlace.
        const PublishTarget a = PublishTarget::resolve(server.toStdString(), key.toStdString());
        const PublishTarget b = PublishTarget::resolve(otherServer.toStdString(), otherKey.toStdString());
        QCOMPARE(a.samePlace(b), same);
        // The comparison must be symmetric: each row is checked in both directions.
        QCOMPARE(b.samePlace(a), same);
        QCOMPARE(a.maybeSamePlace(b), same);
    }

    // The same name is the same server whatever it answered each time (an ingest name answers
    // several addresses in turn); names not looked up yet may be, where all else agrees.
    void theNameAsTheRoomGivesIt_data()
    {
        QTest::addColumn<QString>("other");      // the other broadcast's address
        // "-" is a marker, not an address: withAddresses leaves that side with lookedUp false and
        // no addresses.
        QTest::addColumn<QStringList>("mine");   // what my name answered ("-": not looked up yet)
        QTest::addColumn<QStringList>("theirs"); // what theirs answered
        QTest::addColumn<bool>("same");
        QTest::addColumn<bool>("maybe");
        const QString name = QStringLiteral("rtmp://ingest.example/live");
        QTest::newRow("the same name, other addresses")
            << name << QStringList{"192.0.2.1"} << QStringList{"192.0.2.2"} << true << true;
        // Two targets with the same name agree without any lookup, because the name alone
        // identifies the server.
        QTest::newRow("the same name, not looked up") << name << QStringList{"-"} << QStringList{"-"} << true << true;
        QTest::newRow("another name, an address in common")
            << "rtmp://other.example/live" << QStringList{"192.0.2.1", "192.0.2.7"} << QStringList{"192.0.2.7"}
            << true << true;
        QTest::newRow("another name, no address in common")
            << "rtmp://other.example/live" << QStringList{"192.0.2.1"} << QStringList{"192.0.2.2"} << false << false;
        // Only one side is unknown here, so samePlace stays false while maybeSamePlace allows a
        // match. Every other part (port, application, key) agrees.
        QTest::newRow("another name, mine not looked up yet")
            << "rtmp://other.example/live" << QStringList{"-"} << QStringList{"192.0.2.2"} << false << true;
        QTest::newRow("another name, theirs not looked up yet")
            << "rtmp://other.example/live" << QStringList{"192.0.2.1"} << QStringList{"-"} << false << true;
        // An empty list still sets lookedUp, so a name known to answer nothing can neither be nor
        // maybe be the same place.
        QTest::newRow("another name resolving to nothing")
            << "rtmp://other.example/live" << QStringList{} << QStringList{} << false << false;
        // A different application rules out a match even before any lookup, so maybe is false as
        // well.
        QTest::newRow("not looked up, another application")
            << "rtmp://other.example/other" << QStringList{"-"} << QStringList{"-"} << false << false;
    }
    void theNameAsTheRoomGivesIt()
    {
        QFETCH(QString, other);
        QFETCH(QStringList, mine);
        QFETCH(QStringList, theirs);
        QFETCH(bool, same);
        QFETCH(bool, maybe);
        const auto withAddresses = [](PublishTarget target, const QStringList& addresses) {
            // Any list other than exactly {"-"}, including an empty one, marks the target as
            // looked up.
            if (addresses != QStringList{"-"}) {
                for (const QString& a : addresses)
                    target.addresses.push_back(a.toStdString());
                target.lookedUp = true;
            }
            return target;
        };
        // The host is in capitals, with the port written out and a trailing slash. Each row
        // therefore also checks that these normalise away when parsed.
        const PublishTarget a = withAddresses(PublishTarget::parse("rtmp://INGEST.example:1935/live/", "K"), mine);
        const PublishTarget b = withAddresses(PublishTarget::parse(other.toStdString(), "K"), theirs);
        QCOMPARE(a.samePlace(b), same);
        QCOMPARE(b.samePlace(a), same);
        // maybeSamePlace is checked in both directions: an unknown side on either end must give
        // the same answer.
        QCOMPARE(a.maybeSamePlace(b), maybe);
        QCOMPARE(b.maybeSamePlace(a), maybe);
    }
};

// The cases draw nothing, so a GUI-less application object is enough.
QTEST_GUILESS_MAIN(tst_PublishTarget)
#include "tst_PublishTarget.moc"
