// test-label: unit
// test-timeout: 240
// What the host's saves leave on disk and what the host is told: a removal from a file that does
// not exist, failures said each time they matter, one settings truth across the working folder's
// config.ini and its stand-in in the user's data folder, a check that needs no temporary folder,
// a forgotten password that never comes back, another copy holding the save lock (the window does
// not wait, and no list read before the wait is written).
#include "core/DataCenter.h"
#include "core/SaveFailures.h"
#include "core/SettingsStandIn.h"
#include "core/UserFolderLock.h"
#include "support/FileMode.h"
#include "support/LogCapture.h"
#include "support/OtherCopy.h"
#include "support/SmallDisk.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class tst_SettingsSaves : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QStringList m_told;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // One start of the program in `file`'s folder: the store, its user "77".
    std::unique_ptr<CDataCenter> start(const QString& file)
    {
        auto store = std::make_unique<CDataCenter>(file);
        store->uidText = QStringLiteral("77");
        return store;
    }
    // What the host does in a run: a setting and a document added to the list.
    static bool changeAndAdd(CDataCenter& store, int input, const QString& document)
    {
        store.inputAudio = input;
        store.setValue("InputAudio", QString::number(input));
        return store.sync() && store.saveDocInfoList([document](const QStringList& onDisk) {
            return std::optional<QStringList>(QStringList(onDisk) << document);
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("XDG_DATA_HOME", path("data").toUtf8());
        QDir::setCurrent(m_dir.path());
    }

    void init()
    {
        QDir(path("data")).removeRecursively();
        QDir(path("work")).removeRecursively();
        QVERIFY(QDir().mkpath(path("work")));
        m_told.clear();
        SaveFailures::resetForTesting();
        SaveFailures::setTeller([this](const QString& text, bool) { m_told << text; });
    }

    void cleanup() { SaveFailures::setTeller({}); }

    // The first sign-in with "记住密码" unticked removes keys from a file that was never made: done,
    // not failed, and nothing is said. A real failure after it is said, and again after the host
    // saw it or a save went through: never used up by an earlier one.
    void removalFromAMissingFileIsDone()
    {
        const QString file = path("work/fresh/solvek.conf");
        QSettings settings(file, QSettings::NativeFormat);
        for (const char* key : {"username", "password", "remember"})
            settings.remove(key);
        QString why;
        LogCapture log;
        QVERIFY2(SaveFailures::syncChecked(
                     settings, {{"username", QVariant()}, {"password", QVariant()}, {"remember", QVariant()}},
                     &why),
                 qPrintable(why));
        QVERIFY(log.linesWith("not saved").isEmpty());
        QCOMPARE(m_told, QStringList());
    }

    void failuresAreSaidWhenTheyMatter()
    {
        SaveFailures::setTeller(
            [this](const QString& text, bool failure) { m_told << (failure ? "!" : "") + text; }, 300);
        SaveFailures::report("config.ini", "full");
        // Still on screen: the host reads it there.
        SaveFailures::report("config.ini", "full");
        // Another kind of data: said in turn, once the first has had its time.
        SaveFailures::report("config.ini", "full", SaveFailures::What::DocumentList);
        SaveFailures::tell("设置保存在~/x");
        QCOMPARE(m_told, QStringList{"!设置保存失败"});
        QTRY_COMPARE(m_told, (QStringList{"!设置保存失败", "!文档列表保存失败", "设置保存在~/x"}));
        // Gone from the screen: a new failure is said again.
        QTest::qWait(400);
        SaveFailures::report("config.ini", "full");
        QCOMPARE(m_told.last(), QStringLiteral("!设置保存失败"));
        QCOMPARE(m_told.size(), 4);

        // Said before the window could show it: waits for it, in order.
        m_told.clear();
        SaveFailures::resetForTesting();
        SaveFailures::setTeller({});
        SaveFailures::report("solvek.conf", "full", SaveFailures::What::RememberedLogin);
        SaveFailures::tell("设置保存在~/x");
        SaveFailures::setTeller([this](const QString& text, bool) { m_told << text; });
        QCOMPARE(m_told, (QStringList{"记住密码保存失败", "设置保存在~/x"}));
    }

    // The check reads the saved file where it lies: with no temporary folder to write in, every
    // save still reaches the disk and reads whole; nothing is put back, nothing said.
    void theCheckNeedsNoTemporaryFolder_data()
    {
        QTest::addColumn<QString>("tmp");
        QTest::newRow("TMPDIR missing") << "missing";
        QTest::newRow("TMPDIR a file") << "file";
        QTest::newRow("TMPDIR full") << "full";
    }
    void theCheckNeedsNoTemporaryFolder()
    {
        QFETCH(QString, tmp);
        const QByteArray was = qgetenv("TMPDIR");
        const auto restore = qScopeGuard([was] { qputenv("TMPDIR", was); });
        std::unique_ptr<SmallDisk> disk;
        QString folder = path("tmp-" + tmp);
        if (tmp == "file") {
            QVERIFY(writeBytes(folder, "not a folder"));
        } else if (tmp == "full") {
            disk = std::make_unique<SmallDisk>(folder, 64);
            if (!disk->mounted())
                QSKIP("mounting a small file system needs root");
            QVERIFY(disk->fill());
        }
        qputenv("TMPDIR", QFile::encodeName(folder));
        LogCapture log;
        const QString file = path("work/config.ini");
        {
            auto store = start(file);
            store->setValue("LiveFps", "24");
            QVERIFY(store->sync());
            QVERIFY(store->saveDocInfoList({"svpczsjz_a_.pdf_1"}));
        }
        QVERIFY2(log.linesWith("not saved").isEmpty(), qPrintable(log.text()));
        QCOMPARE(m_told, QStringList());
        auto next = start(file);
        QCOMPARE(next->liveFps, 24);
        QCOMPARE(next->getDocInfoList(), QStringList{"svpczsjz_a_.pdf_1"});
    }

    // A save that removes keys (记住密码 unticked: the login forgotten) ended by a kill at any step:
    // the next start never brings the password back. The save keeps no copy of it under a second
    // name; killed before its new file took the old one's place, the login was simply not forgotten
    // yet (the save was never acknowledged).
    void aForgottenPasswordNeverComesBack_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("forgotten");
        QTest::newRow("killed once its old file is kept") << "kept" << false;
        QTest::newRow("killed once its new file took the old one's place") << "synced" << true;
        QTest::newRow("killed once it was checked") << "checked" << true;
        QTest::newRow("not killed") << "" << true;
    }
    void aForgottenPasswordNeverComesBack()
    {
        QFETCH(QString, step);
        QFETCH(bool, forgotten);
        const QString file = path("work/solvek.conf");
        {
            QSettings earlier(file, QSettings::NativeFormat);
            earlier.setValue("username", "13800000000");
            earlier.setValue("password", "secret-of-the-host");
            earlier.setValue("remember", true);
        }
        const pid_t child = ::fork();
        if (child == 0) {
            const QByteArray at = step.toLatin1();
            SaveFailures::setStepHookForTesting([at](const char* reached) {
                if (at == reached)
                    ::raise(SIGKILL);
            });
            QSettings settings(file, QSettings::NativeFormat);
            for (const char* key : {"username", "password", "remember"})
                settings.remove(key);
            QString why;
            const bool saved = SaveFailures::syncChecked(
                settings, {{"username", QVariant()}, {"password", QVariant()}, {"remember", QVariant()}},
                &why);
            ::_exit(saved ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QCOMPARE(WIFSIGNALED(status), !step.isEmpty());
        // The next start.
        SaveFailures::recoverInterruptedSave(file);
        QCOMPARE(bytesOf(file).contains("secret-of-the-host"), !forgotten);
        QCOMPARE(QDir(path("work")).entryList(QDir::Files | QDir::Hidden), QStringList{"solvek.conf"});
    }

    // What the host saved last is what the next start shows, whichever file took it: while the
    // working folder's config.ini cannot be used, the folder's own stand-in in the user's data
    // folder takes the saves (the host told where once a run, when it holds them: with the first
    // save it takes, then at each start); once config.ini can be replaced again, the stand-in is
    // carried back into it and retired. Each move with a setting and a document added in between,
    // and back. Started in /, which stays closed: another folder's start neither reads nor takes
    // nor retires /'s stand-in, and / shows what was saved there.
    void oneSettingsTruth_data()
    {
        QTest::addColumn<QString>("move");
        QTest::addColumn<bool>("readable"); // config.ini is read while moved
        QTest::newRow("config.ini mode 000") << "000" << false;
        QTest::newRow("config.ini mode 0400") << "0400" << true;
        QTest::newRow("folder 555") << "555" << true;
        QTest::newRow("folder open to all") << "0777" << false;
        QTest::newRow("started in /") << "/" << false;
    }
    void oneSettingsTruth()
    {
        // Root reads and writes a file without rights and a folder 555.
        RERUN_AS_NOBODY_WHEN_ROOT();
        QFETCH(QString, move);
        QFETCH(bool, readable);
        const QString folder = path("work");
        const QString file = folder + "/config.ini";
        QVERIFY(setFileMode(folder, 0700));
        QVERIFY(changeAndAdd(*start(file), 55, "svpczsjz_a_.pdf_1"));
        QVERIFY(m_told.isEmpty());

        const QString used = move == "/" ? QStringLiteral("/config.ini") : file;
        const QString standIn = CDataCenter::standInFor(used);
        const auto moveAway = [&] {
            if (move == "000" || move == "0400")
                return setFileMode(file, mode_t(move.toUInt(nullptr, 8)));
            if (move == "555" || move == "0777")
                return setFileMode(folder, mode_t(move.toUInt(nullptr, 8)));
            return true;
        };
        QVERIFY(moveAway());
        const auto back = qScopeGuard([&] { setFileMode(folder, 0700) && setFileMode(file, 0600); });
        for (int run = 1; run <= 2; ++run) {
            m_told.clear();
            auto store = start(used);
            QCOMPARE(m_told, run == 1 ? QStringList() : QStringList{"设置保存在" + standIn});
            QStringList shown = readable ? QStringList{"svpczsjz_a_.pdf_1"} : QStringList();
            if (run == 2)
                shown << "svpczsjz_b_.pdf_2";
            QCOMPARE(store->inputAudio, run == 2 ? 77 : readable ? 55 : 30);
            QCOMPARE(store->getDocInfoList(), shown);
            if (run == 1) {
                QVERIFY(changeAndAdd(*store, 77, "svpczsjz_b_.pdf_2"));
                QCOMPARE(m_told, QStringList{"设置保存在" + standIn});
            }
            QCOMPARE(store->settingsFileName(), standIn);
        }
        QVERIFY(setFileMode(folder, 0700) && setFileMode(file, 0600));

        m_told.clear();
        if (move == "/") {
            // Another folder: its own settings, and /'s stand-in as it was.
            const QByteArray left = bytesOf(standIn);
            {
                auto store = start(file);
                QCOMPARE(store->settingsFileName(), file);
                QCOMPARE(store->inputAudio, 55);
                QCOMPARE(store->getDocInfoList(), QStringList{"svpczsjz_a_.pdf_1"});
                QVERIFY(changeAndAdd(*store, 66, "svpczsjz_c_.pdf_3"));
            }
            QCOMPARE(bytesOf(standIn), left);
            QVERIFY(!bytesOf(file).contains("svpczsjz_b_.pdf_2"));
            auto store = start(used);
            QCOMPARE(store->inputAudio, 77);
            QCOMPARE(store->getDocInfoList(), QStringList{"svpczsjz_b_.pdf_2"});
            QCOMPARE(m_told, QStringList{"设置保存在" + standIn});
            return;
        }
        // Back: what was saved last shows, in config.ini, and the stand-in is retired.
        {
            auto store = start(file);
            QCOMPARE(store->settingsFileName(), file);
            QCOMPARE(store->inputAudio, 77);
            QCOMPARE(sorted(store->getDocInfoList()),
                     (QStringList{"svpczsjz_a_.pdf_1", "svpczsjz_b_.pdf_2"}));
            QVERIFY(!QFileInfo::exists(standIn));
            QVERIFY(changeAndAdd(*store, 88, "svpczsjz_c_.pdf_3"));
        }
        QCOMPARE(m_told, QStringList());
        auto store = start(file);
        QCOMPARE(store->inputAudio, 88);
        QCOMPARE(sorted(store->getDocInfoList()),
                 (QStringList{"svpczsjz_a_.pdf_1", "svpczsjz_b_.pdf_2", "svpczsjz_c_.pdf_3"}));
        QVERIFY(bytesOf(file).contains("InputAudio=88"));
        QVERIFY(!bytesOf(file).contains("stand-in"));
        QCOMPARE(QDir(SettingsStandIn::dataFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A stand-in of another folder (a run started in /) never shadows this folder's config.ini,
    // which then cannot be replaced: config.ini is what shows, and this folder's own stand-in takes
    // it with the saves that follow.
    void anotherFoldersStandInDoesNotShadowConfigIni()
    {
        RERUN_AS_NOBODY_WHEN_ROOT();
        const QString file = path("work/config.ini");
        QVERIFY(changeAndAdd(*start("/config.ini"), 44, "svpczsjz_x_.pdf_9"));
        const QString other = CDataCenter::standInFor("/config.ini");
        QVERIFY(QFileInfo::exists(other));
        const QByteArray left = bytesOf(other);
        QVERIFY(writeBytes(file,
                           "[setting]\nInputAudio=56\n\n[77]\n0=svpczsjz_a_.pdf_1\n1=svpczsjz_b_.pdf_2\n"
                           "count=2\n"));
        QVERIFY(setFileMode(file, 0400));
        const auto restore = qScopeGuard([&] { setFileMode(file, 0600); });
        for (int run = 1; run <= 2; ++run) {
            auto store = start(file);
            QCOMPARE(store->inputAudio, run == 1 ? 56 : 57);
            QCOMPARE(store->getDocInfoList().mid(0, 2),
                     (QStringList{"svpczsjz_a_.pdf_1", "svpczsjz_b_.pdf_2"}));
            QVERIFY(!store->getDocInfoList().contains("svpczsjz_x_.pdf_9"));
            if (run == 1)
                QVERIFY(changeAndAdd(*store, 57, "svpczsjz_c_.pdf_3"));
            else
                QVERIFY(store->getDocInfoList().contains("svpczsjz_c_.pdf_3"));
            QCOMPARE(store->settingsFileName(), CDataCenter::standInFor(file));
        }
        QCOMPARE(bytesOf(other), left);
    }

    // Another copy saving config.ini (or stopped while it saves: a debugger, SIGSTOP) holds its
    // folder's lock. The window's save does not wait for it, writes nothing it read before, and is
    // made, read anew, once that copy is done: the document that copy added stays listed.
    void anotherCopySavingHoldsNoWindowAndLosesNothing()
    {
        const QString folder = path("work");
        const QString file = folder + "/config.ini";
        auto store = start(file);
        QVERIFY(store->saveDocInfoList({"svpczsjz_a_.pdf_1"}));
        const QByteArray before = bytesOf(file);
        // The other copy read the list [a], then stopped; once let go, it writes [a, c].
        testsupport::OtherCopy other(folder, LOCK_EX, [file] {
            QSettings settings(file, QSettings::IniFormat);
            settings.setIniCodec("utf-8");
            settings.setValue("77/1", "svpczsjz_c_.pdf_3");
            settings.setValue("77/count", "2");
            settings.sync();
        });
        QVERIFY(other.locked());
        LogCapture log;
        QElapsedTimer call;
        call.start();
        const bool now = store->saveDocInfoList([](const QStringList& onDisk) {
            return std::optional<QStringList>(QStringList(onDisk) << "svpczsjz_b_.pdf_2");
        });
        store->setValue("LiveFps", "24");
        QVERIFY(!store->sync());
        // Returned while the other copy still holds the lock: nothing waited for it, nothing written.
        QVERIFY(!now);
        QVERIFY(store->savePending());
        QCOMPARE(bytesOf(file), before);
        // Not saved yet after a while: the host is told.
        QTRY_VERIFY_WITH_TIMEOUT(m_told.contains("文档列表保存失败"), 10000);
        QCOMPARE(bytesOf(file), before);
        other.letGo();
        QTRY_VERIFY_WITH_TIMEOUT(!store->savePending(), 10000);
        auto next = start(file);
        QCOMPARE(next->getDocInfoList(),
                 (QStringList{"svpczsjz_a_.pdf_1", "svpczsjz_c_.pdf_3", "svpczsjz_b_.pdf_2"}));
        QCOMPARE(next->liveFps, 24);
    }

    // A sign-in while another copy holds the per-user folder alone (looking at its own sign-in, or
    // stopped there): this one does not wait, takes nothing for no one's, and shares the folder
    // once the other lets it go.
    void aSignInDoesNotWaitForAnotherCopy()
    {
        const QString user = path("work/user");
        QVERIFY(QDir().mkpath(user));
        const QString running = user + "/" + UserFolderLock::kRunningFile;
        QVERIFY(writeBytes(running, ""));
        testsupport::OtherCopy other(running, LOCK_EX);
        QVERIFY(other.locked());
        UserFolderLock lock(user);
        QVERIFY(!lock.alone());
        other.letGo();
        // Shared now: no one else can hold the folder alone. Each probe lets go at once: a probe
        // that won the lock before the share came would otherwise hold it off for good.
        int refused = 0;
        const auto shared = [&] {
            const int probe = ::open(QFile::encodeName(running).constData(), O_RDONLY | O_CLOEXEC);
            if (probe < 0)
                return false;
            const bool held = ::flock(probe, LOCK_EX | LOCK_NB) != 0;
            refused = errno;
            ::close(probe);
            return held;
        };
        QVERIFY(QTest::qWaitFor(shared, 60000));
        QCOMPARE(refused, EWOULDBLOCK);
    }

    // A save lock that cannot be made (a folder in place of its file) is said once, not at every
    // try.
    void aLockThatCannotBeMadeIsSaidOnce()
    {
        const QString user = path("work/user");
        QVERIFY(QDir().mkpath(user + "/" + UserFolderLock::kSavingFile));
        LogCapture log;
        QElapsedTimer took;
        took.start();
        for (int i = 0; i < 20; ++i) {
            const UserFolderLock::Saving saving(user, UserFolderLock::kNoWait);
            QVERIFY(!saving.held() && !saving.busy());
        }
        QCOMPARE(log.linesWith("lock file not usable").size(), 1);
    }
};

QTEST_MAIN(tst_SettingsSaves)
#include "tst_SettingsSaves.moc"
