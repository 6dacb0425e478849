#pragma once
// The conversion worker of one document tile: turns one local file into page pictures in the
// per-user cache (see DocumentCacheEntry) and reports by two signals.
//
// Documents from outside are converted and rendered out of the program's reach: Word and
// PowerPoint files become PDF through LibreOffice (OfficeConverter), and every PDF page is rendered
// by the program's own renderer in a process of its own (PdfPageRenderer), both in the document
// sandbox below everything else in priority, with their memory and disk bounded, and their CPU
// time for the document as a whole (kCpuMs); a picture becomes one "pic0.png" scaled to the
// screen. Each conversion works in a folder of its own (workFolder, in per-user folder +
// "/pdf", named anew for every conversion, never after the document): LibreOffice gets its
// "convert" folder (the copy, its profile and temporary files, its output) and nothing else; the
// pages are written into its "pages" folder, made by the program once the converter has ended,
// which becomes the page folder only once the last page is there; and the work folder goes when
// the conversion ends. So a failed, refused or interrupted conversion leaves nothing behind, a
// conversion that fails never touches the page folder another tile of the same key shows, and a
// conversion removes or moves nothing another conversion of the same document made (one whose
// tile was deleted a moment ago, or another tile's converting beside it). The host's file is
// opened before anything is made for it, and the renderer is handed open files, never names;
// nothing the converter left is followed as a link (see DocumentFolders).
//
// Every conversion ends either in progress 100 or in exactly one sendFaildInfo (an interrupted one
// in neither); after that the thread idles until interruption is requested (the tile does so on
// either signal). Destroying the worker interrupts it, kills a running soffice or renderer at
// once and waits for the thread.
//
// The per-user folder and the screen size are taken from the settings store when the worker is
// made (GUI thread); the worker thread never reads the store.

#include <QMutex>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QThread>

#include <memory>

class QFile;

class analysisPdfThread : public QThread
{
    Q_OBJECT
public:
    // Upper bound of one LibreOffice call (it usually takes about 3 s); tests may shorten it.
    static constexpr int kOfficeTimeoutMs = 120000;
    static int officeTimeoutMs();
    static void setOfficeTimeoutMs(int ms);
    // Upper bound of the rendering of one document's pages; tests may shorten it. Neither time-out
    // counts the time a conversion waits for a processor (it runs below everything else).
    static constexpr int kRenderTimeoutMs = 180000;
    static int renderTimeoutMs();
    static void setRenderTimeoutMs(int ms);
    // CPU time one document's conversion may take, LibreOffice and the pages together, however
    // many processes they make; tests may lower it.
    static constexpr qint64 kCpuMs = 180000;
    static qint64 cpuMs();
    static void setCpuMs(qint64 ms);
    // Documents are untrusted: more pages than this are refused.
    static constexpr int kMaxPages = 1000;
    // The page pictures of one document together stay within this many bytes; a document whose
    // pages go over it is refused as too large (a page of noise takes about 2.6 MB). Tests may
    // lower it.
    static constexpr qint64 kMaxDocumentBytes = qint64(1024) * 1024 * 1024;
    static qint64 maxDocumentBytes();
    static void setMaxDocumentBytes(qint64 bytes);

    // Failure texts.
    static QString wordMissingText(); // "文档未安装"
    static QString wordFailedText();  // "文档文本打开失败"
    static QString pptMissingText();  // "PPT未安装"
    static QString pptFailedText();   // "PPT文本打开失败"
    static QString parseFailedText(); // "文件解析出错"
    static QString tooLargeText();    // "文档过大"

    analysisPdfThread(QString filePath, QObject* parent = nullptr);
    ~analysisPdfThread() override;

    // Prepares key and folders and converts the file; runs on the worker thread.
    void init();
    // Renders every page of the open PDF into the pages folder of the work folder (made here);
    // true when all are there, otherwise the failure has been sent (or the worker was interrupted).
    bool analysisPdf(const QFile& pdf);
    // LibreOffice conversions of the source copy `sourceName` in `convertDir` into a PDF beside
    // it; true with `pdf` open when the PDF is there, otherwise the failure has been sent (or the
    // worker was interrupted).
    bool switchWord(const QString& convertDir, const QString& sourceName, std::unique_ptr<QFile>* pdf);
    bool switchPpt(const QString& convertDir, const QString& sourceName, std::unique_ptr<QFile>* pdf);
    // Deletes the plain visible files of the existing folder `root`/`below` (true), or makes it;
    // every folder from `root` down is made private (PrivateFiles) or tightened.
    static bool clearOrCreateDir(const QString& root, const QString& below);

    // GUI thread, after progress 100.
    QString getCacheKey() const { return m_key; }
    QString getPageDir() const { return m_pageDir; }
    QString getThumbnailPath() const { return m_thumbnailPath; }
    // GUI thread, before the start: the source's file name and size, untouched when it is missing.
    void getFileInfo(QString& fileName, qint64& fileSize) const;
    // The cache key a conversion of `path`, `size` bytes long, works under (a path without "/"
    // gives no base name).
    static QString cacheKeyFor(const QString& path, qint64 size);
    // The work folder of the conversion under way or last run, below the per-user folder: "pdf/"
    // and kWorkNameChars random hex digits, never a name of the host's. Empty before the first.
    // Any thread.
    static constexpr int kWorkNameChars = 32;
    QString workFolder() const;
    // The work folder an older version gave every conversion of `key` ("pdf/" and the first
    // kWorkNameChars hex digits of the key's SHA-256); none is made now.
    static QString olderWorkFolderOf(const QString& key);
    // Whether a folder in "pdf" has a work folder's name (of either kind).
    static bool isWorkFolderName(const QString& name);

    // Pixel size of a page of `points` (each side truncated to whole points): 1920 wide when
    // landscape or square, 1440 high when portrait, the other side scaled and truncated (at least
    // 1 px). Empty for a page under 1 point.
    static QSize pagePixelSize(const QSizeF& points);
    // A picture scaled to the screen: W wide when landscape or square, H high when portrait.
    static QSize pictureScaledSize(const QSize& picture, const QSize& screen);

signals:
    void sendpercent(float value);
    void sendFaildInfo(QString strerror);

protected:
    void run() override;

private:
    enum class Branch { Word, Ppt, Picture, Pdf, None };
    static Branch branchFor(const QString& extension);
    // What the host is told when the branch's file cannot be read.
    static QString failureText(Branch branch);

    // Each writes the pages into m_pagesDir from the host's open file; true when all are there.
    bool convert(Branch branch, const QString& extension, QFile& source);
    bool convertOffice(const QString& convertDir, const QString& sourceName, std::unique_ptr<QFile>* pdf,
                       const QString& missingText, const QString& failedText);
    bool convertOfficeFile(Branch branch, const QString& extension, QFile& source);
    bool convertPicture(QFile& source);
    // Copies what is left of `source` into the new file `path`; false on a failure or an interruption.
    bool copyInto(QFile& source, const QString& path);
    // Makes this conversion's work folder (and m_work), under a name no folder has; empty when
    // it cannot be made.
    QString makeWorkFolder();
    // Makes the work folder's "pages" folder (m_pagesDir); false once the failure is sent.
    bool makePagesFolder();
    // The key written into the record of listed documents; false (and the failure sent) when it
    // could not be.
    bool recordPages();
    // Makes the finished pages folder the page folder (in place of an earlier one) and sends 100.
    void publish(const QString& pageDir);
    void sendFailure(const QString& text);

    QString m_filePath;
    QString m_pagesDir; // the work folder's "pages": the page folder to be
    QString m_pageDir;
    QString m_key;
    QString m_thumbnailPath;
    qint64 m_fileSize = 0;
    QString m_userDocDir;
    mutable QMutex m_workMutex;
    QString m_work; // guarded by m_workMutex
    QSize m_screen;
    bool m_failed = false;
    qint64 m_cpuLeftMs = 0; // of the document's CPU time
};
