// test-label: unit
#include "core/DataCenter.h"
#include "core/PrivateFiles.h"
#include "core/SaveFailures.h"
#include "core/UserFolderLock.h"
#include "support/FileMode.h"
#include "support/Groups.h"
#include "support/LogCapture.h"
#include "support/SmallDisk.h"
#include "support/Unprivileged.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{

struct Loaded {
    int streamQuality, liveFps, inputAudio, outPutAudio;
    bool closeMicAudio, closeDesktopAudio, liveMode, noTitleTipcheck, exitCheck;
};

Loaded loaded(const CDataCenter& s)
{
    return {s.streamQuality,     s.liveFps,  s.inputAudio,      s.outPutAudio, s.closeMicAudio,
            s.closeDesktopAudio, s.liveMode, s.noTitleTipcheck, s.exitCheck};
}

} // namespace
Q_DECLARE_METATYPE(Loaded)

class tst_DataCenter : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString iniPath() const { return m_dir.filePath(QStringLiteral("config.ini")); }

    void writeIni(const QByteArray& text)
    {
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    static QByteArray bytesOf(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QByteArray fileText() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
        QDir::setCurrent(m_dir.path()); // a store built by getInstance reads config.ini here
    }

    void init()
    {
        QFile::remove(iniPath());
        QDir(m_dir.filePath("data/solvek/settings")).removeRecursively();
        SaveFailures::resetForTesting();
        SaveFailures::setTeller({});
    }

    void loadsOptions_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<Loaded>("expected");
        // quality, fps, in, out, mic off, desktop off, portrait, don't ask, exit
        QTest::newRow("empty file") << QByteArray()
                                    << Loaded{2, 30, 30, 30, false, false, false, false, true};
        QTest::newRow("fps 0") << QByteArray("[setting]\nLiveFps=0\n")
                               << Loaded{2, 30, 30, 30, false, false, false, false, true};
        QTest::newRow("fps not a number") << QByteArray("[setting]\nLiveFps=abc\n")
                                          << Loaded{2, 30, 30, 30, false, false, false, false, true};
        QTest::newRow("fps 24") << QByteArray("[setting]\nLiveFps=24\n")
                                << Loaded{2, 24, 30, 30, false, false, false, false, true};
        QTest::newRow("quality, volume, mic")
            << QByteArray("[setting]\nLiveType=0\nInputAudio=55\nCloseMicAudio=true\n")
            << Loaded{0, 30, 55, 30, true, false, false, false, true};
        QTest::newRow("desktop sound, portrait, no prompt, minimise")
            << QByteArray(
                   "[setting]\nCloseDesktopAudio=TRUE\nOutPutAudio=0\nLiveMode=true\nnoTitleTipcheck=true\n"
                   "ExitCheck=false\n")
            << Loaded{2, 30, 30, 0, false, true, true, true, false};
        // A damaged or hand-edited file: nothing out of range reaches the engine or the pages.
        QTest::newRow("out of range")
            << QByteArray("[setting]\nLiveType=7\nLiveFps=-30\nInputAudio=250\nOutPutAudio=-4\n")
            << Loaded{2, 30, 100, 0, false, false, false, false, true};
        QTest::newRow("huge numbers")
            << QByteArray("[setting]\nLiveType=-1\nLiveFps=99999999999\nInputAudio=99999999999\n")
            << Loaded{2, 30, 0, 30, false, false, false, false, true}; // not an int: reads as 0
        QTest::newRow("binary junk and a broken section")
            << QByteArray(
                   "\xff\xfe\x01\n[setting\nLiveFps=24\n[setting]\nLiveType=\xe4\xb8\xad\nLiveMode=\x01\n")
            << Loaded{0, 24, 30, 30, false, false, true, false, true};
        QTest::newRow("keys outside the group are not seen")
            << QByteArray("LiveType=0\nLiveMode=true\nExitCheck=false\n[other]\nLiveFps=24\n")
            << Loaded{2, 30, 30, 30, false, false, false, false, true};
    }

    void loadsOptions()
    {
        QFETCH(QByteArray, ini);
        QFETCH(Loaded, expected);
        if (!ini.isEmpty())
            writeIni(ini);
        CDataCenter store(iniPath());
        const Loaded got = loaded(store);
        QCOMPARE(got.streamQuality, expected.streamQuality);
        QCOMPARE(got.liveFps, expected.liveFps);
        QCOMPARE(got.inputAudio, expected.inputAudio);
        QCOMPARE(got.outPutAudio, expected.outPutAudio);
        QCOMPARE(got.closeMicAudio, expected.closeMicAudio);
        QCOMPARE(got.closeDesktopAudio, expected.closeDesktopAudio);
        QCOMPARE(got.liveMode, expected.liveMode);
        QCOMPARE(got.noTitleTipcheck, expected.noTitleTipcheck);
        QCOMPARE(got.exitCheck, expected.exitCheck);
    }

    void getBoolAndGetInt()
    {
        writeIni("[setting]\nA=true\nB=0\nC=False\nD=yes\nE=\nN=42\nX=4x\n");
        CDataCenter store(iniPath());
        QCOMPARE(store.getBool("A"), true);
        QCOMPARE(store.getBool("B"), false);
        QCOMPARE(store.getBool("C"), false);
        QCOMPARE(store.getBool("D"), true);
        QCOMPARE(store.getBool("E", true), false); // stored but empty
        QCOMPARE(store.getBool("missing"), false);
        QCOMPARE(store.getBool("missing", true), true);
        QCOMPARE(store.getInt("N"), 42);
        QCOMPARE(store.getInt("X"), 0);
        QCOMPARE(store.getInt("missing"), 0);
    }

    void roundTripThroughFreshInstance()
    {
        {
            CDataCenter store(iniPath());
            store.setValue("LiveType", "1");
            store.setValue("LiveFps", "24");
            store.setValue("InputAudio", "70");
            store.setValue("CloseDesktopAudio", "true");
            store.setValue("ExitCheck", "false");
            store.setValue("noTitleTipcheck", "true");
            store.uidText = "1001";
            store.setDocInfoValue("0", "svpczsjz_讲义_.pdf_123");
            store.setDocInfoValue("1", "svpczsjz_a,b_.pptx_9");
            store.setDocInfoValue("count", "2");
        }
        QVERIFY(fileText().contains("[setting]"));
        CDataCenter fresh(iniPath());
        const Loaded got = loaded(fresh);
        QCOMPARE(got.streamQuality, 1);
        QCOMPARE(got.liveFps, 24);
        QCOMPARE(got.inputAudio, 70);
        QCOMPARE(got.closeDesktopAudio, true);
        QCOMPARE(got.exitCheck, false);
        QCOMPARE(got.noTitleTipcheck, true);
        fresh.uidText = "1001";
        QCOMPARE(fresh.getDocInfoList(), (QStringList{QStringLiteral("svpczsjz_讲义_.pdf_123"),
                                                      QStringLiteral("svpczsjz_a,b_.pptx_9")}));
    }

    void documentListStopsAtCount()
    {
        writeIni(
            "[setting]\nLiveFps=24\n[77]\ncount=2\n0=first\n1=second\n2=stale\n[78]\ncount=1\n0=other\n");
        CDataCenter store(iniPath());
        store.uidText = "77";
        QCOMPARE(store.getDocInfoList(), (QStringList{"first", "second"}));
        store.uidText = "79";
        QVERIFY(store.getDocInfoList().isEmpty());
    }

    // A damaged count must not hold up the login (it read 2^31 entries before), nor hide the
    // entries that are there: a count that does not describe its entries reads the entries present,
    // and the list is not whole (nothing may be removed on its word).
    void documentListWithADamagedCount_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("whole");
        QTest::newRow("stale entries past the count")
            << QByteArray("[77]\n0=first\n1=stale\ncount=1\n") << QStringList{"first"} << true;
        QTest::newRow("empty list") << QByteArray("[77]\ncount=0\n") << QStringList() << true;
        QTest::newRow("huge") << QByteArray("[77]\ncount=2147483647\n0=first\n1=second\n")
                              << QStringList{"first", "second"} << false;
        QTest::newRow("past the int range")
            << QByteArray("[77]\ncount=99999999999\n0=first\n") << QStringList{"first"} << false;
        QTest::newRow("negative") << QByteArray("[77]\ncount=-5\n0=first\n") << QStringList{"first"} << false;
        QTest::newRow("not a number")
            << QByteArray("[77]\ncount=two\n0=first\n") << QStringList{"first"} << false;
        QTest::newRow("gap") << QByteArray("[77]\ncount=3\n0=first\n2=third\nx=y\n")
                             << QStringList{"first", "third"} << false;
        QTest::newRow("cut inside the list")
            << QByteArray("[77]\n0=first\n1=sec") << QStringList{"first", "sec"} << false;
        QTest::newRow("index spelt otherwise")
            << QByteArray("[77]\ncount=2\n0=first\n01=second\n") << QStringList{"first"} << false;
        QTest::newRow("no group") << QByteArray("[78]\ncount=1\n0=other\n") << QStringList() << false;
    }
    void documentListWithADamagedCount()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, expected);
        QFETCH(bool, whole);
        writeIni(ini);
        CDataCenter store(iniPath());
        store.uidText = "77";
        QCOMPARE(store.getDocInfoList(), expected);
        for (bool fromDisk : {false, true}) {
            const CDataCenter::DocInfoRead read = store.readDocInfo(fromDisk);
            QCOMPARE(read.keys, expected);
            QCOMPARE(read.whole, whole);
        }
    }

    // Document keys are made from the host's file names: whatever they hold comes back unchanged.
    void documentKeysWithAwkwardCharactersRoundTrip()
    {
        const QStringList names{"a;b#c=d.pdf",      "  spaced  .docx",          "@Variant(x).pptx",
                                "line\nbreak.pdf",  "back\\slash\"quote\".pdf", "[77].pdf",
                                "讲义 🎉 עברית.pdf", QString(3000, 'x')};
        {
            CDataCenter store(iniPath());
            store.uidText = "77";
            for (int i = 0; i < names.size(); ++i)
                store.setDocInfoValue(QString::number(i), names.at(i));
            store.setDocInfoValue("count", QString::number(names.size()));
            store.setValue("LiveFps", "24");
        }
        CDataCenter fresh(iniPath());
        fresh.uidText = "77";
        QCOMPARE(fresh.getDocInfoList(), names);
        QCOMPARE(fresh.liveFps, 24);
    }

    void changeJustBeforeQuitReachesTheFile()
    {
        CDataCenter store(iniPath());
        QTimer::singleShot(0, qApp, [&store] {
            store.setValue("ExitCheck", "false");
            qApp->quit();
        });
        qApp->exec();
        QVERIFY2(fileText().contains("ExitCheck=false"), fileText().constData());
    }

    // The file holds the host's document list: the user's alone, 0600 after a save, whether the
    // save made it or an older version left it looser (tightened as soon as the store finds it).
    // The format stays as it was.
    void settingsFileIsTheUsersAlone_data()
    {
        QTest::addColumn<int>("leftMode"); // -1: no file before
        QTest::newRow("made by the save") << -1;
        QTest::newRow("left 0644") << 0644;
        QTest::newRow("left 0666") << 0666;
    }
    void settingsFileIsTheUsersAlone()
    {
        QFETCH(int, leftMode);
        if (leftMode >= 0) {
            writeIni("[setting]\nLiveFps=24\n");
            QVERIFY(setFileMode(iniPath(), mode_t(leftMode)));
        }
        {
            CDataCenter store(iniPath());
            QCOMPARE(fileMode(iniPath()), leftMode >= 0 ? QStringLiteral("600") : QStringLiteral("missing"));
            store.setValue("LiveType", "1");
            store.uidText = "77";
            store.setDocInfoValue("0", "svpczsjz_讲义_.pdf_123");
            store.setDocInfoValue("count", "1");
            store.sync();
            QCOMPARE(fileMode(iniPath()), QStringLiteral("600"));
        }
        QCOMPARE(fileMode(iniPath()), QStringLiteral("600"));
        QCOMPARE(QString::fromUtf8(fileText()),
                 QString("[77]\n0=svpczsjz_讲义_.pdf_123\ncount=1\n\n[setting]\n") +
                     (leftMode >= 0 ? "LiveFps=24\n" : "") + "LiveType=1\n");
    }

    // A settings file that is not the user's alone (another account's, in a folder others may
    // write to, a link others could redirect or one that leads to no file, or one that stays open
    // to others) is neither read nor written: the store keeps its settings in the user's own data
    // folder, and what stood in the working folder is left as it was.
    void settingsFileNotTheUsersIsNotUsed_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("a link to a file of the user's in a folder open to all") << "link into open folder";
        QTest::newRow("a link to no file yet (made by hand before it)") << "dangling link";
        QTest::newRow("a link owned by another account") << "foreign link";
        QTest::newRow("a link to another account's file") << "link to foreign";
        QTest::newRow("another account's file") << "foreign";
        QTest::newRow("in a folder open to all") << "open folder";
        QTest::newRow("in a folder writable by a group listing another account") << "group folder";
        QTest::newRow("a file that stays writable by others (its file system keeps modes)") << "modes kept";
    }
    void settingsFileNotTheUsersIsNotUsed()
    {
        QFETCH(QString, planted);
        if (planted.contains("foreign") && ::geteuid() != 0)
            QSKIP("giving a file to another account needs root");
        QDir(m_dir.filePath("data/solvek/settings")).removeRecursively();
        QDir(m_dir.filePath("open")).removeRecursively();
        QString precious = m_dir.filePath("precious.ini");
        QString path = iniPath();
        const auto give = [](const QString& p) {
            return ::lchown(QFile::encodeName(p).constData(), 65534, 65534) == 0;
        };
        if (planted == "link into open folder" || planted == "open folder" || planted == "group folder") {
            QVERIFY(QDir(m_dir.path()).mkpath("open"));
            if (planted == "group folder")
                GIVE_ROW_GROUP(int(testsupport::SharedGroup::ListsAnother), m_dir.filePath("open"));
            QVERIFY(setFileMode(m_dir.filePath("open"), planted == "group folder" ? 0775 : 0777));
            if (planted == "link into open folder")
                precious = m_dir.filePath("open/precious.ini");
            else
                path = m_dir.filePath("open/config.ini");
        }
        {
            QFile f(precious);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("[setting]\nLiveFps=24\n");
        }
        if (planted.contains("link")) {
            QVERIFY(QFile::link(precious, path));
            // Nothing is made where it leads: a file there would be one the host never made.
            QVERIFY(planted != "dangling link" || QFile::remove(precious));
            QVERIFY(planted != "foreign link" || give(path));
            QVERIFY(planted != "link to foreign" || give(precious));
        } else if (planted == "foreign" || planted == "modes kept") {
            writeIni("[setting]\nLiveFps=24\n");
            QVERIFY(setFileMode(path, planted == "foreign" ? 0644 : 0666));
            QVERIFY(planted != "foreign" || give(path));
        } else {
            QVERIFY(QFile::copy(precious, path));
        }
        PrivateFiles::ignoreModeChangesForTesting(planted == "modes kept");
        const auto restore = qScopeGuard([] { PrivateFiles::ignoreModeChangesForTesting(false); });
        const QStringList before{fileEntry(path), fileEntry(precious)};
        const QString own = CDataCenter::standInFor(path);
        {
            CDataCenter store(path);
            QCOMPARE(store.liveFps, 30);
            store.setValue("LiveType", "1");
            QVERIFY(store.sync());
            QCOMPARE(store.settingsFileName(), own);
        }
        QCOMPARE((QStringList{fileEntry(path), fileEntry(precious)}), before);
        QCOMPARE(fileMode(own), QStringLiteral("600"));
        QFile f(own);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The setting, and the stand-in's record: it was never read.
        QVERIFY2(f.readAll().startsWith("[setting]\nLiveType=1\n\n[stand-in]\nbase=unread\n"),
                 qPrintable(own));
        CDataCenter again(path);
        QCOMPARE(again.streamQuality, 1);
        QFile::remove(path);
        QFile::remove(precious);
    }

    // The user's own settings are read and saved where the user keeps them: in a working folder
    // its group may write to when the group is the user's private group (Debian, umask 002), and
    // through a link the user made to a file of their own (a dotfiles folder), which stays a link.
    // Where the file system keeps a file readable by others, the log names it once.
    void settingsOfTheUsersOwnAreUsed_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("used"); // below the test's folder
        QTest::newRow("in a folder 0775 of the user's private group") << "private group"
                                                                      << "upg/config.ini";
        QTest::newRow("a link to the user's dotfiles") << "link"
                                                       << "dotfiles/solvek.ini";
        QTest::newRow("a relative link to the user's dotfiles") << "relative link"
                                                                << "dotfiles/solvek.ini";
        QTest::newRow("readable by others (its file system keeps modes)") << "modes kept"
                                                                          << "kept/config.ini";
    }
    void settingsOfTheUsersOwnAreUsed()
    {
        QFETCH(QString, planted);
        QFETCH(QString, used);
        const QString top = QDir(m_dir.path()).canonicalPath();
        const QString file = top + "/" + used;
        const QString folder = QFileInfo(file).path();
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder) && setFileMode(folder, 0700));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[setting]\nLiveFps=24\n");
        }
        QString path = file;
        if (planted == "private group") {
            GIVE_ROW_GROUP(-1, folder);
            QVERIFY(setFileMode(folder, 0775) && setFileMode(file, 0664));
        } else if (planted.contains("link")) {
            path = top + "/work/config.ini";
            QDir(top + "/work").removeRecursively();
            QVERIFY(QDir(top).mkdir("work"));
            QVERIFY(QFile::link(planted == "link" ? file : "../" + used, path));
        } else {
            QVERIFY(setFileMode(file, 0644));
        }
        PrivateFiles::ignoreModeChangesForTesting(planted == "modes kept");
        const auto restore = qScopeGuard([] { PrivateFiles::ignoreModeChangesForTesting(false); });
        const QString link = fileEntry(path);
        LogCapture log;
        {
            CDataCenter store(path);
            QCOMPARE(store.liveFps, 24);
            QCOMPARE(store.settingsFileName(), file);
            store.setValue("LiveType", "1");
            store.sync();
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("[setting]\nLiveFps=24\nLiveType=1\n"));
        // Tightened to 0600 at the start where the file system takes the change; where it keeps
        // the mode, the save keeps it too.
        QCOMPARE(fileMode(file), planted == "modes kept" ? QStringLiteral("644") : QStringLiteral("600"));
        if (planted.contains("link"))
            QCOMPARE(fileEntry(path), link);
        QVERIFY2(log.linesWith("settings file not used").isEmpty(), qPrintable(log.text()));
        const QStringList named = log.linesWith("settings file not private: ");
        QCOMPARE(named, planted == "modes kept" ? QStringList{"settings file not private: " + file +
                                                              " stays readable by others (0644)"}
                                                : QStringList());
    }

    // A save replaces config.ini with a file of the mode, owner and group the host gave the one it
    // replaces (here while the program runs, after its first save), as an editor's save would;
    // one it makes is the user's alone.
    void aSaveKeepsTheModeOfTheFileItReplaces_data()
    {
        QTest::addColumn<int>("mode"); // given after the first save; -1: no config.ini at the start
        QTest::addColumn<int>("group"); // given with the mode: -2 none, -1 the user's private group,
                                        // else a testsupport::SharedGroup (root)
        QTest::addColumn<QString>("kept");
        QTest::newRow("0644") << 0644 << -2 << "644";
        QTest::newRow("0640") << 0640 << -2 << "640";
        QTest::newRow("0664 of the user's private group") << 0664 << -1 << "664";
        QTest::newRow("0600") << 0600 << -2 << "600";
        QTest::newRow("0640 of a group shared with another account")
            << 0640 << int(testsupport::SharedGroup::ListsAnother) << "640";
        QTest::newRow("a new file") << -1 << -2 << "600";
    }
    void aSaveKeepsTheModeOfTheFileItReplaces()
    {
        QFETCH(int, mode);
        QFETCH(int, group);
        QFETCH(QString, kept);
        if (mode >= 0)
            writeIni("[setting]\nLiveFps=24\n");
        const auto gidOf = [](const QString& p) {
            struct stat st;
            return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? long(st.st_gid) : -1L;
        };
        CDataCenter store(iniPath());
        store.setValue("LiveType", "1");
        QVERIFY(store.sync());
        QCOMPARE(store.settingsFileName(), iniPath());
        if (mode >= 0) {
            if (group != -2)
                GIVE_ROW_GROUP(group, iniPath());
            QVERIFY(setFileMode(iniPath(), mode_t(mode)));
        }
        const long gid = gidOf(iniPath());
        store.setValue("InputAudio", "40");
        QVERIFY(store.sync());
        QCOMPARE(store.settingsFileName(), iniPath());
        QCOMPARE(fileMode(iniPath()), kept);
        QCOMPARE(gidOf(iniPath()), gid);
        QVERIFY(fileText().contains("InputAudio=40"));
    }

    // A settings file made, or found, between the load and the first save where others may write
    // it (its file system keeps modes): the save goes to the user's own data folder, as it would
    // had the load found it so, and the file is left as it was.
    void settingsFileOpenToOthersAtTheFirstSave()
    {
        QDir(m_dir.filePath("data/solvek/settings")).removeRecursively();
        PrivateFiles::ignoreModeChangesForTesting(true);
        const auto restore = qScopeGuard([] { PrivateFiles::ignoreModeChangesForTesting(false); });
        LogCapture log;
        const QString own = CDataCenter::standInFor(iniPath());
        {
            CDataCenter store(iniPath());
            QCOMPARE(store.settingsFileName(), iniPath());
            writeIni("");
            QVERIFY(setFileMode(iniPath(), 0666));
            store.setValue("LiveType", "1");
            QVERIFY(store.sync());
            QCOMPARE(store.settingsFileName(), own);
        }
        QCOMPARE(fileText(), QByteArray());
        QCOMPARE(fileMode(iniPath()), QStringLiteral("666"));
        QFile f(own);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith("[setting]\nLiveType=1\n"));
        QCOMPARE(
            log.linesWith("settings saved in " + own + " (" + iniPath() + " stays writable by others (0666))")
                .size(),
            1);
    }

    // A save that does not reach the disk is said: the call learns it, the log names the file and
    // why, the host is told once a run with the failure toast's text. The file keeps what it held,
    // and a later start reads that.
    void savesThatDoNotReachTheDiskAreSaid_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("read-only file system") << "read-only";
        QTest::newRow("full disk") << "full";
        // Room for a small file: the settings' own lock file takes it, the save's new file is left
        // empty, and the settings class renames it over the old one all the same.
        QTest::newRow("nearly full disk") << "nearly full";
    }
    void savesThatDoNotReachTheDiskAreSaid()
    {
        QFETCH(QString, damage);
        const QString place = m_dir.filePath("small");
        SmallDisk disk(place);
        if (!disk.mounted())
            QSKIP("mounting a small file system needs root");
        const QString file = place + "/config.ini";
        // The user's data folder on that disk too: the folder's stand-in cannot take the saves
        // either (tst_SettingsSaves shows it taking them).
        const QByteArray data = qgetenv("XDG_DATA_HOME");
        const auto restore = qScopeGuard([data] { qputenv("XDG_DATA_HOME", data); });
        qputenv("XDG_DATA_HOME", QFile::encodeName(place + "/data"));
        {
            CDataCenter earlier(file);
            earlier.uidText = "77";
            QVERIFY(earlier.saveDocInfoList({"svpczsjz_a_.pdf_1"}));
            earlier.setValue("LiveFps", "24");
            QVERIFY(earlier.sync());
        }
        QStringList told;
        SaveFailures::setTeller([&told](const QString& text, bool) { told << text; });
        const QByteArray before = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        LogCapture log;
        {
            CDataCenter store(file);
            QCOMPARE(store.settingsFileName(), file);
            store.uidText = "77";
            store.setValue("ExitCheck", "false"); // this run has saved before
            QVERIFY(store.sync());
            const QByteArray saved = bytesOf(file);
            const bool full = damage.contains("full");
            QVERIFY(full ? disk.fill(damage == "nearly full" ? 4096 : 0) : disk.setReadOnly(true));
            store.setValue("LiveType", "1");
            QVERIFY(!store.sync());
            QVERIFY(!store.saveDocInfoList({"svpczsjz_a_.pdf_1", "svpczsjz_b_.pdf_2"}));
            // Each failure is said, with what was not saved: the setting again with the list.
            QCOMPARE(told, (QStringList{"设置保存失败", "文档列表保存失败", "设置保存失败"}));
            const QStringList said = log.linesWith("not saved: " + file);
            QCOMPARE(said.size(), 2);
            QVERIFY2(said.first().contains(full ? "no space left" : "read-only"), qPrintable(said.first()));
            // The file is what the last whole save left, byte for byte, and nothing stands beside it.
            QCOMPARE(bytesOf(file), saved);
            const QStringList beside =
                full ? QStringList{".filler", "config.ini"} : QStringList{"config.ini"};
            QCOMPARE(QDir(place).entryList(QDir::Files | QDir::Hidden, QDir::Name), beside);
            QVERIFY(full ? disk.free() : disk.setReadOnly(false));
            // Once the disk takes it again, what was not saved is.
            QVERIFY(store.sync());
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() != before);
        CDataCenter next(file);
        next.uidText = "77";
        QCOMPARE(next.streamQuality, 1);
        QCOMPARE(next.liveFps, 24);
        QCOMPARE(next.getDocInfoList(), (QStringList{"svpczsjz_a_.pdf_1", "svpczsjz_b_.pdf_2"}));
        QCOMPARE(told.size(), 3);
    }

    // An earlier version's save kept config.ini as .config.ini.keep until the new file read whole; a
    // host may keep a copy under that name too. The start never removes it, and copies it back only
    // where config.ini is plainly a save cut short: gone, empty, or its last line cut with no line
    // end and keys lost. A config.ini that reads whole (fewer keys, as a hand edit leaves, or a last
    // line with no line end that lost nothing) stays as the host left it, and so does the copy.
    void aSaveCutShortIsPutBack_data()
    {
        const QByteArray copy = "[setting]\nLiveFps=24\nLiveType=1\nInputAudio=40\n";
        QTest::addColumn<QByteArray>("keep");
        QTest::addColumn<QByteArray>("left"); // config.ini as found; "(none)": there is none
        QTest::addColumn<bool>("putBack");
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("audio");
        QTest::newRow("emptied") << copy << QByteArray() << true << 24 << 40;
        QTest::newRow("gone") << copy << QByteArray("(none)") << true << 24 << 40;
        QTest::newRow("cut mid-line") << copy << QByteArray("[setting]\nLiveFps=25\nLiveTy") << true << 24 << 40;
        QTest::newRow("cut at a line end with fewer keys")
            << copy << QByteArray("[setting]\nLiveFps=25\n") << false << 25 << 30;
        QTest::newRow("host's copy beside a whole config.ini")
            << copy << QByteArray("[setting]\nLiveFps=25\nLiveType=1\nInputAudio=40\n") << false << 25 << 40;
        QTest::newRow("host's copy, a key removed by hand since")
            << copy << QByteArray("[setting]\nLiveFps=24\nLiveType=1\n") << false << 24 << 30;
        QTest::newRow("whole, no line end at its end")
            << copy << QByteArray("[setting]\nLiveFps=25\nLiveType=1\nInputAudio=40") << false << 25 << 40;
        QTest::newRow("gone, the copy no settings file") << QByteArray() << QByteArray("(none)") << false << 30 << 30;
    }
    void aSaveCutShortIsPutBack()
    {
        QFETCH(QByteArray, keep);
        QFETCH(QByteArray, left);
        QFETCH(bool, putBack);
        QFETCH(int, fps);
        QFETCH(int, audio);
        const QString kept = m_dir.filePath(".config.ini.keep");
        QFile::remove(kept);
        {
            QFile f(kept);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(keep);
        }
        if (left != "(none)")
            writeIni(left);
        LogCapture log;
        {
            CDataCenter store(iniPath());
            QCOMPARE(store.liveFps, fps);
            QCOMPARE(store.inputAudio, audio);
        }
        // The copy stays, byte for byte; config.ini is the copy where put back, as found otherwise.
        QVERIFY(QFileInfo::exists(kept));
        QCOMPARE(bytesOf(kept), keep);
        QCOMPARE(QFileInfo::exists(iniPath()), putBack || left != "(none)");
        QCOMPARE(bytesOf(iniPath()), putBack ? keep : left == "(none)" ? QByteArray() : left);
        QCOMPARE(log.linesWith("put back from " + kept).size(), putBack ? 1 : 0);
        QCOMPARE(log.linesWith(kept + " left as found").size(), putBack ? 0 : 1);
        QFile::remove(kept);
    }

    // What a run saves is what the next run started in the same place reads: a settings file no
    // save can replace is read and saved in the user's own data folder, taking what it held first.
    void unwritableSettingsAreReadWhereSaved_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("working folder read-only") << "read-only folder";
        QTest::newRow("file without rights") << "mode 000";
    }
    void unwritableSettingsAreReadWhereSaved()
    {
        QFETCH(QString, damage);
        const QString place = m_dir.filePath("small");
        const QString file = place + "/config.ini";
        std::unique_ptr<SmallDisk> disk;
        if (damage == "read-only folder") {
            disk = std::make_unique<SmallDisk>(place);
            if (!disk->mounted())
                QSKIP("mounting a small file system needs root");
        } else {
            // Root reads and writes a file without rights.
            RERUN_AS_NOBODY_WHEN_ROOT();
        }
        QVERIFY(QDir().mkpath(place));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("[setting]\nLiveFps=24\n[77]\n0=svpczsjz_a_.pdf_1\ncount=1\n");
        }
        const QString own = CDataCenter::standInFor(file);
        QVERIFY(disk ? disk->setReadOnly(true) : setFileMode(file, 0));
        const auto restore = qScopeGuard([&] { disk ? disk->setReadOnly(false) : setFileMode(file, 0600); });
        for (int run = 1; run <= 2; ++run) {
            CDataCenter store(file);
            store.uidText = "77";
            // Read where saved: config.ini until the stand-in took a save, the stand-in then.
            QCOMPARE(store.settingsFileName(), run == 2 ? own : disk ? file : QString());
            QCOMPARE(store.liveFps, disk ? 24 : 30); // a file without rights cannot be read either
            QCOMPARE(store.streamQuality, run == 1 ? 2 : 0);
            QCOMPARE(store.getDocInfoList(),
                     run == 1 && !disk ? QStringList() : QStringList{"svpczsjz_a_.pdf_1"});
            store.setValue("LiveType", "0");
            QVERIFY(store.saveDocInfoList({"svpczsjz_a_.pdf_1"}));
            QCOMPARE(store.settingsFileName(), own);
        }
    }

    // A settings file past any real one's size is not read: it is set aside, kept byte for byte,
    // the log and the host are told where, and the program starts with the defaults and saves anew.
    // One of the largest size accepted is read.
    void hugeSettingsFileIsSetAside()
    {
        QByteArray largest = "[setting]\nLiveFps=24\nPadding=";
        largest += QByteArray(CDataCenter::kMaxSettingsBytes - largest.size() - 1, 'x') + "\n";
        QCOMPARE(largest.size(), int(CDataCenter::kMaxSettingsBytes));
        writeIni(largest);
        {
            CDataCenter store(iniPath());
            QCOMPARE(store.liveFps, 24);
        }
        QByteArray huge = "[setting]\nLiveFps=24\nPadding=";
        huge += QByteArray(CDataCenter::kMaxSettingsBytes, 'x');
        huge += "\n";
        writeIni(huge);
        QStringList told;
        SaveFailures::setTeller([&told](const QString& text, bool) { told << text; });
        LogCapture log;
        {
            CDataCenter store(iniPath());
            QCOMPARE(store.settingsFileName(), iniPath());
            QCOMPARE(store.liveFps, 30);
            store.setValue("LiveType", "1");
            QVERIFY(store.sync());
        }
        const QStringList aside = QDir(m_dir.path()).entryList({"config.ini.too-large-*"});
        QCOMPARE(aside.size(), 1);
        QFile kept(m_dir.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), huge);
        QCOMPARE(log.linesWith("kept as " + m_dir.filePath(aside.first())).size(), 1);
        QCOMPARE(told, QStringList{"设置文件过大未读取，已另存为" + m_dir.filePath(aside.first())});
        QCOMPARE(fileText(), QByteArray("[setting]\nLiveType=1\n"));
        QVERIFY(kept.remove());
    }

    void folders()
    {
        CDataCenter store(iniPath());
        const QString root = m_dir.filePath(QStringLiteral("data")) + QStringLiteral("/solvek/userdoc");
        QCOMPARE(store.userDocRoot, root);
        QVERIFY(store.userDocDir.isEmpty());
        store.uidText = "4242";
        store.createUserDocDir();
        QCOMPARE(store.userDocDir, root + QStringLiteral("/4242"));
        QVERIFY(QFileInfo(store.userDocDir).isDir());
    }

    void screenSizeInPhysicalPixels()
    {
        CDataCenter store(iniPath());
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        QCOMPARE(store.screenWidth, qRound(screen->size().width() * screen->devicePixelRatio()));
        QCOMPARE(store.screenHeight, qRound(screen->size().height() * screen->devicePixelRatio()));
        QCOMPARE(store.taskBarHeight, screen->geometry().height() - screen->availableGeometry().height());
    }

    // A copy stopped while it holds the save lock (a debugger, SIGSTOP) must not hold another
    // copy's window for good: the save goes on without the lock, and takes it once it is free.
    void aSaveLockHeldElsewhereIsWaitedForABoundedTime()
    {
        const QString lockPath = m_dir.filePath(QLatin1String(UserFolderLock::kSavingFile));
        const int other = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT, 0600);
        QVERIFY(other >= 0);
        const auto closeOther = qScopeGuard([other] { ::close(other); });
        QCOMPARE(::flock(other, LOCK_EX), 0);
        LogCapture log;
        {
            const UserFolderLock::Saving saving(m_dir.path());
            QVERIFY(!saving.held());
        }
        QVERIFY(!log.linesWith(QStringLiteral("not taken within")).isEmpty());
        QCOMPARE(::flock(other, LOCK_UN), 0);
        const UserFolderLock::Saving saving(m_dir.path());
        QVERIFY(saving.held());
    }

    void singleInstance()
    {
        auto mine = std::make_shared<CDataCenter>(iniPath());
        CDataCenter::setInstanceForTesting(mine);
        QCOMPARE(CDataCenter::getInstance().get(), mine.get());
        QCOMPARE(CDataCenter::getInstance().get(), CDataCenter::getInstance().get());
        CDataCenter::setInstanceForTesting(nullptr);
        QVERIFY(CDataCenter::getInstance().get() != mine.get());
        CDataCenter::setInstanceForTesting(nullptr);
    }
};

QTEST_MAIN(tst_DataCenter)
#include "tst_DataCenter.moc"
