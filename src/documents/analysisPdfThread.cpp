#include "documents/analysisPdfThread.h"

#include "core/DataCenter.h"
#include "core/PictureDecoder.h"
#include "core/PictureLimits.h"
#include "core/PrivateFiles.h"
#include "core/UserFolderLock.h"
#include "documents/DocumentCacheEntry.h"
#include "documents/DocumentFolders.h"
#include "documents/ListedDocuments.h"
#include "documents/OfficeConverter.h"
#include "documents/PdfPageRaster.h"
#include "documents/PdfPageRenderer.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>

namespace
{

std::atomic<int> g_officeTimeoutMs{analysisPdfThread::kOfficeTimeoutMs};
std::atomic<int> g_renderTimeoutMs{analysisPdfThread::kRenderTimeoutMs};
std::atomic<qint64> g_maxDocumentBytes{analysisPdfThread::kMaxDocumentBytes};
std::atomic<qint64> g_cpuMs{analysisPdfThread::kCpuMs};
// How often an idle worker looks for an interruption.
constexpr int kPollMs = 100;
constexpr int kIdleLogEveryMs = 1000;
// The work copy of the source: a name of the program's own, so that no name (".docx" alone,
// a name LibreOffice reads as an option) decides what soffice writes.
const char kWorkName[] = "document";
// The copy of an Office file is made this much at a time, looking for an interruption in between.
constexpr int kCopyChunkBytes = 256 * 1024;
// Names tried for a work folder: a random name is taken only by what was planted there.
constexpr int kWorkNameAttempts = 8;
// Times the finished pages try to take the page folder's place while other conversions of the
// same key take it too.
constexpr int kPublishAttempts = 8;

// A folder the program made, never a link to one elsewhere (a removal would empty the target).
bool isOwnFolder(const QFileInfo& info)
{
    return info.isDir() && !info.isSymLink();
}

} // namespace

int analysisPdfThread::officeTimeoutMs()
{
    return g_officeTimeoutMs.load();
}
void analysisPdfThread::setOfficeTimeoutMs(int ms)
{
    g_officeTimeoutMs.store(ms);
}
int analysisPdfThread::renderTimeoutMs()
{
    return g_renderTimeoutMs.load();
}
void analysisPdfThread::setRenderTimeoutMs(int ms)
{
    g_renderTimeoutMs.store(ms);
}
qint64 analysisPdfThread::cpuMs()
{
    return g_cpuMs.load();
}
void analysisPdfThread::setCpuMs(qint64 ms)
{
    g_cpuMs.store(ms);
}
qint64 analysisPdfThread::maxDocumentBytes()
{
    return g_maxDocumentBytes.load();
}
void analysisPdfThread::setMaxDocumentBytes(qint64 bytes)
{
    g_maxDocumentBytes.store(bytes);
}

QString analysisPdfThread::wordMissingText()
{
    return QStringLiteral("文档未安装");
}
QString analysisPdfThread::wordFailedText()
{
    return QStringLiteral("文档文本打开失败");
}
QString analysisPdfThread::pptMissingText()
{
    return QStringLiteral("PPT未安装");
}
QString analysisPdfThread::pptFailedText()
{
    return QStringLiteral("PPT文本打开失败");
}
QString analysisPdfThread::parseFailedText()
{
    return QStringLiteral("文件解析出错");
}
QString analysisPdfThread::tooLargeText()
{
    return QStringLiteral("文档过大");
}

analysisPdfThread::analysisPdfThread(QString filePath, QObject* parent)
    : QThread(parent), m_filePath(std::move(filePath))
{
    const auto store = CDataCenter::getInstance();
    m_userDocDir = store->userDocDir;
    m_screen = QSize(store->screenWidth, store->screenHeight);
}

analysisPdfThread::~analysisPdfThread()
{
    // The tile may go while a conversion or the idle loop runs; deleting a running QThread
    // aborts the program. A running soffice or renderer is killed at its next poll.
    requestInterruption();
    wait();
}

QString analysisPdfThread::cacheKeyFor(const QString& path, qint64 size)
{
    QString baseName, extension;
    DocumentCacheEntry::splitSourcePath(path, &baseName, &extension);
    if (!path.contains(QLatin1Char('/')))
        baseName.clear();
    return DocumentCacheEntry::makeKey(baseName, extension, size);
}

void analysisPdfThread::run()
{
    init();
    QElapsedTimer sinceLog;
    sinceLog.start();
    qDebug() << "conversion idle, thread" << QThread::currentThreadId();
    while (!isInterruptionRequested()) {
        QThread::msleep(kPollMs);
        if (sinceLog.elapsed() >= kIdleLogEveryMs) {
            qDebug() << "conversion idle, thread" << QThread::currentThreadId();
            sinceLog.restart();
        }
    }
    qDebug() << "work done";
}

void analysisPdfThread::sendFailure(const QString& text)
{
    if (m_failed)
        return;
    m_failed = true;
    emit sendFaildInfo(text);
}

analysisPdfThread::Branch analysisPdfThread::branchFor(const QString& extension)
{
    const auto has = [&](const char* s) { return extension.contains(QLatin1String(s), Qt::CaseInsensitive); };
    if (has("doc"))
        return Branch::Word;
    if (has("xls"))
        return Branch::None;
    if (has("ppt"))
        return Branch::Ppt;
    if (has("png") || has("jpg"))
        return Branch::Picture;
    if (extension.compare(QLatin1String(".pdf"), Qt::CaseInsensitive) == 0)
        return Branch::Pdf;
    return Branch::None;
}

QString analysisPdfThread::failureText(Branch branch)
{
    switch (branch) {
    case Branch::Word:
        return wordFailedText();
    case Branch::Ppt:
        return pptFailedText();
    case Branch::Picture:
    case Branch::Pdf:
    case Branch::None:
        break;
    }
    return parseFailedText();
}

void analysisPdfThread::init()
{
    m_failed = false;
    m_cpuLeftMs = cpuMs();
    m_pagesDir.clear();
    m_pageDir.clear();
    m_thumbnailPath.clear();

    QString baseName, extension;
    DocumentCacheEntry::splitSourcePath(m_filePath, &baseName, &extension);
    if (extension.isEmpty())
        qWarning() << "获取要转换文件的后缀名失败";
    if (!m_filePath.contains(QLatin1Char('/'))) {
        qWarning() << "获取要转换文件的文件名失败";
        baseName.clear();
    }
    const QFileInfo source(m_filePath);
    m_fileSize = source.exists() ? source.size() : 0;
    m_key = cacheKeyFor(m_filePath, m_fileSize);

    const Branch branch = branchFor(extension);
    if (branch == Branch::None) {
        qWarning() << "no conversion for" << m_filePath;
        sendFailure(parseFailedText());
        return;
    }
    // The host's file is opened before anything is made for it: a name Qt cannot open (one that
    // is not in the system's encoding) or something that is not a file fails at once.
    QString why;
    const std::unique_ptr<QFile> opened = DocumentFolders::openChosenFile(
        m_filePath, branch == Branch::Picture ? PictureLimits::kMaxDecodeBytes : maxDocumentBytes(), &why);
    if (!opened) {
        qWarning().noquote() << "document not opened:" << why;
        sendFailure(failureText(branch));
        return;
    }
    // Nothing is written to a folder that could not be made (an empty per-user folder would
    // put the cache at the file system's root).
    if (m_userDocDir.isEmpty()) {
        qWarning() << "no per-user folder; conversion of" << m_filePath << "abandoned";
        sendFailure(parseFailedText());
        return;
    }
    // A folder of this conversion's own, never another's: a conversion of the same key may still
    // be ending (its tile deleted a moment ago) or running beside this one (another tile).
    const QString work = makeWorkFolder();
    if (work.isEmpty()) {
        qWarning() << "创建保存转换pdf路径失败" << m_userDocDir + QStringLiteral("/pdf");
        sendFailure(parseFailedText());
        return;
    }
    const QString pageDir = DocumentCacheEntry::pageDirFor(m_userDocDir, m_key);
    const QFileInfo existing(pageDir);
    // Something other than a page folder where the page folder belongs is not the program's to replace.
    if ((existing.exists() || existing.isSymLink()) && !isOwnFolder(existing)) {
        qWarning() << "创建保存图片路径失败" << pageDir;
        sendFailure(parseFailedText());
    } else if (convert(branch, extension, *opened)) {
        publish(pageDir);
    }
    // The copy, the converter's folder and pages that never became a page folder are of no use
    // once the conversion ends; kept, every document would leave a second copy of itself behind.
    // Nothing in them is followed: the converter may have left links anywhere in its folder. However
    // much it left, the worker (and a quit waiting for it) does not wait for its removal.
    DocumentFolders::removeLater(m_userDocDir, work);
}

QString analysisPdfThread::olderWorkFolderOf(const QString& key)
{
    return QStringLiteral("pdf/") +
           QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256)
                                   .toHex()
                                   .left(kWorkNameChars));
}

QString analysisPdfThread::makeWorkFolder()
{
    // A name of the program's own: LibreOffice starts in a folder below it where the sandbox cannot
    // start, and reads a ";" or "%" in the folder it starts in as part of an address. Random, so
    // that no two conversions, of this run or of another copy of the program, share one.
    for (int attempt = 0; attempt < kWorkNameAttempts; ++attempt) {
        QByteArray name;
        while (name.size() < kWorkNameChars)
            name += QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
        const QString work = QStringLiteral("pdf/") + QString::fromLatin1(name.left(kWorkNameChars));
        const QString path = m_userDocDir + QLatin1Char('/') + work;
        const QFileInfo existing(path);
        if (existing.exists() || existing.isSymLink())
            continue;
        if (!PrivateFiles::makeDir(m_userDocDir, work))
            return QString();
        QMutexLocker lock(&m_workMutex);
        m_work = work;
        return work;
    }
    return QString();
}

QString analysisPdfThread::workFolder() const
{
    QMutexLocker lock(&m_workMutex);
    return m_work;
}

bool analysisPdfThread::isWorkFolderName(const QString& name)
{
    return name.size() == kWorkNameChars && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
               return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                      (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
           });
}

bool analysisPdfThread::makePagesFolder()
{
    // Made by the program once the converter has ended, beside its folder, not in it.
    const QString pages = workFolder() + QStringLiteral("/pages");
    if (!PrivateFiles::makeDir(m_userDocDir, pages)) {
        qWarning() << "创建保存图片路径失败" << m_userDocDir + QLatin1Char('/') + pages;
        sendFailure(parseFailedText());
        return false;
    }
    m_pagesDir = m_userDocDir + QLatin1Char('/') + pages;
    return true;
}

bool analysisPdfThread::recordPages()
{
    const UserFolderLock::Saving saving(m_userDocDir);
    if (ListedDocuments::add(m_userDocDir, {m_key}))
        return true;
    // A record that does not read whole (damaged, or none could be made yet) lets no sign-in take
    // anything for no one's: the pages may go in place.
    if (!ListedDocuments::read(m_userDocDir).whole)
        return true;
    qWarning() << "pages not recorded; conversion of" << m_key << "abandoned";
    sendFailure(parseFailedText());
    return false;
}

void analysisPdfThread::publish(const QString& pageDir)
{
    // An earlier page folder of this key (a retry, the same file again, another tile's conversion
    // of it that ended first) is set aside into this conversion's folder first: rename never
    // replaces a folder that holds files. Another conversion of the key may publish in between;
    // its pages are set aside in turn, as the later conversion's take their place.
    const QString work = workFolder();
    // Recorded as listed before its pages take their place: pages on disk are then never taken
    // for no one's at a later sign-in, even when no list that names them reaches the disk (a full
    // disk at the list's save). A record that cannot be written leaves no pages either.
    if (!recordPages())
        return;
    QString setAside; // what this conversion moved out of the page folder's place last
    for (int attempt = 0; attempt < kPublishAttempts && !isInterruptionRequested(); ++attempt) {
        const QFileInfo existing(pageDir);
        // Something other than a page folder in its place is not the program's to replace.
        if ((existing.exists() || existing.isSymLink()) && !isOwnFolder(existing))
            break;
        const QString replaced = work + QStringLiteral("/replaced%1").arg(attempt);
        if (existing.exists()) {
            if (!DocumentFolders::rename(m_userDocDir, m_key, replaced))
                continue; // gone meanwhile, or replaced again: looked at anew
            setAside = replaced;
        }
        if (DocumentFolders::rename(m_userDocDir, work + QStringLiteral("/pages"), m_key)) {
            m_pagesDir.clear();
            m_pageDir = pageDir;
            m_thumbnailPath = DocumentCacheEntry::pagePath(pageDir, 0);
            emit sendpercent(100);
            return;
        }
    }
    // Pages another tile shows are never lost to a conversion that did not take their place.
    if (!setAside.isEmpty())
        DocumentFolders::rename(m_userDocDir, setAside, m_key);
    if (isInterruptionRequested())
        return;
    qWarning() << "创建保存图片路径失败" << pageDir;
    sendFailure(parseFailedText());
}

bool analysisPdfThread::convert(Branch branch, const QString& extension, QFile& source)
{
    switch (branch) {
    case Branch::Word:
    case Branch::Ppt:
        return convertOfficeFile(branch, extension, source);
    case Branch::Picture:
        return convertPicture(source);
    case Branch::Pdf:
        // Rendered from the file the host chose, open already: no copy, no name.
        return analysisPdf(source);
    case Branch::None:
        break;
    }
    return false;
}

bool analysisPdfThread::copyInto(QFile& source, const QString& path)
{
    QFile copy(path);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    QByteArray chunk(kCopyChunkBytes, Qt::Uninitialized);
    for (;;) {
        if (isInterruptionRequested())
            return false;
        const qint64 n = source.read(chunk.data(), chunk.size());
        if (n < 0)
            return false;
        if (n == 0)
            return copy.flush();
        if (copy.write(chunk.constData(), n) != n)
            return false;
    }
}

bool analysisPdfThread::convertOfficeFile(Branch branch, const QString& extension, QFile& source)
{
    const bool word = branch == Branch::Word;
    // LibreOffice's folder: the copy, under a name of the program's own, and whatever it writes.
    const QString convert = workFolder() + QStringLiteral("/convert");
    const QString copyName = QLatin1String(kWorkName) + extension.toLower();
    if (!PrivateFiles::makeDir(m_userDocDir, convert) ||
        !copyInto(source, m_userDocDir + QLatin1Char('/') + convert + QLatin1Char('/') + copyName)) {
        if (!isInterruptionRequested()) {
            qWarning() << "copy for conversion failed:" << m_filePath;
            sendFailure(word ? wordFailedText() : pptFailedText());
        }
        return false;
    }
    const QString convertDir = m_userDocDir + QLatin1Char('/') + convert;
    std::unique_ptr<QFile> pdf;
    if (!(word ? switchWord(convertDir, copyName, &pdf) : switchPpt(convertDir, copyName, &pdf)))
        return false;
    emit sendpercent(10);
    if (word)
        qDebug() << "decFile:" << pdf->fileName();
    return analysisPdf(*pdf);
}

bool analysisPdfThread::switchWord(const QString& convertDir, const QString& sourceName,
                                   std::unique_ptr<QFile>* pdf)
{
    return convertOffice(convertDir, sourceName, pdf, wordMissingText(), wordFailedText());
}

bool analysisPdfThread::switchPpt(const QString& convertDir, const QString& sourceName,
                                  std::unique_ptr<QFile>* pdf)
{
    return convertOffice(convertDir, sourceName, pdf, pptMissingText(), pptFailedText());
}

bool analysisPdfThread::convertOffice(const QString& convertDir, const QString& sourceName,
                                      std::unique_ptr<QFile>* pdf, const QString& missingText,
                                      const QString& failedText)
{
    QString log;
    using Outcome = OfficeConverter::Outcome;
    qint64 usedMs = 0;
    const Outcome outcome = OfficeConverter::convert(
        convertDir, sourceName, officeTimeoutMs(), m_cpuLeftMs, maxDocumentBytes(),
        [this] { return isInterruptionRequested(); }, pdf, &usedMs, &log);
    // The pages get what LibreOffice left of the document's CPU time.
    m_cpuLeftMs -= usedMs;
    switch (outcome) {
    case Outcome::Done:
        return true;
    case Outcome::Interrupted:
        return false;
    case Outcome::Missing:
        qWarning().noquote() << log;
        sendFailure(missingText);
        return false;
    case Outcome::Refused:
    case Outcome::Failed:
    case Outcome::TimedOut:
        qWarning().noquote() << "Office conversion of" << m_filePath << "failed:" << log;
        sendFailure(failedText);
        return false;
    }
    return false;
}

bool analysisPdfThread::convertPicture(QFile& source)
{
    // The host's file, read like every picture from outside (formats by content, bounds on what
    // is decoded), at the size the page is shown.
    const QByteArray bytes = source.readAll();
    QSize size;
    const QImage picture = PictureDecoder::decode(
        bytes, [this](const QSize& announced) { return pictureScaledSize(announced, m_screen); }, &size);
    if (picture.isNull()) {
        qWarning() << "picture not readable or too large:" << m_filePath << size;
        sendFailure(parseFailedText());
        return false;
    }
    if (!makePagesFolder())
        return false;
    if (!picture.save(DocumentCacheEntry::pagePath(m_pagesDir, 0), "PNG")) {
        qWarning() << "picture could not be saved:" << m_filePath;
        sendFailure(parseFailedText());
        return false;
    }
    return true;
}

bool analysisPdfThread::analysisPdf(const QFile& pdf)
{
    if (!makePagesFolder())
        return false;
    QString log;
    using Outcome = PdfPageRenderer::Outcome;
    // Progress per page; the last page's 100 waits until the pages are the page folder.
    const auto pageDone = [this](int index, int count) {
        if (index + 1 < count)
            emit sendpercent(float(double(index + 1) / count * 100));
    };
    const Outcome outcome = PdfPageRenderer::render(
        pdf, m_pagesDir, kMaxPages, maxDocumentBytes(), renderTimeoutMs(), qMax<qint64>(1, m_cpuLeftMs),
        pageDone, [this] { return isInterruptionRequested(); }, &log);
    switch (outcome) {
    case Outcome::Done:
        return true;
    case Outcome::Interrupted:
        return false;
    case Outcome::TooLarge:
        qWarning().noquote() << "document refused as too large:" << m_filePath << log;
        sendFailure(tooLargeText());
        return false;
    case Outcome::Broken:
    case Outcome::TimedOut:
    case Outcome::Missing:
        qWarning().noquote() << "!pdfium_->isValid() path:" << m_filePath << log;
        sendFailure(parseFailedText());
        return false;
    }
    return false;
}

bool analysisPdfThread::clearOrCreateDir(const QString& root, const QString& below)
{
    // The pages are the host's documents: the user's alone, from the per-user folder down.
    if (!PrivateFiles::makeDir(root, below))
        return false;
    QDir folder(root + QLatin1Char('/') + below);
    for (const QString& name : folder.entryList(QDir::Files))
        folder.remove(name);
    return true;
}

void analysisPdfThread::getFileInfo(QString& fileName, qint64& fileSize) const
{
    const QFileInfo info(m_filePath);
    if (!info.exists())
        return;
    fileName = info.fileName();
    fileSize = info.size();
}

QSize analysisPdfThread::pagePixelSize(const QSizeF& points)
{
    return PdfPageRaster::pixelSize(points);
}

QSize analysisPdfThread::pictureScaledSize(const QSize& picture, const QSize& screen)
{
    const float w = float(picture.width());
    const float h = float(picture.height());
    const int W = screen.width();
    const int H = screen.height();
    if (picture.width() > picture.height())
        return QSize(W, qMax(1, int(h / (w / float(W)))));
    if (picture.width() == picture.height())
        return QSize(W, W);
    return QSize(qMax(1, int(w / (h / float(H)))), H);
}
