#include "documents/OfficeConverter.h"

#include "core/PrivateFiles.h"
#include "documents/DocumentFolders.h"
#include "documents/DocumentSandbox.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace
{

// How often a running soffice is checked for an interruption.
constexpr int kPollMs = 100;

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
                                                  int timeoutMs, qint64 fileBytes,
                                                  const std::function<bool()>& interrupted,
                                                  std::unique_ptr<QFile>* pdf, QString* log)
{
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
    if (!writeProfile(convertDir + QStringLiteral("/profile"))) {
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
    const QString inside = sandbox.workFolderInside();
    sandbox.setHome(inside + QStringLiteral("/profile"));
    sandbox.setTemporaryFolder(inside + QStringLiteral("/tmp"));
    // The profile's address is the one absolute name (outside the sandbox it holds the host's
    // file name): every character but letters, digits and "-._~/" encoded, since LibreOffice reads
    // a ";" even in an address as the end of the option.
    const QStringList arguments{QStringLiteral("-env:UserInstallation=file://") +
                                    QString::fromLatin1(QUrl::toPercentEncoding(
                                        inside + QStringLiteral("/profile"), QByteArrayLiteral("/"))),
                                QStringLiteral("--headless"),
                                QStringLiteral("--infilter=") + filter,
                                QStringLiteral("--convert-to"),
                                QStringLiteral("pdf"),
                                QStringLiteral("--outdir"),
                                QStringLiteral("."),
                                sourceName};
    BoundedProcess process({kMemoryBytes, qMax<qint64>(1, timeoutMs / 1000), fileBytes});
    process.setProcessChannelMode(QProcess::MergedChannels);
    sandbox.prepare(process, soffice, arguments);
    process.start();
    if (!process.waitForStarted()) {
        *log = QStringLiteral("soffice could not start: ") + process.errorString();
        return Outcome::Missing;
    }
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    while (!process.waitForFinished(kPollMs) && process.state() != QProcess::NotRunning) {
        BoundedProcess::keepTail(&output, process.readAll(), kMaxLoggedOutput);
        switch (process.killWhenDue(interrupted, clock, timeoutMs)) {
        case BoundedProcess::Due::No:
            break;
        case BoundedProcess::Due::Interrupted:
            return Outcome::Interrupted;
        case BoundedProcess::Due::TimedOut:
            *log = QStringLiteral("soffice overran its time-out of %1 ms").arg(timeoutMs);
            return Outcome::TimedOut;
        }
    }
    BoundedProcess::keepTail(&output, process.readAll(), kMaxLoggedOutput);
    *log = QString::fromLocal8Bit(output);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *log =
            QStringLiteral("soffice gave no PDF, exit code %1, output: %2").arg(process.exitCode()).arg(*log);
        return Outcome::Failed;
    }
    QString why;
    *pdf = DocumentFolders::openOwnFile(convertDir, pdfName, fileBytes, &why);
    if (!*pdf) {
        *log = QStringLiteral("soffice gave no PDF (%1), output: %2").arg(why, *log);
        return Outcome::Failed;
    }
    return Outcome::Done;
}
