// test-label: integration
#include "core/DataCenter.h"
#include "core/ServiceConstants.h"
#include "login/LoginDialog.h"
#include "shell/AppStartup.h"
#include "shell/LiveMainWindow.h"
#include "shell/QuitSignals.h"
#include "shell/VersonUpdate.h"
#include "support/FakeLiveCore.h"
#include "support/RtmpServer.h"
#include "support/SimulatorProcess.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using solvek::AppStartup;

namespace {

// Returns the first top-level widget that casts to T, or null when there is none; the injected
// event loops use it to find the login dialog and the main window that run() created.
template <typename T> T* topLevel()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w))
            return t;
    return nullptr;
}

// Notes whether the main window was already visible when the login dialog went away.
class HideProbe : public QObject
{
public:
    // The main window to look at on each Hide; null makes windowVisibleAtHide false.
    QWidget* window = nullptr;
    // Counts Hide events on the watched object, so a dialog hidden twice shows up as 2.
    int hides = 0;
    bool windowVisibleAtHide = false;
    // Only records: returning false lets every event, Hide included, go on to the watched object.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide) {
            ++hides;
            windowVisibleAtHide = window && window->isVisible();
        }
        return false;
    }
};

} // namespace

class tst_AppStartup : public QObject
{
    Q_OBJECT

    SimulatorProcess m_sim;
    // Holds config.ini and the user document root for every test, so downloads and the micUser
    // folder land here and vanish with the run.
    QTemporaryDir m_root;

    // True when the simulator answers the control call with a JSON object; the config sets what
    // its update endpoint serves next.
    bool configure(const QJsonObject& cfg) { return m_sim.control("/_sim/update/config", cfg).isObject(); }

    // The update dialog as the host leaves it: by its close button, or by updating.
    static AppStartup::DialogRunner clicking(const char* button, int* runs, QString* version, QString* hint)
    {
        // Captures the output pointers by value, so they must outlive the run; check() keeps them
        // in its Check. Labels are read before exec, and the click is posted with a zero timer so
        // it fires only once exec has started its own loop, which then returns the clicked
        // button's result instead of blocking.
        return [=](QDialog& dialog) {
            ++*runs;
            *version = dialog.findChild<QLabel*>("label_4")->text();
            *hint = dialog.findChild<QLabel*>("label_3")->text();
            QTimer::singleShot(0, &dialog, [&dialog, button]() { dialog.findChild<QPushButton*>(button)->click(); });
            return dialog.exec();
        };
    }

    // What one update check left behind; runs counts dialog runs, so 0 means no update was
    // offered.
    struct Check {
        AppStartup::UpdateOutcome outcome;
        bool loginShown = false;
        int runs = 0; // update dialogs shown
        QString version, hint, downloadUrl;
    };
    // The update check with real dialogs; the host clicks `button` in the update dialog.
    static Check check(const char* button, int timeoutMs = solvek::kUpdateCheckTimeoutMs)
    {
        // A fresh AppStartup, login dialog and update object per call, so no state carries between
        // rows.
        Check c;
        AppStartup startup;
        startup.setUpdateTimeout(timeoutMs);
        startup.setDialogRunner(clicking(button, &c.runs, &c.version, &c.hint));
        LoginDialog login;
        VersonUpdate update;
        c.outcome = startup.checkForUpdate(login, update);
        // Read right after checkForUpdate, so it tells whether the check itself went on to show
        // the login dialog.
        c.loginShown = login.isVisible();
        c.downloadUrl = update.downloadUrl;
        return c;
    }

private slots:
    // The simulator and the store are set up once; each test then resets the simulator in init().
    void initTestCase()
    {
        QVERIFY(m_sim.start());
        auto store = std::make_shared<CDataCenter>(m_root.path() + QStringLiteral("/config.ini"));
        store->userDocRoot = m_root.path() + QStringLiteral("/userdoc");
        CDataCenter::setInstanceForTesting(store);
    }
    void init()
    {
        // Runs before every test function and every data row: clears the simulator's state and
        // request log, points the services at it, and drops quit signals an earlier row raised.
        QVERIFY(m_sim.reset());
        solvek::setServiceOverride(m_sim.baseUrl());
        solvek::QuitSignals::resetForTesting();
    }

    void versions_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("newer");
        QTest::newRow("same") << "2.0.1" << false;
        QTest::newRow("patch") << "2.0.2" << true;
        QTest::newRow("two-digit patch") << "2.0.10" << true;
        QTest::newRow("minor") << "2.1" << true;
        QTest::newRow("major only") << "3" << true;
        QTest::newRow("two-digit major") << "10.0.0" << true;
        QTest::newRow("older patch") << "2.0.0" << false;
        QTest::newRow("older minor") << "1.9.9" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("trailing text") << "2.0.1 x" << true;
        QTest::newRow("letter suffix") << "2.0.1a" << true;
        QTest::newRow("extra zero part") << "2.0.1.0" << false;
        QTest::newRow("extra part") << "2.0.1.1" << true;
        QTest::newRow("leading zeros") << "02.00.01" << false;
        QTest::newRow("huge number") << "2.0.99999999999999999999" << true;
        QTest::newRow("not a version") << "abc" << false;
    }
    void versions()
    {
        QFETCH(QString, server);
        QFETCH(bool, newer);
        QCOMPARE(solvek::isNewerVersion(server, QLatin1String(solvek::kAppVersion)), newer);
    }

    // config sets the simulator's normal reply; a non-empty scripted object replaces the reply
    // outright, for bodies and failures the endpoint would never build.
    void updateCheck_data()
    {
        QTest::addColumn<QJsonObject>("config");   // the update endpoint's settings
        QTest::addColumn<QJsonObject>("scripted"); // a scripted reply instead, when not empty
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("loginShown");
        const QJsonObject none;
        QTest::newRow("same version") << QJsonObject{{"display_version", "2.0.1"}} << none << false << true;
        QTest::newRow("older version") << QJsonObject{{"display_version", "1.9.9"}} << none << false << true;
        QTest::newRow("code as text") << QJsonObject{{"display_version", "2.0.2"}, {"code", "200"}} << none << false
                                      << true;
        QTest::newRow("code 500") << QJsonObject{{"display_version", "2.0.2"}, {"code", 500}} << none << false << true;
        QTest::newRow("unparsable") << none << QJsonObject{{"body", "<html>oops"}} << false << true;
        QTest::newRow("http error") << none << QJsonObject{{"status", 502}, {"body", ""}} << false << true;
        QTest::newRow("silent server") << none << QJsonObject{{"hang", true}} << false << true;
        // Replies of the wrong shape read as "no update".
        QTest::newRow("array") << none << QJsonObject{{"body", "[{\"code\":200}]"}} << false << true;
        QTest::newRow("null") << none << QJsonObject{{"body", "null"}} << false << true;
        QTest::newRow("data not an object")
            << none << QJsonObject{{"body", "{\"code\":200,\"data\":\"2.0.2\"}"}} << false << true;
        QTest::newRow("version as a number")
            << none << QJsonObject{{"body", "{\"code\":200,\"data\":{\"display_version\":3,\"is_force_update\":1}}"}}
            << false << true;
        QTest::newRow("code with a fraction")
            << none << QJsonObject{{"body", "{\"code\":200.5,\"data\":{\"display_version\":\"3\"}}"}} << false
            << true;
        // A forced update the host closes ends the program, so login never shows; an optional one
        // declined goes on to login.
        QTest::newRow("forced, closed") << QJsonObject{{"display_version", "10.0.0"}, {"is_force_update", 1}} << none
                                        << true << false;
        QTest::newRow("optional, declined") << QJsonObject{{"display_version", "2.0.10"}, {"is_force_update", 0}}
                                            << none << true << true;
    }
    void updateCheck()
    {
        QFETCH(QJsonObject, config);
        QFETCH(QJsonObject, scripted);
        QFETCH(bool, offered);
        QFETCH(bool, loginShown);
        if (!config.isEmpty())
            QVERIFY(configure(config));
        if (!scripted.isEmpty())
            QVERIFY(m_sim.script("/Mobile/Tools/versionUpdate", {scripted}));

        // Only the silent server waits out the (shortened) time-out; a busy machine may take a
        // while to answer the others.
        const Check c = check("btn_close", scripted.value("hang").toBool() ? 500 : solvek::kUpdateCheckTimeoutMs);
        // Exactly one dialog when an update is offered, none otherwise.
        QCOMPARE(c.runs, offered ? 1 : 0);
        QCOMPARE(c.loginShown, loginShown);
        // The outcome follows loginShown: ContinueToLogin whenever the login dialog is up,
        // EndProgram otherwise.
        QCOMPARE(c.outcome, loginShown ? AppStartup::UpdateOutcome::ContinueToLogin : AppStartup::UpdateOutcome::EndProgram);
        if (offered) {
            QCOMPARE(c.version, "发现新版本v" + config.value("display_version").toString());
            // The hint text is picked by is_force_update: the urgent wording for 1, the gentler
            // one for 0 or absent.
            QCOMPARE(c.hint, config.value("is_force_update").toInt() ? QStringLiteral("当前版本过低，请您立即更新")
                                                                      : QStringLiteral("为确保您的最佳使用体验，请尽快升级"));
            QCOMPARE(c.downloadUrl, m_sim.baseUrl() + "/download/solvek-setup.exe");
        }
        // A request the client gave up on may reach the simulator's log a little later.
        QTRY_COMPARE_WITH_TIMEOUT(m_sim.requests("/Mobile/Tools/versionUpdate").size(), 1, 10000);
        const QJsonArray log = m_sim.requests("/Mobile/Tools/versionUpdate");
        // Exactly one request, carrying the current version and type 11 in the query and no
        // openapitoken header.
        const QJsonObject query = log.first().toObject().value("query").toObject();
        QCOMPARE(query, (QJsonObject{{"current_version", "2.0.1"}, {"type", "11"}}));
        QVERIFY(!log.first().toObject().value("headers").toObject().contains("openapitoken"));
    }

    void closedPortLeadsToLogin()
    {
        // A port with no listener, so the request is refused at once; a zero port would mean none
        // was obtained.
        const RefusedPort closed;
        QVERIFY(closed.port() != 0);
        solvek::setServiceOverride(QStringLiteral("http://127.0.0.1:%1").arg(closed.port()));
        const Check c = check("btn_close");
        QCOMPARE(c.outcome, AppStartup::UpdateOutcome::ContinueToLogin);
        QVERIFY(c.loginShown);
        // A refused connection offers nothing and goes straight to login.
        QCOMPARE(c.runs, 0);
    }

    void finishedDownloadEndsTheProgram_data()
    {
        QTest::addColumn<int>("force");
        QTest::newRow("forced") << 1;
        QTest::newRow("optional") << 0;
    }
    void finishedDownloadEndsTheProgram()
    {
        QFETCH(int, force);
        QVERIFY(configure({{"display_version", "2.0.2"}, {"is_force_update", force}}));
        // Clicking the update button downloads the installer; both the forced and the optional row
        // must end the program after it.
        const Check c = check("btn_Update");
        QCOMPARE(c.outcome, AppStartup::UpdateOutcome::EndProgram);
        QVERIFY(!c.loginShown);
        QCOMPARE(c.runs, 1);
        // The simulator serves 64 KiB, so the file's size shows the download finished into
        // userDocRoot/download.
        QCOMPARE(QFileInfo(CDataCenter::getInstance()->userDocRoot + "/download/solvek-setup.exe").size(),
                 qint64(64 * 1024));
    }

    // Only exit code 777 from the loop relaunches, and a quit signal during the loop cancels even
    // that; run() itself returns 0 in every row.
    void runRestartsOnlyOn777_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("signo"); // a quit signal that came while the loop ran
        QTest::addColumn<int>("launches");
        QTest::newRow("logout") << 777 << 0 << 1;
        QTest::newRow("closed") << 0 << 0 << 0;
        QTest::newRow("logout, then a quit signal") << 777 << int(SIGTERM) << 0;
    }
    void runRestartsOnlyOn777()
    {
        QFETCH(int, exitCode);
        QFETCH(int, signo);
        QFETCH(int, launches);
        QList<QPair<QString, QStringList>> launched;
        bool loginWasShown = false;
        AppStartup startup;
        // Records the launch instead of starting a process, and reports success.
        startup.setLauncher([&](const QString& program, const QStringList& args) {
            launched.append(qMakePair(program, args));
            return true;
        });
        // Stands in for the event loop: notes whether the login dialog is visible, raises the
        // row's signal while the loop still counts as running, then returns the row's exit code.
        startup.setEventLoop([&]() {
            for (QWidget* w : QApplication::topLevelWidgets())
                loginWasShown |= qobject_cast<LoginDialog*>(w) && w->isVisible();
            if (signo != 0)
                ::raise(signo);
            return exitCode;
        });
        QCOMPARE(startup.run(), 0);
        QVERIFY(loginWasShown);
        QVERIFY(QFileInfo(CDataCenter::getInstance()->userDocRoot + "/micUser").isDir());
        QCOMPARE(launched.size(), launches);
        if (launches) {
            QCOMPARE(launched.first().first, QCoreApplication::applicationFilePath());
            // The relaunch is the same executable with no arguments.
            QCOMPARE(launched.first().second, QStringList());
        }
    }

    // On login success the main window must already be visible when the dialog hides, so the
    // screen never shows neither of them.
    void loginSuccessShowsTheWindowBeforeClosingTheDialog()
    {
        FakeLiveCore core;
        HideProbe probe;
        bool hiddenBeforeLogin = false, windowShown = false, dialogShown = true, engineStarted = false;
        AppStartup startup;
        startup.setEventLoop([&]() {
            LoginDialog* login = topLevel<LoginDialog>();
            auto* window = topLevel<LiveMainWindow>();
            // Returning early leaves every flag false, so the checks after run() fail.
            if (!login || !window)
                return -1;
            hiddenBeforeLogin = !window->isVisible();
            probe.window = window;
            login->installEventFilter(&probe);
            LoginInfo info;
            info.uid = 7;
            info.name = QStringLiteral("主播");
            info.token = "tok";
            // Status 200 with a filled LoginInfo drives the success path synchronously, so the
            // state read on the next lines is its result.
            login->onLoginStatusNotify(&info, 200);
            windowShown = window->isVisible();
            dialogShown = login->isVisible();
            engineStarted = core.count("core_startup") == 1;
            // Removed before returning so hides during run()'s teardown do not raise the count
            // above 1.
            login->removeEventFilter(&probe);
            return 0;
        });
        QCOMPARE(startup.run(), 0);
        QVERIFY(hiddenBeforeLogin);
        QVERIFY(windowShown);
        QVERIFY(!dialogShown);
        QVERIFY(engineStarted);
        QCOMPARE(probe.hides, 1);
        QVERIFY(probe.windowVisibleAtHide);
    }

    // A forced update closed at start ends run() before the event loop: loops stays 0.
    void runEndsWhenAForcedUpdateIsClosed()
    {
        QVERIFY(configure({{"display_version", "2.0.2"}, {"is_force_update", 1}}));
        int runs = 0, loops = 0;
        QString version, hint;
        AppStartup startup;
        startup.setDialogRunner(clicking("btn_close", &runs, &version, &hint));
        // Counts loop entries; any entry would make loops nonzero.
        startup.setEventLoop([&]() { return ++loops; });
        QCOMPARE(startup.run(), 0);
        QCOMPARE(runs, 1);
        QCOMPARE(loops, 0);
    }
};

// Builds the application object the dialogs and widgets need, then runs every slot in order.
QTEST_MAIN(tst_AppStartup)
#include "tst_AppStartup.moc"
