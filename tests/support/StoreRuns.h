#pragma once
// Runs of the program as far as the settings store goes, for tests of what the host's saves leave:
// a start in a working folder (the store over its config.ini, user "77"), what the host does in a
// run, the bytes of a file, and a clean slate before each test function (the data folder and the
// working folders emptied, what the host is told collected).
//
//   initTestCase: QVERIFY(testsupport::useStoreDir(m_dir));
//   init:         QVERIFY(testsupport::freshStoreRun(m_dir, {"work"}, &m_told));
//   ...           QVERIFY(testsupport::changeAndAdd(*testsupport::startIn(file), 55, "svpczsjz_a_.pdf_1"));

#include "core/DataCenter.h"
#include "core/SaveFailures.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace testsupport
{

inline QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// One start of the program in `file`'s folder: the store, its user "77".
inline std::unique_ptr<CDataCenter> startIn(const QString& file)
{
    auto store = std::make_unique<CDataCenter>(file);
    store->uidText = QStringLiteral("77");
    return store;
}

// What the host does in a run: a setting and a document added to the list.
inline bool changeAndAdd(CDataCenter& store, int input, const QString& document)
{
    store.inputAudio = input;
    store.setValue(QStringLiteral("InputAudio"), QString::number(input));
    return store.sync() && store.saveDocInfoList([document](const QStringList& onDisk) {
        return std::optional<QStringList>(QStringList(onDisk) << document);
    });
}

// Empties the data folder of `dir` and makes `folders` of it anew and empty; what the host is told
// from now on goes to `told`.
inline bool freshStoreRun(const QTemporaryDir& dir, const QStringList& folders, QStringList* told)
{
    bool made = QDir(dir.filePath(QStringLiteral("data"))).removeRecursively();
    for (const QString& folder : folders)
        made = made && QDir(dir.filePath(folder)).removeRecursively() && QDir().mkpath(dir.filePath(folder));
    told->clear();
    SaveFailures::resetForTesting();
    SaveFailures::setTeller([told](const QString& text, bool) { *told << text; });
    return made;
}

} // namespace testsupport
