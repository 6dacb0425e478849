// test-label: integration
#include "shell/DownLoadTool.h"
#include "support/LogCapture.h"
#include "support/SimulatorProcess.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds a repeatable byte pattern where byte i is (i * 7 + 3) & 0xFF: i = 0 gives 3, i = 1 gives
// 10, and i = 37 gives 262 & 0xFF = 6. The tests expect the simulator's package bodies to equal
// this pattern at the same length.
QByteArray packageBytes(int size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 7 + 3) & 0xFF);
    return out;
}

// Gives an empty array both for a file that cannot be opened and for an empty file, so a
// comparison against a non-empty expected body fails in either case.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A disk that is full: every write is refused once the buffer is flushed.
class FullDiskTool : public DownloadTool
{
public:
    using DownloadTool::DownloadTool;
    // Opens the device unbuffered, so each write reaches it at once and is refused. Returns null
    // when the device cannot be opened.
    std::unique_ptr<QFile> openFileForWrite(const QString&) override
    {
        std::unique_ptr<QFile> f(new QFile(QStringLiteral("/dev/full")));
        return f->open(QIODevice::WriteOnly | QIODevice::Unbuffered) ? std::move(f) : nullptr;
    }
};

// Holds what one download signals: how many times it finished or failed, the last failure text,
// and each progress fraction beside its total, index for index.
struct Run {
    int finished = 0;
    int failed = 0;
    QString error;
    QList<double> progress;
    QList<qlonglong> totals;
};

} // namespace

class tst_DownloadTool : public QObject
{
    Q_OBJECT

    SimulatorProcess m_sim;
    // Recreated in init, so each case starts with an empty folder. The tool saves under its
    // "download" subfolder, which some cases create or block beforehand.
    QScopedPointer<QTemporaryDir> m_dir;

    QString url(const QString& path) const { return m_sim.baseUrl() + path; }
    QString dir() const { return m_dir->path() + QStringLiteral("/download"); }

    // The lambdas write into run by reference. The 15 s wait ends at the first outcome, and the
    // short wait after it gives a late second outcome time to arrive, so the tool must signal
    // exactly one outcome.
    void runTool(DownloadTool& tool, Run& run)
    {
        connect(&tool, &DownloadTool::sigDownloadFinished, [&run]() { ++run.finished; });
        connect(&tool, &DownloadTool::sigDownloadFailedHttp, [&run](const QString& e) {
            ++run.failed;
            run.error = e;
        });
        connect(&tool, &DownloadTool::sigProgress, [&run](qlonglong, qlonglong total, double p) {
            run.progress << p;
            run.totals << total;
        });
        tool.startDownload();
        QTRY_VERIFY_WITH_TIMEOUT(run.finished + run.failed > 0, 15000);
        QTest::qWait(50); // nothing else may follow
        QCOMPARE(run.finished + run.failed, 1);
    }
    // Asks the simulator to set up a generated package from the spec (its name, size and options
    // such as a short body, no length or a pause), and returns true when the control call answers
    // with a JSON object.
    bool package(const QJsonObject& spec) { return m_sim.control("/_sim/update/package", spec).isObject(); }

private slots:
    void initTestCase() { QVERIFY(m_sim.start()); }
    void init()
    {
        // Clears the simulator's scripts and request log, so counts such as requests().size() in a
        // case cover only that case.
        QVERIFY(m_sim.reset());
        m_dir.reset(new QTemporaryDir);
    }

    // Each row pairs an address with the decoded path the simulator receives and the name expected
    // on disk. For example, "..%2F..%2Fevil.exe" arrives as "../../evil.exe" but must be saved as
    // "evil.exe" inside the folder. A path ending in a slash, or one normalised to "/", falls back
    // to "tmp".
    void savesUnderTheLastPathSegment_data()
    {
        QTest::addColumn<QString>("path");     // requested
        QTest::addColumn<QString>("served");   // the path the simulator sees
        QTest::addColumn<QString>("fileName"); // saved as
        QTest::newRow("named") << "/pkg/setup-2.0.2.exe" << "/pkg/setup-2.0.2.exe" << "setup-2.0.2.exe";
        QTest::newRow("no name") << "/pkg/" << "/pkg/" << "tmp";
        QTest::newRow("encoded blank") << "/pkg/a%20b.exe" << "/pkg/a b.exe" << "a b.exe";
        QTest::newRow("encoded slashes") << "/pkg/..%2F..%2Fevil.exe" << "/pkg/../../evil.exe" << "evil.exe";
        QTest::newRow("dot dot") << "/pkg/%2E%2E" << "/" << "tmp"; // the server normalises the path
    }
    void savesUnderTheLastPathSegment()
    {
        QFETCH(QString, path);
        QFETCH(QString, served);
        QFETCH(QString, fileName);
        // The reply is scripted under the decoded path, because that is the path the simulator
        // matches.
        QVERIFY(m_sim.script(served, {QJsonObject{{"body", "package body"}}}));
        DownloadTool tool(url(path), dir());
        Run run;
        runTool(tool, run);
        // On failure, the message shows the error text and the last recorded request path, which
        // separates a wrong decoding from a failed save.
        QVERIFY2(run.finished == 1, qPrintable(run.error + " " + m_sim.requests().last().toObject().value("path").toString()));
        QCOMPARE(tool.filePath(), dir() + "/" + fileName);
        QCOMPARE(readFile(dir() + "/" + fileName), QByteArray("package body"));
        QCOMPARE(QDir(dir()).entryList(QDir::Files), QStringList{fileName});
        // Nothing may land in the parent temporary folder, which is where a name that climbs out
        // of the download folder would end up.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
    }

    // The final file (200 KiB) and the partial file (300 KiB) are both larger than the 64 KiB
    // download, so any leftover bytes would show up as a longer file or an extra entry.
    void replacesAnExistingFile()
    {
        QDir().mkpath(dir());
        QFile old(dir() + "/solvek-setup.exe");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(200 * 1024, 'x'));
        old.close();
        QFile stale(dir() + "/solvek-setup.exe.part"); // an earlier run ended mid-download
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(QByteArray(300 * 1024, 'y'));
        stale.close();
        DownloadTool tool(url("/download/solvek-setup.exe"), dir());
        Run run;
        runTool(tool, run);
        QCOMPARE(run.finished, 1);
        QCOMPARE(readFile(tool.filePath()), packageBytes(64 * 1024));
        QCOMPARE(QDir(dir()).entryList(QDir::Files), QStringList{"solvek-setup.exe"});
        // The last report must be complete at 1.0 and carry the real total of 65536 bytes.
        QCOMPARE(run.progress.last(), 1.0);
        QCOMPARE(run.totals.last(), qlonglong(64 * 1024));
    }

    void redirectsGiveTheFinalBodyOnly()
    {
        DownloadTool tool(url("/redirect/3/download/solvek-setup.exe"), dir());
        Run run;
        runTool(tool, run);
        QCOMPARE(run.finished, 1);
        QCOMPARE(tool.filePath(), dir() + "/solvek-setup.exe");
        QCOMPARE(readFile(tool.filePath()), packageBytes(64 * 1024));
        // Three redirect hops plus the final request make four.
        QCOMPARE(m_sim.requests().size(), 4);
        for (double p : run.progress)
            QVERIFY(p >= 0 && p <= 1);
    }

    // An empty object means nothing is set up. "404" relies on no package having that name.
    // "shorter than announced" announces 100000 bytes and sends 1000 fewer. "too many redirects"
    // asks for 11 hops, and the last two rows never reach the network.
    void failures_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QJsonObject>("package"); // set up before the download, when not empty
        QTest::addColumn<QString>("scriptPath");
        QTest::addColumn<QJsonObject>("scripted");
        const QJsonObject none;
        QTest::newRow("404") << "/download/missing.exe" << none << "" << none;
        QTest::newRow("500") << "/pkg/p.exe" << none << "/pkg/p.exe" << QJsonObject{{"status", 500}, {"body", "x"}};
        QTest::newRow("shorter than announced")
            << "/download/short.exe" << QJsonObject{{"name", "short.exe"}, {"size", 100000}, {"short_by", 1000}}
            << "" << none;
        QTest::newRow("too many redirects") << "/redirect/11/download/solvek-setup.exe" << none << "" << none;
        QTest::newRow("redirect to a local file")
            << "/pkg/p.exe" << none << "/pkg/p.exe"
            << QJsonObject{{"status", 302}, {"headers", QJsonObject{{"Location", "file:///etc/hostname"}}}};
        QTest::newRow("redirect to ftp")
            << "/pkg/p.exe" << none << "/pkg/p.exe"
            << QJsonObject{{"status", 302}, {"headers", QJsonObject{{"Location", "ftp://127.0.0.1/p.exe"}}}};
        QTest::newRow("invalid address") << "http://" << none << "" << none;
        QTest::newRow("not a web address") << "file:///etc/hostname" << none << "" << none;
    }
    void failures()
    {
        QFETCH(QString, address);
        QFETCH(QJsonObject, package);
        QFETCH(QString, scriptPath);
        QFETCH(QJsonObject, scripted);
        if (!package.isEmpty())
            QVERIFY(this->package(package));
        if (!scriptPath.isEmpty())
            QVERIFY(m_sim.script(scriptPath, {scripted}));
        // Addresses that start with a slash are paths below the simulator. Any other address goes
        // to the tool as it is.
        DownloadTool tool(address.startsWith('/') ? url(address) : address, dir());
        Run run;
        runTool(tool, run);
        QCOMPARE(run.failed, 1);
        QVERIFY(!run.error.isEmpty());
        // A failure leaves no file behind, neither a partial one nor a final one.
        QCOMPARE(QDir(dir()).entryList(QDir::Files), QStringList());
    }

    // A signed package address carries its signature in the query; the fragment and the user info
    // are no business of the log either. On every road a download can fail, no line of the log
    // (nor the failure text, which callers may log) holds any of them, while the log still says
    // what failed.
    void logsHoldNoSignature_data()
    {
        QTest::addColumn<QString>("address");     // a path below the simulator, or a whole address
        QTest::addColumn<QJsonObject>("replies"); // path -> scripted reply
        QTest::addColumn<QStringList>("secrets");
        QTest::addColumn<QString>("named"); // what the log must still say
        // The signature is the SHA-256 hex of the row name, so every row has its own secrets. The
        // password is "pw-" plus its first 12 characters and the fragment is "part-" plus its last
        // 12.
        const auto row = [this](const char* name, const QString& path, const QJsonObject& replies,
                                const QString& named) {
            const QString signature = QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex();
            const QString password = QStringLiteral("pw-%1").arg(signature.left(12));
            const QString fragment = QStringLiteral("part-%1").arg(signature.right(12));
            const QString signedPart = QStringLiteral("?sign=%1&t=1700000000#%2").arg(signature, fragment);
            // The redirects' targets are signed too ("%s" stands for the signed part).
            QJsonObject scripted;
            for (auto it = replies.begin(); it != replies.end(); ++it) {
                QJsonObject reply = it->toObject();
                QJsonObject headers = reply.value("headers").toObject();
                if (headers.contains("Location"))
                    headers["Location"] = headers.value("Location").toString().replace("%s", signedPart);
                reply["headers"] = headers;
                scripted[it.key()] = reply;
            }
            QString base = m_sim.baseUrl();
            // Puts "updater:<password>@" right after the scheme's "//", so the user info sits
            // before the host.
            base.insert(base.indexOf("//") + 2, QStringLiteral("updater:%1@").arg(password));
            const QString address = path.startsWith('/') ? base + path : path;
            QTest::newRow(name) << address + signedPart << scripted
                                << QStringList{signature, password, fragment} << named;
        };
        const QJsonObject forbidden{{"status", 403}, {"body", "Forbidden"}};
        row("403", "/pkg/solvek-setup-2.1.exe", {{"/pkg/solvek-setup-2.1.exe", forbidden}}, "HTTP 403");
        row("404", "/download/missing.exe", {}, "HTTP 404");
        row("redirect to ftp", "/pkg/p.exe",
            {{"/pkg/p.exe", QJsonObject{{"status", 302},
                                        {"headers", QJsonObject{{"Location", "ftp://127.0.0.1/p.exe%s"}}}}}},
            "ftp://127.0.0.1/p.exe");
        row("redirect to a 403", "/pkg/p.exe",
            {{"/pkg/p.exe",
              QJsonObject{{"status", 302}, {"headers", QJsonObject{{"Location", "/pkg/q.exe%s"}}}}},
             {"/pkg/q.exe", forbidden}},
            "/pkg/q.exe");
        // A hanging reply never answers, so this row fails through the stall timeout the test
        // sets.
        row("time-out", "/pkg/p.exe", {{"/pkg/p.exe", QJsonObject{{"hang", true}}}}, "Download failed");
        row("invalid address", "http:///pkg/p.exe", {}, "Invalid URL"); // no host
    }
    void logsHoldNoSignature()
    {
        QFETCH(QString, address);
        QFETCH(QJsonObject, replies);
        QFETCH(QStringList, secrets);
        QFETCH(QString, named);
        for (auto it = replies.begin(); it != replies.end(); ++it)
            QVERIFY(m_sim.script(it.key(), {it->toObject()}));
        LogCapture log;
        DownloadTool tool(address, dir());
        // A short stall timeout, so the hanging row fails well within runTool's 15 s wait.
        tool.setStallTimeout(500);
        Run run;
        runTool(tool, run);
        QCOMPARE(run.failed, 1);
        for (const QString& secret : secrets) {
            // Each secret must be absent from every captured log line and from the failure text.
            // On failure, the message shows the lines that hold it.
            QVERIFY2(log.linesWith(secret).isEmpty(), qPrintable(log.linesWith(secret).join('\n')));
            QVERIFY2(!run.error.contains(secret), qPrintable(run.error));
        }
        // The log must still name the cause, such as the status or the redirect target that was
        // refused.
        QVERIFY2(!log.linesWith(named).isEmpty(), qPrintable(log.text()));
    }

    void redirectsUpToTheLimitAreFollowed()
    {
        // A chain of exactly kMaxRedirects hops is still allowed and must end in a finished
        // download.
        DownloadTool tool(url(QStringLiteral("/redirect/%1/download/solvek-setup.exe").arg(DownloadTool::kMaxRedirects)),
                          dir());
        Run run;
        runTool(tool, run);
        QCOMPARE(run.finished, 1);
    }

    // Without a length, totals can be zero or below. Any report with such a total must carry the
    // fraction 0, yet at least one report must come.
    void unknownLengthShowsNoProgress()
    {
        QVERIFY(package({{"name", "chunked.bin"}, {"size", 300000}, {"no_length", true}}));
        DownloadTool tool(url("/download/chunked.bin"), dir());
        Run run;
        runTool(tool, run);
        QCOMPARE(run.finished, 1);
        QCOMPARE(readFile(tool.filePath()), packageBytes(300000));
        QVERIFY(!run.progress.isEmpty());
        for (int i = 0; i < run.progress.size(); ++i) {
            if (run.totals.at(i) <= 0)
                QCOMPARE(run.progress.at(i), 0.0);
        }
    }

    void aFullDiskFails()
    {
        // The server sends the whole body and only the local writes are refused, so the outcome
        // must be a failure and never a finish.
        FullDiskTool tool(url("/download/solvek-setup.exe"), dir());
        Run run;
        runTool(tool, run);
        QCOMPARE(run.failed, 1);
        QCOMPARE(run.finished, 0);
    }

    void aFolderThatCannotBeMadeFails()
    {
        // A plain file named "download" sits where the folder belongs, so the folder cannot be
        // made. The tool must fail before sending anything, which is why the request log must stay
        // empty.
        QFile blocker(m_dir->path() + "/download");
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        DownloadTool tool(url("/download/solvek-setup.exe"), dir());
        Run run;
        runTool(tool, run);
        QCOMPARE(run.failed, 1);
        QVERIFY(m_sim.requests().isEmpty());
    }

    // A server that stops sending half-way ends in the failure (and its retry), not a wait for ever.
    void aStalledTransferFails()
    {
        // The transfer pauses for 30 s after 500 of 1000 bytes. A 1000 ms stall timeout must end
        // it long before that, within runTool's 15 s, and leave no partial file.
        QVERIFY(package({{"name", "stalled.bin"}, {"size", 1000}, {"pause_at", 500}, {"pause_seconds", 30}}));
        DownloadTool tool(url("/download/stalled.bin"), dir());
        tool.setStallTimeout(1000);
        Run run;
        runTool(tool, run);
        QCOMPARE(run.failed, 1);
        QCOMPARE(QDir(dir()).entryList(QDir::Files), QStringList());
    }

    void cancelStopsQuietlyAndRemovesThePartialFile()
    {
        QVERIFY(package({{"name", "slow.bin"}, {"size", 1000}, {"pause_at", 500}, {"pause_seconds", 1}}));
        // Allocated on the heap so it can be deleted in the middle of a transfer. The 1 s pause at
        // byte 500 keeps the partial file in place long enough to check it.
        auto* tool = new DownloadTool(url("/download/slow.bin"), dir());
        Run run;
        QSignalSpy progress(tool, &DownloadTool::sigProgress);
        connect(tool, &DownloadTool::sigDownloadFinished, [&run]() { ++run.finished; });
        connect(tool, &DownloadTool::sigDownloadFailedHttp, [&run]() { ++run.failed; });
        tool->startDownload();
        // The first progress report shows that bytes have started to arrive into the partial file.
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 10000);
        const QString path = tool->partialFilePath();
        QVERIFY(QFile::exists(path));
        // Half a package never carries the package's name (the program may end at any moment).
        QVERIFY(!QFile::exists(tool->filePath()));
        delete tool; // closing the dialog drops the tool like this
        QVERIFY(!QFile::exists(path));
        // Waits beyond the 1 s pause. Deleting the sender drops its connections, so the count can
        // only catch signals sent while the tool is being destroyed.
        QTest::qWait(1500);
        QCOMPARE(run.finished + run.failed, 0);
    }
};

// Needs an event loop for the network and timers, but no widgets.
QTEST_GUILESS_MAIN(tst_DownloadTool)
#include "tst_DownloadTool.moc"
