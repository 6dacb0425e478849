// test-label: integration
// test-timeout: 300
// A viewer's picture names against the program's own connections, with a name server of the test's
// own: the test runs in a network namespace of its own (bubblewrap) whose /etc/resolv.conf names
// tests/support/name_server.py on its loopback, so the machine's resolver itself meets names that
// answer after seconds. Pictures are served from 203.0.113.10 (an address of the namespace's
// loopback that the address rules take for an outside one), the program's own work from 127.0.0.1.
//
// The program's own lookup, request and socket are judged by what the name server did: they are
// done before it has answered any of the slow names, as they are (and timed, for the log) without
// them. So are other viewers' pictures at quick names, beside any number of viewers whose names
// answer after 6, 9 or 30 s, and no thread waits on a slow name. The namespace's /etc/hosts is the
// test's own too: its names are answered as the machine's resolver answers them, and judged the same.
#include "chat/PictureCache.h"
#include "core/ImageUtils.h"
#include "core/PictureLookups.h"
#include "core/RoomPictureRequest.h"
#include "support/OwnNameServer.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

constexpr char kSandboxVariable[] = "SOLVEK_TEST_OWN_NAME_SERVER";
constexpr char kPictureAddress[] = "203.0.113.10";
constexpr int kSlowSeconds = 6; // how long the slow names take to answer
// Names that answer later still: slow9.test, slow30.test.

// The namespace's /etc/hosts: a name of its own at an outside address, the machine's own name
// (as Debian writes it), a name on the host's network, and the loopback's names.
constexpr char kHosts[] = "127.0.0.1 localhost\n"
                          "127.0.1.1 thismachine.hosts.test thismachine\n"
                          "203.0.113.10 outside.hosts.test\n"
                          "192.168.1.7 inside.hosts.test\n"
                          "::1 ip6-localhost ip6-loopback\n";

// The process's resident memory, in KB.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Threads of the process that were given no name of their own (std::thread's, as the old lookups'
// were); Qt's threads and the resolver's carry names.
int unnamedThreads()
{
    QFile self(QStringLiteral("/proc/self/comm"));
    if (!self.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray program = self.readAll();
    int count = 0;
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        count += comm.open(QIODevice::ReadOnly) && comm.readAll() == program ? 1 : 0;
    }
    return count;
}

// Gives the loopback a second address, an outside one by the address rules.
bool addPictureAddress()
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    ifreq request = {};
    std::strncpy(request.ifr_name, "lo:1", IFNAMSIZ - 1);
    auto* in = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
    in->sin_family = AF_INET;
    ::inet_pton(AF_INET, kPictureAddress, &in->sin_addr);
    const bool added = ::ioctl(s, SIOCSIFADDR, &request) == 0;
    ::close(s);
    return added;
}

// The picture every quick name serves.
QImage servedPicture()
{
    QImage image(12, 10, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    return image;
}

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Answers every request: "/api" with a JSON envelope, anything else with the picture. Keeps the
// Host header of each picture request.
class WebServer : public QTcpServer
{
public:
    WebServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            }
        });
    }
    QStringList pictureHosts;

private:
    void serve(QTcpSocket* socket)
    {
        QByteArray& head = m_heads[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> lines = head.left(head.indexOf("\r\n\r\n")).split('\n');
        m_heads.remove(socket);
        const QByteArray path = lines.value(0).split(' ').value(1);
        QByteArray host;
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("host:"))
                host = line.mid(5).trimmed();
        QByteArray body;
        QByteArray type;
        if (path == "/api") {
            body = "{\"code\":200,\"msg\":\"\",\"data\":{}}";
            type = "application/json";
        } else {
            pictureHosts << QString::fromLatin1(host);
            body = pngOf(servedPicture());
            type = "image/png";
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }
    QHash<QTcpSocket*, QByteArray> m_heads;
};

// The name server (tests/support/name_server.py) and what it has said so far.
class NameServer
{
public:
    ~NameServer()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }
    bool start()
    {
        // Each rule: the names it answers, the address, after how many seconds.
        const struct {
            const char* names;
            const char* address;
            int seconds;
        } rules[] = {{"slow.test", kPictureAddress, kSlowSeconds},
                     {"quick.test", kPictureAddress, 0},
                     {"inside.test", "192.168.1.1", 0},
                     {"own.test", "127.0.0.1", 0},
                     {"slow9.test", kPictureAddress, 9},
                     {"slow30.test", kPictureAddress, 30}};
        QStringList arguments{QStringLiteral(SOLVEK_SOURCE_DIR "/tests/support/name_server.py")};
        for (const auto& rule : rules)
            arguments << QStringLiteral("--rule") << rule.names << rule.address
                      << QString::number(rule.seconds);
        m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
        return QTest::qWaitFor(
                   [this] {
                       read();
                       return m_lines.contains(QStringLiteral("READY")) ||
                              m_process.state() == QProcess::NotRunning;
                   },
                   30000) &&
               m_lines.contains(QStringLiteral("READY"));
    }
    // What it has said, up to now.
    const QStringList& lines()
    {
        read();
        return m_lines;
    }
    // Slow names (of `domain`) answered since it had said `mark` lines.
    int slowAnswers(int mark, const QString& domain = QStringLiteral("slow.test"))
    {
        return lines()
            .mid(mark)
            .filter(QRegularExpression("^ANSWER \\S+\\." + QRegularExpression::escape(domain) + ' '))
            .size();
    }
    // Questions for the IPv4 address of names of `domain`, since it had said `mark` lines.
    int questions(int mark, const QString& domain)
    {
        return lines()
            .mid(mark)
            .filter(QRegularExpression("^ASK \\S+\\." + QRegularExpression::escape(domain) + " 1$"))
            .size();
    }
    // The names ending in `domain` asked since `mark`.
    int namesAsked(int mark, const QString& domain)
    {
        QSet<QString> names;
        for (const QString& line :
             lines().mid(mark).filter(QRegularExpression("^ASK \\S+\\." + QRegularExpression::escape(domain) + " 1$")))
            names.insert(line.section(' ', 1, 1));
        return names.size();
    }
    // Questions about `name`.
    int asked(const QString& name)
    {
        return lines().filter(QRegularExpression("^ASK " + QRegularExpression::escape(name) + ' ')).size();
    }
    // Questions it has not answered yet.
    int unanswered()
    {
        QHash<QString, int> open;
        for (const QString& line : lines()) {
            if (line.startsWith(QLatin1String("ASK ")))
                ++open[line.mid(4)];
            else if (line.startsWith(QLatin1String("ANSWER ")))
                --open[line.mid(7)];
        }
        int count = 0;
        for (int n : qAsConst(open))
            count += n;
        return count;
    }
    // The most slow names (of the slow domains) it was asked and had not answered at one time, since `mark`.
    int mostSlowAtOnce(int mark)
    {
        QSet<QString> open;
        int most = 0;
        for (const QString& line : lines().mid(mark)) {
            const QStringList words = line.split(' ');
            if (!words.value(1).contains(QLatin1String(".slow")))
                continue;
            if (words[0] == QLatin1String("ASK"))
                open.insert(words[1]);
            else
                open.remove(words[1]);
            most = qMax(most, open.size());
        }
        return most;
    }

private:
    void read()
    {
        m_process.waitForReadyRead(0);
        while (m_process.canReadLine())
            m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
    }
    QProcess m_process;
    QStringList m_lines;
};

// How long the program's own lookup, API request and socket took, in ms (-1: not done).
struct OwnWork {
    qint64 lookup = -1;
    qint64 request = -1;
    qint64 socket = -1;
    bool done() const { return lookup >= 0 && request >= 0 && socket >= 0; }
    QString text() const
    {
        return QStringLiteral("lookup %1 ms, request %2 ms, socket %3 ms")
            .arg(lookup)
            .arg(request)
            .arg(socket);
    }
};

} // namespace

class tst_RoomPictureRequest : public QObject
{
    Q_OBJECT
private:
    NameServer m_names;
    WebServer m_web;
    int m_names_used = 0; // each name once: Qt keeps what it looked up

    QString uniqueName(const QString& domain)
    {
        return QStringLiteral("n%1.%2").arg(++m_names_used).arg(domain);
    }
    QString pictureAt(const QString& host) const
    {
        return QStringLiteral("http://%1:%2/picture.png").arg(host).arg(m_web.serverPort());
    }
    static void requestPicture(const QString& address, const QString& viewer)
    {
        PictureCache::instance().picture(address, viewer);
    }
    static bool pending(const QString& address) { return PictureCache::instance().isPending(address); }
    static bool waitingForRoom(const QString& address)
    {
        return PictureCache::instance().isWaitingForRoom(address);
    }
    static bool looked(const QString& address) { return pending(address) && !waitingForRoom(address); }
    static bool shown(const QString& address)
    {
        if (pending(address))
            return false;
        const QImage image =
            PictureCache::instance().picture(address).toImage().convertToFormat(QImage::Format_RGB32);
        return image == servedPicture();
    }

    // The program's own lookup (as its network manager and sockets make them), an API request and
    // a socket, all to names of its own, at once; waits until all three are done.
    OwnWork runOwnWork()
    {
        OwnWork work;
        QElapsedTimer clock;
        clock.start();
        QObject context;
        QHostInfo::lookupHost(uniqueName(QStringLiteral("own.test")), &context, [&](const QHostInfo& info) {
            if (!info.addresses().isEmpty())
                work.lookup = clock.elapsed();
        });
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(
            manager.get(QNetworkRequest(QUrl(QStringLiteral("http://%1:%2/api")
                                                 .arg(uniqueName(QStringLiteral("own.test")))
                                                 .arg(m_web.serverPort())))));
        QObject::connect(reply.get(), &QNetworkReply::finished, &context, [&] {
            if (reply->error() == QNetworkReply::NoError && reply->readAll().contains("\"code\":200"))
                work.request = clock.elapsed();
        });
        QTcpSocket socket;
        QObject::connect(&socket, &QTcpSocket::connected, &context, [&] { work.socket = clock.elapsed(); });
        socket.connectToHost(uniqueName(QStringLiteral("own.test")), m_web.serverPort());
        const bool done = QTest::qWaitFor([&] { return work.done(); }, 60000);
        Q_UNUSED(done); // the caller judges what was done
        return work;
    }

    // Waits until every name asked has been answered and no picture waits: nothing of a case is
    // left for the next.
    void settle(const QStringList& addresses)
    {
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const QString& a : addresses)
                    if (pending(a))
                        return false;
                return m_names.unanswered() == 0;
            },
            120000));
        QTest::qWait(200); // the lookups' threads see their answers
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(addPictureAddress(), "the namespace's loopback took no second address");
        QVERIFY(m_names.start());
        QVERIFY(m_web.listen(QHostAddress::AnyIPv4));
    }
    void init()
    {
        PictureCache::instance().clear();
        solvek::setPictureResolveTimeoutMs(0);
    }

    // The answers of the name server are judged as before: an outside address is asked for, under
    // the name; an address of the host's own network, or none, gives the fallback picture. Names of
    // the hosts file are answered from it (the name server is not asked) and judged the same: the
    // machine's own name and the loopback's are the host's own, however spelled.
    void answersAreJudged_data()
    {
        QTest::addColumn<QString>("host"); // "%1" takes a number of its own
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("asksTheNameServer");
        QTest::newRow("an outside address") << "n%1.quick.test" << true << true;
        QTest::newRow("an address of the host's own network") << "n%1.inside.test" << false << true;
        QTest::newRow("no address") << "n%1.nowhere.test" << false << true;
        QTest::newRow("the hosts file: an outside address") << "outside.hosts.test" << true << false;
        QTest::newRow("the hosts file: the machine's own name") << "thismachine" << false << false;
        QTest::newRow("the hosts file: the host's own network") << "inside.hosts.test" << false << false;
        QTest::newRow("the hosts file: the loopback's IPv6 name") << "ip6-localhost" << false << false;
        QTest::newRow("localhost, a dot after") << "LocalHost." << false << false;
        QTest::newRow("a name under localhost") << "n%1.localhost" << false << false;
    }
    void answersAreJudged()
    {
        QFETCH(QString, host);
        QFETCH(bool, taken);
        QFETCH(bool, asksTheNameServer);
        const QString name = host.contains(QLatin1String("%1")) ? host.arg(++m_names_used) : host;
        const QString address = pictureAt(name);
        m_web.pictureHosts.clear();
        requestPicture(address, QStringLiteral("viewer"));
        QVERIFY(QTest::qWaitFor([&] { return !pending(address); }, 60000));
        QCOMPARE(shown(address), taken);
        if (taken)
            QCOMPARE(m_web.pictureHosts, QStringList{name + ':' + QString::number(m_web.serverPort())});
        else
            QVERIFY(m_web.pictureHosts.isEmpty());
        QString asked = name.toLower();
        while (asked.endsWith('.'))
            asked.chop(1);
        QCOMPARE(m_names.asked(asked) > 0, asksTheNameServer);
    }

    // The pictures of one host ask its name once: the answer is kept, and judged again.
    void aNameIsAskedOnce()
    {
        const QString name = uniqueName(QStringLiteral("quick.test"));
        const QRegularExpression asked("^ASK " + QRegularExpression::escape(name) + ' ');
        QList<int> questions;
        for (const QString& path : {QStringLiteral("picture.png"), QStringLiteral("other.png")}) {
            const QString address = pictureAt(name).replace(QStringLiteral("picture.png"), path);
            requestPicture(address, QStringLiteral("viewer"));
            QVERIFY(QTest::qWaitFor([&] { return !pending(address); }, 60000));
            QVERIFY(shown(address));
            questions << m_names.lines().filter(asked).size();
        }
        QVERIFY(questions[0] > 0);
        QCOMPARE(questions[1], questions[0]);
    }

    // Viewers' pictures at names that answer after seconds, then the program's own lookup, API
    // request and socket, and other viewers' pictures at quick names: these are done before the
    // name server has answered any slow name.
    void slowPictureNamesHoldNoneOfTheProgramsOwn_data()
    {
        QTest::addColumn<int>("viewers");
        QTest::addColumn<int>("namesEach");
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("one viewer's 200 names") << 1 << 200 << solvek::kPictureResolveTimeoutMs;
        // Every lookup slot the room has holds a lookup its picture gave up on.
        QTest::newRow("30 viewers' names, past their time-out") << 30 << 1 << 1000;
    }
    void slowPictureNamesHoldNoneOfTheProgramsOwn()
    {
        QFETCH(int, viewers);
        QFETCH(int, namesEach);
        QFETCH(int, timeoutMs);
        const QString row = QString::fromLatin1(QTest::currentDataTag()).left(3);
        const OwnWork usual = runOwnWork();
        QVERIFY2(usual.done(), qPrintable(usual.text()));
        const int mark = m_names.lines().size();

        solvek::setPictureResolveTimeoutMs(timeoutMs);
        QStringList slow;
        for (int v = 0; v < viewers; ++v)
            for (int n = 0; n < namesEach; ++n) {
                slow << pictureAt(uniqueName(QStringLiteral("slow.test")));
                requestPicture(slow.last(), row + QStringLiteral("slow viewer %1").arg(v));
            }
        const auto cleanup = qScopeGuard([&] { settle(slow); });
        const int viewersBound = solvek::kViewerPictureLookups + solvek::kViewerPictureLookupsWaiting;
        if (viewers == 1) {
            // What one viewer may not have waiting is refused at once, not at its time-out (a few of
            // them wait to be asked again once the viewer has room).
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return std::count_if(slow.begin(), slow.end(), looked) <= viewersBound &&
                           std::count_if(slow.begin(), slow.end(), pending) <=
                               viewersBound + PictureCache::kViewerPicturesWaitingForRoom;
                },
                60000));
            QCOMPARE(m_names.slowAnswers(mark), 0);
        } else {
            // Every slow picture gave up on its name, or waits for room; none has been answered.
            QVERIFY(QTest::qWaitFor([&] { return std::none_of(slow.begin(), slow.end(), looked); }, 60000));
            QCOMPARE(m_names.slowAnswers(mark), 0);
        }

        QStringList quick;
        for (int v = 0; v < 10; ++v) {
            quick << pictureAt(uniqueName(QStringLiteral("quick.test")));
            requestPicture(quick.last(), row + QStringLiteral("quick viewer %1").arg(v));
        }
        const OwnWork meanwhile = runOwnWork();
        QVERIFY(QTest::qWaitFor([&] { return std::none_of(quick.begin(), quick.end(), pending); }, 60000));
        const int slowAnswered = m_names.slowAnswers(mark);
        qInfo().noquote() << "own work without slow names:" << usual.text()
                          << "| with them:" << meanwhile.text()
                          << "| slow names asked at once at most:" << m_names.mostSlowAtOnce(mark);
        QVERIFY2(meanwhile.done() && slowAnswered == 0,
                 qPrintable(QStringLiteral("%1 slow names answered first; own work: %2")
                                .arg(slowAnswered)
                                .arg(meanwhile.text())));
        for (const QString& address : qAsConst(quick))
            QVERIFY2(shown(address), qPrintable(address));
        // One viewer's at once within its bound; many viewers' within the bound in flight (names
        // that answer slowly go on past their turn, holding no thread).
        QVERIFY(m_names.mostSlowAtOnce(mark) <=
                (viewers == 1 ? solvek::kViewerPictureLookups : solvek::kPictureLookupsInFlight));
    }

    // Viewers flood the room with pictures at names that answer after seconds, beside 50 honest
    // viewers with a picture each: every honest picture is shown before the name server has
    // answered any of the slow names, as they are without the flood (timed for the log), however
    // many flooding viewers there are (a viewer is cheap), and no thread waits on a slow name.
    void aFloodTakesNoOtherViewersTurn_data()
    {
        QTest::addColumn<int>("flooders");
        QTest::addColumn<QString>("domain");
        QTest::newRow("three viewers flooding") << 3 << "slow.test";
        QTest::newRow("eight viewers flooding") << 8 << "slow.test";
        QTest::newRow("sixteen viewers flooding with 9 s names") << 16 << "slow9.test";
        QTest::newRow("sixteen viewers flooding with 30 s names") << 16 << "slow30.test";
        QTest::newRow("forty viewers flooding with 9 s names") << 40 << "slow9.test";
    }
    void aFloodTakesNoOtherViewersTurn()
    {
        QFETCH(int, flooders);
        QFETCH(QString, domain);
        constexpr int kHonest = 50;
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        const auto honestPictures = [&](const QString& round) {
            QStringList pictures;
            for (int v = 0; v < kHonest; ++v) {
                pictures << pictureAt(uniqueName(QStringLiteral("quick.test")));
                requestPicture(pictures.last(), row + round + QStringLiteral(" honest viewer %1").arg(v));
            }
            return pictures;
        };
        const auto allShown = [](const QStringList& pictures) {
            return std::none_of(pictures.begin(), pictures.end(), pending);
        };

        QElapsedTimer clock;
        clock.start();
        const QStringList alone = honestPictures(QStringLiteral(" alone"));
        QVERIFY(QTest::qWaitFor([&] { return allShown(alone); }, 60000));
        const qint64 aloneMs = clock.elapsed();
        for (const QString& address : alone)
            QVERIFY2(shown(address), qPrintable(address));

        const int threadsBefore = unnamedThreads();
        int threadsMost = threadsBefore;
        const long residentBefore = residentKb();
        long residentMost = residentBefore;
        const int mark = m_names.lines().size();
        QElapsedTimer floodClock;
        floodClock.start();
        QStringList flood;
        for (int f = 0; f < flooders; ++f) {
            const QString name = uniqueName(domain);
            for (int n = 0; n < solvek::kViewerPictureLookups + solvek::kViewerPictureLookupsWaiting; ++n) {
                flood << pictureAt(name).replace(QStringLiteral("picture.png"), QStringLiteral("p%1.png").arg(n));
                requestPicture(flood.last(), row + QStringLiteral(" flooding viewer %1").arg(f));
            }
        }
        const auto cleanup = qScopeGuard([&] { settle(flood); });
        // Each flooding viewer's lookups run before the honest ones come: each one's name asked,
        // and as many lookups as the room let its pictures start (a viewer may have two at once;
        // with forty viewers queueing ten pictures each, the room's waiting bound refuses some of
        // the second ones). Questions are counted by name: the name server here is asked once a
        // lookup, as resolv.conf says (one try), where c-ares' own retries were counted before.
        QVERIFY2(QTest::qWaitFor([&] { return m_names.namesAsked(mark, domain) >= flooders; }, 60000),
                 qPrintable(QStringLiteral("%1 of the %2 flooding viewers' names asked")
                                .arg(m_names.namesAsked(mark, domain))
                                .arg(flooders)));
        int lookups = m_names.questions(mark, domain);
        for (int settled = 0; settled < 5 && lookups < flooders * solvek::kViewerPictureLookups; ++settled) {
            QTest::qWait(100);
            const int now = m_names.questions(mark, domain);
            settled = now == lookups ? settled : 0;
            lookups = now;
        }
        qInfo("%d of the flood's lookups asked, of %d names, after %lld ms", lookups, m_names.namesAsked(mark, domain),
              floodClock.elapsed());
        clock.restart();
        const QStringList beside = honestPictures(QStringLiteral(" beside"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                threadsMost = qMax(threadsMost, unnamedThreads());
                residentMost = qMax(residentMost, residentKb());
                return allShown(beside) || m_names.slowAnswers(mark, domain) > 0;
            },
            60000));
        const qint64 besideMs = clock.elapsed();
        const int slowAnswered = m_names.slowAnswers(mark, domain);
        const int honestShown = int(std::count_if(beside.begin(), beside.end(), shown));
        qInfo(
            "%d honest pictures alone: %lld ms; beside %d flooding viewers (%s): %lld ms, %d shown before a "
            "slow name answered; slow names asked at once %d, unnamed threads %d before, %d at most; "
            "resident %ld KB before, %ld KB at most",
            kHonest, aloneMs, flooders, qPrintable(domain), besideMs, honestShown,
            m_names.mostSlowAtOnce(mark), threadsBefore, threadsMost, residentBefore, residentMost);
        QVERIFY2(allShown(beside) && slowAnswered == 0,
                 qPrintable(QStringLiteral("%1 slow names answered before the honest pictures").arg(slowAnswered)));
        QCOMPARE(honestShown, kHonest);
        // No thread waits on a slow name (one may come for the log's output).
        QVERIFY2(threadsMost <= threadsBefore + 1,
                 qPrintable(QStringLiteral("threads %1 before the flood, %2 beside it")
                                .arg(threadsBefore)
                                .arg(threadsMost)));
    }

    // A picture whose name gave no answer within the time-out gets the fallback for now, not for
    // good: a later row asks again, and shows it once the name answers (a name slow once is not
    // slow for the whole broadcast). One whose name does not exist stays refused.
    void aSlowNameIsAskedAgainLater()
    {
        const QString name = uniqueName(QStringLiteral("slow.test"));
        const QString address = pictureAt(name);
        solvek::setPictureResolveTimeoutMs(1000);
        requestPicture(address, QStringLiteral("later viewer"));
        QVERIFY(QTest::qWaitFor([&] { return !pending(address); }, 60000));
        QVERIFY(m_names.asked(name) > 0);
        QVERIFY(!m_names.lines().contains(QStringLiteral("ANSWER %1 1").arg(name)));
        // Later (its name has answered by now), with the usual time-out: the next row asks again.
        solvek::setPictureResolveTimeoutMs(0);
        QVERIFY(QTest::qWaitFor(
            [&] { return m_names.lines().contains(QStringLiteral("ANSWER %1 1").arg(name)); }, 60000));
        requestPicture(address, QStringLiteral("later viewer"));
        QVERIFY2(pending(address), "the fallback was kept");
        QVERIFY(QTest::qWaitFor([&] { return !pending(address); }, 60000));
        QVERIFY(shown(address));
    }

    // The program quits while picture names wait for answers that come after 30 s: it ends at once,
    // before any of them has answered (no thread, and no wait, holds it).
    void aQuitWaitsOnNoLookup()
    {
        const int mark = m_names.lines().size();
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList names;
        for (int n = 0; n < 6; ++n)
            names << uniqueName(QStringLiteral("slow30.test"));
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList{QStringLiteral("--quit-child"), QString::number(m_web.serverPort())} + names);
        QVERIFY(child.waitForStarted(60000));
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return m_names.mostSlowAtOnce(mark) >= 2 || child.state() == QProcess::NotRunning; },
                60000),
            "the child asked no name");
        QVERIFY(child.state() == QProcess::Running);
        QElapsedTimer quit;
        quit.start();
        child.write("q");
        QVERIFY(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 60000));
        qInfo("the child ended %lld ms after it was asked to quit", quit.elapsed());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(m_names.slowAnswers(mark, QStringLiteral("slow30.test")), 0);
    }

    // A picture the lookups had no room for (its viewer's queue full) waits, and is shown once its
    // viewer has room; pictures refused for what their names are (an address of the host's own
    // network, no such name) stay refused and are not asked again.
    void aPictureWithoutRoomIsAskedAgain()
    {
        const QString slowName = uniqueName(QStringLiteral("slow.test"));
        QStringList crowded;
        for (int n = 0; n < solvek::kViewerPictureLookups + solvek::kViewerPictureLookupsWaiting; ++n) {
            crowded << pictureAt(slowName).replace(QStringLiteral("picture.png"), QStringLiteral("c%1.png").arg(n));
            requestPicture(crowded.last(), QStringLiteral("crowded viewer"));
        }
        const QString later = pictureAt(uniqueName(QStringLiteral("quick.test")));
        requestPicture(later, QStringLiteral("crowded viewer"));
        const auto cleanup = qScopeGuard([&] { settle(crowded + QStringList{later}); });
        QVERIFY(QTest::qWaitFor([&] { return waitingForRoom(later); }, 60000));

        const QStringList refusedNames{uniqueName(QStringLiteral("inside.test")),
                                       uniqueName(QStringLiteral("nowhere.test"))};
        QStringList refused;
        for (const QString& name : refusedNames) {
            refused << pictureAt(name);
            requestPicture(refused.last(), QStringLiteral("judged viewer"));
        }
        QVERIFY(QTest::qWaitFor([&] { return std::none_of(refused.begin(), refused.end(), pending); }, 60000));
        const auto asked = [&] {
            int questions = 0;
            for (const QString& name : refusedNames)
                questions += m_names.lines().filter(QRegularExpression("^ASK " + QRegularExpression::escape(name) + ' ')).size();
            return questions;
        };
        const int askedBefore = asked();

        QVERIFY2(QTest::qWaitFor([&] { return !pending(later); }, 60000), "the picture was not asked again");
        QVERIFY(shown(later));
        QVERIFY(QTest::qWaitFor([&] { return std::none_of(crowded.begin(), crowded.end(), pending); }, 60000));
        for (const QString& address : crowded)
            QVERIFY2(shown(address), qPrintable(address));
        for (const QString& address : refused) {
            QVERIFY2(!shown(address), qPrintable(address)); // the fallback, kept
            QVERIFY(!pending(address));
        }
        QCOMPARE(asked(), askedBefore);
    }
};

// Asks for pictures at the names given (answered after 30 s), then quits when a byte comes on
// standard input: returns from main as the program does.
int askThenQuit(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    for (int n = 3; n < arguments.size(); ++n)
        PictureCache::instance().picture(
            QStringLiteral("http://%1:%2/picture.png").arg(arguments[n], arguments[2]),
            QStringLiteral("viewer %1").arg(n));
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    return app.exec();
}

int main(int argc, char** argv)
{
    if (!testsupport::inOwnNameSpace(kSandboxVariable))
        return testsupport::runInOwnNameSpace(argc, argv, kSandboxVariable, QByteArray(kHosts));
    if (argc > 2 && std::strcmp(argv[1], "--quit-child") == 0)
        return askThenQuit(argc, argv);
    QGuiApplication app(argc, argv);
    tst_RoomPictureRequest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_RoomPictureRequest.moc"
