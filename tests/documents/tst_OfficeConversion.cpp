// test-label: integration
// test-timeout: 1200
// The real LibreOffice, through the program's converter, on small files written here
// (support/office_fixtures.py): ordinary Word and PowerPoint files, and a table of hostile ones
// whose links point at a listener on loopback or at a picture on this machine's disk, or which
// carry a macro run on load. The conversions run at once, once per test run, in two rounds: in the
// document sandbox, then where the sandbox is missing (the profile's own blocks and the content
// checks must hold without it); every check reads their results.
#include "documents/analysisPdfThread.h"

#include "core/UserFolderLock.h"
#include "documents/DocumentFolders.h"
#include "documents/DocumentSandbox.h"
#include "documents/ListedDocuments.h"
#include "support/DocumentFixtures.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>

namespace
{

// soffice costs seconds even on an idle machine; a loaded one may take far longer.
constexpr int kConversionWaitMs = 600000;
// The colour of the picture on this machine's disk that a document links to (office_fixtures.py).
const QColor kLocalPicture(13, 222, 171);

struct Run {
    QList<float> percents;
    QStringList failures;
    QString pageDir;
    bool ended() const { return percents.contains(100.f) || !failures.isEmpty(); }
};

// Pixels of `colour` (within a little of it: the page is scaled) on the pages in `pageDir`.
int pixelsOf(const QColor& colour, const QString& pageDir)
{
    int count = 0;
    for (const QFileInfo& page : QDir(pageDir).entryInfoList({QStringLiteral("pic*.png")}, QDir::Files)) {
        const QImage image = QImage(page.filePath()).convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                count += qAbs(qRed(line[x]) - colour.red()) < 12 &&
                         qAbs(qGreen(line[x]) - colour.green()) < 12 &&
                         qAbs(qBlue(line[x]) - colour.blue()) < 12;
        }
    }
    return count;
}

} // namespace

class tst_OfficeConversion : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QTcpServer m_listener;
    QStringList m_requests; // first lines of what reached the listener
    int m_connections = 0;
    std::map<QString, Run> m_runs; // by file name; "bare " + name for the round without the sandbox

    QString in(const QString& name) const { return m_dir.filePath(QStringLiteral("in/") + name); }

    // Converts the files at once and keeps what each worker reported.
    void convertAll(const QStringList& names, const QString& prefix)
    {
        QObject receiver;
        std::vector<std::unique_ptr<analysisPdfThread>> workers;
        for (const QString& name : names) {
            Run* run = &m_runs[prefix + name];
            workers.emplace_back(std::make_unique<analysisPdfThread>(in(name)));
            connect(workers.back().get(), &analysisPdfThread::sendpercent, &receiver,
                    [run](float v) { run->percents << v; });
            connect(workers.back().get(), &analysisPdfThread::sendFaildInfo, &receiver,
                    [run](const QString& t) { run->failures << t; });
            workers.back()->start();
        }
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const QString& name : names)
                    if (!m_runs[prefix + name].ended())
                        return false;
                return true;
            },
            kConversionWaitMs));
        for (size_t i = 0; i < workers.size(); ++i)
            m_runs[prefix + names[int(i)]].pageDir = workers[i]->getPageDir();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
            QFAIL("LibreOffice is not installed (scripts/install-deps installs it)");
        testsupport::installDocumentStore(m_dir.path());
        // A web server of sorts: every request is counted and answered 404.
        QVERIFY(m_listener.listen(QHostAddress::LocalHost));
        connect(&m_listener, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_listener.nextPendingConnection()) {
                ++m_connections;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_requests << QString::fromLatin1(socket->readAll().split('\r').value(0));
                    socket->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        QVERIFY(QDir().mkpath(in(QString())));
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral(SOLVEK_SOURCE_DIR "/tests/support/office_fixtures.py"), in(QString()),
                      QString::number(m_listener.serverPort()), m_dir.filePath(QStringLiteral("local.png")),
                      m_dir.filePath(QStringLiteral("marker"))});
        QVERIFY(python.waitForFinished(60000));
        QCOMPARE(python.exitCode(), 0);

        QStringList names{"my report.docx", "deck.pptx", ".docx",    "linked.docx",
                          "linked.pptx",    "flat.doc",  "page.doc", "macro.docx"};
        for (const QString& name : everydayNames()) {
            QVERIFY(QFile::copy(in("my report.docx"), in(name)));
            names << name;
        }
        convertAll(names, QString());
        DocumentSandbox::setProgramForTesting(m_dir.filePath(QStringLiteral("no-bwrap")));
        QVERIFY(QFile::copy(in("linked.docx"), in("linked again.docx")));
        QVERIFY(QFile::copy(in("linked.pptx"), in("linked again.pptx")));
        // The names LibreOffice once read as parts of an address or as options, where it runs
        // without the sandbox (it then wrote their PDFs outside the work folder).
        convertAll({"linked again.docx", "linked again.pptx", "Q3%20plan.docx", "x;y.docx", "x|y.docx"},
                   QStringLiteral("bare "));
        DocumentSandbox::setProgramForTesting(QString());
    }

    void wordDocumentBecomesPages()
    {
        const Run& word = m_runs["my report.docx"];
        QCOMPARE(word.failures, QStringList());
        QCOMPARE(word.percents, (QList<float>{10.f, 50.f, 100.f}));
        // A portrait page (Letter or A4, by the locale's default) is 1440 high.
        const QImage first(word.pageDir + QStringLiteral("/pic0.png"));
        QCOMPARE(first.height(), 1440);
        QVERIFY(first.width() < 1440 && first.width() > 900);
        QCOMPARE(first.pixel(2, 2), qRgb(255, 255, 255));
        // The big heading is drawn: some dark pixels in the upper part of the page.
        int dark = 0;
        for (int y = 0; y < first.height() / 3; y += 2)
            for (int x = 0; x < first.width(); x += 2)
                dark += qGray(first.pixel(x, y)) < 128;
        QVERIFY2(dark > 100, qPrintable(QString::number(dark)));
        QVERIFY(QFile::exists(word.pageDir + QStringLiteral("/pic1.png")));
    }

    void presentationBecomesPages()
    {
        const Run& ppt = m_runs["deck.pptx"];
        QCOMPARE(ppt.failures, QStringList());
        QCOMPARE(ppt.percents, (QList<float>{10.f, 50.f, 100.f}));
        // Slides are landscape: 1920 wide.
        QCOMPARE(QImageReader(ppt.pageDir + QStringLiteral("/pic0.png")).size().width(), 1920);
        QCOMPARE(QDir(ppt.pageDir).entryList(QDir::Files).size(), 2);
    }

    // The work copy has a name of the program's own; the key is made from the name as it was.
    void nameThatIsOnlyAnExtension()
    {
        const Run& bare = m_runs[".docx"];
        QCOMPARE(bare.failures, QStringList());
        QCOMPARE(bare.percents, (QList<float>{10.f, 100.f}));
        QCOMPARE(QFileInfo(bare.pageDir).fileName(),
                 QStringLiteral("svpczsjz__.docx_%1").arg(QFileInfo(in(".docx")).size()));
        QVERIFY(QFileInfo(bare.pageDir + QStringLiteral("/pic0.png")).isFile());
    }

    // Names as hosts' files carry them (saved from a browser, from other systems, long, Chinese).
    static QStringList everydayNames()
    {
        return {QStringLiteral("Q3%20plan.docx"),  QStringLiteral("a%2Fb.docx"),
                QStringLiteral("x;y.docx"),        QStringLiteral("x|y.docx"),
                QStringLiteral("a#b.docx"),        QStringLiteral("what?.docx"),
                QStringLiteral("-leading.docx"),   QStringLiteral("\"q\" 'q'.docx"),
                QStringLiteral("two\nlines.docx"), QString(236, QLatin1Char('n')) + QStringLiteral(".docx"),
                QStringLiteral("季度计划.docx")};
    }

    // LibreOffice is given names of the program's own: whatever the host's file is called, it
    // converts, into its own page folder.
    void everydayNamesConvert()
    {
        QStringList folders;
        for (const QString& name : everydayNames()) {
            const Run& run = m_runs[name];
            QVERIFY2(run.failures.isEmpty(), qPrintable(name + ": " + run.failures.join(' ')));
            QVERIFY2(run.percents.contains(100.f), qPrintable(name));
            QCOMPARE(run.pageDir, m_runs["my report.docx"].pageDir.section('/', 0, -2) + '/' +
                                      analysisPdfThread::cacheKeyFor(in(name), QFileInfo(in(name)).size()));
            QCOMPARE(QDir(run.pageDir).entryList(QDir::Files), (QStringList{"pic0.png", "pic1.png"}));
            folders << run.pageDir;
        }
        folders.removeDuplicates();
        QCOMPARE(folders.size(), everydayNames().size());
        for (const QString& name : {"Q3%20plan.docx", "x;y.docx", "x|y.docx"}) {
            const Run& bare = m_runs["bare " + name];
            QVERIFY2(bare.failures.isEmpty(), qPrintable(name + ": " + bare.failures.join(' ')));
            QCOMPARE(QDir(bare.pageDir).entryList(QDir::Files), (QStringList{"pic0.png", "pic1.png"}));
        }
        // Nothing was written beside the work folders, however LibreOffice read their names: the
        // per-user folder holds page folders of these conversions, the record of their keys (and the
        // lock it is written under) and an empty "pdf" folder.
        const QString user = QFileInfo(m_runs["my report.docx"].pageDir).path();
        const QDir::Filters all = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
        QVERIFY(DocumentFolders::waitForRemovals(testsupport::kRemovalWaitMs));
        QCOMPARE(QDir(user + "/pdf").entryList(all), QStringList());
        QStringList pageFolders;
        for (const auto& run : m_runs)
            if (!run.second.pageDir.isEmpty())
                pageFolders << QFileInfo(run.second.pageDir).fileName();
        for (const QString& entry : QDir(user).entryList(all))
            QVERIFY2(entry == "pdf" || entry == ListedDocuments::kFileName ||
                         entry == UserFolderLock::kSavingFile || pageFolders.contains(entry),
                     qPrintable(entry));
        QCOMPARE(QDir(m_dir.path()).entryList(all), (QStringList{"in", "local.png", "user"}));
    }

    void hostileDocuments_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("failure"); // empty: it converts, without what it links to
        const QString word = analysisPdfThread::wordFailedText();
        QTest::newRow("linked pictures in docx") << "linked.docx"
                                                 << "";
        QTest::newRow("linked picture in pptx") << "linked.pptx"
                                                << "";
        QTest::newRow("flat ODF under .doc") << "flat.doc" << word;
        QTest::newRow("HTML under .doc") << "page.doc" << word;
        QTest::newRow("ODF with a macro under .docx") << "macro.docx" << word;
        QTest::newRow("linked pictures in docx, no sandbox") << "bare linked again.docx"
                                                             << "";
        QTest::newRow("linked picture in pptx, no sandbox") << "bare linked again.pptx"
                                                            << "";
    }
    void hostileDocuments()
    {
        QFETCH(QString, name);
        QFETCH(QString, failure);
        const Run& run = m_runs[name];
        if (failure.isEmpty()) {
            QCOMPARE(run.failures, QStringList());
            QVERIFY(run.percents.contains(100.f));
        } else {
            QCOMPARE(run.failures, QStringList{failure});
            QVERIFY(run.pageDir.isEmpty());
        }
        QCOMPARE(pixelsOf(kLocalPicture, run.pageDir), 0);
    }

    void nothingReachedTheListenerOrRan()
    {
        QCOMPARE(m_connections, 0);
        QCOMPARE(m_requests, QStringList());
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("marker"))));
    }
};

QTEST_MAIN(tst_OfficeConversion)
#include "tst_OfficeConversion.moc"
