#include "documents/OfficeConverter.h"

#include "core/PrivateFiles.h"
#include "documents/BoundedProcess.h"
#include "documents/DocumentSandbox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// How often a running soffice is checked for an interruption.
constexpr int kPollMs = 100;
// Read from soffice's output at a time.
constexpr int kReadBytes = 64 * 1024;
// The supervisor's status when a conversion's folders passed their bounds.
constexpr int kOverBoundStatus = 124;

const char kOle2Magic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
const char kZipMagic[] = "PK\x03\x04";

// Settings of the private profile, merged over LibreOffice's defaults.
const char kProfile[] =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="SecureURL" oor:op="fuse"><value/></prop></item>
</oor:items>
)";

QString lower(const QString& extension)
{
    return extension.toLower();
}

// Where LibreOffice makes the pipe between its own processes: always /tmp, whatever it is told.
const char kPipeFolder[] = "/tmp";

// The build of the LibreOffice that `soffice` runs (its versionrc beside the real program), empty
// when it cannot be read.
QByteArray buildIdOf(const QString& soffice)
{
    QFile versions(QFileInfo(QFileInfo(soffice).canonicalFilePath()).absolutePath() + QStringLiteral("/versionrc"));
    if (!versions.open(QIODevice::ReadOnly))
        return QByteArray();
    for (const QByteArray& line : versions.readAll().split('\n'))
        if (line.startsWith("buildid="))
            return line.mid(8).trimmed();
    return QByteArray();
}

// The profile records the build it was made for: LibreOffice then takes it as its own and does not
// start again to clean its extensions (a second start would find the first one's pipe left in
// /tmp, which it may not remove without the sandbox).
bool writeBuildId(const QString& profileDir, const QString& soffice)
{
    const QByteArray id = buildIdOf(soffice);
    if (id.isEmpty())
        return true;
    if (!PrivateFiles::makeDir(profileDir + QStringLiteral("/user"), QStringLiteral("extensions")))
        return false;
    QFile file(profileDir + QStringLiteral("/user/extensions/buildid"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(id) == id.size();
}

// Removes the pipe LibreOffice made in /tmp for the profile of `url` (its name: the user's number
// and the MD5 sum of the profile's address in UTF-16, each byte in hexadecimal without padding),
// when it is a socket of this user's: the profile's folder is new for each conversion, so the name
// is no other LibreOffice's.
void removePipe(const QString& url)
{
    for (const QString& address : {url, QUrl::fromPercentEncoding(url.toUtf8())}) {
        const QByteArray sum = QCryptographicHash::hash(
            QByteArray(reinterpret_cast<const char*>(address.utf16()), address.size() * 2), QCryptographicHash::Md5);
        QString hex;
        for (const char byte : sum)
            hex += QString::number(quint8(byte), 16);
        const QByteArray path = QFile::encodeName(QStringLiteral("%1/OSL_PIPE_%2_SingleOfficeIPC_%3")
                                                      .arg(QLatin1String(kPipeFolder))
                                                      .arg(::getuid())
                                                      .arg(hex));
        struct stat info {
        };
        if (::lstat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::getuid())
            ::unlink(path.constData());
    }
}

} // namespace

QString OfficeConverter::importFilter(const QString& extension)
{
    const QString ext = lower(extension);
    if (ext == QLatin1String(".doc"))
        return QStringLiteral("MS Word 97");
    if (ext == QLatin1String(".docx"))
        return QStringLiteral("MS Word 2007 XML");
    if (ext == QLatin1String(".ppt"))
        return QStringLiteral("MS PowerPoint 97");
    if (ext == QLatin1String(".pptx"))
        return QStringLiteral("Impress MS PowerPoint 2007 XML");
    return QString();
}

bool OfficeConverter::contentMatches(const QString& extension, const QByteArray& head)
{
    const QString ext = lower(extension);
    if (ext == QLatin1String(".doc") || ext == QLatin1String(".ppt"))
        return head.startsWith(QByteArray(kOle2Magic, sizeof kOle2Magic - 1));
    if (ext == QLatin1String(".docx") || ext == QLatin1String(".pptx"))
        return head.startsWith(QByteArray(kZipMagic, sizeof kZipMagic - 1));
    return false;
}

bool OfficeConverter::writeProfile(const QString& profileDir)
{
    if (!PrivateFiles::makeDir(profileDir, QStringLiteral("user")))
        return false;
    QFile file(profileDir + QStringLiteral("/user/registrymodifications.xcu"));
    const QByteArray content(kProfile);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

OfficeConverter::Outcome OfficeConverter::convert(const QString& convertDir, const QString& sourceName,
                                                  int timeoutMs, qint64 cpuMs, qint64 fileBytes,
                                                  const std::function<bool()>& interrupted,
                                                  std::unique_ptr<QFile>* pdf, qint64* cpuUsedMs,
                                                  QString* log)
{
    *cpuUsedMs = 0;
    const QFileInfo sourceInfo(sourceName);
    const QString extension = QLatin1Char('.') + sourceInfo.suffix();
    const QString pdfName = sourceInfo.completeBaseName() + QStringLiteral(".pdf");
    QFile file(convertDir + QLatin1Char('/') + sourceName);
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(8) : QByteArray();
    file.close();
    const QString filter = importFilter(extension);
    if (filter.isEmpty() || !contentMatches(extension, head)) {
        *log = QStringLiteral("the content is not what %1 says").arg(extension);
        return Outcome::Refused;
    }
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        *log = QStringLiteral("soffice not found on PATH");
        return Outcome::Missing;
    }
    // Concurrent calls must not share a profile, and one call must not inherit another's settings:
    // the folder is new for each call.
    if (!writeProfile(convertDir + QStringLiteral("/profile")) ||
        !writeBuildId(convertDir + QStringLiteral("/profile"), soffice)) {
        *log = QStringLiteral("no profile folder for soffice");
        return Outcome::Failed;
    }
    // LibreOffice's temporary files (pictures of a large presentation) go to its folder on disk,
    // each bounded like every file it writes, not to the sandbox's /tmp in memory.
    if (!PrivateFiles::makeDir(convertDir, QStringLiteral("tmp"))) {
        *log = QStringLiteral("no temporary folder for soffice");
        return Outcome::Failed;
    }
    DocumentSandbox sandbox;
    sandbox.setWorkFolder(convertDir);
    sandbox.setOutputFile(pdfName);
    // Between its own processes (the starter and the office, a child it runs and the office, the
    // office and the pipe it listens on for a second start).
    sandbox.setCalls(ConversionFilter::Program::Office);
    // Without the sandbox its pipe is made in the host's /tmp (a local socket, and nothing else
    // there), and removed below.
    sandbox.setSocketFolder(QLatin1String(kPipeFolder));
    const QString inside = sandbox.workFolderInside();
    sandbox.setHome(inside + QStringLiteral("/profile"));
    sandbox.setTemporaryFolder(inside + QStringLiteral("/tmp"));
    // The profile's address is the one absolute name (outside the sandbox it holds the host's
    // file name): every character but letters, digits and "-._~/" encoded, since LibreOffice reads
    // a ";" even in an address as the end of the option.
    const QString profileUrl =
        QStringLiteral("file://") +
        QString::fromLatin1(QUrl::toPercentEncoding(inside + QStringLiteral("/profile"), QByteArrayLiteral("/")));
    // However it ends, its pipe goes from the host's /tmp (in the sandbox there is none there).
    struct PipeRemoval {
        QString url;
        bool outside;
        ~PipeRemoval()
        {
            if (outside)
                removePipe(url);
        }
    } pipeRemoval{profileUrl, !DocumentSandbox::available()};
    const QStringList arguments{QStringLiteral("-env:UserInstallation=") + profileUrl,
                                QStringLiteral("--headless"),
                                QStringLiteral("--infilter=") + filter,
                                QStringLiteral("--convert-to"),
                                QStringLiteral("pdf"),
                                QStringLiteral("--outdir"),
                                QStringLiteral("."),
                                sourceName};
    // All it writes, the PDF included, within a few times the document's size.
    const qint64 workBytes = DocumentSandbox::workBytesFor(QFileInfo(file).size());
    BoundedProcess process({kMemoryBytes, qMax<qint64>(1, cpuMs), fileBytes, DocumentSandbox::maxProcesses(),
                            workBytes, DocumentSandbox::kMaxFiles, kDescriptors,
                            DocumentSandbox::kMaxOpenFiles});
    // However it ends, what it used is taken from the document's CPU time.
    struct Used {
        BoundedProcess& process;
        qint64* ms;
        ~Used() { *ms = process.cpuUsedMs(); }
    } used{process, cpuUsedMs};
    sandbox.prepare(process, soffice, arguments);
    // The PDF comes out on standard output once LibreOffice has ended: the program writes it itself.
    auto out = std::make_unique<QFile>(convertDir + QStringLiteral(".pdf"));
    if (!out->open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        *log = QStringLiteral("no file for the PDF: ") + out->errorString();
        return Outcome::Failed;
    }
    process.start();
    if (!process.waitForStarted()) {
        *log = QStringLiteral("soffice could not start: ") + process.errorString();
        return Outcome::Missing;
    }
    QByteArray output;
    QByteArray chunk(kReadBytes, Qt::Uninitialized);
    qint64 pdfBytes = 0;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        switch (process.killWhenDue(interrupted, clock, timeoutMs)) {
        case BoundedProcess::Due::No:
            break;
        case BoundedProcess::Due::Interrupted:
            return Outcome::Interrupted;
        case BoundedProcess::Due::TimedOut:
            *log = QStringLiteral("soffice overran its time-out of %1 ms").arg(timeoutMs);
            return Outcome::TimedOut;
        case BoundedProcess::Due::OverBound:
            *log = QStringLiteral("soffice passed its bounds (%1)").arg(process.overBound());
            return Outcome::Failed;
        }
        const bool running = process.state() != QProcess::NotRunning;
        if (running)
            process.waitForReadyRead(kPollMs);
        for (qint64 n; (n = process.read(chunk.data(), chunk.size())) > 0;) {
            pdfBytes += n;
            if (pdfBytes > qMin(fileBytes, workBytes) || out->write(chunk.constData(), n) != n) {
                process.killTree();
                *log = QStringLiteral("the PDF passed %1 bytes or could not be written")
                           .arg(qMin(fileBytes, workBytes));
                return Outcome::Failed;
            }
        }
        BoundedProcess::keepTail(&output, process.readAllStandardError(), kMaxLoggedOutput);
        if (!running)
            break;
    }
    *log = QString::fromLocal8Bit(output);
    const bool within = process.withinBounds();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !within) {
        const QString why = !within                                  ? process.overBound()
                            : process.exitCode() == kOverBoundStatus ? QStringLiteral("past its bounds")
                                                                     : QString();
        *log = QStringLiteral("soffice gave no PDF, exit code %1%2, output: %3")
                   .arg(process.exitCode())
                   .arg(why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why), *log);
        return Outcome::Failed;
    }
    if (pdfBytes == 0 || !out->seek(0)) {
        *log = QStringLiteral("soffice gave no PDF, output: %1").arg(*log);
        return Outcome::Failed;
    }
    *pdf = std::move(out);
    return Outcome::Done;
}
