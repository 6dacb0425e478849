// test-label: unit
// The folders the program makes for the host's data (log, document root, per-user and page
// folders, downloads) are the user's alone: made 0700, and tightened to it when an older version
// left them 0755. The log file, like the remembered password's settings file, is 0600. Nothing that
// is not the user's alone (a link, another account's, a place others may swap) is taken or touched.
#include "core/DataCenter.h"
#include "core/PrivateFiles.h"
#include "core/SolVekLog.h"
#include "documents/analysisPdfThread.h"
#include "shell/DownLoadTool.h"
#include "support/FileMode.h"
#include "support/SettingsFile.h"
#include "support/StoreDir.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Made as an older version made them: every folder on the way 0755.
bool makeLoose(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    for (QString at = path; at.length() > 1; at = QFileInfo(at).path()) {
        if (!setFileMode(at, 0755))
            return false;
        if (QFileInfo(at).fileName() == QLatin1String("userdoc") ||
            QFileInfo(at).fileName() == QLatin1String("log"))
            break; // nothing above the program's own folders
    }
    return true;
}

} // namespace

class tst_PrivateFiles : public QObject
{
    Q_OBJECT

    QScopedPointer<QTemporaryDir> m_dir;
    QString path(const QString& relative) const { return m_dir->filePath(relative); }
    QString docRoot() const { return path(QStringLiteral("data/solvek/userdoc")); }

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(testsupport::useStoreDir(*m_dir));
    }
    void cleanup()
    {
        CDataCenter::setInstanceForTesting({});
        QDir::setCurrent(QDir::tempPath());
    }

    void programFolders_data()
    {
        QTest::addColumn<QString>("maker");
        QTest::addColumn<QStringList>("folders"); // below the data location or the working folder
        QTest::addColumn<bool>("loose");          // there before, 0755
        const QList<QPair<const char*, QStringList>> makers{
            {"log", {"log", "data/solvek/userdoc/log"}},
            {"user folder", {"data/solvek/userdoc", "data/solvek/userdoc/10001"}},
            {"pages",
             {"data/solvek/userdoc/10001", "data/solvek/userdoc/10001/doc_1_a",
              "data/solvek/userdoc/10001/pdf", "data/solvek/userdoc/10001/pdf/doc_1_a"}},
            {"download", {"data/solvek/userdoc/download"}},
        };
        for (const auto& m : makers) {
            QTest::addRow("%s, new", m.first) << m.first << m.second << false;
            QTest::addRow("%s, left 0755", m.first) << m.first << m.second << true;
        }
    }
    void programFolders()
    {
        QFETCH(QString, maker);
        QFETCH(QStringList, folders);
        QFETCH(bool, loose);
        if (loose)
            for (const QString& f : folders)
                QVERIFY(makeLoose(path(f)));

        if (maker == "log") {
            SolVekLog log(std::tmpfile());
            log.setEnabled(true);
            const QString file = log.fileName();
            QVERIFY(QFileInfo::exists(file));
            QCOMPARE(fileMode(file), QStringLiteral("600"));
        } else if (maker == "user folder" || maker == "pages") {
            auto store = makeTestStore(path("config.ini"));
            store->uidText = QStringLiteral("10001");
            store->createUserDocDir();
            if (maker == "pages") {
                QVERIFY(
                    analysisPdfThread::clearOrCreateDir(store->userDocDir, QStringLiteral("pdf/doc_1_a")));
                QVERIFY(analysisPdfThread::clearOrCreateDir(store->userDocDir, QStringLiteral("doc_1_a")));
            }
        } else if (maker == "download") {
            // Port 9 of this machine answers nothing: the folder is made, then the download fails.
            DownloadTool tool(QStringLiteral("http://127.0.0.1:9/solvek-setup.exe"), docRoot() + "/download");
            QSignalSpy failed(&tool, &DownloadTool::sigDownloadFailedHttp);
            tool.startDownload();
            QVERIFY(failed.wait(10000));
        }
        for (const QString& f : folders)
            QVERIFY2(fileMode(path(f)) == "700", qPrintable(f + ": " + fileMode(path(f))));
    }

    // The helper itself: only what is ours is touched, and the way out of a folder is refused.
    void makeDirLeavesFoldersAboveAlone()
    {
        QVERIFY(QDir().mkpath(path("home")));
        QVERIFY(setFileMode(path("home"), 0755));
        QVERIFY(PrivateFiles::makeDir(path("home/cfg/solvek"), QStringLiteral("a/b")));
        QCOMPARE(fileMode(path("home")), QStringLiteral("755")); // there before: not ours
        for (const char* made : {"home/cfg", "home/cfg/solvek", "home/cfg/solvek/a", "home/cfg/solvek/a/b"})
            QCOMPARE(fileMode(path(made)), QStringLiteral("700"));
        QVERIFY(!PrivateFiles::makeDir(path("home/cfg/solvek"), QStringLiteral("a/../../x")));
        QVERIFY(!QFileInfo::exists(path("home/cfg/x")));
        QVERIFY(!PrivateFiles::makeDir(QString()));
    }

    void makeFileMakesOrTightens_data()
    {
        QTest::addColumn<int>("before"); // -1: missing
        QTest::addColumn<int>("after");
        QTest::newRow("missing") << -1 << 0600;
        QTest::newRow("left 0644") << 0644 << 0600;
        QTest::newRow("group writable") << 0664 << 0600;
        QTest::newRow("read-only") << 0400 << 0400;
    }
    void makeFileMakesOrTightens()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        const QString file = path("solvek.conf");
        if (before >= 0) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write("username=1\n"), qint64(11));
            f.close();
            QVERIFY(setFileMode(file, mode_t(before)));
        }
        QVERIFY(PrivateFiles::makeFile(file));
        QCOMPARE(fileMode(file), QString::number(after, 8));
        QCOMPARE(QFileInfo(file).size(), before >= 0 ? 11 : 0); // the content stays
    }

    // What is not the user's alone is refused and left as it was: never followed through a link,
    // never taken or tightened when another account's, nothing made where others may swap it.
    void notTheUsersIsRefused_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("folder"); // the place is asked for as a folder (else as a file)
        QTest::newRow("file: a link to a file of the user's") << "link to file" << false;
        QTest::newRow("file: another account's, open to all") << "foreign file" << false;
        QTest::newRow("file: a FIFO") << "fifo" << false;
        QTest::newRow("folder: a link to a folder of the user's") << "link to folder" << true;
        QTest::newRow("folder: another account's, open to all") << "foreign folder" << true;
        QTest::newRow("folder: in a folder open to all") << "open parent" << true;
    }
    void notTheUsersIsRefused()
    {
        QFETCH(QString, planted);
        QFETCH(bool, folder);
        if (planted.startsWith("foreign") && ::geteuid() != 0)
            QSKIP("giving a file to another account needs root");
        QString place = path("place");
        const QString mine = path("mine");
        if (planted == "link to file" || planted == "link to folder") {
            if (folder)
                QVERIFY(QDir().mkdir(mine));
            else
                QVERIFY(QFile(mine).open(QIODevice::WriteOnly));
            QVERIFY(setFileMode(mine, folder ? 0755 : 0644) && QFile::link(mine, place));
        } else if (planted == "foreign file" || planted == "foreign folder") {
            QVERIFY(folder ? QDir().mkdir(place) : QFile(place).open(QIODevice::WriteOnly));
            QVERIFY(setFileMode(place, folder ? 0777 : 0666));
            QVERIFY(::chown(QFile::encodeName(place).constData(), 65534, 65534) == 0);
        } else if (planted == "fifo") {
            QVERIFY(::mkfifo(QFile::encodeName(place).constData(), 0666) == 0);
        } else {
            QVERIFY(QDir().mkdir(path("open")) && setFileMode(path("open"), 0777));
            place = path("open/place");
        }
        const QStringList before{fileEntry(place), fileEntry(mine)};
        QString why;
        if (folder) {
            QVERIFY(!PrivateFiles::makeDir(place, QStringLiteral("below"), &why));
        } else {
            QVERIFY(!PrivateFiles::makeFile(place, &why));
            QCOMPARE(PrivateFiles::openFile(place, O_WRONLY | O_APPEND | O_CREAT), -1);
            QVERIFY(!PrivateFiles::usableFile(place));
        }
        QVERIFY(!why.isEmpty());
        if (planted != "open parent")
            QVERIFY(!PrivateFiles::tighten(place));
        QCOMPARE((QStringList{fileEntry(place), fileEntry(mine)}), before);
    }
};

QTEST_GUILESS_MAIN(tst_PrivateFiles)
#include "tst_PrivateFiles.moc"
