// test-label: unit
// test-timeout: 240
// The stand-in of a working folder's config.ini: which file holds the truth is decided by what the
// program saved, never by file times (a clock hours ahead or behind, equal times) and a hand edit
// of config.ini made while the program is closed is kept; the stand-in belongs to its own folder
// (another folder's start never reads, takes or retires it; the earlier versions' single stand-in
// is taken by the first folder that needs one); a save config.ini stops taking during a run goes to the
// stand-in, and the next start shows it.
#include "core/DataCenter.h"
#include "core/SaveFailures.h"
#include "core/SettingsStandIn.h"
#include "support/FileMode.h"
#include "support/LogCapture.h"
#include "support/SmallDisk.h"
#include "support/StoreDir.h"
#include "support/StoreRuns.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(SettingsStandIn::Keys)

using testsupport::bytesOf;
using testsupport::changeAndAdd;
using testsupport::writeBytes;

namespace
{

// The file's modification time: `seconds` from now, or that of `like`.
bool setTime(const QString& path, qint64 seconds, const QString& like = QString())
{
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
    struct stat st;
    if (!like.isEmpty()) {
        if (::stat(QFile::encodeName(like).constData(), &st) != 0)
            return false;
        times[1] = st.st_mtim;
    } else {
        times[1].tv_sec = ::time(nullptr) + seconds;
    }
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

const QString kA = QStringLiteral("svpczsjz_a_.pdf_1");
const QString kB = QStringLiteral("svpczsjz_b_.pdf_2");
const QString kC = QStringLiteral("svpczsjz_c_.pdf_3");
const QString kD = QStringLiteral("svpczsjz_d_.pdf_4");

} // namespace

class tst_SettingsStandIn : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QStringList m_told;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // The host edits the read-only config.ini by hand (the program closed): `edit` applied to its
    // text.
    static bool editByHand(const QString& file, const std::function<QByteArray(QByteArray)>& edit)
    {
        return setFileMode(file, 0600) && writeBytes(file, edit(bytesOf(file))) && setFileMode(file, 0400);
    }

private slots:
    void initTestCase() { QVERIFY(testsupport::useStoreDir(m_dir)); }

    void init() { QVERIFY(testsupport::freshStoreRun(m_dir, {"work", "other"}, &m_told)); }

    void cleanup() { SaveFailures::setTeller({}); }

    // config.ini saved (the clock hours ahead, or behind, or at the same second as the stand-in's
    // saves), then read-only: the sessions that follow save in the stand-in, and what they saved
    // shows at every start and is carried back once config.ini takes writes again. A hand edit of
    // config.ini while the program is closed is the host's: each key it changed, added or removed is
    // kept over the stand-in's, the rest is what the program saved.
    void theTruthIsWhatWasSavedNotTheClock_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("input");         // InputAudio at the start after
        QTest::addColumn<int>("fps");           // LiveFps from then on
        QTest::addColumn<QStringList>("shown"); // the list at the start after
        const QStringList saved{kA, kB};
        QTest::newRow("config.ini saved with the clock 8 h ahead") << "ahead" << 77 << 30 << saved;
        QTest::newRow("the stand-in saved with the clock 8 h behind") << "behind" << 77 << 30 << saved;
        QTest::newRow("equal times") << "equal" << 77 << 30 << saved;
        QTest::newRow("a hand edit of another setting while closed") << "other setting" << 77 << 24 << saved;
        QTest::newRow("a hand edit of the same setting and of the list while closed")
            << "same setting" << 60 << 30 << QStringList{kB, kC};
    }
    void theTruthIsWhatWasSavedNotTheClock()
    {
        // Root writes a read-only file.
        RERUN_AS_NOBODY_WHEN_ROOT();
        QFETCH(QString, then);
        QFETCH(int, input);
        QFETCH(int, fps);
        QFETCH(QStringList, shown);
        const QString file = path("work/config.ini");
        const QString standIn = CDataCenter::standInFor(file);
        QVERIFY(changeAndAdd(*testsupport::startIn(file), 55, kA));
        if (then == "ahead")
            QVERIFY(setTime(file, 8 * 3600));
        QVERIFY(setFileMode(file, 0400));
        const auto restore = qScopeGuard([&] { setFileMode(file, 0600); });
        {
            auto store = testsupport::startIn(file);
            QCOMPARE(store->inputAudio, 55);
            QVERIFY(changeAndAdd(*store, 77, kB));
            QCOMPARE(store->settingsFileName(), standIn);
        }
        if (then == "behind") {
            QVERIFY(setTime(standIn, -8 * 3600));
        } else if (then == "equal") {
            QVERIFY(setTime(standIn, 0, file));
        } else if (then == "other setting") {
            QVERIFY(editByHand(file, [](QByteArray text) {
                return text.replace("[setting]\n", "[setting]\nLiveFps=24\n");
            }));
        } else if (then == "same setting") {
            QVERIFY(editByHand(file, [](QByteArray text) {
                return text.replace("InputAudio=55", "InputAudio=60")
                    .replace("0=" + kA.toUtf8(), "0=" + kC.toUtf8());
            }));
        }
        m_told.clear();
        {
            auto store = testsupport::startIn(file);
            QCOMPARE(m_told, QStringList{"设置保存在" + standIn});
            QCOMPARE(store->inputAudio, input);
            QCOMPARE(store->liveFps, fps);
            QCOMPARE(store->getDocInfoList(), shown);
            QVERIFY(changeAndAdd(*store, 78, kD));
        }
        // Once more read-only: what the last run saved, the edit still kept.
        {
            auto store = testsupport::startIn(file);
            QCOMPARE(store->inputAudio, 78);
            QCOMPARE(store->liveFps, fps);
            QCOMPARE(store->getDocInfoList(), shown + QStringList{kD});
        }
        QVERIFY(setFileMode(file, 0600));
        m_told.clear();
        {
            auto store = testsupport::startIn(file);
            QCOMPARE(store->settingsFileName(), file);
            QCOMPARE(store->inputAudio, 78);
            QCOMPARE(store->liveFps, fps);
            QCOMPARE(store->getDocInfoList(), shown + QStringList{kD});
            QVERIFY(!QFileInfo::exists(standIn));
        }
        QCOMPARE(m_told, QStringList());
        QCOMPARE(QDir(SettingsStandIn::dataFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // The stand-in is the working folder's own: a start in another folder (whose config.ini cannot
    // take the saves either) never reads it, takes it or retires it; a stand-in that records
    // another folder (copied into this one's place) is neither read nor touched, and the saves are
    // then said not saved; the earlier versions' single stand-in goes to the first folder whose
    // config.ini does not take the saves.
    void theStandInIsItsFoldersOwn()
    {
        // Folders open to all: their config.ini is never the user's alone, for root too.
        const QString file = path("work/config.ini");
        const QString otherFile = path("other/config.ini");
        QVERIFY(setFileMode(path("work"), 0777) && setFileMode(path("other"), 0777));
        const auto restore =
            qScopeGuard([&] { setFileMode(path("work"), 0700) && setFileMode(path("other"), 0700); });
        const QString standIn = CDataCenter::standInFor(file);
        const QString otherStandIn = CDataCenter::standInFor(otherFile);
        QVERIFY(standIn != otherStandIn);
        QVERIFY(changeAndAdd(*testsupport::startIn(file), 77, kA));
        const QByteArray saved = bytesOf(standIn);
        QVERIFY(saved.contains("folder=" + QFileInfo(path("work")).canonicalFilePath().toUtf8()));
        {
            auto store = testsupport::startIn(otherFile);
            QCOMPARE(store->inputAudio, 30);
            QCOMPARE(store->getDocInfoList(), QStringList());
            QVERIFY(changeAndAdd(*store, 44, kB));
            QCOMPARE(store->settingsFileName(), otherStandIn);
        }
        QCOMPARE(bytesOf(standIn), saved);
        {
            auto store = testsupport::startIn(file);
            QCOMPARE(store->inputAudio, 77);
            QCOMPARE(store->getDocInfoList(), QStringList{kA});
        }

        // Another folder's stand-in in this one's place.
        QVERIFY(QFile::remove(otherStandIn) && QFile::copy(standIn, otherStandIn));
        const QByteArray planted = bytesOf(otherStandIn);
        LogCapture log;
        m_told.clear();
        {
            auto store = testsupport::startIn(otherFile);
            QCOMPARE(store->inputAudio, 30);
            QCOMPARE(store->getDocInfoList(), QStringList());
            store->setValue("InputAudio", "45");
            QVERIFY(!store->sync());
            QVERIFY(!store->saveDocInfoList({kC}));
            QCOMPARE(m_told, (QStringList{"设置保存失败", "文档列表保存失败", "设置保存失败"}));
        }
        QCOMPARE(bytesOf(otherStandIn), planted);
        QVERIFY2(!log.linesWith("it stands in for " + QFileInfo(path("work")).canonicalFilePath()).isEmpty(),
                 qPrintable(log.text()));

        // The earlier versions' single stand-in, which records no folder: a folder whose config.ini
        // takes the saves leaves it as it is; the first one whose config.ini does not (where those
        // versions used it) takes it, and a third such folder never sees it. One that records
        // another folder is not taken.
        QVERIFY(QFile::remove(otherStandIn));
        const QString earlier = path("data/solvek/config.ini");
        const QByteArray earlierBytes = "[setting]\nInputAudio=12\n";
        QVERIFY(writeBytes(earlier, earlierBytes + "\n[stand-in]\nfolder=/elsewhere\nbase=unread\n") &&
                setFileMode(earlier, 0600));
        QCOMPARE(testsupport::startIn(otherFile)->inputAudio, 30);
        QVERIFY(QFileInfo::exists(earlier) && !QFileInfo::exists(otherStandIn));
        QVERIFY(writeBytes(earlier, earlierBytes));
        QCOMPARE(testsupport::startIn(path("plain/config.ini"))->inputAudio, 30);
        QCOMPARE(bytesOf(earlier), earlierBytes);
        {
            auto store = testsupport::startIn(otherFile);
            QCOMPARE(store->inputAudio, 12);
            QCOMPARE(store->settingsFileName(), otherStandIn);
        }
        QVERIFY(!QFileInfo::exists(earlier));
        QVERIFY(bytesOf(otherStandIn).contains("InputAudio=12"));
        QVERIFY(bytesOf(otherStandIn)
                    .contains("folder=" + QFileInfo(path("other")).canonicalFilePath().toUtf8()));
        QCOMPARE(testsupport::startIn(otherFile)->inputAudio, 12);
        QVERIFY(QDir().mkpath(path("third")) && setFileMode(path("third"), 0777));
        QCOMPARE(testsupport::startIn(path("third/config.ini"))->inputAudio, 30);
        QVERIFY(setFileMode(path("third"), 0700));
    }

    // config.ini stops taking writes during a run (made read-only by the host, a sync tool or a
    // restored backup; its folder made read-only; its file system remounted read-only): the saves
    // go to the folder's stand-in, the host told where once, and the next start shows them; once
    // config.ini takes writes again they are carried back into it and the stand-in retired.
    void aSaveConfigIniRefusesGoesToTheStandIn_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("config.ini made read-only") << "0400";
        QTest::newRow("its folder made read-only") << "555";
        QTest::newRow("its file system remounted read-only") << "remount";
    }
    void aSaveConfigIniRefusesGoesToTheStandIn()
    {
        QFETCH(QString, how);
        std::unique_ptr<SmallDisk> disk;
        if (how == "remount") {
            disk = std::make_unique<SmallDisk>(path("work"));
            if (!disk->mounted())
                QSKIP("mounting a small file system needs root");
        } else {
            // Root writes a read-only file or folder.
            RERUN_AS_NOBODY_WHEN_ROOT();
        }
        const QString file = path("work/config.ini");
        const QString standIn = CDataCenter::standInFor(file);
        const auto stop = [&](bool stopped) {
            if (disk)
                return disk->setReadOnly(stopped);
            return how == "0400" ? setFileMode(file, stopped ? 0400 : 0600)
                                 : setFileMode(path("work"), stopped ? 0555 : 0700);
        };
        const auto restore = qScopeGuard([&] { stop(false); });
        {
            auto store = testsupport::startIn(file);
            QVERIFY(changeAndAdd(*store, 55, kA));
            QVERIFY(stop(true));
            QVERIFY(changeAndAdd(*store, 77, kB));
            store->setValue("LiveFps", "24");
            QVERIFY(store->sync());
            QCOMPARE(store->settingsFileName(), standIn);
            // Said once, with where; no failure.
            QCOMPARE(m_told, QStringList{"设置保存在" + standIn});
        }
        QVERIFY(!bytesOf(file).contains("InputAudio=77"));
        for (int run = 1; run <= 2; ++run) {
            m_told.clear();
            auto store = testsupport::startIn(file);
            QCOMPARE(m_told, QStringList{"设置保存在" + standIn});
            QCOMPARE(store->inputAudio, 77);
            QCOMPARE(store->liveFps, 24);
            QCOMPARE(store->getDocInfoList(), (QStringList{kA, kB}));
        }
        QVERIFY(stop(false));
        m_told.clear();
        {
            auto store = testsupport::startIn(file);
            QCOMPARE(store->settingsFileName(), file);
            QCOMPARE(store->inputAudio, 77);
            QCOMPARE(store->liveFps, 24);
            QCOMPARE(store->getDocInfoList(), (QStringList{kA, kB}));
        }
        QVERIFY(!QFileInfo::exists(standIn));
        QVERIFY(bytesOf(file).contains("InputAudio=77"));
        QCOMPARE(m_told, QStringList());
    }

    // A stand-in is retired only when no copy saves into it. Copy A runs on the stand-in (config.ini
    // read-only); the host mends config.ini and starts copy B: B goes on the stand-in beside A rather
    // than carry it back, each one's saves reach it, and the next start with both gone carries back
    // every one of them. Where the stand-in went all the same (the host removed it, or an earlier
    // version of the program carried it back under A), A's next save goes where a start reads it:
    // config.ini when it takes the saves, otherwise the stand-in made anew with its record.
    void aStandInIsRetiredOnlyWhenNoCopySavesToIt_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("copy B starts after the mend") << "B";
        QTest::newRow("the stand-in carried back under A, config.ini mended") << "carried back";
        QTest::newRow("the stand-in removed by hand, config.ini still read-only") << "removed";
    }
    void aStandInIsRetiredOnlyWhenNoCopySavesToIt()
    {
        RERUN_AS_NOBODY_WHEN_ROOT();
        QFETCH(QString, then);
        const QString file = path("work/config.ini");
        const QString standIn = CDataCenter::standInFor(file);
        QVERIFY(changeAndAdd(*testsupport::startIn(file), 55, kA));
        QVERIFY(setFileMode(file, 0400));
        const auto restore = qScopeGuard([&] { setFileMode(file, 0600); });
        auto a = testsupport::startIn(file);
        QVERIFY(changeAndAdd(*a, 66, kB));
        QCOMPARE(a->settingsFileName(), standIn);
        if (then == "B") {
            QVERIFY(setFileMode(file, 0600));
            auto b = testsupport::startIn(file);
            QVERIFY(b->savesToStandIn());
            QVERIFY(QFileInfo::exists(standIn));
            QCOMPARE(b->inputAudio, 66);
            b->setValue("LiveFps", "24");
            QVERIFY(b->sync());
            QVERIFY(changeAndAdd(*a, 77, kC));
            a->setValue("OutPutAudio", "40");
            QVERIFY(a->sync());
            QVERIFY(b->saveDocInfoList([](const QStringList& onDisk) {
                return std::optional<QStringList>(QStringList(onDisk) << kD);
            }));
        } else {
            // What an earlier version's start did under A: config.ini takes the truth, the stand-in
            // goes.
            QVERIFY(setFileMode(file, 0600));
            if (then == "carried back")
                QVERIFY(writeBytes(file, "[setting]\nInputAudio=66\n\n[77]\n0=" + kA.toUtf8() +
                                             "\n1=" + kB.toUtf8() + "\ncount=2\n"));
            else
                QVERIFY(setFileMode(file, 0400));
            QVERIFY(QFile::remove(standIn));
            QVERIFY(changeAndAdd(*a, 77, kC));
            a->setValue("OutPutAudio", "40");
            QVERIFY(a->sync());
            QCOMPARE(a->settingsFileName(), then == "carried back" ? file : standIn);
            QVERIFY(then == "carried back" || bytesOf(standIn).contains("folder="));
        }
        a.reset();
        QVERIFY2(!m_told.isEmpty() &&
                     QSet<QString>(m_told.cbegin(), m_told.cend()) == QSet<QString>{"设置保存在" + standIn},
                 qPrintable(m_told.join('|')));
        QVERIFY(setFileMode(file, 0600));
        auto next = testsupport::startIn(file);
        QCOMPARE(next->settingsFileName(), file);
        QVERIFY(!QFileInfo::exists(standIn));
        QCOMPARE(next->inputAudio, 77);
        QCOMPARE(next->outPutAudio, 40);
        QCOMPARE(next->liveFps, then == "B" ? 24 : 30);
        // The host's removal of the stand-in removed what only it held (kB).
        QCOMPARE(next->getDocInfoList(), then == "B"         ? (QStringList{kA, kB, kC, kD})
                                         : then == "removed" ? (QStringList{kA, kC})
                                                             : (QStringList{kA, kB, kC}));
    }

    // What an earlier version left when it carried a stand-in back under a copy still saving into
    // it: config.ini holding what was carried back, and at the stand-in's name a file made anew
    // without its record, holding that copy's later save alone. It is taken as the folder's (its
    // name is the folder's own), so the save it holds shows, and the saves that follow are made
    // (none refused) while config.ini is read-only, and carried back once it is not.
    void aStandInLeftWithoutItsRecordIsTaken()
    {
        RERUN_AS_NOBODY_WHEN_ROOT();
        const QString file = path("work/config.ini");
        const QString standIn = CDataCenter::standInFor(file);
        QVERIFY(writeBytes(file, "[setting]\nInputAudio=66\n\n[77]\n0=" + kA.toUtf8() + "\ncount=1\n"));
        QVERIFY(QDir().mkpath(SettingsStandIn::dataFolder()) &&
                writeBytes(standIn, "[setting]\nOutPutAudio=44\n") && setFileMode(standIn, 0600));
        QVERIFY(setFileMode(file, 0400));
        const auto restore = qScopeGuard([&] { setFileMode(file, 0600); });
        {
            auto store = testsupport::startIn(file);
            QCOMPARE(store->inputAudio, 66);
            QCOMPARE(store->outPutAudio, 44);
            QVERIFY(changeAndAdd(*store, 77, kB));
        }
        QCOMPARE(m_told, QStringList{"设置保存在" + standIn});
        QVERIFY(setFileMode(file, 0600));
        auto next = testsupport::startIn(file);
        QCOMPARE(next->settingsFileName(), file);
        QCOMPARE(next->inputAudio, 77);
        QCOMPARE(next->outPutAudio, 44);
        QCOMPARE(next->getDocInfoList(), (QStringList{kA, kB}));
        QVERIFY(!QFileInfo::exists(standIn));
    }

    // The later save wins: while the program runs on the stand-in, a hand edit of config.ini
    // followed by the program's save of the same key leaves the save's value at the next start (as
    // with config.ini writable), and a save followed by a hand edit leaves the edit's. What
    // config.ini holds when a save is made is taken as seen by that save.
    void theLaterSaveWins_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("fps");
        QTest::newRow("a hand edit, then the program's save of that key") << "edit, save" << 90 << 30;
        QTest::newRow("the program's save, then a hand edit of that key") << "save, edit" << 40 << 30;
        QTest::newRow("a hand edit of another key, then a save") << "other, save" << 90 << 24;
        QTest::newRow("a hand edit, then a save of another key") << "edit, other" << 40 << 30;
    }
    void theLaterSaveWins()
    {
        RERUN_AS_NOBODY_WHEN_ROOT();
        QFETCH(QString, order);
        QFETCH(int, input);
        QFETCH(int, fps);
        for (const bool writable : {false, true}) {
            const QString file = path(writable ? "other/config.ini" : "work/config.ini");
            QVERIFY(changeAndAdd(*testsupport::startIn(file), 55, kA));
            if (!writable)
                QVERIFY(setFileMode(file, 0400));
            const auto restore = qScopeGuard([&] { setFileMode(file, 0600); });
            const auto edit = [&] {
                return editByHand(file,
                                  [&](QByteArray text) {
                                      return order.startsWith("other")
                                                 ? text.replace("[setting]\n", "[setting]\nLiveFps=24\n")
                                                 : QString::fromUtf8(text)
                                                       .replace(QRegularExpression("InputAudio=\\d+"),
                                                                "InputAudio=40")
                                                       .toUtf8();
                                  }) &&
                       setFileMode(file, writable ? 0600 : 0400);
            };
            {
                // Running on the stand-in (where config.ini is read-only) once it took a save.
                auto store = testsupport::startIn(file);
                store->setValue("LiveType", "1");
                QVERIFY(store->sync());
                QVERIFY(store->savesToStandIn() != writable);
                if (order == "save, edit") {
                    store->setValue("InputAudio", "90");
                    QVERIFY(store->sync());
                    QVERIFY(edit());
                } else {
                    QVERIFY(edit());
                    store->setValue(order == "edit, other" ? "OutPutAudio" : "InputAudio", "90");
                    QVERIFY(store->sync());
                }
            }
            for (int run = 1; run <= 2; ++run) {
                auto next = testsupport::startIn(file);
                QVERIFY2(next->inputAudio == input, qPrintable(QStringLiteral("%1: %2")
                                                                   .arg(writable ? "writable" : "read-only")
                                                                   .arg(next->inputAudio)));
                QCOMPARE(next->liveFps, fps);
                QCOMPARE(next->outPutAudio, order == "edit, other" ? 90 : 30);
                QCOMPARE(next->getDocInfoList(), QStringList{kA});
                QVERIFY(setFileMode(file, 0600)); // mended: carried back
            }
            QVERIFY(!QFileInfo::exists(CDataCenter::standInFor(file)));
        }
    }

    // Where it is not known what config.ini held when the stand-in took its place (its copy beside
    // the stand-in missing or damaged, or config.ini not read then), a value the host changed in
    // config.ini since gives way to the stand-in's, and the log names it with both values: no hand
    // edit is set aside without a word.
    void whatAMergeCouldNotTellIsLogged_data()
    {
        QTest::addColumn<QString>("copy");
        QTest::newRow("the copy of config.ini missing") << "missing";
        QTest::newRow("the copy of config.ini damaged") << "damaged";
        QTest::newRow("config.ini not read when taken") << "unread";
    }
    void whatAMergeCouldNotTellIsLogged()
    {
        RERUN_AS_NOBODY_WHEN_ROOT();
        QFETCH(QString, copy);
        const QString file = path("work/config.ini");
        const QString standIn = CDataCenter::standInFor(file);
        QVERIFY(changeAndAdd(*testsupport::startIn(file), 55, kA));
        QVERIFY(setFileMode(file, 0400));
        const auto restore = qScopeGuard([&] { setFileMode(file, 0600); });
        QVERIFY(changeAndAdd(*testsupport::startIn(file), 66, kB));
        const QStringList bases = QDir(SettingsStandIn::dataFolder()).entryList({"*.base"});
        QCOMPARE(bases.size(), 1);
        const QString base = SettingsStandIn::dataFolder() + "/" + bases.first();
        if (copy == "missing")
            QVERIFY(QFile::remove(base));
        else if (copy == "damaged")
            QVERIFY(writeBytes(base, bytesOf(base) + "x=1\n"));
        else
            QVERIFY(writeBytes(standIn, QString::fromUtf8(bytesOf(standIn))
                                            .replace(QRegularExpression("base=[0-9a-f]{64}"), "base=unread")
                                            .toUtf8()) &&
                    bytesOf(standIn).contains("base=unread"));
        QVERIFY(
            editByHand(file, [](QByteArray text) { return text.replace("InputAudio=55", "InputAudio=40"); }));
        LogCapture log;
        auto store = testsupport::startIn(file);
        QCOMPARE(store->inputAudio, 66);
        const QStringList said = log.linesWith("InputAudio (config.ini \"40\", kept \"66\")");
        QVERIFY2(said.size() == 1, qPrintable(log.text()));
        QVERIFY2(said.first().contains(copy == "unread" ? "could not be read" : copy),
                 qPrintable(said.first()));
    }

    // Folders told apart by the bytes of their paths: two folders named in GBK (an archive made on
    // another system) whose names decode to the same text each read and write their own config.ini,
    // and, where it does not take the saves, each has its own stand-in: the setting and the document
    // saved in one never show in the other.
    void foldersNamedInNoUtf8_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("config.ini takes the saves") << false;
        QTest::newRow("config.ini read-only: each its own stand-in") << true;
    }
    void foldersNamedInNoUtf8()
    {
        RERUN_AS_NOBODY_WHEN_ROOT();
        QFETCH(bool, readOnly);
        // Names decoded as the program decodes them (its start sets UTF-8).
        QTextCodec* const was = QTextCodec::codecForLocale();
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
        const auto codec = qScopeGuard([was] { QTextCodec::setCodecForLocale(was); });
        // "测试" and "数据" in GBK: no UTF-8, and both decode to the same text.
        const QByteArray root = QFile::encodeName(path("work"));
        const QList<QByteArray> folders{root + "/\xb2\xe2\xca\xd4", root + "/\xca\xfd\xbe\xdd"};
        QCOMPARE(QFile::decodeName(folders.at(0)), QFile::decodeName(folders.at(1)));
        const auto back = qScopeGuard([this] { QDir::setCurrent(m_dir.path()); });
        const auto startHere = [](const QByteArray& folder) {
            if (::chdir(folder.constData()) != 0)
                return std::unique_ptr<CDataCenter>();
            auto store = std::make_unique<CDataCenter>();
            store->uidText = QStringLiteral("77");
            return store;
        };
        const auto configOf = [](const QByteArray& folder) {
            QFile config;
            const int fd = ::open((folder + "/config.ini").constData(), O_RDONLY | O_CLOEXEC);
            return fd >= 0 && config.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)
                       ? config.readAll()
                       : QByteArray();
        };
        for (int i = 0; i < 2; ++i) {
            QVERIFY(::mkdir(folders.at(i).constData(), 0700) == 0);
            QVERIFY(::chdir(folders.at(i).constData()) == 0);
            QVERIFY(writeBytes("config.ini", "[setting]\nInputAudio=" + QByteArray::number(11 + i) + "\n"));
            QVERIFY(!readOnly || ::chmod("config.ini", 0400) == 0);
        }
        // Qt's paths cannot name them: removed through their bytes.
        const auto remove = qScopeGuard([&] {
            for (const QByteArray& folder : folders) {
                ::unlink((folder + "/config.ini").constData());
                ::rmdir(folder.constData());
            }
        });
        for (int i = 0; i < 2; ++i) {
            auto store = startHere(folders.at(i));
            QVERIFY(store);
            QCOMPARE(store->inputAudio, 11 + i);
            QVERIFY(store->getDocInfoList().isEmpty());
            QVERIFY(changeAndAdd(*store, 55 + i, i == 0 ? kA : kB));
            QCOMPARE(store->savesToStandIn(), readOnly);
        }
        for (int i = 0; i < 2; ++i) {
            auto store = startHere(folders.at(i));
            QCOMPARE(store->inputAudio, 55 + i);
            QCOMPARE(store->getDocInfoList(), QStringList{i == 0 ? kA : kB});
            QCOMPARE(configOf(folders.at(i)).contains("InputAudio=" + QByteArray::number(55 + i)), !readOnly);
        }
        // Two stand-ins, each recording its own folder's bytes; none without a folder.
        const QStringList standIns = QDir(SettingsStandIn::dataFolder()).entryList({"*.ini"});
        QCOMPARE(standIns.size(), readOnly ? 2 : 0);
        for (const QString& standIn : standIns)
            QVERIFY(bytesOf(SettingsStandIn::dataFolder() + "/" + standIn).contains("folder=bytes:"));
        // Nothing made under the text their names decode to: the two folders alone (listed by their
        // bytes; Qt's listing leaves out names it cannot decode).
        QByteArrayList entries;
        if (DIR* work = ::opendir(root.constData())) {
            while (const dirent* entry = ::readdir(work))
                if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                    entries << root + '/' + entry->d_name;
            ::closedir(work);
        }
        std::sort(entries.begin(), entries.end());
        QByteArrayList expected = folders;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(entries, expected);
    }

    // How the stand-in's keys, config.ini's as they are and config.ini's as the stand-in took them
    // make the truth.
    void mergeTable_data()
    {
        using Keys = SettingsStandIn::Keys;
        QTest::addColumn<Keys>("standIn");
        QTest::addColumn<bool>("configRead");
        QTest::addColumn<Keys>("config");
        QTest::addColumn<bool>("baseKnown");
        QTest::addColumn<Keys>("base");
        QTest::addColumn<Keys>("truth");
        const Keys taken{
            {"setting/InputAudio", "55"}, {"setting/LiveFps", "30"}, {"77/0", "a"}, {"77/count", "1"}};
        const Keys saved{{"setting/InputAudio", "77"},
                         {"setting/LiveFps", "30"},
                         {"77/0", "a"},
                         {"77/1", "b"},
                         {"77/count", "2"}};
        QTest::newRow("config.ini as taken: the stand-in")
            << saved << true << taken << true << taken << saved;
        QTest::newRow("config.ini not read: the stand-in")
            << saved << false << Keys() << true << taken << saved;
        Keys edited = taken;
        edited.insert("setting/LiveFps", "24");
        edited.remove("setting/InputAudio");
        edited.insert("setting/LiveMode", "true");
        Keys truth = saved;
        truth.insert("setting/LiveFps", "24");
        truth.remove("setting/InputAudio");
        truth.insert("setting/LiveMode", "true");
        QTest::newRow("keys changed, removed and added by hand")
            << saved << true << edited << true << taken << truth;
        const Keys listEdited{{"setting/InputAudio", "55"},
                              {"setting/LiveFps", "30"},
                              {"77/0", "c"},
                              {"77/1", "a"},
                              {"77/count", "2"}};
        const Keys merged{{"setting/InputAudio", "77"},
                          {"setting/LiveFps", "30"},
                          {"77/0", "a"},
                          {"77/1", "b"},
                          {"77/2", "c"},
                          {"77/count", "3"}};
        QTest::newRow("a document added by hand") << saved << true << listEdited << true << taken << merged;
        const Keys listRemoved{{"setting/InputAudio", "55"}, {"setting/LiveFps", "30"}, {"77/count", "0"}};
        const Keys withoutA{
            {"setting/InputAudio", "77"}, {"setting/LiveFps", "30"}, {"77/0", "b"}, {"77/count", "1"}};
        QTest::newRow("a document removed by hand")
            << saved << true << listRemoved << true << taken << withoutA;
        // Not known what config.ini held: the stand-in's values over its own, lists joined.
        const Keys unknownConfig{
            {"setting/InputAudio", "55"}, {"setting/OutPutAudio", "40"}, {"77/0", "x"}, {"77/count", "1"}};
        const Keys overlaid{{"setting/InputAudio", "77"},
                            {"setting/LiveFps", "30"},
                            {"setting/OutPutAudio", "40"},
                            {"77/0", "a"},
                            {"77/1", "b"},
                            {"77/2", "x"},
                            {"77/count", "3"}};
        QTest::newRow("config.ini's content not known")
            << saved << true << unknownConfig << false << Keys() << overlaid;
    }
    void mergeTable()
    {
        using Keys = SettingsStandIn::Keys;
        QFETCH(Keys, standIn);
        QFETCH(bool, configRead);
        QFETCH(Keys, config);
        QFETCH(bool, baseKnown);
        QFETCH(Keys, base);
        QFETCH(Keys, truth);
        QCOMPARE(SettingsStandIn::merge(standIn, configRead ? std::optional<Keys>(config) : std::nullopt,
                                        baseKnown ? std::optional<Keys>(base) : std::nullopt),
                 truth);
    }
};

QTEST_MAIN(tst_SettingsStandIn)
#include "tst_SettingsStandIn.moc"
