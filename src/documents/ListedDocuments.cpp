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

} // namespace

ListedDocuments::Record ListedDocuments::read(const QString& userDocDir)
{
    Record record;
    if (userDocDir.isEmpty())
        return record;
    const QString path = userDocDir + QLatin1Char('/') + QLatin1String(kFileName);
    struct stat st;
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
    if (error.error != QJsonParseError::NoError || !keys.isArray()) {
        qWarning().noquote() << "record of listed documents not read:" << path << "is damaged";
        return record;
    }
    for (const QJsonValue& key : keys.toArray())
        if (key.isString())
            record.keys.insert(key.toString());
    record.whole = true;
    return record;
}

bool ListedDocuments::write(const QString& userDocDir, const QSet<QString>& keys)
{
    if (userDocDir.isEmpty())
        return false;
    QStringList sorted(keys.cbegin(), keys.cend());
    sorted.sort();
    QJsonObject json;
    json.insert(kKeys, QJsonArray::fromStringList(sorted));
    const QString path = userDocDir + QLatin1Char('/') + QLatin1String(kFileName);
    // A new file, written, synced and renamed over the old one: a crash leaves one or the other.
    QSaveFile file(path);
    // Unbuffered: a write that fails (a full disk) fails the commit, and the old record stays.
    const QByteArray bytes = QJsonDocument(json).toJson(QJsonDocument::Compact);
    const bool saved = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                       file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                       file.write(bytes) == bytes.size() && file.commit();
    if (!saved)
        SaveFailures::report(path, SaveFailures::describeWriteFailure(path),
                             SaveFailures::What::DocumentList);
    return saved;
}

bool ListedDocuments::add(const QString& userDocDir, const QStringList& keys)
{
    Record record = read(userDocDir);
    if (record.exists && !record.whole)
        return false;
    const qsizetype before = record.keys.size();
    // A record made now takes every page folder there is: whichever list named them, none is new.
    if (!record.exists)
        for (const QString& folder : DocumentCacheEntry::ownFoldersIn(userDocDir))
            record.keys.insert(QFileInfo(folder).fileName());
    for (const QString& key : keys)
        if (!key.isEmpty())
            record.keys.insert(key);
    return (record.exists && record.keys.size() == before) || write(userDocDir, record.keys);
}
