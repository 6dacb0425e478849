#pragma once
// Where documents from outside are converted and rendered: out of the program's reach.
//
// A DocumentSandbox turns a program line into one that runs under bubblewrap (bwrap): no network
// (a network namespace of its own), no view of the host's files (a fresh root holding read-only
// the system folders a converter needs to run, plus the files and folders named here), its own
// process, IPC and host-name namespaces, a terminal session of its own, every capability dropped,
// a small /tmp in memory, the environment cleared, and the whole sandbox killed when the thread
// that started it goes. The host's home folder and documents are never in it.
//
// Whether bubblewrap can start on this machine is probed once per process. Where it cannot (not
// installed, user namespaces switched off), the log says so once, and what needs no namespace is
// kept: the program gets the environment it would get inside and starts in the same folder, in a
// session of its own, under the supervisor (solvek-doc-supervisor, beside the program), which ends
// every process the program started, however it forked, when the program ends, when
// BoundedProcess::killTree stops it, or when the thread that started it goes. The bounds of
// BoundedProcess and what each converter checks itself still hold; the host's files are within
// the program's reach.
//
// BoundedProcess, the process a sandboxed line runs in, leads a process group of its own (so a
// time-out or an interruption ends it with everything it started) and has its address space, CPU
// time and file sizes bounded and core files switched off before the program starts.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

class BoundedProcess;

class DocumentSandbox
{
public:
    // The sandbox's /tmp, in memory.
    static constexpr qint64 kTmpBytes = 64 * 1024 * 1024;

    // Visible inside at the same path: read-only, or writable (a folder the converter fills).
    void addReadOnly(const QString& path) { m_readOnly << path; }
    void addWritable(const QString& path) { m_writable << path; }
    // HOME inside (and outside, when the sandbox cannot start), and the folder the program starts in.
    void setHome(const QString& path) { m_home = path; }
    // TMPDIR, in place of the sandbox's small /tmp in memory (a folder made writable).
    void setTemporaryFolder(const QString& path) { m_temporary = path; }

    // Sets `process` to run `program` (a path) with `arguments`: inside the sandbox when it can
    // start here, under the supervisor otherwise. A program outside the system folders (the
    // program's own renderer) is made visible read-only.
    void prepare(BoundedProcess& process, const QString& program, const QStringList& arguments) const;

    // Whether bubblewrap starts here (probed once; the first time it cannot, the log says so).
    static bool available();
    // Tests: the bwrap to use (a path that does not start means "no sandbox here"); empty goes back
    // to bwrap from PATH. The next use probes again.
    static void setProgramForTesting(const QString& bwrap);

    // The executable `name` beside the running program, or beside the library that holds this code
    // (tests and tools link it from the build folder). Empty when neither has it.
    static QString helperExecutable(const QString& name);

private:
    QStringList m_readOnly;
    QStringList m_writable;
    QString m_home;
    QString m_temporary;
};

class BoundedProcess : public QProcess
{
public:
    struct Limits {
        qint64 memoryBytes = 0; // address space (RLIMIT_AS); 0: unbounded
        qint64 cpuSeconds = 0;  // CPU time of each process (RLIMIT_CPU); 0: unbounded
        qint64 fileBytes = 0;   // size of any file written (RLIMIT_FSIZE); 0: unbounded
    };
    // How long the supervisor may take to end what it supervises.
    static constexpr int kSweepMs = 2000;

    explicit BoundedProcess(const Limits& limits) : m_limits(limits) {}
    ~BoundedProcess() override;

    // Ends the process and everything it started, at once, and reaps it. A supervised program's
    // supervisor is asked first (it reaches what left the process group); what it has not ended
    // within kSweepMs is killed by its id.
    void killTree();

    enum class Due { No, Interrupted, TimedOut };
    // Kills the tree when `interrupted` says so or `clock` has passed `timeoutMs`, and says which.
    Due killWhenDue(const std::function<bool()>& interrupted, const QElapsedTimer& clock, qint64 timeoutMs);

    // Appends `more` to `kept`, keeping only its last `maxBytes` (what goes to the log).
    static void keepTail(QByteArray* kept, const QByteArray& more, int maxBytes);

protected:
    void setupChildProcess() override;

private:
    friend class DocumentSandbox;

    Limits m_limits;
    bool m_supervised = false; // the program is solvek-doc-supervisor (set by DocumentSandbox)
};
