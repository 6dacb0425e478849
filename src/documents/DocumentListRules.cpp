/*
 * The document list's rules, kept apart from any widget: sorting a file into a tile kind, vetting
 * an upload, paging tiles newest first, sizing the tile area, matching the name search, merging a
 * save with what other copies wrote, and formatting byte counts. pageCount and pageIndices take
 * the same tile count, with pages numbered from 1.
 */
#include "documents/DocumentListRules.h"

namespace doclist
{

namespace
{
bool holds(const QString& text, const char* part)
{
    return text.contains(QLatin1String(part), Qt::CaseInsensitive);
}
} // namespace

int tileKind(const QString& fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : fileName.mid(dot + 1);
    // The document suffixes are tested first and by containment, so "PPTX" gives a document; an
    // unknown or missing suffix also falls through to a document.
    if (holds(suffix, "doc") || holds(suffix, "ppt") || holds(suffix, "pdf"))
        return kKindDocument;
    if (isPictureSuffix(suffix))
        return kKindPicture;
    return kKindDocument;
}

bool isPictureSuffix(const QString& suffix)
{
    return holds(suffix, "png") || holds(suffix, "jpg");
}

UploadVerdict checkUpload(bool exists, qint64 size, const QString& suffix, int fileCount, bool nameTaken)
{
    // A size of 0 counts as empty only for a file that exists.
    if (exists && size == 0)
        return UploadVerdict::Empty;
    if (isPictureSuffix(suffix)) {
        // The limits are exclusive: a picture of exactly kPictureLimit bytes is refused.
        if (size >= kPictureLimit)
            return UploadVerdict::PictureTooLarge;
    } else if (size >= kDocumentLimit) {
        return UploadVerdict::DocumentTooLarge;
    }
    if (fileCount >= kMaxFiles)
        return UploadVerdict::TooMany;
    if (nameTaken)
        return UploadVerdict::NameTaken;
    return UploadVerdict::Accept;
}

int pageCount(int tiles)
{
    // This is a ceiling division: 0 tiles gives 1 page, and 9 tiles give (9+7)/8 = 2 pages.
    return qMax(1, (tiles + kTilesPerPage - 1) / kTilesPerPage);
}

QList<int> pageIndices(int tiles, int page)
{
    QList<int> indices;
    for (int k = 0; k < kTilesPerPage; ++k) {
        // With 10 tiles, page 1 gives 9 down to 2 and page 2 gives 1 and 0, then -1 stops the
        // loop; page 0 or a page past the last gives none.
        const int index = tiles - 1 - (page - 1) * kTilesPerPage - k;
        if (index < 0 || index >= tiles)
            break;
        indices << index;
    }
    return indices;
}

QSize tileAreaSize(int tilesFromPage)
{
    switch (tilesFromPage) {
    case 1:
        return QSize(182, 138);
    case 2:
        return QSize(374, 138);
    case 3:
        return QSize(566, 138);
    case 4:
        return QSize(760, 138);
    default:
        return QSize(760, 286);
    }
}

bool nameMatches(const QString& name, const QString& text)
{
    const int dot = name.indexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? name : name.left(dot);
    // An empty text matches every name with a non-empty stem.
    return !stem.isEmpty() && stem.contains(text, Qt::CaseInsensitive);
}

SavedList listToSave(const QStringList& baseline, const QStringList& kept, const QStringList& tiles,
                     const QStringList& disk)
{
    SavedList saved;
    QStringList keptLeft = kept;
    int nextTile = 0;
    for (const QString& key : baseline) {
        // Tiles match baseline entries only in their own order, and an empty key (a tile still
        // converting) never matches.
        if (nextTile < tiles.size() && tiles.at(nextTile) == key && !key.isEmpty())
            saved.keys << tiles.at(nextTile++);
        else if (keptLeft.removeOne(key))
            saved.keys << key;
    }
    saved.keys << keptLeft << tiles.mid(nextTile);
    for (const QString& key : disk) {
        if (!key.isEmpty() && !baseline.contains(key) && !saved.keys.contains(key)) {
            saved.keys << key;
            saved.added << key;
        }
    }
    return saved;
}

} // namespace doclist

QString formatFileSize(qint64 bytes)
{
    const double value = double(bytes);
    const struct {
        double unit;
        const char* name;
    } units[] = {{1099511627776.0, "TB"}, {1073741824.0, "GB"}, {1048576.0, "MB"}, {1024.0, "KB"}};
    // The units are tried largest first, and the value is rounded to a whole number: 1536 bytes
    // gives "2KB".
    for (const auto& u : units)
        if (value >= u.unit)
            return QString::number(value / u.unit, 'f', 0) + QLatin1String(u.name);
    return QString::number(value, 'f', 0) + QLatin1Char('b');
}
