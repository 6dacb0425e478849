// test-label: integration
#include "chat/ItemChatRecord.h"
#include "chat/PictureCache.h"
#include "core/ImageUtils.h"
#include "core/RoomPictureRequest.h"
#include "support/SimulatorProcess.h"

#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>

class tst_ImageUtils : public QObject
{
    Q_OBJECT
private:
    // Shared by every test: started once in initTestCase and reset in init before each test
    // function, so scripted replies and recorded requests start empty each time. Each recorded
    // request is a JSON object whose "method" and "headers" keys the tests read.
    SimulatorProcess m_sim;

    // Builds base/pic/<size>/<name> on the simulator. The tests expect the picture served there to
    // have the size named in the path; for example, "30x20" gives a 30 by 20 pixmap in
    // fetchesAPicture.
    QString pic(const QString& size, const QString& name) const
    {
        return m_sim.baseUrl() + QStringLiteral("/pic/") + size + QLatin1Char('/') + name;
    }
    // Counts the requests the simulator has recorded since the last reset. The tests use it to
    // show whether a load reached the network at all.
    int requestCount() const { return m_sim.requests().size(); }
    // The fallback picture comes from the resource bundle and is never null.
    static bool isFallback(const QImage& image)
    {
        // Both sides are converted to ARGB32 before the pixel-by-pixel comparison, so the fallback
        // is recognised whatever format the loader returns it in.
        return !image.isNull() && image.convertToFormat(QImage::Format_ARGB32) ==
                                      ImageUtils::fallbackImage().convertToFormat(QImage::Format_ARGB32);
    }

private slots:
    // A null fallback would make every isFallback check meaningless, so this is checked once
    // before the simulator is started.
    void initTestCase()
    {
        QVERIFY(!ImageUtils::fallbackImage().isNull());
        QVERIFY(m_sim.start());
    }
    // The fetch time-out is restored here because hangingRequestIsBounded lowers it to 300 ms, and
    // the setting would otherwise carry over into later tests.
    void init()
    {
        QVERIFY(m_sim.reset());
        ImageUtils::setFetchTimeoutMs(ImageUtils::kDefaultFetchTimeoutMs);
    }

    // Two entry points fetch over http: getPixmapFromUrl with a QUrl and loadPixmap with a string.
    // Each must make exactly one request.
    void fetchesAPicture()
    {
        const QPixmap p = ImageUtils::getPixmapFromUrl(QUrl(pic("30x20", "avatar")));
        QCOMPARE(p.size(), QSize(30, 20));
        QCOMPARE(ImageUtils::loadPixmap(pic("12x8", "emote")).size(), QSize(12, 8));
        QCOMPARE(requestCount(), 2);
        // The first recorded request comes from getPixmapFromUrl. A plain picture fetch must be a
        // GET and must send no openapitoken header.
        const QJsonObject req = m_sim.requests().at(0).toObject();
        QCOMPARE(req.value("method").toString(), QStringLiteral("GET"));
        QVERIFY(!req.value("headers").toObject().contains("openapitoken"));
    }

    // Each row is a reply the simulator gives for the scripted path, using the keys status, body
    // and content_type. The last row declares a picture type but gives no body to decode.
    void failuresGiveTheFallback_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::newRow("not found") << QJsonObject{{"status", 404}, {"body", "no"}};
        QTest::newRow("server error") << QJsonObject{{"status", 500}};
        QTest::newRow("not a picture")
            << QJsonObject{{"body", "<html>hello</html>"}, {"content_type", "text/html"}};
        QTest::newRow("empty body") << QJsonObject{{"content_type", "image/png"}};
    }
    void failuresGiveTheFallback()
    {
        QFETCH(QJsonObject, reply);
        // The one-element array scripts a single reply for that path. Every row must turn into the
        // fallback picture rather than a null or partly decoded one.
        QVERIFY(m_sim.script("/pic/10x10/x", QJsonArray{reply}));
        QVERIFY(isFallback(ImageUtils::getPixmapFromUrl(QUrl(pic("10x10", "x"))).toImage()));
    }

    // A picture whose few hundred kilobytes decode to hundreds of megabytes (and seconds of work
    // on the calling thread) is refused like any other bad picture; a large sane one is not.
    void oversizedPicturesAreRefused()
    {
        // 8000x6000 is 48 million pixels and 4000x3000 is 12 million. The first is refused and the
        // second accepted, so the loader's decode limit lies between the two.
        const QString bomb = m_sim.baseUrl() + QStringLiteral("/bigpic/8000x6000");
        QVERIFY(isFallback(ImageUtils::loadRemoteImage(bomb)));
        QTemporaryDir dir;
        // saved starts as a non-null 1x1 image. A null result afterwards therefore proves the
        // callback ran and was handed a null image, not that it was skipped.
        QImage saved(1, 1, QImage::Format_RGB32);
        ImageUtils::saveImageToLocal(bomb, dir.path(), QStringLiteral("big.png"),
                                     [&saved](const QImage& image) { saved = image; });
        QVERIFY(saved.isNull()); // stored as bytes, not decoded
        // Reading the stored bytes back through loadImageFile is refused as well, so the same size
        // limit applies to local files.
        QVERIFY(ImageUtils::loadImageFile(dir.filePath(QStringLiteral("big.png"))).isNull());

        QCOMPARE(ImageUtils::loadRemoteImage(m_sim.baseUrl() + QStringLiteral("/bigpic/4000x3000")).size(),
                 QSize(4000, 3000));
    }

    void hangingRequestIsBounded()
    {
        // The time-out is set to 300 ms. The reply scripted with "hang" never answers, so only the
        // time-out can end the fetch.
        ImageUtils::setFetchTimeoutMs(300);
        QVERIFY(m_sim.script("/pic/10x10/slow", QJsonArray{QJsonObject{{"hang", true}}}));
        QVERIFY(isFallback(ImageUtils::getPixmapFromUrl(QUrl(pic("10x10", "slow"))).toImage()));
        QTemporaryDir dir;
        // Scripted again before the second fetch, which goes through saveImageToLocal instead of
        // getPixmapFromUrl.
        QVERIFY(m_sim.script("/pic/10x10/slow", QJsonArray{QJsonObject{{"hang", true}}}));
        QImage got;
        ImageUtils::saveImageToLocal(pic("10x10", "slow"), dir.path(), "slow.png",
                                     [&](const QImage& i) { got = i; });
        QVERIFY(isFallback(got));
        // A timed-out download must leave no file behind, not even an empty one.
        QVERIFY(!QFile::exists(dir.filePath("slow.png")));
    }

    void localPathsAndCapitalScheme()
    {
        QTemporaryDir dir;
        QImage red(4, 4, QImage::Format_RGB32);
        red.fill(Qt::red);
        const QString file = dir.filePath("red.png");
        QVERIFY(red.save(file));
        // The saved PNG may load in another format, so it is converted to RGB32 before comparing
        // with the 4x4 red source.
        QCOMPARE(ImageUtils::loadPixmap(file).toImage().convertToFormat(QImage::Format_RGB32), red);
        QVERIFY(isFallback(ImageUtils::loadPixmap(dir.filePath("missing.png")).toImage()));
        // "HTTP" is not "http": a path, no request.
        QVERIFY(isFallback(ImageUtils::loadPixmap(pic("10x10", "x").replace("http:", "HTTP:")).toImage()));
        // Zero requests shows that neither the missing file nor the capital-scheme address reached
        // the simulator.
        QCOMPARE(requestCount(), 0);
    }

    // HOST and LOCALFILE are placeholders filled in by the test. "fetched" says whether
    // loadRemotePixmap should make a request. Unlike loadPixmap, it accepts a scheme in capitals
    // as remote.
    void untrustedAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("http") << "http://HOST/pic/10x10/a" << true;
        QTest::newRow("scheme in capitals") << "HTTP://HOST/pic/10x10/a" << true;
        QTest::newRow("local file") << "LOCALFILE" << false;
        QTest::newRow("file url") << "file://LOCALFILE" << false;
        QTest::newRow("resource") << ":/images/live/load_failed.png" << false;
        QTest::newRow("qrc url") << "qrc:/images/live/load_failed.png" << false;
        QTest::newRow("data url") << "data:image/png;base64,AAAA" << false;
        // An http URL with no host names a local path and must not be fetched.
        QTest::newRow("no host") << "http:///etc/hosts" << false;
        QTest::newRow("empty") << "" << false;
    }
    void untrustedAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, fetched);
        QTemporaryDir dir;
        QImage blue(10, 10, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        QVERIFY(blue.save(dir.filePath("blue.png")));
        // authority() gives host and port together, so HOST rows reach the running simulator.
        address.replace("HOST", QUrl(m_sim.baseUrl()).authority())
            .replace("LOCALFILE", dir.filePath("blue.png"));

        const QImage image = ImageUtils::loadRemotePixmap(address).toImage();
        // Three views must agree for every row: one request or none, the fallback exactly when
        // nothing was fetched, and isRemoteAddress matching.
        QCOMPARE(requestCount(), fetched ? 1 : 0);
        QCOMPARE(isFallback(image), !fetched);
        QCOMPARE(ImageUtils::isRemoteAddress(address), fetched);
        // The general fetch never reads local files either.
        if (address.startsWith("file:"))
            QVERIFY(isFallback(ImageUtils::getPixmapFromUrl(QUrl(address)).toImage()));
    }

    // Pictures named by the room: never from the host's own machine or network, except from the
    // service's own hosts (here the simulator, on loopback).
    void roomPictureHosts_data()
    {
        // Rows are judged by spelling alone. Only rows on the simulator's host are actually
        // requested, further down.
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("loopback") << "http://127.0.0.1:1/none.png" << false;
        QTest::newRow("loopback elsewhere in 127/8") << "http://127.8.9.10/a.png" << false;
        QTest::newRow("localhost") << "http://localhost:1/a.png" << false;
        QTest::newRow("10.x") << "http://10.1.2.3/a.png" << false;
        QTest::newRow("172.16.x") << "https://172.20.0.1/a.png" << false;
        QTest::newRow("192.168.x") << "http://192.168.1.1/a.png" << false;
        QTest::newRow("169.254.x") << "http://169.254.169.254/latest" << false;
        QTest::newRow("unspecified") << "http://0.0.0.0:1/a.png" << false;
        QTest::newRow("[::1]") << "http://[::1]:1/a.png" << false;
        QTest::newRow("[fe80::1]") << "http://[fe80::1]/a.png" << false;
        QTest::newRow("[fd00::1]") << "http://[fd00::1]/a.png" << false;
        QTest::newRow("mapped loopback") << "http://[::ffff:127.0.0.1]/a.png" << false;
        QTest::newRow("decimal loopback") << "http://2130706433/a.png" << false;
        QTest::newRow("hexadecimal loopback") << "http://0x7f.1/a.png" << false;
        // A trailing dot: the same host to the resolver.
        QTest::newRow("localhost.") << "http://localhost./a.png" << false;
        QTest::newRow("192.168.x with a trailing dot") << "http://192.168.1.1./a.png" << false;
        QTest::newRow("loopback with a trailing dot") << "http://127.0.0.1.:1/a.png" << false;
        // IPv4 addresses of the host's own inside IPv6 ones reach them.
        QTest::newRow("compatible loopback") << "http://[::127.0.0.1]/a.png" << false;
        QTest::newRow("NAT64 loopback") << "http://[64:ff9b::7f00:1]/" << false;
        QTest::newRow("NAT64 of local networks") << "http://[64:ff9b:1::5db8:d822]/" << false;
        QTest::newRow("6to4 loopback") << "http://[2002:7f00:1::]/" << false;
        QTest::newRow("6to4 192.168.x") << "http://[2002:c0a8:101::1]/a.png" << false;
        QTest::newRow("Teredo client on loopback")
            << "http://[2001:0:5db8:d822:8000:63bf:80ff:fffe]/" << false;
        QTest::newRow("Teredo server on 10.x") << "http://[2001:0:a01:203::1]/" << false;
        // Many hosts at once, or none.
        QTest::newRow("multicast") << "http://224.0.0.1/a.png" << false;
        QTest::newRow("broadcast") << "http://255.255.255.255/a.png" << false;
        QTest::newRow("reserved") << "http://240.0.0.1/a.png" << false;
        QTest::newRow("IPv6 multicast") << "http://[ff02::1]/a.png" << false;
        QTest::newRow("IPv6 unspecified") << "http://[::]/a.png" << false;
        QTest::newRow("shared 100.64.x") << "http://100.64.0.1/a.png" << false;
        // The service's own host and port together are allowed. The next row, the same address on
        // another port, is refused, so the exception covers the whole authority and not the
        // address alone.
        QTest::newRow("service host on loopback") << "http://HOST/pic/8x8/a" << true;
        QTest::newRow("other port of the service host") << "http://SERVICEIP:1/a.png" << false;
        QTest::newRow("public address") << "http://93.184.216.34/a.png" << true;
        QTest::newRow("public name") << "https://pictures.example.com/a.png" << true;
        QTest::newRow("public name with a trailing dot") << "https://pictures.example.com./a.png" << true;
        QTest::newRow("public IPv6") << "http://[2606:2800:220:1::1]/a.png" << true;
        QTest::newRow("public NAT64") << "http://[64:ff9b::5db8:d822]/a.png" << true;
        QTest::newRow("public 6to4") << "http://[2002:5db8:d822::1]/a.png" << true;
        QTest::newRow("public Teredo") << "http://[2001:0:5db8:d822:8000:63bf:a247:27dd]/" << true;
    }
    void roomPictureHosts()
    {
        QFETCH(QString, address);
        QFETCH(bool, fetched);
        // HOST becomes host:port from the simulator's URL, while SERVICEIP becomes the bare host,
        // so the "other port" row differs only in its port.
        address.replace("HOST", QUrl(m_sim.baseUrl()).authority()).replace("SERVICEIP", QUrl(m_sim.baseUrl()).host());
        // ImageUtils, PictureCache and webPictureUrl must all reach the same verdict for each
        // address.
        QCOMPARE(ImageUtils::isRoomPictureAddress(address), fetched);
        QCOMPARE(PictureCache::isFetchable(address), fetched);
        QCOMPARE(webPictureUrl(address).isEmpty(), !fetched);
        // Only addresses on the simulator's host are actually requested, so no row sends traffic
        // elsewhere. QTRY_VERIFY polls until the cache finishes its fetch or refusal.
        if (address.contains(QUrl(m_sim.baseUrl()).host())) { // only loopback may be asked here
            PictureCache::instance().picture(address);
            QTRY_VERIFY(!PictureCache::instance().isPending(address));
            QCOMPARE(requestCount(), fetched ? 1 : 0);
        }
    }

    // A host given by name is judged by what it resolves to, and the request goes to the address
    // judged: the machine's own name (which resolves to its loopback or its own network address)
    // is refused before any request, and so is a name that resolves to nothing or not in time.
    void namesAreJudgedByWhatTheyResolveTo_data()
    {
        // Each row gives a host name and the resolve time-out to use while judging it.
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("resolveTimeoutMs");
        QTest::newRow("the machine's own name")
            << QHostInfo::localHostName() << solvek::kPictureResolveTimeoutMs;
        QTest::newRow("a name that resolves to nothing")
            << "nothing.invalid" << solvek::kPictureResolveTimeoutMs;
        // A resolver that never answers: a time-out too short for any answer stands in for it.
        QTest::newRow("no answer in time") << "pictures.example.com" << 1;
    }
    void namesAreJudgedByWhatTheyResolveTo()
    {
        QFETCH(QString, host);
        QFETCH(int, resolveTimeoutMs);
        // The first row only makes sense when the machine's name resolves to one of its own
        // addresses. Otherwise it is skipped rather than failed.
        if (host == QHostInfo::localHostName()) {
            const QHostInfo own = QHostInfo::fromName(host);
            if (own.addresses().isEmpty() || !ImageUtils::isInternalAddress(own.addresses().first()))
                QSKIP("this machine's name does not resolve to one of its own addresses");
        }
        // The scope guard puts 0 back on every exit, including the early return a failed QVERIFY
        // makes, so the 1 ms setting cannot leak into other tests.
        solvek::setPictureResolveTimeoutMs(resolveTimeoutMs);
        const auto restore = qScopeGuard([] { solvek::setPictureResolveTimeoutMs(0); });
        QUrl url(pic("8x8", "named"));
        // Only the host changes. Scheme, port and path stay those of the simulator URL.
        url.setHost(host);
        const QString address = url.toString();
        QVERIFY(ImageUtils::isRoomPictureAddress(address)); // by its spelling, a name outside
        QObject context;
        int ready = 0;
        int refused = 0;
        solvek::prepareRoomPictureRequest(
            QNetworkRequest(url), &context, [&](const QNetworkRequest&) { ++ready; }, [&] { ++refused; });
        // The verdict is delivered asynchronously, never from inside prepareRoomPictureRequest.
        // Each row must end in exactly one refusal and no ready request within 60 s.
        QCOMPARE(refused, 0); // never inside the call
        QVERIFY(QTest::qWaitFor([&] { return ready + refused > 0; }, 60000));
        QCOMPARE(ready, 0);
        QCOMPARE(refused, 1);

        // The chat's pictures: the fallback picture, and nothing asked of the simulator.
        PictureCache::instance().picture(address);
        QVERIFY(QTest::qWaitFor([&] { return !PictureCache::instance().isPending(address); }, 60000));
        QVERIFY(isFallback(PictureCache::instance().picture(address).toImage()));
        QCOMPARE(requestCount(), 0);
    }

    // The request made for a name goes to the address judged: the network manager has no name
    // left to resolve (here one that resolves to nothing), and the server still sees the name.
    void theRequestGoesToTheAddressJudged()
    {
        // judged is parsed from the simulator URL's host, an IP literal. nothing.invalid resolves
        // to nothing, so a successful reply proves the manager did not resolve the name.
        QUrl url(pic("8x8", "pinned"));
        const QHostAddress judged(url.host());
        url.setHost(QStringLiteral("nothing.invalid"));
        QNetworkRequest request(url);
        request.setRawHeader("X-Kept", "yes");
        const QNetworkRequest pinned = solvek::pinnedRequest(request, judged);
        // The pinned URL carries the address, while the TLS peer name keeps the original name.
        QCOMPARE(pinned.url().host(), judged.toString());
        QCOMPARE(pinned.peerVerifyName(), QStringLiteral("nothing.invalid"));
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(pinned));
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 60000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(requestCount(), 1);
        const QJsonObject headers = m_sim.requests().at(0).toObject().value("headers").toObject();
        // The server still sees the name, with the port, in the Host header, and other headers on
        // the request survive pinning.
        QCOMPARE(headers.value("Host").toString(), "nothing.invalid:" + QString::number(url.port()));
        QCOMPARE(headers.value("X-Kept").toString(), QStringLiteral("yes"));
        // An IPv6 address goes in brackets.
        QCOMPARE(solvek::pinnedRequest(request, QHostAddress("2606:2800:220:1::1")).url().authority(),
                 "[2606:2800:220:1::1]:" + QString::number(url.port()));
    }

    // Over TLS the name still leads: the client's greeting asks for it, and the certificate must
    // carry it (the same address under another name is refused).
    void aSecureRequestKeepsItsName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        QTest::newRow("the certificate's name") << "pictures.test" << true;
        QTest::newRow("another name") << "other.test" << false;
    }
    void aSecureRequestKeepsItsName()
    {
        QFETCH(QString, name);
        QFETCH(bool, taken);
        // The same PEM goes to the server and becomes the client's only CA list, so the handshake
        // succeeds only if the certificate matches the requested name.
        const QString pem = QStringLiteral(SOLVEK_SOURCE_DIR "/tests/support/pictures_test_tls.pem");
        QProcess server;
        // The server announces itself with a line "READY <port>", then writes one line per
        // connection it handles.
        server.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(SOLVEK_SOURCE_DIR "/tests/support/tls_picture_server.py"), pem});
        // Whether the server said its next line within a minute (then `line` holds it); when it did
        // not, `line` says so with what the server wrote on its error output.
        const auto nextLine = [&server](QByteArray* line) {
            // The wait ends on a readable line or on the process exiting. canReadLine is checked
            // again because an exit without output also ends the wait.
            const bool said =
                QTest::qWaitFor(
                    [&server] { return server.canReadLine() || server.state() == QProcess::NotRunning; },
                    60000) &&
                server.canReadLine();
            *line = said ? server.readLine().trimmed()
                         : "no line from the picture server: " + server.readAllStandardError();
            return said;
        };
        QByteArray ready;
        QVERIFY2(nextLine(&ready), ready.constData());
        QVERIFY2(ready.startsWith("READY "), ready.constData());
        // mid(6) skips the six characters of "READY " to get the port.
        const int port = ready.mid(6).toInt();

        QNetworkRequest request(QUrl(QStringLiteral("https://%1:%2/a.png").arg(name).arg(port)));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(pem));
        request.setSslConfiguration(tls);
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(
            manager.get(solvek::pinnedRequest(request, QHostAddress::LocalHost)));
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 60000));
        QByteArray said;
        QVERIFY2(nextLine(&said), said.constData());
        if (taken) {
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(reply->readAll(), QByteArray("ok"));
            // The expected line repeats the name: once alone, and once with the port as a Host
            // header carries it.
            QCOMPARE(said, "GOT " + name.toLatin1() + ' ' + name.toLatin1() + ':' + QByteArray::number(port));
        } else {
            // For other.test the certificate does not carry the name, so the handshake fails and
            // the server reports REFUSED.
            QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
            QCOMPARE(said, QByteArray("REFUSED"));
        }
        // Killed explicitly so the server process does not outlive the test; the wait is bounded
        // at 30 s.
        server.kill();
        server.waitForFinished(30000);
    }

    void savesOnceAndCreatesTheFolder()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("resource/emotes");
        QVERIFY(!QFileInfo::exists(folder));
        QPixmap got;
        int calls = 0;
        auto callback = [&](const QPixmap& p) {
            got = p;
            ++calls;
        };
        // The callback has run by the time the call returns: calls is already 1. The nested folder
        // resource/emotes did not exist beforehand and is created.
        ImageUtils::saveImgToLocal(pic("24x24", "em1"), folder, "_em_1.png", callback);
        QCOMPARE(calls, 1);
        QCOMPARE(got.size(), QSize(24, 24));
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(QImage(folder + "/_em_1.png").size(), QSize(24, 24));
        QCOMPARE(requestCount(), 1);

        // Already there: the file's picture, no request.
        got = QPixmap();
        // An existing file short-circuits the download. The callback still runs with the file's
        // picture, and the request count stays at 1.
        ImageUtils::saveImgToLocal(pic("24x24", "em1"), folder, "_em_1.png", callback);
        QCOMPARE(calls, 2);
        QCOMPARE(got.size(), QSize(24, 24));
        QCOMPARE(requestCount(), 1);

        // An empty callback is allowed.
        ImageUtils::saveImgToLocal(pic("8x8", "em2"), folder, "_em_2.png", nullptr);
        // With a null callback the file is still written.
        QVERIFY(QFile::exists(folder + "/_em_2.png"));
    }

    void nonPictureBodyIsSavedAsBytes()
    {
        QTemporaryDir dir;
        const QByteArray body = "this is not a picture";
        QVERIFY(m_sim.script("/pic/10x10/text", QJsonArray{QJsonObject{{"body", QString::fromLatin1(body)},
                                                                       {"content_type", "text/plain"}}}));
        bool called = false;
        // got starts as a non-null 1x1 pixmap, so isNull afterwards proves the callback replaced
        // it with a null pixmap. The file holds the body byte for byte.
        QPixmap got(1, 1);
        ImageUtils::saveImgToLocal(pic("10x10", "text"), dir.path(), "t.png", [&](const QPixmap& p) {
            called = true;
            got = p;
        });
        QVERIFY(called);
        QVERIFY(got.isNull());
        QFile saved(dir.filePath("t.png"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), body);
    }

    void failedDownloadOrWriteGivesFallback()
    {
        QTemporaryDir dir;
        // A 404 gives the fallback and leaves no file.
        QVERIFY(m_sim.script("/pic/10x10/gone", QJsonArray{QJsonObject{{"status", 404}}}));
        QImage got;
        ImageUtils::saveImageToLocal(pic("10x10", "gone"), dir.path(), "gone.png",
                                     [&](const QImage& i) { got = i; });
        QVERIFY(isFallback(got));
        QVERIFY(!QFile::exists(dir.filePath("gone.png")));

        // The target is a folder: it cannot be opened for writing.
        QVERIFY(QDir(dir.path()).mkpath("busy.png"));
        got = QImage();
        // busy is not scripted, so the download itself succeeds. The fallback here comes from the
        // failed write to a path that is a folder.
        ImageUtils::saveImageToLocal(pic("10x10", "busy"), dir.path(), "busy.png",
                                     [&](const QImage& i) { got = i; });
        QVERIFY(isFallback(got));
    }

    // Runs on a std::thread with no Qt event loop of its own. The result is checked after join, so
    // saveImageToLocal must have finished and called back on that thread.
    void savesFromAWorkerThread()
    {
        QTemporaryDir dir;
        QImage got;
        std::thread worker([&] {
            ImageUtils::saveImageToLocal(pic("16x16", "em3"), dir.path(), "_em_3.png",
                                         [&](const QImage& i) { got = i; });
        });
        worker.join();
        QCOMPARE(got.size(), QSize(16, 16));
        QCOMPARE(requestCount(), 1);
    }

    void roundedCorners()
    {
        // A null pixmap gives a null result, whatever the radius.
        QVERIFY(ImageUtils::roundedPixmap(QPixmap(), 50).isNull());
        QPixmap square(100, 100);
        square.fill(Qt::red);
        const QImage round = ImageUtils::roundedPixmap(square, 50).toImage();
        QCOMPARE(round.size(), QSize(100, 100));
        // With radius 50 on 100x100 the corners are a full circle around (50,50). (10,10) is about
        // 56.6 from the centre, beyond 50, so it too must be transparent.
        for (const QPoint& corner :
             {QPoint(0, 0), QPoint(99, 0), QPoint(0, 99), QPoint(99, 99), QPoint(10, 10)})
            QCOMPARE(qAlpha(round.pixel(corner)), 0);
        QCOMPARE(QColor(round.pixel(50, 50)), QColor(Qt::red));
        // (50,1) is 49 from the centre, just inside the circle. Only the red channel is checked
        // there.
        QCOMPARE(QColor(round.pixel(50, 1)).red(), 255);
        // A small radius keeps most of the edge.
        const QImage soft = ImageUtils::roundedPixmap(square, 4).toImage();
        // With radius 4 only the corner arc is cut, so (10,0) on the top edge keeps its full red.
        QCOMPARE(qAlpha(soft.pixel(0, 0)), 0);
        QCOMPARE(QColor(soft.pixel(10, 0)), QColor(Qt::red));
    }
};

// Creates the application object that the network and pixmap code need, then runs the private
// slots as tests.
QTEST_MAIN(tst_ImageUtils)
#include "tst_ImageUtils.moc"
