// test-label: unit
// Removing, renaming and opening below the per-user folder never goes through a link: trees with
// links planted at every depth, as a converter taken over could leave them, next to an outside
// folder that must stay as it was; removed at once or on the removal thread, which a quit does not
// wait for past its bound.
#include "documents/DocumentFolders.h"

#include "support/DocumentFixtures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool link(const QString& target, const QString& path)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

const char kQuitWhileRemoving[] = "--quit-while-removing";

// The program of aQuitLeavesTheRestForTheNextStart: hands `root`/doc to the removal thread, whose
// first step never ends, and ends as soon as it is under way.
int quitWhileRemoving(const QString& root)
{
    auto started = std::make_shared<std::atomic<bool>>(false);
    DocumentFolders::setRemovalStepForTesting([started] {
        *started = true;
        for (;;)
            ::pause();
    });
    if (!DocumentFolders::removeLater(root, QStringLiteral("doc")))
        return 1;
    QDeadlineTimer limit(testsupport::kRemovalWaitMs);
    while (!*started && !limit.hasExpired())
        QThread::msleep(1);
    return *started ? 0 : 2;
}

} // namespace

class tst_DocumentFolders : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString root() const { return m_dir.filePath(QStringLiteral("user")); }
    QString outside() const { return m_dir.filePath(QStringLiteral("outside")); }
    QString at(const QString& below) const { return root() + QLatin1Char('/') + below; }

private slots:
    // Each case starts from an empty per-user folder and an outside folder of the host's: a
    // folder with a file, a PDF and a folder in it.
    void init()
    {
        QVERIFY(DocumentFolders::waitForRemovals(testsupport::kRemovalWaitMs)); // the last case's
        QVERIFY(QDir(m_dir.path()).removeRecursively());
        QVERIFY(QDir().mkpath(root()));
        QVERIFY(QDir().mkpath(outside() + QStringLiteral("/inner")));
        QVERIFY(writeFile(outside() + QStringLiteral("/private.txt"), "the host's"));
        QVERIFY(writeFile(outside() + QStringLiteral("/report.pdf"), "%PDF-1.4 the host's"));
        QVERIFY(writeFile(outside() + QStringLiteral("/inner/deep.txt"), "deep"));
    }

    void removeNeverEntersALink_data()
    {
        QTest::addColumn<QString>("plant"); // what stands at user/doc before the removal
        QTest::addColumn<bool>("later");    // handed to the removal thread
        for (const bool later : {false, true}) {
            const char* how = later ? ", later" : "";
            QTest::addRow("the folder itself a link%s", how) << "link" << later;
            QTest::addRow("a link inside%s", how) << "inside" << later;
            QTest::addRow("links deep inside%s", how) << "deep" << later;
            QTest::addRow("a link to a file%s", how) << "file link" << later;
            QTest::addRow("a folder without rights%s", how) << "locked" << later;
            QTest::addRow("a FIFO and a plain tree%s", how) << "fifo" << later;
            QTest::addRow("2,000 folders deep%s", how) << "very deep" << later;
            QTest::addRow("more folders side by side than are read ahead%s", how) << "wide" << later;
        }
    }
    void removeNeverEntersALink()
    {
        QFETCH(QString, plant);
        QFETCH(bool, later);
        const QStringList outsideBefore = testsupport::filesUnder(outside());
        const QString doc = at(QStringLiteral("doc"));
        if (plant == "link") {
            QVERIFY(link(outside(), doc));
        } else {
            QVERIFY(QDir().mkpath(doc + QStringLiteral("/a/b")));
            QVERIFY(writeFile(doc + QStringLiteral("/pic0.png"), "page"));
            if (plant == "inside") {
                QVERIFY(link(outside(), doc + QStringLiteral("/pages")));
            } else if (plant == "deep") {
                QVERIFY(link(outside(), doc + QStringLiteral("/a/b/pages")));
                QVERIFY(link(outside() + QStringLiteral("/inner"), doc + QStringLiteral("/a/inner")));
            } else if (plant == "file link") {
                QVERIFY(
                    link(outside() + QStringLiteral("/report.pdf"), doc + QStringLiteral("/document.pdf")));
            } else if (plant == "locked") {
                QVERIFY(link(outside(), doc + QStringLiteral("/a/b/pages")));
                QVERIFY(::chmod(QFile::encodeName(doc + QStringLiteral("/a/b")).constData(), 0) == 0);
                QVERIFY(::chmod(QFile::encodeName(doc + QStringLiteral("/a")).constData(), 0500) == 0);
            } else if (plant == "fifo") {
                QVERIFY(::mkfifo(QFile::encodeName(doc + QStringLiteral("/a/pipe")).constData(), 0600) == 0);
            } else if (plant == "very deep") {
                // Deeper than a path may be long, and than a process may hold descriptors.
                const int fd = ::open(QFile::encodeName(doc).constData(), O_RDONLY | O_DIRECTORY);
                QVERIFY(fd >= 0);
                int at = fd;
                for (int i = 0; i < 2000; ++i) {
                    QVERIFY(::mkdirat(at, "d", 0700) == 0);
                    const int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY);
                    QVERIFY(next >= 0);
                    ::close(at);
                    at = next;
                }
                QVERIFY(::symlinkat(QFile::encodeName(outside()).constData(), at, "pages") == 0);
                ::close(at);
            } else if (plant == "wide") {
                // Long names, so that the folder is read again before its last subfolders are
                // emptied; the last ones made hold a link to the outside folder each.
                const int folders = DocumentFolders::kReadAheadBytes / 200 + 300;
                for (int i = 0; i < folders; ++i) {
                    const QString sub = doc + QStringLiteral("/%1").arg(i, 200, 10, QLatin1Char('0'));
                    QVERIFY(QDir().mkdir(sub));
                    QVERIFY(i < folders - 10 ? writeFile(sub + QStringLiteral("/pic0.png"), "page")
                                             : link(outside(), sub + QStringLiteral("/pages")));
                }
            }
        }
        if (later) {
            QVERIFY(DocumentFolders::removeLater(root(), QStringLiteral("doc")));
            // Its name is free at once.
            QVERIFY(!QFileInfo::exists(doc) && !QFileInfo(doc).isSymLink());
            QVERIFY(DocumentFolders::waitForRemovals(testsupport::kRemovalWaitMs));
        } else {
            QVERIFY(DocumentFolders::remove(root(), QStringLiteral("doc")));
        }
        QVERIFY(!QFileInfo::exists(doc) && !QFileInfo(doc).isSymLink());
        QCOMPARE(testsupport::filesUnder(outside()), outsideBefore);
        // What goes later is set aside in the per-user folder's "pdf" first.
        QCOMPARE(testsupport::filesUnder(root()),
                 later && plant != "link" ? QStringList{"pdf/"} : QStringList());
    }

    // A quit waits for the removal thread no longer than its bound, whatever is under way; what
    // is left stays aside, and goes at the next start.
    void aQuitLeavesTheRestForTheNextStart_data()
    {
        QTest::addColumn<bool>("wholeProgram"); // the application object goes, in a program of its own
        QTest::newRow("the quit's wait") << false;
        QTest::newRow("a program that ends") << true;
    }
    void aQuitLeavesTheRestForTheNextStart()
    {
        QFETCH(bool, wholeProgram);
        QVERIFY(QDir().mkpath(at(QStringLiteral("doc/a/b"))));
        QVERIFY(writeFile(at(QStringLiteral("doc/a/b/pic0.png")), "page"));
        QVERIFY(link(outside(), at(QStringLiteral("doc/a/pages"))));
        if (wholeProgram) {
            // Its removal is held for good: the program must end all the same.
            QProcess program;
            program.setProcessChannelMode(QProcess::ForwardedChannels);
            program.start(QCoreApplication::applicationFilePath(),
                          {QLatin1String(kQuitWhileRemoving), root()});
            QVERIFY(program.waitForFinished(testsupport::kRemovalWaitMs));
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
        } else {
            // Held at its first step until the quit's wait has returned.
            auto held = std::make_shared<std::atomic<int>>(0);
            DocumentFolders::setRemovalStepForTesting([held] {
                if (held->fetch_add(1) != 0)
                    return;
                QDeadlineTimer limit(testsupport::kRemovalWaitMs);
                while (*held == 1 && !limit.hasExpired())
                    QThread::msleep(1);
            });
            QVERIFY(DocumentFolders::removeLater(root(), QStringLiteral("doc")));
            QVERIFY(QTest::qWaitFor([&] { return *held >= 1; }, testsupport::kRemovalWaitMs));
            QVERIFY(!DocumentFolders::finishRemovals(1));
            const bool stillHeld = *held == 1;
            held->fetch_add(1); // let go
            DocumentFolders::setRemovalStepForTesting({});
            QVERIFY(stillHeld);
            QVERIFY(DocumentFolders::waitForRemovals(testsupport::kRemovalWaitMs));
        }
        QVERIFY(!QFileInfo::exists(at(QStringLiteral("doc"))));
        const QStringList aside =
            QDir(at(QStringLiteral("pdf"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(aside.size(), 1);
        QVERIFY(DocumentFolders::isAsideName(aside.first()));
        QVERIFY(QFileInfo(at(QStringLiteral("pdf/%1/a/b/pic0.png").arg(aside.first()))).isFile());

        DocumentFolders::removeLeftovers(root());
        QCOMPARE(testsupport::filesUnder(root()), QStringList{"pdf/"});
        QCOMPARE(testsupport::filesUnder(outside()),
                 (QStringList{"inner/", "inner/deep.txt", "private.txt", "report.pdf"}));
    }

    // Nothing outside the per-user folder is named, and nothing is reached through a link on the
    // way down to what is named.
    void removeStaysBelowTheFolder()
    {
        QVERIFY(QDir().mkpath(at(QStringLiteral("pdf"))));
        QVERIFY(link(outside(), at(QStringLiteral("pdf/key"))));
        QVERIFY(link(outside(), at(QStringLiteral("linked"))));
        for (const QString& below :
             {QStringLiteral("../outside"), QStringLiteral("pdf/../../outside"), QStringLiteral("/outside"),
              QString(), QStringLiteral("."), QStringLiteral("pdf//key")})
            QVERIFY2(!DocumentFolders::remove(root(), below), qPrintable(below));
        // "linked/inner": the way down is a link, so nothing is removed.
        QVERIFY(!DocumentFolders::remove(root(), QStringLiteral("linked/inner")));
        QVERIFY(QFileInfo(outside() + QStringLiteral("/inner/deep.txt")).isFile());
        // A link that is itself what is removed goes as a link.
        QVERIFY(DocumentFolders::remove(root(), QStringLiteral("pdf/key")));
        QVERIFY(QFileInfo(outside() + QStringLiteral("/private.txt")).isFile());
        QVERIFY(DocumentFolders::remove(root(), QStringLiteral("missing/nothing")));
    }

    void renameNeverReplaces()
    {
        QVERIFY(QDir().mkpath(at(QStringLiteral("pdf/key/pages"))));
        QVERIFY(writeFile(at(QStringLiteral("pdf/key/pages/pic0.png")), "page"));
        // A link or an empty folder where the pages go is never replaced, nor written through.
        QVERIFY(link(outside(), at(QStringLiteral("key"))));
        QVERIFY(!DocumentFolders::rename(root(), QStringLiteral("pdf/key/pages"), QStringLiteral("key")));
        QVERIFY(QFile::remove(at(QStringLiteral("key"))));
        QVERIFY(QDir().mkpath(at(QStringLiteral("key"))));
        QVERIFY(!DocumentFolders::rename(root(), QStringLiteral("pdf/key/pages"), QStringLiteral("key")));
        QVERIFY(QDir().rmdir(at(QStringLiteral("key"))));
        // A way through a link is refused at either end.
        QVERIFY(link(outside(), at(QStringLiteral("pdf/out"))));
        QVERIFY(
            !DocumentFolders::rename(root(), QStringLiteral("pdf/key/pages"), QStringLiteral("pdf/out/x")));
        QVERIFY(!DocumentFolders::rename(root(), QStringLiteral("pdf/out/inner"), QStringLiteral("taken")));
        QVERIFY(DocumentFolders::rename(root(), QStringLiteral("pdf/key/pages"), QStringLiteral("key")));
        QVERIFY(QFileInfo(at(QStringLiteral("key/pic0.png"))).isFile());
        QCOMPARE(testsupport::filesUnder(outside()),
                 (QStringList{"inner/", "inner/deep.txt", "private.txt", "report.pdf"}));
    }

    void openOwnFile_data()
    {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<bool>("opens");
        QTest::newRow("a PDF of the user's") << "file" << true;
        QTest::newRow("a link to the host's PDF") << "link" << false;
        QTest::newRow("its folder a link") << "folder link" << false;
        QTest::newRow("a FIFO (does not block)") << "fifo" << false;
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("empty") << "empty" << false;
        QTest::newRow("over the size bound") << "large" << false;
        QTest::newRow("another account's") << "foreign" << false;
    }
    void openOwnFile()
    {
        QFETCH(QString, plant);
        QFETCH(bool, opens);
        if (plant == "foreign" && ::geteuid() != 0)
            QSKIP("giving a file to another account needs root");
        QVERIFY(QDir().mkpath(at(QStringLiteral("convert"))));
        const QString pdf = at(QStringLiteral("convert/document.pdf"));
        QString below = QStringLiteral("convert/document.pdf");
        if (plant == "file" || plant == "foreign") {
            QVERIFY(writeFile(pdf, "%PDF-1.4 converted"));
            if (plant == "foreign")
                QVERIFY(::chown(QFile::encodeName(pdf).constData(), 65534, 65534) == 0);
        } else if (plant == "link") {
            QVERIFY(link(outside() + QStringLiteral("/report.pdf"), pdf));
        } else if (plant == "folder link") {
            QVERIFY(link(outside(), at(QStringLiteral("convert/out"))));
            below = QStringLiteral("convert/out/report.pdf");
        } else if (plant == "fifo") {
            QVERIFY(::mkfifo(QFile::encodeName(pdf).constData(), 0600) == 0);
        } else if (plant == "folder") {
            QVERIFY(QDir().mkpath(pdf));
        } else if (plant == "empty") {
            QVERIFY(writeFile(pdf, QByteArray()));
        } else if (plant == "large") {
            QVERIFY(writeFile(pdf, QByteArray(101, 'x')));
        }
        QString why;
        const std::unique_ptr<QFile> file = DocumentFolders::openOwnFile(root(), below, 100, &why);
        QCOMPARE(bool(file), opens);
        if (opens)
            QCOMPARE(file->readAll(), QByteArray("%PDF-1.4 converted"));
        else
            QVERIFY(!why.isEmpty());
    }

    // The host's own choice may go through links; a FIFO or a name that cannot be opened fails
    // at once.
    void openChosenFile()
    {
        QString why;
        QVERIFY(link(outside() + QStringLiteral("/report.pdf"), at(QStringLiteral("chosen.pdf"))));
        auto file = DocumentFolders::openChosenFile(at(QStringLiteral("chosen.pdf")), 1000, &why);
        QVERIFY(file);
        QCOMPARE(file->readAll(), QByteArray("%PDF-1.4 the host's"));
        QVERIFY(::mkfifo(QFile::encodeName(at(QStringLiteral("pipe.pdf"))).constData(), 0600) == 0);
        QVERIFY(!DocumentFolders::openChosenFile(at(QStringLiteral("pipe.pdf")), 1000, &why));
        QVERIFY(!DocumentFolders::openChosenFile(outside(), 1000, &why));
        QVERIFY(!DocumentFolders::openChosenFile(outside() + QStringLiteral("/report.pdf"), 5, &why));
        // A name in GBK, as an old archive unpacks it: Qt reads it with replacement characters.
        const QByteArray gbk = QFile::encodeName(root()) + "/\xb1\xa8\xb8\xe6.pdf";
        const int fd = ::open(gbk.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        const bool refused = !DocumentFolders::openChosenFile(QFile::decodeName(gbk), 1000, &why);
        ::unlink(gbk.constData()); // Qt could not remove it
        QVERIFY(refused);
    }
};

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], kQuitWhileRemoving) == 0)
        return quitWhileRemoving(QString::fromLocal8Bit(argv[2]));
    tst_DocumentFolders test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_DocumentFolders.moc"
