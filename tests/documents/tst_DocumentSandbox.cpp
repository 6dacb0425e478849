// test-label: unit
// The document sandbox from inside, and what the program takes back out of it. A stand-in for a
// converter taken over by a hostile document runs through the program's own conversion path and
// sandbox and plants links (in place of the PDF, of the pages folder, inside its folder, in place
// of its profile and temporary folder) to a folder of the host's; the document must fail as broken
// or convert only what the converter made, and the host's folder must stay as it was. Code inside
// the sandbox must not hold more than a small stated amount of memory in files, nor make a user
// namespace of its own.
#include "documents/DocumentFolders.h"
#include "documents/DocumentSandbox.h"
#include "documents/analysisPdfThread.h"

#include "support/DocumentFixtures.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_DocumentSandbox : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_path;
    QString m_ownPdfBase64; // a one-page landscape PDF the stand-in writes as its own output

    QString outside() const { return m_dir.filePath(QStringLiteral("outside")); }
    QString user() const { return m_dir.filePath(QStringLiteral("user")); }
    QString bin() const { return m_dir.filePath(QStringLiteral("bin")); }

    // The stand-in: LibreOffice's name on PATH, a shell script run in the sandbox. `plant` runs
    // in the folder it is told to write its PDF to.
    bool writeConverter(const QString& plant)
    {
        const QByteArray script =
            "#!/bin/sh\n"
            "out=.; prev=\n"
            "for a in \"$@\"; do [ \"$prev\" = --outdir ] && out=\"$a\"; prev=\"$a\"; done\n"
            "cd \"$out\" || exit 1\n"
            "own_pdf() { echo '" +
            m_ownPdfBase64.toLatin1() +
            "' | base64 -d > \"$1\"; }\n"
            "outside='" +
            outside().toUtf8() + "'\n" + plant.toUtf8() + "\nexit 0\n";
        return writeFile(bin() + QStringLiteral("/soffice"), script,
                         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Runs a shell script in the sandbox with `workFolder` as its work folder; its output.
    QByteArray runInside(const QString& script, const QString& workFolder)
    {
        DocumentSandbox sandbox;
        sandbox.setWorkFolder(workFolder);
        BoundedProcess process(BoundedProcess::Limits{});
        process.setProcessChannelMode(QProcess::MergedChannels);
        sandbox.prepare(process, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        process.start();
        if (!process.waitForFinished(60000))
            return "did not finish";
        return process.readAll();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (!DocumentSandbox::available())
            QFAIL("bubblewrap does not start here (scripts/install-deps installs it)");
        testsupport::installDocumentStore(m_dir.path());
        QVERIFY(QDir().mkpath(bin()));
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("in"))));
        const QString own = m_dir.filePath(QStringLiteral("own.pdf"));
        QVERIFY(testsupport::writePdf(own, {{QSizeF(842, 595)}}));
        m_ownPdfBase64 = QString::fromLatin1(readFile(own).toBase64());
        m_path = qgetenv("PATH");
        qputenv("PATH", bin().toUtf8() + ':' + m_path);
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }

    // The host's folder: a private PDF of three portrait pages, a file and a folder.
    void init()
    {
        QVERIFY(QDir(outside()).removeRecursively() && QDir().mkpath(outside() + QStringLiteral("/inner")));
        QVERIFY(testsupport::writePdf(outside() + QStringLiteral("/private.pdf"),
                                      {{QSizeF(595, 842)}, {QSizeF(595, 842)}, {QSizeF(595, 842)}}));
        QVERIFY(writeFile(outside() + QStringLiteral("/notes.txt"), "the host's notes"));
        QVERIFY(writeFile(outside() + QStringLiteral("/inner/keep.txt"), "kept"));
        QVERIFY(DocumentFolders::waitForRemovals(testsupport::kRemovalWaitMs)); // the last test's
        QVERIFY(QDir(user()).removeRecursively() && QDir().mkpath(user()));
    }

    void plantedLinksAreNotFollowed_data()
    {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<bool>("converts"); // with the stand-in's own one landscape page
        QTest::newRow("the PDF a link to the host's")
            << "ln -s \"$outside/private.pdf\" document.pdf" << false;
        QTest::newRow("the PDF a link, the pages folder a link")
            << "ln -s \"$outside/private.pdf\" document.pdf; rm -rf pages; ln -s \"$outside\" pages" << false;
        QTest::newRow("the PDF a FIFO") << "mkfifo document.pdf" << false;
        QTest::newRow("the PDF a folder") << "mkdir document.pdf" << false;
        QTest::newRow("its own PDF, the pages folder a link with a page in it")
            << "own_pdf document.pdf; rm -rf pages; ln -s \"$outside\" pages; ln -s \"$outside/notes.txt\" "
               "pic0.png"
            << true;
        QTest::newRow("its own PDF, links in place of its profile, its temporary folder and the copy")
            << "own_pdf document.pdf; rm -rf profile tmp document.docx; ln -s \"$outside\" profile; "
               "ln -s \"$outside/inner\" tmp; ln -s \"$outside/notes.txt\" document.docx; "
               "mkdir -p a/b/c; ln -s \"$outside\" a/b/c/deep"
            << true;
    }
    void plantedLinksAreNotFollowed()
    {
        QFETCH(QString, plant);
        QFETCH(bool, converts);
        QVERIFY(writeConverter(plant));
        const QString source = m_dir.filePath(QStringLiteral("in/report.docx"));
        QVERIFY(writeFile(source, QByteArray("PK\x03\x04", 4) + "a Word file"));
        const QStringList outsideBefore = testsupport::filesUnder(outside());
        const QByteArray privateBefore = readFile(outside() + QStringLiteral("/private.pdf"));

        const testsupport::ConversionOutcome out = testsupport::convertDocument(source);
        QVERIFY(out.finished);
        if (converts) {
            QCOMPARE(out.failures, QStringList());
            // One landscape page, the stand-in's own: never the host's three portrait pages.
            QCOMPARE(testsupport::filesUnder(out.pageDir), QStringList{"pic0.png"});
            QVERIFY(!QFileInfo(out.pageDir).isSymLink());
            QCOMPARE(QImageReader(out.pageDir + QStringLiteral("/pic0.png")).size().width(), 1920);
            QCOMPARE(testsupport::filesUnder(user()),
                     (QStringList{"pdf/", QFileInfo(out.pageDir).fileName() + "/",
                                  QFileInfo(out.pageDir).fileName() + "/pic0.png"}));
        } else {
            QCOMPARE(out.failures, QStringList{analysisPdfThread::wordFailedText()});
            QVERIFY(out.pageDir.isEmpty());
            QCOMPARE(testsupport::filesUnder(user()), QStringList{"pdf/"});
        }
        QCOMPARE(testsupport::filesUnder(outside()), outsideBefore);
        QCOMPARE(readFile(outside() + QStringLiteral("/private.pdf")), privateBefore);
    }

    // Besides /tmp and /dev/shm, in memory and sized, nothing in the sandbox but its work folder
    // can be written, and no user namespace can be made inside.
    void memoryInFilesIsBounded()
    {
        const QString work = m_dir.filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(work));
        const qint64 mib = 1024 * 1024;
        const QString script =
            QStringLiteral(
                "try() { if (head -c $2 /dev/zero > \"$1\") 2>/dev/null; then echo \"$1 written\"; "
                "else echo \"$1 refused\"; fi; rm -f \"$1\" 2>/dev/null; }\n"
                "try /filler %1; try /etc/filler %1; try /var/filler %1; try /dev/filler %1; "
                "try /usr/filler %1\n"
                "try /tmp/filler %2; try /dev/shm/filler %3; try /tmp/small %1; try /dev/shm/small %1\n"
                "try %4/filler %1\n"
                "if unshare -U -r true 2>/dev/null; then echo 'user namespace made'; "
                "else echo 'no user namespace'; fi\n")
                .arg(mib)
                .arg(DocumentSandbox::kTmpBytes + mib)
                .arg(DocumentSandbox::kShmBytes + mib)
                .arg(QLatin1String(DocumentSandbox::kWorkInside));
        const QByteArray output = runInside(script, work);
        QCOMPARE(QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"/filler refused", "/etc/filler refused", "/var/filler refused",
                              "/dev/filler refused", "/usr/filler refused", "/tmp/filler refused",
                              "/dev/shm/filler refused", "/tmp/small written", "/dev/shm/small written",
                              "/work/filler written", "no user namespace"}));
        QCOMPARE(testsupport::filesUnder(work), QStringList());
    }
};

QTEST_MAIN(tst_DocumentSandbox)
#include "tst_DocumentSandbox.moc"
