// test-label: unit
// The folders the program makes for the host's data (log, document root, per-user and page
// folders, downloads) are the user's alone: made 0700, and tightened to it when an older version
// left them 0755. The log file, like the remembered password's settings file, is 0600. Nothing that
// is not the user's alone (a link, another account's, a place others may swap) is taken or touched.
// A group counts among the others unless the user is its only member, and a mode is read again after
// it is tightened (some file systems keep the old one).
#include "core/DataCenter.h"
#include "core/PrivateFiles.h"
#include "core/SolVekLog.h"
#include "documents/analysisPdfThread.h"
#include "shell/DownLoadTool.h"
#include "support/FileMode.h"
#include "support/Groups.h"
#include "support/SettingsFile.h"
#include "support/StoreDir.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using testsupport::SharedGroup;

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

    // A folder its group may write in is the user's alone when the user is the group's only
    // member (Debian's user private groups, umask 002): the program makes its folders there. Any
    // other group, or others, with write access: refused, and the folder is left as it was.
    void groupWritableFolder_data()
    {
        QTest::addColumn<int>("group"); // -1: the user's private group, else a SharedGroup
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("shared");
        QTest::newRow("0775, the user's private group") << -1 << 0775 << false;
        QTest::newRow("0777, the user's private group") << -1 << 0777 << true;
        QTest::newRow("0775, another account's primary group")
            << int(SharedGroup::PrimaryOfAnother) << 0775 << true;
        QTest::newRow("0775, a group listing another account")
            << int(SharedGroup::ListsAnother) << 0775 << true;
        QTest::newRow("0775, a group without members") << int(SharedGroup::NoMember) << 0775 << true;
        QTest::newRow("0755, another account's primary group")
            << int(SharedGroup::PrimaryOfAnother) << 0755 << false;
    }
    void groupWritableFolder()
    {
        QFETCH(int, group);
        QFETCH(int, mode);
        QFETCH(bool, shared);
        const QString dir = path("work");
        QVERIFY(QDir().mkdir(dir));
        GIVE_ROW_GROUP(group, dir);
        QVERIFY(setFileMode(dir, mode_t(mode)));
        QString why;
        QCOMPARE(PrivateFiles::sharedFolder(dir, &why), shared);
        QCOMPARE(PrivateFiles::makeDir(dir + "/solvek", QStringLiteral("log")), !shared);
        QCOMPARE(QFileInfo::exists(dir + "/solvek"), !shared);
        if (shared)
            QVERIFY2(why.startsWith("others may write in " + dir), qPrintable(why));
        QCOMPARE(fileMode(dir), QString::number(mode, 8));
    }

    // Where the file system takes a change of mode and keeps the old one, the mode is read again:
    // a place others can still write is refused as one open to others is; one only the user (and a
    // group of the user's alone) can write is used, and a file others can still read is named,
    // once.
    void modeKeptByTheFileSystem_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("group"); // -1: the user's private group, else a SharedGroup
        QTest::addColumn<bool>("usable");
        QTest::addColumn<bool>("named");
        QTest::newRow("file 0666") << false << 0666 << -1 << false << false;
        QTest::newRow("file 0664, a group listing another account")
            << false << 0664 << int(SharedGroup::ListsAnother) << false << false;
        QTest::newRow("file 0660, the user's private group") << false << 0660 << -1 << true << false;
        QTest::newRow("file 0644") << false << 0644 << -1 << true << true;
        QTest::newRow("file 0640, another account's primary group")
            << false << 0640 << int(SharedGroup::PrimaryOfAnother) << true << true;
        QTest::newRow("file 0600") << false << 0600 << -1 << true << false;
        QTest::newRow("folder 0777") << true << 0777 << -1 << false << false;
        QTest::newRow("folder 0770, another account's primary group")
            << true << 0770 << int(SharedGroup::PrimaryOfAnother) << false << false;
        QTest::newRow("folder 0775, the user's private group") << true << 0775 << -1 << true << true;
    }
    void modeKeptByTheFileSystem()
    {
        QFETCH(bool, folder);
        QFETCH(int, mode);
        QFETCH(int, group);
        QFETCH(bool, usable);
        QFETCH(bool, named);
        const QString place = path("place");
        if (folder) {
            QVERIFY(QDir().mkdir(place));
        } else {
            QFile f(place);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("username=1\n") == 11);
        }
        GIVE_ROW_GROUP(group, place);
        QVERIFY(setFileMode(place, mode_t(mode)));
        const QString before = fileEntry(place);
        PrivateFiles::ignoreModeChangesForTesting(true);
        const auto restore = qScopeGuard([] { PrivateFiles::ignoreModeChangesForTesting(false); });

        QString why;
        if (folder) {
            QCOMPARE(PrivateFiles::makeDir(place, QStringLiteral("below"), &why), usable);
            QCOMPARE(QFileInfo::exists(place + "/below"), usable);
        } else {
            QCOMPARE(PrivateFiles::makeFile(place, &why), usable);
            const int fd = PrivateFiles::openFile(place, O_WRONLY | O_APPEND);
            QCOMPARE(fd >= 0, usable);
            if (fd >= 0)
                ::close(fd);
        }
        QCOMPARE(PrivateFiles::tighten(place), usable);
        if (!usable)
            QVERIFY2(why.startsWith(place + " stays writable by others (0"), qPrintable(why));
        if (folder && usable)
            QVERIFY(QDir(place).rmdir("below"));
        QCOMPARE(fileEntry(place), before); // the file system kept the mode
        if (!usable)
            return;
        const QString note = PrivateFiles::stillReadableOnce(place);
        if (named)
            QCOMPARE(note, place + " stays readable by others (0" + QString::number(mode, 8) + ")");
        else
            QVERIFY2(note.isEmpty(), qPrintable(note));
        QCOMPARE(PrivateFiles::stillReadableOnce(place), QString()); // once
    }

    // A link the user made to a file of their own stands for that file, when nobody else can
    // change where it leads: every link on the way the user's, every folder on the way one only the
    // user (or a group of the user's alone) may write in. The path given back holds no link.
    void followOwnLinks_data()
    {
        // Below the test's folder: work/ and dots/ (0700, dots/config.ini the user's file), open/
        // (0777). "from=>to" makes a link; "@" stands for the test's folder.
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("expected"); // empty: refused
        const QString conf = QStringLiteral("work/config.ini");
        QTest::newRow("a link to the user's file")
            << conf << QStringList{"work/config.ini=>@/dots/config.ini"} << ""
            << "dots/config.ini";
        QTest::newRow("a relative link") << conf << QStringList{"work/config.ini=>../dots/config.ini"} << ""
                                         << "dots/config.ini";
        QTest::newRow("a link to a link of the user's")
            << conf << QStringList{"dots/current=>config.ini", "work/config.ini=>../dots/current"} << ""
            << "dots/config.ini";
        QTest::newRow("through a folder link of the user's")
            << conf << QStringList{"dotlink=>dots", "work/config.ini=>../dotlink/./config.ini"} << ""
            << "dots/config.ini";
        QTest::newRow("into a folder 0775 of the user's private group")
            << conf << QStringList{"work/config.ini=>../dots/config.ini"} << "private group dots"
            << "dots/config.ini";
        QTest::newRow("no link: the file") << "dots/config.ini" << QStringList() << ""
                                           << "dots/config.ini";
        QTest::newRow("no link: missing") << "work/none.ini" << QStringList() << ""
                                          << "work/none.ini";
        QTest::newRow("the link in a folder open to all")
            << "open/config.ini" << QStringList{"open/config.ini=>../dots/config.ini"} << ""
            << "";
        QTest::newRow("to a file in a folder open to all")
            << conf << QStringList{"work/config.ini=>../open/config.ini"} << "file in open"
            << "";
        QTest::newRow("through a link in a folder open to all")
            << conf << QStringList{"open/hop=>../dots/config.ini", "work/config.ini=>../open/hop"} << ""
            << "";
        QTest::newRow("through a folder in a folder open to all")
            << conf << QStringList{"work/config.ini=>../open/sub/config.ini"} << "folder in open"
            << "";
        QTest::newRow("dangling") << conf << QStringList{"work/config.ini=>../dots/none.ini"} << ""
                                  << "";
        QTest::newRow("to a folder") << conf << QStringList{"work/config.ini=>../dots"} << ""
                                     << "";
        QTest::newRow("a loop") << conf << QStringList{"work/loop=>config.ini", "work/config.ini=>loop"} << ""
                                << "";
        QTest::newRow("to a FIFO") << conf << QStringList{"work/config.ini=>../dots/pipe"} << "fifo"
                                   << "";
        QTest::newRow("the link another account's")
            << conf << QStringList{"work/config.ini=>../dots/config.ini"} << "foreign link"
            << "";
        QTest::newRow("to another account's file")
            << conf << QStringList{"work/config.ini=>../dots/config.ini"} << "foreign file"
            << "";
        QTest::newRow("to a file in another account's folder")
            << conf << QStringList{"work/config.ini=>../dots/config.ini"} << "foreign folder"
            << "";
    }
    void followOwnLinks()
    {
        QFETCH(QString, asked);
        QFETCH(QStringList, links);
        QFETCH(QString, planted);
        QFETCH(QString, expected);
        if (planted.startsWith("foreign") && ::geteuid() != 0)
            QSKIP("giving a file to another account needs root");
        const QString top = QDir(m_dir->path()).canonicalPath();
        for (const char* dir : {"work", "dots", "open"})
            QVERIFY(QDir(top).mkdir(dir) && setFileMode(top + "/" + dir, 0700));
        QVERIFY(setFileMode(top + "/open", 0777));
        {
            QFile f(top + "/dots/config.ini");
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("[setting]\n") > 0);
        }
        const auto give = [](const QString& p) {
            return ::lchown(QFile::encodeName(p).constData(), 65534, 65534) == 0;
        };
        if (planted == "private group dots") {
            GIVE_ROW_GROUP(-1, top + "/dots");
            QVERIFY(setFileMode(top + "/dots", 0775));
        } else if (planted == "file in open") {
            QVERIFY(QFile::copy(top + "/dots/config.ini", top + "/open/config.ini"));
        } else if (planted == "folder in open") {
            QVERIFY(QDir(top).mkpath("open/sub") && setFileMode(top + "/open/sub", 0700));
            QVERIFY(QFile::copy(top + "/dots/config.ini", top + "/open/sub/config.ini"));
        } else if (planted == "fifo") {
            QVERIFY(::mkfifo(QFile::encodeName(top + "/dots/pipe").constData(), 0600) == 0);
        } else if (planted == "foreign file") {
            QVERIFY(give(top + "/dots/config.ini"));
        } else if (planted == "foreign folder") {
            QVERIFY(give(top + "/dots") && setFileMode(top + "/dots", 0755));
        }
        for (const QString& link : links) {
            const QStringList ends = link.split("=>");
            QVERIFY(::symlink(QFile::encodeName(QString(ends[1]).replace('@', top)).constData(),
                              QFile::encodeName(top + "/" + ends[0]).constData()) == 0);
        }
        if (planted == "foreign link")
            QVERIFY(give(top + "/work/config.ini"));

        QString why;
        const QString got = PrivateFiles::followOwnLinks(top + "/" + asked, &why);
        QCOMPARE(got, expected.isEmpty() ? QString() : top + "/" + expected);
        QCOMPARE(why.isEmpty(), !expected.isEmpty());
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
