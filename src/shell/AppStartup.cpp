/*
 * Runs start-up as a fixed sequence. Quit handling is set up and the user folder is made. A
 * blocking update check then either ends the program or shows the login dialog, after which the
 * hidden main window waits for a successful login while the event loop runs. The check waits in a
 * nested event loop bounded by a timer, reads the reply with parseUpdateReply and compares
 * versions with isNewerVersion. The quit-signal handler sets m_quitting and exits every running
 * loop; the flag is read after each blocking step, so start-up returns at the next check.
 */
#include "shell/AppStartup.h"

#include "core/DataCenter.h"
#include "core/NetUtils.h"
#include "core/PrivateFiles.h"
#include "core/ServiceConstants.h"
#include "core/SolVekLog.h"
#include "login/LoginDialog.h"
#include "shell/LiveMainWindow.h"
#include "shell/QuitSignals.h"
#include "shell/VersonUpdate.h"

#include <QApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QWidget>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTimer>

#include <cstring>

namespace solvek {

namespace {

struct VersionParts {
    QStringList numbers; // digits without leading zeros
    QString rest;        // whatever follows the digits of each part
};

// Splits at dots. Each part gives its leading ASCII digits without leading zeros (none becomes
// "0") and appends the remainder to rest: "2.010.3b" gives 2, 10, 3 with rest "b".
VersionParts splitVersion(const QString& text)
{
    VersionParts out;
    for (const QString& part : text.split(QLatin1Char('.'))) {
        int digits = 0;
        while (digits < part.size() && part.at(digits).isDigit() && part.at(digits).unicode() < 128)
            ++digits;
        QString number = part.left(digits);
        while (number.size() > 1 && number.startsWith(QLatin1Char('0')))
            number.remove(0, 1);
        out.numbers << (number.isEmpty() ? QStringLiteral("0") : number);
        out.rest += part.mid(digits);
    }
    return out;
}

// Compares two digit strings without leading zeros, whatever their length.
int compareNumbers(const QString& a, const QString& b)
{
    // A longer digit string is the larger number, so "10" beats "9" without any conversion to an
    // integer that could overflow.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return QString::compare(a, b);
}

} // namespace

bool isNewerVersion(const QString& server, const QString& current)
{
    const VersionParts s = splitVersion(server);
    const VersionParts c = splitVersion(current);
    // The shorter list is padded with "0", so "2.0" and "2.0.0" compare equal, and "2.1" beats
    // "2.0.9" at the second part.
    const int n = std::max(s.numbers.size(), c.numbers.size());
    for (int i = 0; i < n; ++i) {
        const QString a = i < s.numbers.size() ? s.numbers.at(i) : QStringLiteral("0");
        const QString b = i < c.numbers.size() ? c.numbers.at(i) : QStringLiteral("0");
        const int cmp = compareNumbers(a, b);
        if (cmp != 0)
            return cmp > 0;
    }
    // This is reached only when all numbers match. "2.0.1a" against "2.0.1" is newer, while text
    // on both sides, or on the current side only, is not.
    return !s.rest.isEmpty() && c.rest.isEmpty();
}

UpdateReply parseUpdateReply(const QByteArray& body)
{
    UpdateReply out;
    QJsonParseError err;
    // Decoding and re-encoding replaces invalid UTF-8 sequences before the parser sees them.
    const QJsonDocument doc = QJsonDocument::fromJson(QString::fromUtf8(body).toUtf8(), &err);
    // An empty or cut-short body fails here and leaves parsed false.
    if (err.error != QJsonParseError::NoError && doc.isNull()) {
        out.parseError = err.errorString();
        return out;
    }
    out.parsed = true;
    // A reply that is not an object reads as an empty one, so its code is 0 and checkForUpdate
    // shows the login dialog.
    const QJsonObject obj = doc.object();
    out.code = obj.value(QLatin1String("code")).toInt();
    const QJsonObject data = obj.value(QLatin1String("data")).toObject();
    out.isForceUpdate = data.value(QLatin1String("is_force_update")).toInt();
    out.downloadUrl = data.value(QLatin1String("download_url")).toString();
    out.displayVersion = data.value(QLatin1String("display_version")).toString();
    for (const QJsonValue& line : data.value(QLatin1String("description")).toArray())
        out.description += line.toString() + QLatin1Char('\n');
    return out;
}

void prepareApplication()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}

void takeWindowsOffScreenAtQuit()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
        bool hidden = false;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible()) {
                window->hide();
                hidden = true;
            }
        }
        if (hidden)
            QGuiApplication::sync(); // unmapped now, not at the next event loop that never comes
    });
}

// The defaults launch a detached process, run a dialog modally with exec, and run the
// application's event loop.
AppStartup::AppStartup()
    : m_launcher([](const QString& program, const QStringList& arguments) {
          return QProcess::startDetached(program, arguments);
      }),
      m_runDialog([](QDialog& dialog) { return dialog.exec(); }), m_eventLoop([]() { return QApplication::exec(); })
{
}

AppStartup::UpdateOutcome AppStartup::checkForUpdate(LoginDialog& login, VersonUpdate& update)
{
    // Reset so that only a download during this call ends the program.
    m_updateDownloaded = false;
    // A finished download ends the program. The main event loop has not started yet, so a quit()
    // would be lost (exec resets it) and would only cut short other nested loops: start-up
    // returns instead.
    QObject::connect(&update, &VersonUpdate::sendUpdateSig, &update, [this]() { m_updateDownloaded = true; });

    const QUrl url(API_VERSION_UPDATE + QStringLiteral("?current_version=%1&type=11").arg(QLatin1String(kAppVersion)));
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(url));
    solvek::limitReplySize(reply, kMaxUpdateReplyBytes);
    {
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        timeout.start(m_updateTimeoutMs);
        // User input is held back while waiting. The loop ends when the reply finishes, when the
        // timer fires, or when quitOnSignal exits all loops.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (m_quitting) {
        reply->abort();
        reply->deleteLater();
        return UpdateOutcome::EndProgram;
    }
    QByteArray body;
    // If the reply has not finished, the timer fired. The empty body then fails to parse and the
    // login dialog shows.
    if (reply->isFinished()) {
        body = reply->readAll(); // cut short at the bound, it is no JSON
    } else {
        qDebug() << "update check: no answer within" << m_updateTimeoutMs << "ms";
        reply->abort();
    }
    reply->deleteLater();

    const UpdateReply info = parseUpdateReply(body);
    if (!info.parsed) {
        qDebug() << info.parseError;
        qDebug() << "update check: no update, showing the login dialog";
        login.show();
        return UpdateOutcome::ContinueToLogin;
    }
    // Any code other than 200, or a version not newer than kAppVersion, counts as no update.
    if (info.code != 200 || !isNewerVersion(info.displayVersion, QLatin1String(kAppVersion))) {
        qDebug() << "update check: no update, showing the login dialog";
        login.show();
        return UpdateOutcome::ContinueToLogin;
    }

    const bool force = info.isForceUpdate != 0;
    qDebug() << "update check: offering version" << info.displayVersion << (force ? "(forced)" : "(optional)");
    update.downloadUrl = info.downloadUrl;
    update.setVersion(info.displayVersion);
    update.setDescription(info.description);
    // A forced update leaves the dialog's own setting untouched.
    if (!force)
        update.setForceUpdate(false);
    // The return value is not used; the outcome is read from the flags below, in the order quit,
    // download, compulsory.
    m_runDialog(update);

    if (m_quitting)
        return UpdateOutcome::EndProgram;
    if (m_updateDownloaded) {
        qDebug() << "update check: package downloaded, ending the program";
        return UpdateOutcome::EndProgram;
    }
    if (force) {
        qDebug() << "update check: compulsory update closed, ending the program";
        return UpdateOutcome::EndProgram;
    }
    qDebug() << "update check: update declined, showing the login dialog";
    login.show();
    return UpdateOutcome::ContinueToLogin;
}

void AppStartup::quitOnSignal(int signo)
{
    qDebug().noquote()
        << QStringLiteral("quit on signal %1 (%2)").arg(signo).arg(QString::fromLocal8Bit(strsignal(signo)));
    // What came before the signal is on disk, even if a second signal cuts the quit short.
    SolVekLog::getInstance()->flush();
    // Set before exit, so the code that resumes after the ended loop sees it.
    m_quitting = true;
    // Every running loop ends: the update check's, a dialog's, the main one.
    QCoreApplication::exit(0);
}

int AppStartup::run()
{
    takeWindowsOffScreenAtQuit(); // before the engine's own handler, made after login
    // Kept as a local for the whole of run, with quitOnSignal as its callback.
    const QuitSignals quitSignals([this](int signo) { quitOnSignal(signo); });
    {
        const auto store = CDataCenter::getInstance();
        PrivateFiles::makeDir(store->userDocRoot, QStringLiteral("micUser"));
    }

    LoginDialog login;
    VersonUpdate update(nullptr);
    if (checkForUpdate(login, update) == UpdateOutcome::EndProgram)
        return 0;

    LiveMainWindow window;
    if (m_quitting)
        return 0; // a signal taken in a loop nested in the window's construction
    window.setVisible(false);
    // The order is parameters, show, setup from the login, and closing the dialog last. Both
    // objects live until run returns, so the reference captures stay valid.
    QObject::connect(&login, &LoginDialog::sigAccounLoginSuccess, &login, [&login, &window]() {
        window.initLiveMainWindowParams(login.loginInfo());
        window.show(); // before the dialog closes, so the application always has a window
        window.initFromLogin();
        login.close();
    });

    const int code = m_eventLoop();
    // Exit code 777 with no quit signal received starts a new copy of the program; main gets 0
    // either way.
    if (code == kRestartExitCode && QuitSignals::received() == 0) {
        qDebug() << "传入 qApp->applicationFilePath()，启动自己";
        m_launcher(QCoreApplication::applicationFilePath(), QStringList());
    }
    return 0;
}

} // namespace solvek
