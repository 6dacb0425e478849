#pragma once
// Word and PowerPoint files into PDF through LibreOffice (`soffice --headless --convert-to pdf`),
// one call per file, for the conversion worker.
//
// A document from outside names what it likes: pictures on web servers or on the host's disk,
// style sheets, macros. So a file is converted only when its content is what its extension says
// (an OLE2 compound file for .doc and .ppt, a ZIP package for .docx and .pptx), and LibreOffice is
// told the import filter instead of guessing the format from the content (a flat ODF or HTML file
// under a .doc name would otherwise load as what it is, links and all). Each call has a folder of
// its own holding the copy, a fresh profile with links from documents blocked (linked pictures are
// not fetched) and macros switched off, LibreOffice's temporary files and its output, and runs in
// the document sandbox: no network, no view of the host's files, that folder in memory and the
// only one writable. Its memory, CPU time, file sizes, all it writes and its processes are bounded
// (DocumentSandbox), and a time-out, an interruption or a bound passed ends it with everything it
// started.
//
// LibreOffice is given only names of the program's own, relative to the folder it starts in: it
// reads a percent sign, a semicolon or a bar in a path as part of a URL or an option. What it
// leaves behind is as untrusted as the document: the program takes only the PDF, handed out
// (as a regular file, no link followed) once LibreOffice and all it started have ended, and
// written by the program itself.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QFile;

class OfficeConverter
{
public:
    // Address space of LibreOffice (about 1 GB virtual on a conversion of a small file).
    static constexpr qint64 kMemoryBytes = qint64(2) * 1024 * 1024 * 1024;
    // Open files of each of its processes (a .docx or .pptx converts with 64; a photo deck of 96 MB
    // held 21 at most).
    static constexpr int kDescriptors = 128;
    // Output of soffice kept for the log when a conversion fails.
    static constexpr int kMaxLoggedOutput = 4096;

    enum class Outcome { Done, Missing, Refused, Failed, TimedOut, Interrupted };

    // LibreOffice's import filter for a file of this extension (any letter case): ".doc", ".docx",
    // ".ppt" or ".pptx"; empty for anything else.
    static QString importFilter(const QString& extension);
    // Whether a file of this extension that starts with `head` is what the extension says.
    static bool contentMatches(const QString& extension, const QByteArray& head);
    // Writes the profile's own settings into `profileDir`/user/registrymodifications.xcu (made
    // when missing): links from documents blocked, macros at the highest security and switched off.
    static bool writeProfile(const QString& profileDir);

    // Converts `sourceName`, a file the caller put in the otherwise empty folder `convertDir` (the
    // program's own, out of LibreOffice's reach itself), into a PDF there: checks the content,
    // writes a fresh profile and runs soffice in the sandbox, polling `interrupted` while it runs.
    // `fileBytes` bounds every file LibreOffice writes; all it writes together stays within
    // DocumentSandbox::workBytesFor(the copy's size). All its processes together may use `cpuMs`
    // of CPU time; `cpuUsedMs` gets what they used. Done opens into `pdf` the PDF the program
    // wrote beside `convertDir` (its name and ".pdf"), at its start. `log` gets what soffice
    // printed (its last kMaxLoggedOutput bytes) or why nothing ran.
    static Outcome convert(const QString& convertDir, const QString& sourceName, int timeoutMs, qint64 cpuMs,
                           qint64 fileBytes, const std::function<bool()>& interrupted,
                           std::unique_ptr<QFile>* pdf, qint64* cpuUsedMs, QString* log);
};
