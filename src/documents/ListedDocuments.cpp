/*
 * Reads and rewrites the per-user JSON record of kept document keys. read first checks whether
 * anything stands at the record's path, then opens it through DocumentFolders::openOwnFile and
 * parses it whole. add and forget each read the record, change its two sets, and write it back
 * only when something changed. write replaces the file through QSaveFile and reports any failure
 * through SaveFailures.
 */
#include "documents/ListedDocuments.h"

#include "core/SaveFailures.h"
#include "documents/DocumentCacheEntry.h"
#include "documents/DocumentFolders.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <sys/stat.h>

namespace
{

const QString kKeys = QStringLiteral("keys");
const QString kListed = QStringLiteral("listed");

} // namespace

ListedDocuments::Record ListedDocuments::read(const QString& userDocDir)
{
    Record record;
    if (userDocDir.isEmpty())
        return record;
    const QString path = userDocDir + QLatin1Char('/') + QLatin1String(kFileName);
    struct stat st;
    // Any lstat failure but ENOENT, a permission error for one, still counts as existing, so add
    // never writes over a record it could not read.
    record.exists = ::lstat(QFile::encodeName(path).constData(), &st) == 0 || errno != ENOENT;
    if (!record.exists)
        return record;
    QString why;
    const std::unique_ptr<QFile> file =
        DocumentFolders::openOwnFile(userDocDir, QLatin1String(kFileName), kMaxBytes, &why);
    if (!file) {
        qWarning().noquote() << "record of listed documents not read:" << why;
        return record;
    }
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(file->readAll(), &error);
    const QJsonValue keys = json.object().value(kKeys);
    // A parse error or a missing "keys" array returns the record with exists true and whole false,
    // and both sets empty.
    if (error.error != QJsonParseError::NoError || !keys.isArray()) {
        qWarning().noquote() << "record of listed documents not read:" << path << "is damaged";
        return record;
    }
    for (const QJsonValue& key : keys.toArray())
        if (key.isString())
            record.keys.insert(key.toString());
    // An earlier version's record tells no listed keys from others: all count as listed.
    const QJsonValue listed = json.object().value(kListed);
    if (listed.isArray()) {
        for (const QJsonValue& key : listed.toArray())
            if (key.isString() && record.keys.contains(key.toString()))
                record.listed.insert(key.toString());
    } else {
        record.listed = record.keys;
    }
    // whole is set only after every step has passed, and callers take it to mean the sets are
    // complete.
    record.whole = true;
    return record;
}

bool ListedDocuments::write(const QString& userDocDir, const Record& record)
{
    if (userDocDir.isEmpty())
        return false;
    const auto sortedOf = [](const QSet<QString>& keys) {
        QStringList sorted(keys.cbegin(), keys.cend());
        sorted.sort();
        return sorted;
    };
    QJsonObject json;
    // "keys" holds every key kept, as earlier versions read it.
    json.insert(kKeys, QJsonArray::fromStringList(sortedOf(record.keys)));
    // The intersection keeps the written "listed" a subset of "keys" even when the caller's record
    // is not.
    json.insert(kListed, QJsonArray::fromStringList(sortedOf(record.listed & record.keys)));
    const QString path = userDocDir + QLatin1Char('/') + QLatin1String(kFileName);
    // A new file, written, synced and renamed over the old one: a crash leaves one or the other.
    QSaveFile file(path);
    // Unbuffered: a write that fails (a full disk) fails the commit, and the old record stays.
    const QByteArray bytes = QJsonDocument(json).toJson(QJsonDocument::Compact);
    // Owner-only permissions are set before any byte is written, and a short write stops the chain
    // before commit.
    const bool saved = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                       file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                       file.write(bytes) == bytes.size() && file.commit();
    if (!saved)
        SaveFailures::report(path, SaveFailures::describeWriteFailure(path),
                             SaveFailures::What::DocumentList);
    return saved;
}

bool ListedDocuments::add(const QString& userDocDir, const QStringList& keys, bool listed)
{
    Record record = read(userDocDir);
    // Writing here would drop the keys that only the unread file holds.
    if (record.exists && !record.whole)
        return false;
    const Record before = record;
    // A record made now takes every page folder there is: whichever list named them, none is new.
    if (!record.exists)
        for (const QString& folder : DocumentCacheEntry::ownFoldersIn(userDocDir)) {
            record.keys.insert(QFileInfo(folder).fileName());
            record.listed.insert(QFileInfo(folder).fileName());
        }
    for (const QString& key : keys) {
        if (key.isEmpty())
            continue;
        record.keys.insert(key);
        if (listed)
            record.listed.insert(key);
    }
    // An existing record that is unchanged is not rewritten, yet counts as success. For example,
    // adding key "a" with listed false when keys already holds "a" returns true without a write. A
    // record made now is always written, even when it is empty.
    return (record.exists && record.keys == before.keys && record.listed == before.listed) ||
           write(userDocDir, record);
}

bool ListedDocuments::forget(const QString& userDocDir, const QStringList& keys)
{
    Record record = read(userDocDir);
    if (!record.whole)
        return false;
    const int before = record.keys.size();
    for (const QString& key : keys)
        if (!record.listed.contains(key))
            record.keys.remove(key);
    return record.keys.size() == before || write(userDocDir, record);
}
