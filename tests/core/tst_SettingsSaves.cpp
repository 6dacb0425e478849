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
#include "core/SettingsBound.h"
#include "support/DocumentFixtures.h"
#include "support/FileMode.h"
#include "support/LogCapture.h"
#include "support/OtherCopy.h"
#include "support/SmallDisk.h"
#include "support/StoreDir.h"
#include "support/StoreRuns.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::bytesOf;
using testsupport::changeAndAdd;
using testsupport::writeBytes;

namespace
{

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

private slots:
    void initTestCase() { QVERIFY(testsupport::useStoreDir(m_dir)); }

    void init() { QVERIFY(testsupport::freshStoreRun(m_dir, {"work"}, &m_told)); }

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
            auto store = testsupport::startIn(file);
            store->setValue("LiveFps", "24");
            QVERIFY(store->sync());
            QVERIFY(store->saveDocInfoList({"svpczsjz_a_.pdf_1"}));
        }
        QVERIFY2(log.linesWith("not saved").isEmpty(), qPrintable(log.text()));
        QCOMPARE(m_told, QStringList());
        auto next = testsupport::startIn(file);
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
        QVERIFY(changeAndAdd(*testsupport::startIn(file), 55, "svpczsjz_a_.pdf_1"));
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
            auto store = testsupport::startIn(used);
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
                auto store = testsupport::startIn(file);
                QCOMPARE(store->settingsFileName(), file);
                QCOMPARE(store->inputAudio, 55);
                QCOMPARE(store->getDocInfoList(), QStringList{"svpczsjz_a_.pdf_1"});
                QVERIFY(changeAndAdd(*store, 66, "svpczsjz_c_.pdf_3"));
            }
            QCOMPARE(bytesOf(standIn), left);
            QVERIFY(!bytesOf(file).contains("svpczsjz_b_.pdf_2"));
            auto store = testsupport::startIn(used);
            QCOMPARE(store->inputAudio, 77);
            QCOMPARE(store->getDocInfoList(), QStringList{"svpczsjz_b_.pdf_2"});
            QCOMPARE(m_told, QStringList{"设置保存在" + standIn});
            return;
        }
        // Back: what was saved last shows, in config.ini, and the stand-in is retired.
        {
            auto store = testsupport::startIn(file);
            QCOMPARE(store->settingsFileName(), file);
            QCOMPARE(store->inputAudio, 77);
            QCOMPARE(sorted(store->getDocInfoList()),
                     (QStringList{"svpczsjz_a_.pdf_1", "svpczsjz_b_.pdf_2"}));
            QVERIFY(!QFileInfo::exists(standIn));
            QVERIFY(changeAndAdd(*store, 88, "svpczsjz_c_.pdf_3"));
        }
        QCOMPARE(m_told, QStringList());
        auto store = testsupport::startIn(file);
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
        QVERIFY(changeAndAdd(*testsupport::startIn("/config.ini"), 44, "svpczsjz_x_.pdf_9"));
        const QString other = CDataCenter::standInFor("/config.ini");
        QVERIFY(QFileInfo::exists(other));
        const QByteArray left = bytesOf(other);
        QVERIFY(writeBytes(file,
                           "[setting]\nInputAudio=56\n\n[77]\n0=svpczsjz_a_.pdf_1\n1=svpczsjz_b_.pdf_2\n"
                           "count=2\n"));
        QVERIFY(setFileMode(file, 0400));
        const auto restore = qScopeGuard([&] { setFileMode(file, 0600); });
        for (int run = 1; run <= 2; ++run) {
            auto store = testsupport::startIn(file);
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
        auto store = testsupport::startIn(file);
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
        auto next = testsupport::startIn(file);
        QCOMPARE(next->getDocInfoList(),
                 (QStringList{"svpczsjz_a_.pdf_1", "svpczsjz_c_.pdf_3", "svpczsjz_b_.pdf_2"}));
        QCOMPARE(next->liveFps, 24);
    }

    // The store writes what it reads back: a host's list of 10,000 documents with long names (30
    // Chinese characters) is saved and read back whole beside the settings; a save that would make
    // the file pass the bound is refused before anything is written (the list; the settings saved
    // with it are saved), said, and the next start reads everything that was saved.
    void whatTheStoreWritesItReads()
    {
        const QString file = path("work/config.ini");
        QStringList keys;
        for (int i = 0; i < 18000; ++i) {
            QString name;
            for (int c = 0; c < 30; ++c)
                name += QChar(0x4e00 + (i * 31 + c * 7) % 20000);
            keys << QStringLiteral("svpczsjz_%1_.pptx_%2").arg(name).arg(1000000 + i);
        }
        const QStringList tenThousand = keys.mid(0, 10000);
        {
            auto store = testsupport::startIn(file);
            store->setValue("LiveFps", "24");
            QVERIFY(store->saveDocInfoList(tenThousand));
        }
        const qint64 size = QFileInfo(file).size();
        QVERIFY2(size > 1000000 && size < CDataCenter::kMaxSettingsBytes, qPrintable(QString::number(size)));
        QCOMPARE(m_told, QStringList());
        const QByteArray before = bytesOf(file);
        LogCapture log;
        {
            auto store = testsupport::startIn(file);
            QCOMPARE(store->getDocInfoList(), tenThousand);
            QCOMPARE(store->liveFps, 24);
            store->setValue("InputAudio", "66");
            QVERIFY(!store->saveDocInfoList(keys));
            QCOMPARE(m_told, QStringList{"文档列表保存失败"});
        }
        QCOMPARE(log.linesWith("refused: the file would take up to").size(), 1);
        QVERIFY(QFileInfo(file).size() < CDataCenter::kMaxSettingsBytes);
        QVERIFY(bytesOf(file) != before);
        auto next = testsupport::startIn(file);
        QCOMPARE(next->getDocInfoList(), tenThousand);
        QCOMPARE(next->inputAudio, 66);
        QCOMPARE(next->liveFps, 24);
        QCOMPARE(m_told, QStringList{"文档列表保存失败"});
    }

    // The size a save is judged by is never less than what Qt's INI writer makes of its keys and
    // values, whatever they hold, and close to it for ordinary text.
    void theBoundJudgesWhatIsWritten_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "setting/LiveFps"
                               << "24";
        QTest::newRow("Chinese") << "77/0"
                                 << "svpczsjz_第一讲课件讲义_.pptx_123";
        QTest::newRow("separators") << "77/1"
                                    << "a,b;c=d";
        QTest::newRow("spaces at the ends") << "77/2"
                                            << " both ";
        QTest::newRow("quotes and backslashes") << "77/3"
                                                << "say \"hi\" \\ there";
        QTest::newRow("control characters")
            << "77/4" << QString("tab\tline\nbell\a") + QChar(1) + "ab" + QChar(0) + "f0";
        QTest::newRow("beyond the basic plane") << "77/5" << QString::fromUtf8("emoji 😀 and 𝄞");
        QTest::newRow("an at sign first") << "77/6"
                                          << "@ByteArray(not one)";
        QTest::newRow("Latin-1 and a lone surrogate") << "77/7" << QString("é ß ") + QChar(0xd800);
        QTest::newRow("a key of its own") << QString::fromUtf8("设置/键 名%") << "x";
        QTest::newRow("no group") << "General"
                                  << "y";
        QTest::newRow("a long key") << "setting/" + QString(300, 'k') << QString(3000, QChar(0x4e2d));
    }
    void theBoundJudgesWhatIsWritten()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QString file = path("work/bound.ini");
        QFile::remove(file);
        QMap<QString, QVariant> keys{{"setting/InputAudio", "55"}, {key, SaveFailures::storedValue(value)}};
        {
            QSettings settings(file, QSettings::IniFormat);
            settings.setIniCodec("utf-8");
            for (auto it = keys.cbegin(); it != keys.cend(); ++it)
                settings.setValue(it.key(), it.value());
        }
        const qint64 written = QFileInfo(file).size();
        const qint64 judged = SettingsBound::bytesAtMost(keys);
        QVERIFY2(written <= judged && judged <= written + 4 * value.size() + 8,
                 qPrintable(QStringLiteral("%1 written, %2 judged").arg(written).arg(judged)));
    }

    // Another copy's save of the same length in the same millisecond (Qt's settings object reads
    // its file again only when its size or millisecond changed): the next save of this copy reads
    // the file afresh and keeps what the other saved.
    void anotherCopysSaveInTheSameMillisecondIsKept()
    {
        const QString file = path("work/config.ini");
        auto store = testsupport::startIn(file);
        store->setValue("InputAudio", "55");
        QVERIFY(store->sync());
        QCOMPARE(bytesOf(file), QByteArray("[setting]\nInputAudio=55\n"));
        struct stat was;
        QVERIFY(::stat(QFile::encodeName(file).constData(), &was) == 0);
        // The other copy's save: a new file renamed over, its time that of the one it replaced.
        const QString theirs = path("work/config.ini.theirs");
        QVERIFY(writeBytes(theirs, "[setting]\nInputAudio=66\n"));
        const struct timespec times[2] = {{0, UTIME_OMIT}, was.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(theirs).constData(), times, 0) == 0);
        QVERIFY(::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(file).constData()) == 0);
        store->setValue("LiveFps", "24");
        QVERIFY(store->sync());
        QCOMPARE(bytesOf(file), QByteArray("[setting]\nInputAudio=66\nLiveFps=24\n"));
    }

    // Another copy holds the save lock when this one ends: what was not saved is named, the
    // settings as well as the list.
    void aQuitWhileAnotherCopySavesNamesWhatWasLost()
    {
        const QString folder = path("work");
        auto store = testsupport::startIn(folder + "/config.ini");
        QVERIFY(store->saveDocInfoList({"svpczsjz_a_.pdf_1"}));
        testsupport::OtherCopy other(folder, LOCK_EX);
        QVERIFY(other.locked());
        LogCapture log;
        store->setValue("InputAudio", "66");
        QVERIFY(!store->saveDocInfoList({"svpczsjz_a_.pdf_1", "svpczsjz_b_.pdf_2"}));
        store.reset();
        QCOMPARE(m_told, (QStringList{"文档列表保存失败", "设置保存失败"}));
        QCOMPARE(log.linesWith("not saved: InputAudio, the document list").size(), 1);
    }

    // Where the settings are kept is said only when it is so: with config.ini read-only and a data
    // folder that cannot be written, a start says nothing (nothing is saved, and nothing fails),
    // and a change the host makes is said not saved.
    void whereTheSettingsAreIsSaidOnlyWhenTrue()
    {
        // Root writes read-only files and folders.
        RERUN_AS_NOBODY_WHEN_ROOT();
        const QString file = path("work/config.ini");
        QVERIFY(changeAndAdd(*testsupport::startIn(file), 55, "svpczsjz_a_.pdf_1"));
        QVERIFY(QDir().mkpath(path("data")) && setFileMode(path("data"), 0500) && setFileMode(file, 0400));
        const auto restore = qScopeGuard([&] { setFileMode(path("data"), 0700) && setFileMode(file, 0600); });
        LogCapture log;
        for (int run = 1; run <= 2; ++run) {
            auto store = testsupport::startIn(file);
            QCOMPARE(store->inputAudio, 55);
            QCOMPARE(m_told, QStringList());
        }
        QVERIFY2(log.linesWith("not saved").isEmpty(), qPrintable(log.text()));
        auto store = testsupport::startIn(file);
        store->setValue("InputAudio", "77");
        QVERIFY(!store->sync());
        QCOMPARE(m_told, QStringList{"设置保存失败"});
    }

    // What a save ended by a kill left beside the file it saved is removed at the next start: only
    // the program's own names for it (a name no host chooses, with a random part), regular files of
    // the user's, and only while no other copy saves there. The host's own files stay, whatever
    // their names: a copy kept before a hand edit (".backup", ".origin", ".before" and the like), and
    // a "config.ini.XXXXXX" an earlier version could have left, which nothing tells from the host's.
    void onlyWhatTheProgramMadeIsRemovedAtTheNextStart()
    {
        const QString folder = path("work");
        const QString file = folder + "/config.ini";
        QVERIFY(changeAndAdd(*testsupport::startIn(file), 55, "svpczsjz_a_.pdf_1"));
        const QString standIn = CDataCenter::standInFor(file);
        const QString data = SettingsStandIn::dataFolder();
        QVERIFY(QDir().mkpath(data));
        const QString name = QFileInfo(standIn).completeBaseName();
        const QStringList ours{"work/.config.ini.solvek-save-0123456789abcdef",
                               "work/.config.ini.solvek-save-0123456789abcdef.lock",
                               "work/.config.ini.solvek-save-fedcba9876543210.AbCdEf",
                               "settings/." + name + ".ini.solvek-save-00000000000000ff",
                               "settings/." + name + ".0123456789abcdef.base.solvek-save-0a0a0a0a0a0a0a0a"};
        QStringList hosts{"work/config.ini.AbCdEf", // an earlier version's save file, or the host's copy
                          "work/.config.ini.solvek-save-0123",
                          "work/config.ini.solvek-save-0123456789abcdef",
                          "work/.other.ini.solvek-save-0123456789abcdef",
                          "work/.config.ini.swp",
                          "work/config.ini~",
                          // Other programs' saves and locks: rsync's, Emacs', Vim's, dpkg's.
                          "work/.config.ini.Ab12Cd",
                          "work/#config.ini#",
                          "work/.#config.ini",
                          "work/4913",
                          "work/config.ini.dpkg-old",
                          "settings/" + name + ".ini.QwErTy",
                          "settings/.other.ini.solvek-save-0123456789abcdef"};
        // The names hosts give a copy made before a hand edit.
        for (const char* suffix : {"backup", "origin", "before", "bak", "old", "orig", "save", "1", "copy"})
            hosts << QStringLiteral("work/config.ini.%1").arg(suffix);
        const auto at = [&](const QString& name) {
            return name.startsWith("work/") ? path(name) : data + name.mid(QStringLiteral("settings").size());
        };
        for (const QString& name : ours + hosts)
            QVERIFY(writeBytes(at(name), "[setting]\nInputAudio=12\n"));
        QVERIFY(QFile::link(file, folder + "/.config.ini.solvek-save-aaaaaaaaaaaaaaaa"));
        {
            // Another copy saving there: nothing of it is touched.
            testsupport::OtherCopy other(folder, LOCK_EX);
            QVERIFY(other.locked());
            testsupport::startIn(file);
            QVERIFY(QFileInfo::exists(at(ours.first())));
        }
        QCOMPARE(testsupport::startIn(file)->inputAudio, 55);
        for (const QString& name : ours)
            QVERIFY2(!QFileInfo::exists(at(name)), qPrintable(name));
        for (const QString& name : hosts)
            QVERIFY2(bytesOf(at(name)) == "[setting]\nInputAudio=12\n", qPrintable(name));
        QVERIFY(QFileInfo(folder + "/.config.ini.solvek-save-aaaaaaaaaaaaaaaa").isSymLink());
    }

    // Qt's own lock files of a save, left empty by a kill as they were made: they name no process,
    // and Qt would wait for them to age (30 s) on the window's thread. The next save does not wait
    // for them: beside a save with none left, measured in the same run, it takes far less than
    // Qt's wait.
    void anEmptyLockAKillLeftHoldsNoSave_data()
    {
        QTest::addColumn<QByteArray>("lock"); // config.ini.lock
        QTest::addColumn<bool>("removing");   // config.ini.lock.rmlock, empty
        QTest::newRow("an empty lock") << QByteArray() << false;
        QTest::newRow("an ended process's lock, and an empty one of its removal")
            << "2147483646\nsolvek\n" + QSysInfo::machineHostName().toUtf8() + "\n"
            << true;
    }
    void anEmptyLockAKillLeftHoldsNoSave()
    {
        QFETCH(QByteArray, lock);
        QFETCH(bool, removing);
        const QString file = path("work/config.ini");
        auto store = testsupport::startIn(file);
        store->setValue("InputAudio", "55");
        QElapsedTimer took;
        took.start();
        QVERIFY(store->sync());
        const qint64 plain = took.elapsed();
        QVERIFY(writeBytes(file + ".lock", lock));
        QVERIFY(!removing || writeBytes(file + ".lock.rmlock", QByteArray()));
        store->setValue("InputAudio", "66");
        took.restart();
        QVERIFY(store->sync());
        const qint64 withLock = took.elapsed();
        QVERIFY2(withLock < plain + 15000,
                 qPrintable(QStringLiteral("%1 ms, %2 ms without").arg(withLock).arg(plain)));
        QVERIFY(bytesOf(file).contains("InputAudio=66"));
    }

    // The notice of a settings file set aside names it with one slash.
    void theSetAsideNoticeNamesTheFileOnce()
    {
        QVERIFY(QDir::setCurrent(path("work")));
        const auto back = qScopeGuard([this] { QDir::setCurrent(m_dir.path()); });
        QVERIFY(writeBytes(path("work/config.ini"),
                           "[setting]\nx=" + QByteArray(CDataCenter::kMaxSettingsBytes, 'x')));
        {
            CDataCenter store;
        }
        const QStringList aside = QDir(path("work")).entryList({"config.ini.too-large-*"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(m_told, QStringList{"设置文件过大未读取，已另存为" + path("work/") + aside.first()});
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
