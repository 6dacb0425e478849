// libFuzzer target: arbitrary bytes as a saved document key (as a damaged settings file may hold
// one) and as a file name the converter makes a key of.
// Besides the sanitizers it checks what the document list relies on: a key read back names a
// folder directly inside the per-user folder; the folder a refused key takes with it is one of the
// per-user folder's own page folders; a made key stays within its bound and reads back as made;
// a name that needs no change keeps the plain key, and names that differ (a backslash against an
// underscore, another last character) never share a key.
#include "FuzzCheck.h"

#include "documents/DocumentCacheEntry.h"

#include <QDir>
#include <QFileInfo>

#include <cstdint>
#include <cstdlib>

namespace
{
const QString kUser = QStringLiteral("/home/u/userdoc/42");

bool directlyInside(const QString& folder)
{
    return QFileInfo(QDir::cleanPath(folder)).path() == kUser;
}

QString keyOfName(const QString& fileName, qint64 size)
{
    QString base, extension;
    DocumentCacheEntry::splitSourcePath(QStringLiteral("/in/") + fileName, &base, &extension);
    return DocumentCacheEntry::makeKey(base, extension, size);
}

// Names one edit away from `fileName` that a careless key would give its key.
QStringList siblingsOf(const QString& fileName, const QString& base)
{
    QStringList siblings{QString(fileName).replace(QLatin1Char('\\'), QLatin1Char('_')),
                         QString(fileName).replace(QLatin1Char('_'), QLatin1Char('\\'))};
    // Another last character of the base name (a surrogate half alone would be no text).
    if (!base.isEmpty() && !base.back().isSurrogate()) {
        QString other = fileName;
        other[base.size() - 1] = base.back() == QLatin1Char('a') ? QLatin1Char('b') : QLatin1Char('a');
        siblings << other;
    }
    return siblings;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1));

    // A saved key.
    if (const auto entry = DocumentCacheEntry::fromKey(text, kUser)) {
        fuzz::check(entry->key == text && DocumentCacheEntry::isSafeKey(text));
        fuzz::check(directlyInside(entry->pageDir) && QDir::cleanPath(entry->pageDir) != kUser);
    }
    const QString own = DocumentCacheEntry::ownFolderOf(text, kUser);
    if (!own.isEmpty())
        fuzz::check(directlyInside(own) && QFileInfo(own).fileName().startsWith(QLatin1String("svpczsjz_")));

    // A file name (after the last "/" of a path) and its size.
    QString base, extension;
    DocumentCacheEntry::splitSourcePath(QStringLiteral("/in/") + text, &base, &extension);
    const qint64 fileSize = qint64(data[0]) << (data[0] % 40);
    const QString key = DocumentCacheEntry::makeKey(base, extension, fileSize);
    fuzz::check(key.toUtf8().size() <= DocumentCacheEntry::kMaxKeyBytes);
    const auto made = DocumentCacheEntry::fromKey(key, kUser);
    fuzz::check(made.has_value());
    fuzz::check(made->size == fileSize && made->key == key);
    fuzz::check(made->pageDir == kUser + QLatin1Char('/') + key);
    fuzz::check(DocumentCacheEntry::ownFolderOf(key, kUser) == made->pageDir);
    // Nothing but path separators and the cut changes the name; the extension keeps its kind.
    if (!base.contains(QLatin1Char('\\')) && made->baseName.size() == base.size())
        fuzz::check(made->baseName == base);
    if (extension.size() <= 8)
        fuzz::check(made->isPicture() == DocumentCacheEntry::isPictureExtension(extension));

    // The plain key exactly when the name goes into it unchanged.
    const QString plain = QStringLiteral("svpczsjz_%1_%2_%3").arg(base, extension, QString::number(fileSize));
    const bool unchanged = !base.contains(QLatin1Char('\\')) && !extension.contains(QLatin1Char('\\')) &&
                           !extension.contains(QLatin1Char('_')) &&
                           extension.toUtf8().size() <= DocumentCacheEntry::kMaxExtensionBytes &&
                           plain.toUtf8().size() <= DocumentCacheEntry::kMaxKeyBytes;
    fuzz::check((key == plain) == unchanged);
    const QString fileName = base + extension;
    for (const QString& sibling : siblingsOf(fileName, base))
        if (sibling != fileName)
            fuzz::check(keyOfName(sibling, fileSize) != key);
    return 0;
}
