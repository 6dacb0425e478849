// test-label: integration
#include "login/LoginTestSupport.h"

#include "core/ServiceConstants.h"
#include "login/PassWordEdit.h"
#include "login/PhoneNumEdit.h"
#include "core/PrivateFiles.h"
#include "core/SaveFailures.h"
#include "login/PhoneNumWidget.h"
#include "support/FileMode.h"
#include "support/Groups.h"
#include "support/LogCapture.h"
#include "support/OtherCopy.h"
#include "support/SmallDisk.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

// Each test drives PhoneNumWidget through its own edits and buttons against the simulator that
// LoginFixture starts once and resets before every test and data row, then checks three things:
// what the RecordingObserver was told, what the simulator received, and what the remembered-login
// settings file holds.
class tst_PhoneNumWidget : public QObject
{
    Q_OBJECT
    LoginFixture m_fx;
    // This is bound to m_fx, which is declared above it and so is constructed first; moving this
    // member above m_fx would bind the reference to an object not yet built.
    SimulatorProcess& m_sim = m_fx.sim;

    // The phone is typed before the password, each into the edit's inner QLineEdit, so enableRule
    // sees the button follow typed text as a user would produce it.
    static void type(PhoneNumWidget& w, const QString& phone, const QString& password)
    {
        typeText(w.phoneEdit()->lineEdit(), phone);
        typeText(w.passwordEdit()->lineEdit(), password);
    }

    // Clicks the login button and waits until its reply has been handled.
    static void loginAndWait(PhoneNumWidget& w)
    {
        // The click sends the request, and the manager is looked up only afterwards.
        // stoppedButtonSendsNothing expects no manager child when nothing was sent. QVERIFY here
        // returns from this helper only, so the calling test goes on and fails at its own checks.
        QTest::mouseClick(w.loginButton(), Qt::LeftButton);
        auto* manager = w.findChild<QNetworkAccessManager*>();
        QVERIFY(manager);
        // The spy is connected after the click, which still catches the reply because finished is
        // only emitted once wait() spins the event loop, for up to 15 s.
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);
        QVERIFY(finished.wait(15000));
    }

    // Signs in as the demo host from an empty form, the remember box as given.
    static void signIn(PhoneNumWidget& w, RecordingObserver& observer, bool remember)
    {
        // Both fields are emptied first so that only the demo host's values are sent, whatever a
        // remembered login filled in when the widget was built.
        w.setLoginObserver(&observer);
        w.phoneEdit()->setText(QString());
        w.passwordEdit()->setText(QString());
        type(w, "13800000000", "demo1234");
        // The box is set after typing and before the click; the tests then expect the saved or
        // removed keys to follow its state.
        w.rememberBox()->setChecked(remember);
        loginAndWait(w);
    }

private slots:
    // The simulator is started once for the whole class.
    void initTestCase() { QVERIFY(m_fx.start()); }
    // Runs before every test function and every data row, so no remembered file or scripted reply
    // carries over.
    void init() { QVERIFY(m_fx.reset()); }

    void successFillsTheRecordAndTheRememberedLogin_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::newRow("remember") << true;
        QTest::newRow("forget") << false;
    }
    void successFillsTheRecordAndTheRememberedLogin()
    {
        QFETCH(bool, remember);
        // A different login is stored first. With remember it must be replaced by the new one;
        // without, its keys must be removed rather than left as they were.
        LoginTestEnvironment::remember("13900000000", "old");
        PhoneNumWidget w;
        RecordingObserver observer;
        signIn(w, observer, remember);

        QCOMPARE(observer.codes, QList<int>{200});
        // This is reached only after codes compared equal to {200}, because a failed QCOMPARE
        // returns from the test.
        const LoginInfo& info = observer.records.first();
        QCOMPARE(info.uid, 10001);
        QCOMPARE(info.wechat_user_space_id, 20001);
        QCOMPARE(info.name, QString("索维演示主播"));
        QCOMPARE(info.photo, m_sim.baseUrl() + "/pic/100x100/demo-host");
        QCOMPARE(info.token, QByteArray("sim-demo-token-7f3a9c"));
        QCOMPARE(info.loginType, 0);
        // The password login leaves the QR-login fields at their empty or zero defaults.
        QVERIFY(info.openid.isEmpty() && info.qrscene.isEmpty() && info.main_wechat_user_space_id == 0);

        QSettings stored = LoginTestEnvironment::remembered();
        if (remember) {
            QCOMPARE(stored.value("username").toString(), QString("13800000000"));
            QCOMPARE(stored.value("password").toString(), QString("demo1234"));
            QCOMPARE(stored.value("remember").toBool(), true);
            QCOMPARE(w.phoneEdit()->text(), QString("13800000000"));
        } else {
            QVERIFY(!stored.contains("username") && !stored.contains("password") &&
                    !stored.contains("remember"));
            QCOMPARE(w.phoneEdit()->text(), QString());
            QCOMPARE(w.passwordEdit()->text(), QString());
        }
        // Exactly one form is posted, so neither a retry nor a second request is made.
        QCOMPARE(formsSent(m_sim, "/liveSystem/login/userLogin").size(), 1);
    }

    // The remembered password is kept as text: its settings file is the user's alone, 0600 in a
    // 0700 folder, when made by this login and when an older version left both readable, also
    // below a folder its group may write to when the group is the user's private group (Debian,
    // umask 002); the form is filled from it as before.
    void rememberedPasswordIsTheUsersAlone_data()
    {
        QTest::addColumn<bool>("leftReadable");
        QTest::addColumn<bool>("privateGroupAbove"); // the folder above 0775, the user's private group
        QTest::newRow("made by this login") << false << false;
        QTest::newRow("left 0644 in 0755") << true << false;
        QTest::newRow("made by this login, the folder above 0775 of the user's private group")
            << false << true;
    }
    void rememberedPasswordIsTheUsersAlone()
    {
        QFETCH(bool, leftReadable);
        QFETCH(bool, privateGroupAbove);
        const QString file = LoginTestEnvironment::remembered().fileName();
        const QString folder = QFileInfo(file).path();
        const QString above = QFileInfo(folder).path();
        QVERIFY(QDir().mkpath(above));
        // fileMode gives octal digits without a leading zero, for example "755", read back as 0755
        // (493). The guard puts that mode back so later tests see the folder as before.
        const mode_t aboveMode = mode_t(fileMode(above).toUInt(nullptr, 8));
        const auto restoreAbove = qScopeGuard([&] { setFileMode(above, aboveMode); });
        if (privateGroupAbove) {
            GIVE_ROW_GROUP(-1, above);
            // The folder above is made group-writable, the Debian umask 002 case that must still
            // count as the user's own.
            QVERIFY(setFileMode(above, 0775));
        }
        if (leftReadable) {
            LoginTestEnvironment::remember("13900000000", "old");
            // This reproduces what an older version left: both file and folder readable by others.
            QVERIFY(setFileMode(file, 0644) && setFileMode(folder, 0755));
        } else {
            // With the folder gone, this login has to create folder and file itself, so the modes
            // checked below are the ones it chose.
            QVERIFY(QDir(folder).removeRecursively());
        }
        {
            // Scoped so the widget and observer are destroyed before the modes are read.
            PhoneNumWidget w;
            RecordingObserver observer;
            signIn(w, observer, true);
            QCOMPARE(observer.codes, QList<int>{200});
        }
        QCOMPARE(fileMode(file), QStringLiteral("600"));
        QCOMPARE(fileMode(folder), QStringLiteral("700"));
        // A fresh widget reads the tightened file back, so the stricter modes do not stop the
        // login being used.
        PhoneNumWidget next;
        QCOMPARE(next.phoneEdit()->text(), QString("13800000000"));
        QCOMPARE(next.passwordEdit()->text(), QString("demo1234"));
        QVERIFY(next.rememberBox()->isChecked());
    }

    // A link in the remembered login's place, to a file of the user's: it fills nothing, and a
    // sign-in with the box ticked or not writes nothing through it.
    void rememberedLoginThroughALinkIsNotUsed_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::newRow("remember") << true;
        QTest::newRow("forget") << false;
    }
    void rememberedLoginThroughALinkIsNotUsed()
    {
        QFETCH(bool, remember);
        const QString file = LoginTestEnvironment::remembered().fileName();
        // The target sits beside the settings folder, for example ".../solvek" gives
        // ".../solvek-precious.conf", outside the folder the login writes in.
        const QString target = QFileInfo(file).path() + "-precious.conf";
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        // Any real file is removed first, because QFile::link does not replace an existing file.
        QFile::remove(file);
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The target holds a well-formed remembered login, so an empty form below shows the
            // link was refused, not that its contents were unreadable.
            f.write("[General]\npassword=old\nremember=true\nusername=13900000000\n");
        }
        QVERIFY(QFile::link(target, file));
        const auto cleanUp = qScopeGuard([&] {
            QFile::remove(file);
            QFile::remove(target);
        });
        // Snapshot of the target's entry, compared after the sign-in to show nothing was written
        // through the link.
        const QString before = fileEntry(target);
        {
            PhoneNumWidget w;
            QCOMPARE(w.phoneEdit()->text(), QString());
            QVERIFY(!w.rememberBox()->isChecked());
            RecordingObserver observer;
            signIn(w, observer, remember);
            QCOMPARE(observer.codes, QList<int>{200});
        }
        QCOMPARE(fileEntry(target), before);
        // The link itself is left in place: the save did not swap a regular file in for it.
        QVERIFY(QFileInfo(file).isSymLink());
    }

    // On a file system that keeps the modes it is asked to change, a remembered login others can
    // still write fills nothing, and a sign-in writes nothing to it; one others can still read is
    // used and named in the log.
    void rememberedLoginOnAFileSystemKeepingModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("0666: not used") << 0666;
        QTest::newRow("0644: used and named") << 0644;
    }
    void rememberedLoginOnAFileSystemKeepingModes()
    {
        QFETCH(int, mode);
        // Only group and other write bits decide: 0644 & 022 is 0, so usable; 0666 & 022 is 022,
        // so not usable.
        const bool usable = (mode & 022) == 0;
        const QString file = LoginTestEnvironment::remembered().fileName();
        LoginTestEnvironment::remember("13900000000", "old");
        QVERIFY(setFileMode(file, mode_t(mode)));
        const QString before = fileEntry(file);
        // While this is on, the code's mode changes have no effect, so the file keeps the mode the
        // test gave it. The guard turns it off and sets 0600 so the next test starts private.
        PrivateFiles::ignoreModeChangesForTesting(true);
        const auto restore = qScopeGuard([&] {
            PrivateFiles::ignoreModeChangesForTesting(false);
            setFileMode(file, 0600);
        });
        LogCapture log;
        {
            PhoneNumWidget w;
            QCOMPARE(w.phoneEdit()->text(), usable ? QString("13900000000") : QString());
            QCOMPARE(w.rememberBox()->isChecked(), usable);
            RecordingObserver observer;
            signIn(w, observer, true);
            QCOMPARE(observer.codes, QList<int>{200});
        }
        // Only an unusable file must be untouched; a usable one is overwritten with the new login.
        if (!usable)
            QCOMPARE(fileEntry(file), before);
        QCOMPARE(log.linesWith("remembered login not private: ").size(), usable ? 1 : 0);
        QCOMPARE(log.linesWith("login not remembered").size(), usable ? 0 : 1);
        PhoneNumWidget next;
        // A new widget shows whether the sign-in's number reached the file: it did for 0644, and
        // nothing was written for 0666.
        QCOMPARE(next.phoneEdit()->text(), usable ? QString("13800000000") : QString());
    }

    // A remembered login that does not reach the disk is said: in the log (the file, never the
    // password) and to the host once; the one remembered before stays whole.
    void rememberedLoginOnAFullDiskIsSaid_data()
    {
        QTest::addColumn<int>("left");
        // With 0 bytes left even the lock file cannot be made; the 4096 row gets past that and
        // fails on the settings file itself.
        QTest::newRow("full") << 0;
        // Room for a small file: the settings' lock file takes it, and the new file is left empty.
        QTest::newRow("nearly full") << 4096;
    }
    void rememberedLoginOnAFullDiskIsSaid()
    {
        QFETCH(int, left);
        const QString file = LoginTestEnvironment::remembered().fileName();
        SmallDisk disk(QFileInfo(file).path());
        if (!disk.mounted())
            QSKIP("mounting a small file system needs root");
        LoginTestEnvironment::remember("13900000000", "old");
        // An unreadable file yields an empty array, which differs from before because before must
        // contain the old number.
        const auto bytes = [&file] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray before = bytes();
        QVERIFY(before.contains("13900000000"));
        QStringList told;
        SaveFailures::resetForTesting();
        SaveFailures::setTeller([&told](const QString& text, bool) { told << text; });
        // The teller captures this test's local list, so it is replaced with an empty one before
        // the list goes away.
        const auto restore = qScopeGuard([] { SaveFailures::setTeller({}); });
        // The disk is filled only after the old login was stored at the top of the test, so there
        // is a whole file to keep.
        QVERIFY(disk.fill(left));
        LogCapture log;
        {
            PhoneNumWidget w;
            RecordingObserver observer;
            signIn(w, observer, true);
            QCOMPARE(observer.codes, QList<int>{200});
        }
        // Exactly one entry, so the host is told once for the one failed save.
        QCOMPARE(told, QStringList{"记住密码保存失败"});
        QCOMPARE(log.linesWith("not saved: " + file).size(), 1);
        QVERIFY(log.linesWith("demo1234").isEmpty());
        // The earlier remembered login survives byte for byte.
        QCOMPARE(bytes(), before);
    }

    // The first sign-in with "记住密码" unticked on a fresh home (no settings folder, no file): the
    // keys it removes were never there, which is done, not failed; nothing is said. A real failure
    // after it is said.
    void firstSignInUntickedSaysNothing()
    {
        const QString file = LoginTestEnvironment::remembered().fileName();
        const QString folder = QFileInfo(file).path();
        QVERIFY(QDir(folder).removeRecursively());
        QStringList told;
        SaveFailures::resetForTesting();
        SaveFailures::setTeller([&told](const QString& text, bool) { told << text; });
        const auto restore = qScopeGuard([] { SaveFailures::setTeller({}); });
        LogCapture log;
        {
            PhoneNumWidget w;
            RecordingObserver observer;
            signIn(w, observer, false);
            QCOMPARE(observer.codes, QList<int>{200});
        }
        // Removing keys that never existed counts as done, so the host is told nothing.
        QCOMPARE(told, QStringList());
        QVERIFY2(log.linesWith("not saved").isEmpty(), qPrintable(log.text()));

        // The second half mounts a small disk over the same folder. Without root it is skipped
        // after the first half has already passed.
        SmallDisk disk(folder);
        if (!disk.mounted())
            QSKIP("mounting a small file system needs root");
        QVERIFY(disk.fill());
        {
            PhoneNumWidget w;
            RecordingObserver observer;
            signIn(w, observer, true);
            QCOMPARE(observer.codes, QList<int>{200});
        }
        // told now holds just this failure, confirming the first sign-in added nothing.
        QCOMPARE(told, QStringList{"记住密码保存失败"});
    }

    // A second copy's sign-in while the first is stopped inside its own save of the remembered login
    // (it holds the lock of the settings folder): the sign-in goes on without waiting for it, and the
    // login is remembered once the first copy is done.
    void aSecondCopysSignInDoesNotWait()
    {
        const QString file = LoginTestEnvironment::remembered().fileName();
        const QString folder = QFileInfo(file).path();
        QVERIFY(QDir().mkpath(folder));
        // Stands for the other copy, holding an exclusive flock on the settings folder until
        // letGo().
        testsupport::OtherCopy first(folder, LOCK_EX);
        QVERIFY(first.locked());
        PhoneNumWidget w;
        RecordingObserver observer;
        signIn(w, observer, true);
        // Signed in while the first copy still holds the lock: nothing waited for it.
        QCOMPARE(observer.codes, QList<int>{200});
        // The sign-in finished while the lock was held, so nothing has been saved yet.
        QVERIFY(!LoginTestEnvironment::remembered().contains("username"));
        first.letGo();
        // The save happens after the lock is released. A new QSettings is built on each poll so
        // the file is read again, for up to 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(QSettings(file, QSettings::NativeFormat).value("username").toString(),
                                  QString("13800000000"), 10000);
    }

    void rejectedLoginShowsTheHint_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QJsonArray>("scripted"); // empty: the simulator's own answer
        QTest::newRow("wrong password") << "nope" << QJsonArray();
        const QString ct = "application/json;charset=utf-8";
        // The code arrives as the string "200", not a number, and must be rejected like a wrong
        // password.
        QTest::newRow("code as text")
            << "demo1234"
            << QJsonArray{QJsonObject{
                   {"content_type", ct},
                   {"body", QJsonObject{{"code", "200"}, {"data", QJsonObject{{"token", "t"}}}}}}};
        QTest::newRow("no token") << "demo1234"
                                  << QJsonArray{QJsonObject{
                                         {"content_type", ct},
                                         {"body",
                                          QJsonObject{{"code", 200}, {"data", QJsonObject{{"uid", 5}}}}}}};
        QTest::newRow("empty token")
            << "demo1234"
            << QJsonArray{QJsonObject{
                   {"content_type", ct},
                   {"body", QJsonObject{{"code", 200}, {"data", QJsonObject{{"uid", 5}, {"token", ""}}}}}}};
    }
    void rejectedLoginShowsTheHint()
    {
        QFETCH(QString, password);
        QFETCH(QJsonArray, scripted);
        // An empty array leaves the simulator's own answer, which rejects the wrong password
        // "nope".
        if (!scripted.isEmpty())
            QVERIFY(m_sim.script("/liveSystem/login/userLogin", scripted));
        PhoneNumWidget w;
        RecordingObserver observer;
        w.setLoginObserver(&observer);
        type(w, "13800000000", password);
        w.rememberBox()->setChecked(true);
        QVERIFY(w.errorHint()->isHidden());
        loginAndWait(w);
        QVERIFY(!w.errorHint()->isHidden());
        QCOMPARE(w.errorHint()->text(), QString("账号或者密码错误！"));
        // The hint's size is fixed at 296 x 28 once shown.
        QCOMPARE(w.errorHint()->size(), QSize(296, 28));
        QVERIFY(observer.codes.isEmpty());
        // A rejected login saves nothing, even with the box ticked.
        QVERIFY(!LoginTestEnvironment::remembered().contains("username"));
    }

    void unusableReplyShowsNothing_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        // This body would succeed, so each row is refused only for its content type, its body or
        // its status.
        const QJsonObject ok{{"code", 200}, {"data", QJsonObject{{"uid", 1}, {"token", "t"}}}};
        QTest::newRow("other content type")
            << QJsonObject{{"content_type", "application/json"}, {"body", ok}};
        QTest::newRow("no json") << QJsonObject{{"content_type", "application/json;charset=utf-8"},
                                                {"body", "<html>"}};
        QTest::newRow("server error")
            << QJsonObject{{"status", 500}, {"content_type", "application/json;charset=utf-8"}, {"body", ok}};
    }
    void unusableReplyShowsNothing()
    {
        QFETCH(QJsonObject, reply);
        QVERIFY(m_sim.script("/liveSystem/login/userLogin", QJsonArray{reply}));
        PhoneNumWidget w;
        RecordingObserver observer;
        w.setLoginObserver(&observer);
        type(w, "13800000000", "demo1234");
        loginAndWait(w);
        // An unusable reply neither shows the rejection hint nor reaches the observer; it is
        // treated apart from a rejected login.
        QVERIFY(w.errorHint()->isHidden());
        QVERIFY(observer.codes.isEmpty());
    }

    void formValuesArriveIntact()
    {
        PhoneNumWidget w;
        // The password mixes &, +, %, a space and a non-ASCII character, each of which form
        // encoding must escape to arrive unchanged.
        type(w, "13800000000", "a&b+c% =密");
        loginAndWait(w);
        const QList<QJsonObject> forms = formsSent(m_sim, "/liveSystem/login/userLogin");
        QCOMPARE(forms.size(), 1);
        // Only these two fields are sent, and the remember box is not among them.
        QCOMPARE(forms.first().keys(), (QStringList{"mobile", "password"}));
        QCOMPARE(forms.first().value("password").toString(), QString("a&b+c% =密"));
        const QJsonObject request = m_sim.requests("/liveSystem/login/userLogin").first().toObject();
        QCOMPARE(request.value("headers").toObject().value("Content-Type").toString(),
                 QString("application/x-www-form-urlencoded"));
    }

    void enableRule_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("both empty") << ""
                                    << "" << false;
        QTest::newRow("phone only") << "138"
                                    << "" << false;
        QTest::newRow("password only") << ""
                                       << "x" << false;
        QTest::newRow("both") << "1"
                              << "x" << true;
        // Letters typed as the phone leave the button disabled, just like an empty phone.
        QTest::newRow("letters only in phone") << "abc"
                                               << "x" << false;
    }
    void enableRule()
    {
        QFETCH(QString, phone);
        QFETCH(QString, password);
        QFETCH(bool, enabled);
        PhoneNumWidget w;
        // The button starts disabled on an empty form.
        QVERIFY(!w.loginButton()->isEnabled());
        type(w, phone, password);
        QCOMPARE(w.loginButton()->isEnabled(), enabled);
        // The enabled style uses full opacity; the disabled one below uses 0.5 of the same colour.
        QCOMPARE(w.loginButton()->styleSheet().contains("rgba(6, 105, 245, 1)"), enabled);
        QCOMPARE(w.loginButton()->styleSheet().contains("rgba(6, 105, 245, 0.5)"), !enabled);
        if (enabled) { // the clear icon disables it again
            // Pressing the clear icon empties the password, which disables the button again.
            QTest::mousePress(w.passwordEdit()->clearIcon(), Qt::LeftButton);
            QVERIFY(!w.loginButton()->isEnabled());
        }
    }

    void rememberedLoginFillsTheForm()
    {
        // Stored before the widget is built, because the form is filled at construction.
        LoginTestEnvironment::remember("13800000000", "demo1234");
        PhoneNumWidget w;
        RecordingObserver observer;
        w.setLoginObserver(&observer);
        QCOMPARE(w.phoneEdit()->text(), QString("13800000000"));
        QCOMPARE(w.passwordEdit()->text(), QString("demo1234"));
        QVERIFY(w.rememberBox()->isChecked());
        QVERIFY(w.loginButton()->isEnabled());
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Focus lands on the login button only once the window is active, so it is polled.
        QTRY_VERIFY(w.loginButton()->hasFocus());
    }

    void stoppedButtonSendsNothing()
    {
        PhoneNumWidget w;
        type(w, "13800000000", "demo1234");
        // After stop() a click creates no network manager, so no request can have been sent.
        w.stop();
        QTest::mouseClick(w.loginButton(), Qt::LeftButton);
        QVERIFY(!w.findChild<QNetworkAccessManager*>());
    }

    void forgottenPasswordOpensTheResetPage()
    {
        PhoneNumWidget w;
        QTest::mousePress(w.forgetLabel(), Qt::LeftButton);
        // The fixture's environment records opened links instead of opening them.
        QCOMPARE(m_fx.env->openedLinks, QList<QUrl>{QUrl(RESET_PASSWORD_URL.toString())});
        QVERIFY(m_fx.env->openedLinks.first().toString().endsWith("/wechat/#/user/resetpwd"));
    }
};

// QTEST_MAIN builds the application these widget tests need.
QTEST_MAIN(tst_PhoneNumWidget)
#include "tst_PhoneNumWidget.moc"
