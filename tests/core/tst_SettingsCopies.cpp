// test-label: unit
// test-timeout: 900
// Copies of the program on one working folder, each in a process of its own, and kills at any
// moment: kills while saving config.ini and while saving the stand-in, two copies saving one file,
// kills at every step of carrying a stand-in back, and two copies started at the same moment after
// the host mended config.ini. Whatever was answered as saved is what the next start shows, no file
// is ever torn, and once the next start has run nothing is left beside the files. A copy stuck in
// another folder's save holds none of this folder's.
#include "core/DataCenter.h"
#include "core/SaveFailures.h"
#include "core/SettingsStandIn.h"
#include "core/UserFolderLock.h"
#include "support/FileMode.h"
#include "support/OtherCopy.h"
#include "support/StoreCopy.h"
#include "support/StoreDir.h"
#include "support/StoreRuns.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <thread>
#include <unistd.h>

using testsupport::bytesOf;
using testsupport::StoreCopy;

namespace
{

// A save answered as done, or a failure said: the copy ends with 1.
bool saveUntilDone(CDataCenter& store)
{
    for (int attempt = 0; attempt < 2000; ++attempt) {
        if (store.sync())
            return true;
        if (!store.savePending())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

const QString kA = QStringLiteral("svpczsjz_a_.pdf_1");

} // namespace

class tst_SettingsCopies : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QStringList m_told;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Whether the file reads whole as a settings file (not torn).
    static bool whole(const QString& file)
    {
        QMap<QString, QString> keys;
        QString why;
        return SaveFailures::readSettingsFile(file, QSettings::IniFormat, "utf-8",
                                              CDataCenter::kMaxSettingsBytes, &keys, &why);
    }

    // What stands in the working folder and the data folder besides config.ini, a stand-in and the
    // copy it keeps of config.ini.
    QStringList leftBeside() const
    {
        QStringList left;
        for (const QString& name :
             QDir(path("work"))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            if (name != "config.ini")
                left << "work/" + name;
        for (const QString& name :
             QDir(SettingsStandIn::dataFolder())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            if (!name.endsWith(".ini") && !name.endsWith(".base"))
                left << "settings/" + name;
        return left;
    }

    // A config.ini read-only with the stand-in holding a setting and a document saved in it.
    bool standInWithSaves()
    {
        const QString file = path("work/config.ini");
        QFile::remove(file);
        return testsupport::changeAndAdd(*testsupport::startIn(file), 55, kA) && setFileMode(file, 0400) &&
               testsupport::startIn(file)->saveDocInfoList({kA, "svpczsjz_b_.pdf_2"}) &&
               QFileInfo::exists(CDataCenter::standInFor(file));
    }

private slots:
    void initTestCase() { QVERIFY(testsupport::useStoreDir(m_dir)); }

    void init() { QVERIFY(testsupport::freshStoreRun(m_dir, {"work"}, &m_told)); }

    void cleanup()
    {
        setFileMode(path("work/config.ini"), 0600);
        SaveFailures::setTeller({});
        SaveFailures::setStepHookForTesting({});
    }

    // Kills at any moment while a copy saves, round after round, with a setting and a list that
    // grows: the file always reads whole, every save answered as done is there at the next start
    // (a save under way may be there too, or not), and the next start leaves nothing beside the
    // file. With config.ini taking the saves, and with config.ini read-only (the stand-in takes them).
    void killsWhileSaving_data()
    {
        QTest::addColumn<bool>("standIn");
        QTest::newRow("config.ini") << false;
        QTest::newRow("the stand-in") << true;
    }
    void killsWhileSaving()
    {
        QFETCH(bool, standIn);
        // Root writes a read-only file.
        if (standIn)
            RERUN_AS_NOBODY_WHEN_ROOT();
        const QString file = path("work/config.ini");
        if (standIn)
            QVERIFY(standInWithSaves());
        const QString saved = standIn ? CDataCenter::standInFor(file) : file;
        qint64 round = 0;
        int torn = 0, lost = 0, left = 0;
        for (int kill = 0; kill < 100; ++kill) {
            StoreCopy copy([&](StoreCopy& self) {
                auto store = testsupport::startIn(file);
                for (qint64 value = round + 1;; ++value) {
                    store->setValue("Round", QString::number(value));
                    if (!saveUntilDone(*store))
                        return 1;
                    self.ack(value);
                    if (!store->saveDocInfoList([value](const QStringList& onDisk) {
                            return std::optional<QStringList>(
                                QStringList(onDisk.mid(onDisk.size() > 20 ? 1 : 0))
                                << QStringLiteral("svpczsjz_r%1_.pdf_1").arg(value));
                        }))
                        return 1;
                    self.ack(-value);
                }
            });
            QVERIFY(copy.started());
            // The copy gets far enough to have saved once, then dies somewhere in a save.
            QVERIFY(QTest::qWaitFor([&] { return !copy.acks().isEmpty(); }, 30000));
            std::this_thread::sleep_for(
                std::chrono::microseconds(QRandomGenerator::global()->bounded(20000)));
            copy.kill();
            const QList<qint64> acks = copy.acks();
            qint64 lastSetting = 0, lastList = 0;
            for (const qint64 ack : acks)
                ack > 0 ? void(lastSetting = ack) : void(lastList = -ack);
            torn += !whole(saved);
            auto next = testsupport::startIn(file);
            const qint64 shown = next->getInt("Round");
            const QStringList list = next->getDocInfoList();
            const bool kept = shown == lastSetting || shown == lastSetting + 1;
            const bool listed =
                lastList == 0 || list.contains(QStringLiteral("svpczsjz_r%1_.pdf_1").arg(lastList));
            lost += !kept || !listed;
            if (!kept || !listed)
                qWarning() << "round" << kill << "acknowledged" << lastSetting << lastList << "shown" << shown
                           << list;
            round = shown;
            next.reset();
            const QStringList beside = leftBeside();
            left += !beside.isEmpty();
            if (!beside.isEmpty())
                qWarning() << "left beside the file:" << beside;
        }
        QCOMPARE(torn, 0);
        QCOMPARE(lost, 0);
        QCOMPARE(left, 0);
        QVERIFY(round >= 100);
    }

    // Two copies saving one config.ini at once, each its own setting, killed at any moment: the file
    // reads whole, neither copy's acknowledged save is lost, nothing is left beside it.
    void twoCopiesSavingOneFileKilled()
    {
        const QString file = path("work/config.ini");
        QMap<QString, qint64> from{{"First", 0}, {"Second", 0}};
        int torn = 0, lost = 0, left = 0;
        for (int kill = 0; kill < 60; ++kill) {
            std::vector<std::unique_ptr<StoreCopy>> copies;
            for (const QString& key : from.keys()) {
                const qint64 start = from.value(key);
                copies.push_back(std::make_unique<StoreCopy>([file, key, start](StoreCopy& self) {
                    auto store = testsupport::startIn(file);
                    for (qint64 value = start + 1;; ++value) {
                        store->setValue(key, QString::number(value));
                        if (!saveUntilDone(*store))
                            return 1;
                        self.ack(value);
                        // A host's saves come now and then: the other copy gets its turns.
                        std::this_thread::sleep_for(
                            std::chrono::microseconds(QRandomGenerator::system()->bounded(1000, 5000)));
                    }
                }));
            }
            for (auto& copy : copies)
                QVERIFY(QTest::qWaitFor([&] { return !copy->acks().isEmpty(); }, 30000));
            std::this_thread::sleep_for(
                std::chrono::microseconds(QRandomGenerator::global()->bounded(20000)));
            // One, then the other, at another moment of its save.
            copies.at(kill % 2)->kill();
            std::this_thread::sleep_for(std::chrono::microseconds(QRandomGenerator::global()->bounded(3000)));
            copies.at(1 - kill % 2)->kill();
            torn += !whole(file);
            auto next = testsupport::startIn(file);
            int i = 0;
            for (const QString& key : from.keys()) {
                const QList<qint64> acks = copies.at(i++)->acks();
                const qint64 shown = next->getInt(key);
                if (shown != acks.last() && shown != acks.last() + 1) {
                    ++lost;
                    qWarning() << key << "acknowledged" << acks.last() << "shown" << shown;
                }
                from[key] = shown;
            }
            next.reset();
            left += !leftBeside().isEmpty();
        }
        QCOMPARE(torn, 0);
        QCOMPARE(lost, 0);
        QCOMPARE(left, 0);
    }

    // A start that carries the stand-in back into config.ini, killed at each step of it in turn (and
    // of the save that follows): the next start shows every setting and document that was saved,
    // and leaves nothing beside the files.
    void killsAtEveryStepOfCarryingBack()
    {
        RERUN_AS_NOBODY_WHEN_ROOT();
        const QString file = path("work/config.ini");
        int steps = 0;
        for (int step = 1;; ++step) {
            QVERIFY(standInWithSaves());
            QVERIFY(setFileMode(file, 0600)); // mended
            StoreCopy copy([&](StoreCopy&) {
                int reached = 0;
                SaveFailures::setStepHookForTesting([&reached, step](const char*) {
                    if (++reached == step)
                        ::raise(SIGKILL);
                });
                auto store = testsupport::startIn(file);
                store->setValue("LiveFps", "24");
                return saveUntilDone(*store) ? 0 : 1;
            });
            const int end = copy.wait();
            auto next = testsupport::startIn(file);
            QCOMPARE(next->settingsFileName(), file);
            QCOMPARE(next->inputAudio, 55);
            QCOMPARE(next->getDocInfoList(), (QStringList{kA, "svpczsjz_b_.pdf_2"}));
            QVERIFY(!QFileInfo::exists(CDataCenter::standInFor(file)));
            QVERIFY(whole(file));
            if (end == 0)
                QCOMPARE(next->liveFps, 24);
            next.reset();
            QCOMPARE(leftBeside(), QStringList());
            if (end == 0)
                break;
            QCOMPARE(end, -1);
            steps = step;
            QVERIFY(step < 100);
        }
        QVERIFY2(steps >= 8,
                 qPrintable(QString::number(steps))); // every step of the carrying back and the save
    }

    // Two copies started at the same moment after the host mended config.ini, each saving a
    // setting of its own: one carries the stand-in back, the other goes on it or finds it carried
    // back, and the next start shows both settings, round after round.
    void twoCopiesStartedTogetherAfterTheMend()
    {
        RERUN_AS_NOBODY_WHEN_ROOT();
        const QString file = path("work/config.ini");
        int lost = 0, failed = 0;
        for (int round = 1; round <= 60; ++round) {
            QVERIFY(standInWithSaves());
            QVERIFY(setFileMode(file, 0600));
            std::vector<std::unique_ptr<StoreCopy>> copies;
            for (const char* key : {"InputAudio", "OutPutAudio"})
                copies.push_back(std::make_unique<StoreCopy>(
                    [file, key, round](StoreCopy& self) {
                        auto store = testsupport::startIn(file);
                        store->setValue(key, QString::number(round));
                        if (!saveUntilDone(*store))
                            return 1;
                        self.ack(round);
                        return 0;
                    },
                    true));
            for (auto& copy : copies)
                copy->go();
            for (auto& copy : copies)
                failed += copy->wait() != 0;
            auto next = testsupport::startIn(file);
            if (next->inputAudio != round || next->outPutAudio != round) {
                ++lost;
                qWarning() << "round" << round << "shows" << next->inputAudio << next->outPutAudio;
            }
            QCOMPARE(next->getDocInfoList(), (QStringList{kA, "svpczsjz_b_.pdf_2"}));
            next.reset();
            QVERIFY(!QFileInfo::exists(CDataCenter::standInFor(file)));
            QCOMPARE(leftBeside(), QStringList());
            QFile::remove(file);
        }
        QCOMPARE(failed, 0);
        QCOMPARE(lost, 0);
    }

    // A copy stuck in the save of another folder's stand-in (stopped there: a debugger, SIGSTOP)
    // holds none of this folder's: this copy's setting and document are saved in this folder's
    // stand-in at once, and at its quit, with nothing said but where they are.
    void aCopyStuckInAnotherFoldersSaveHoldsNoneOfThisOnes()
    {
        RERUN_AS_NOBODY_WHEN_ROOT();
        const QString file = path("work/config.ini");
        const QString other = path("other/config.ini");
        QVERIFY(QDir().mkpath(path("other")));
        QVERIFY(standInWithSaves());
        // Stuck as this version is, and as an earlier version was (it held the whole data folder).
        const FileLock stuck(SettingsStandIn::lockFile(), SettingsStandIn(other).lockName(),
                             FileLock::Kind::Saving);
        QVERIFY(stuck.held());
        testsupport::OtherCopy earlier(SettingsStandIn::dataFolder(), LOCK_EX);
        QVERIFY(earlier.locked());
        m_told.clear();
        {
            auto store = testsupport::startIn(file);
            store->setValue("LiveFps", "24");
            QVERIFY(store->sync());
            store->setValue("InputAudio", "66");
            QVERIFY(store->saveDocInfoList([](const QStringList& onDisk) {
                return std::optional<QStringList>(QStringList(onDisk) << "svpczsjz_c_.pdf_3");
            }));
            store->setValue("OutPutAudio", "44");
        } // the quit
        QCOMPARE(m_told, QStringList{"设置保存在" + CDataCenter::standInFor(file)});
        auto next = testsupport::startIn(file);
        QCOMPARE(next->liveFps, 24);
        QCOMPARE(next->inputAudio, 66);
        QCOMPARE(next->outPutAudio, 44);
        QCOMPARE(next->getDocInfoList(), (QStringList{kA, "svpczsjz_b_.pdf_2", "svpczsjz_c_.pdf_3"}));
    }
};

QTEST_MAIN(tst_SettingsCopies)
#include "tst_SettingsCopies.moc"
