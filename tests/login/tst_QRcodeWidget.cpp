// test-label: integration
#include "login/LoginTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <sys/stat.h>

// Drives QRcodeWidget against the simulator: the tests script the code and picture replies, move
// the code's state through the simulator's control path, and then watch the widget's picture,
// scene, overlay and polls, plus the observer's login codes.
class tst_QRcodeWidget : public QObject
{
    Q_OBJECT
    LoginFixture m_fx;
    // The temporary directory holds the named pipe and removes it when the test object is
    // destroyed.
    QTemporaryDir m_files;
    QString m_fifo; // a named pipe nobody writes to: opening it for reading never returns
    // This is bound to the fixture's simulator, which works because m_fx is declared, and so
    // constructed, before this member.
    SimulatorProcess& m_sim = m_fx.sim;

    // Counts the requests the simulator recorded on the polling path; init() resets the simulator
    // before each test.
    int polls() const { return m_sim.requests("/liveSystem/login/wechatQrcodeLogin").size(); }
    int codeRequests() const { return m_sim.requests("/liveSystem/login/showWechatQrcode").size(); }
    // Sets the simulator's state for the code. The scene is sent only when one is given, and a
    // reply without "ok" reads as false.
    bool mark(const QString& state, const QString& scene = QString()) const
    {
        QJsonObject body{{"state", state}};
        if (!scene.isEmpty())
            body.insert("scene", scene);
        return m_sim.control("/_sim/login/qrcode", body).toObject().value("ok").toBool();
    }
    // A label with no pixmap gives a null pixmap by value, so this is false until some picture has
    // been set.
    static bool hasPicture(const QRcodeWidget& w)
    {
        return !w.codeLabel()->pixmap(Qt::ReturnByValue).isNull();
    }
    // No poll goes out for several intervals (one sent just before is let through first).
    void expectPollsStopped()
    {
        // The half-second wait lets a poll already sent be recorded before the baseline is taken;
        // five intervals later the count must be unchanged.
        QTest::qWait(500);
        const int before = polls();
        QTest::qWait(5 * QRcodeWidget::timings().pollMs);
        QCOMPARE(polls(), before);
    }
    // A code description that points at a picture the test scripts itself.
    QJsonObject scriptedCode(const QString& scene, const QString& picturePath = "/qrcode/fixed.jpg") const
    {
        // The picture address is on the simulator, so a test can script the replies served at
        // picturePath.
        return codeWithPictureAt(scene, m_sim.baseUrl() + picturePath);
    }
    // Builds one scripted reply for the code request: a JSON body with code 200 whose data carries
    // the scene and the picture address, exactly as given.
    static QJsonObject codeWithPictureAt(const QString& scene, const QString& address)
    {
        return QJsonObject{
            {"content_type", "application/json;charset=utf-8"},
            {"body", QJsonObject{{"code", 200},
                                 {"data", QJsonObject{{"uid", 0}, {"qrscene", scene}, {"img_src", address}}}}}};
    }

private slots:
    void initTestCase()
    {
        // The fixture starts once for all tests; every test then runs against a reset copy.
        QVERIFY(m_fx.start());
        QVERIFY(m_files.isValid());
        m_fifo = m_files.filePath("pipe");
        // mkfifo returns 0 on success. The pipe is created once and reused by every data row that
        // names it.
        QCOMPARE(mkfifo(QFile::encodeName(m_fifo).constData(), 0600), 0);
    }
    void init() { QVERIFY(m_fx.reset()); }

    void pendingPollsUntilConfirmed()
    {
        QRcodeWidget w;
        RecordingObserver observer;
        w.setLoginObserver(&observer);
        // This runs before the event loop has turned, so only a picture that existed before
        // construction could show here.
        QVERIFY(!hasPicture(w)); // first run: nothing cached
        QTRY_VERIFY_WITH_TIMEOUT(hasPicture(w) && !w.scene().isEmpty(), 15000);
        const QString scene = w.scene();
        QTRY_VERIFY_WITH_TIMEOUT(polls() >= 3, 15000); // "用户信息不存在！" keeps it polling
        QVERIFY(observer.codes.isEmpty());
        QVERIFY(!w.isFailed());
        // Every poll sent so far must name the scene the widget shows, so no poll uses a stale or
        // empty one.
        for (const QJsonObject& form : formsSent(m_sim, "/liveSystem/login/wechatQrcodeLogin"))
            QCOMPARE(form.value("qrscene").toString(), scene);

        // Without a scene, the mark applies to whichever code the simulator issued.
        QVERIFY(mark("confirmed"));
        QTRY_COMPARE_WITH_TIMEOUT(observer.codes, QList<int>{200}, 15000);
        const LoginInfo& info = observer.records.first();
        QCOMPARE(info.uid, 10001);
        QCOMPARE(info.wechat_user_space_id, 20001);
        QCOMPARE(info.name, QString("索维演示主播"));
        QCOMPARE(info.token, QByteArray("sim-demo-token-7f3a9c"));
        QCOMPARE(info.loginType, 1);
        // After the login is handed on, the scene is cleared and the refresh button stays hidden.
        QVERIFY(w.scene().isEmpty());
        QVERIFY(!w.refreshButton()->isVisibleTo(w.overlay()));
        expectPollsStopped();
        // Polls that were in flight while the login was handed on must not bring a second
        // callback.
        QCOMPARE(observer.codes.size(), 1);
    }

    void failedPollOffersANewCode()
    {
        QRcodeWidget w;
        RecordingObserver observer;
        w.setLoginObserver(&observer);
        QTRY_VERIFY_WITH_TIMEOUT(hasPicture(w) && !w.scene().isEmpty(), 15000);
        const QString first = w.scene();
        QVERIFY(mark("failed"));
        QTRY_VERIFY_WITH_TIMEOUT(w.isFailed(), 15000);
        QVERIFY(w.overlay()->isVisibleTo(&w));
        QVERIFY(w.refreshButton()->isVisibleTo(&w));
        QVERIFY(!w.isPolling());
        expectPollsStopped();

        QTest::mouseClick(w.refreshButton(), Qt::LeftButton);
        // The overlay is checked without waiting: the click hides it at once, before any new code
        // arrives.
        QVERIFY(!w.overlay()->isVisibleTo(&w));
        QTRY_VERIFY_WITH_TIMEOUT(!w.scene().isEmpty(), 15000);
        QVERIFY(w.scene() != first);
        // Two code requests: the one made at construction and the one made by the refresh.
        QCOMPARE(codeRequests(), 2);
        QVERIFY(mark("failed", w.scene())); // fails again: the same overlay comes back
        QTRY_VERIFY_WITH_TIMEOUT(w.isFailed(), 15000);
        // A second failure reuses the overlay, so the code label still has exactly one direct
        // QLabel child.
        QCOMPARE(w.codeLabel()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);

        QTest::mouseClick(w.refreshButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w.scene().isEmpty(), 15000);
        QVERIFY(mark("confirmed", w.scene()));
        QTRY_COMPARE_WITH_TIMEOUT(observer.codes, QList<int>{200}, 15000);
        QCOMPARE(observer.records.first().uid, 10001);
    }

    void failedCodeRequestShowsTheFailure_data()
    {
        QTest::addColumn<QJsonArray>("codeReplies");
        QTest::addColumn<QJsonArray>("pictureReplies");
        // The successful code is built once and shared by the picture rows; it points at
        // /qrcode/fixed.jpg, which those rows script.
        const QJsonObject ok = scriptedCode("fixedscene");
        QTest::newRow("code request server error")
            << QJsonArray{QJsonObject{
                   {"status", 502}, {"content_type", "text/html"}, {"body", "bad gateway"}}}
            << QJsonArray();
        QTest::newRow("code request refused")
            << QJsonArray{QJsonObject{{"content_type", "application/json;charset=utf-8"},
                                      {"body", QJsonObject{{"code", 500}, {"msg", "busy"}}}}}
            << QJsonArray();
        // Uses image/jpeg where the other rows use image/jpg.
        QTest::newRow("picture of another type")
            << QJsonArray{ok} << QJsonArray{QJsonObject{{"content_type", "image/jpeg"}, {"body", "x"}}};
        QTest::newRow("picture missing")
            << QJsonArray{ok} << QJsonArray{QJsonObject{{"status", 404}, {"content_type", "image/jpg"}}};
        QTest::newRow("picture that does not decode")
            << QJsonArray{ok}
            << QJsonArray{QJsonObject{{"content_type", "image/jpg"}, {"body", "not a picture"}}};
        // Replies without end, and a small picture that declares a huge one, end in the failure.
        QTest::newRow("code reply without end")
            << QJsonArray{QJsonObject{{"content_type", "application/json;charset=utf-8"}, {"body", "{"}, {"endless", true}}}
            << QJsonArray();
        // The code's picture comes from the network only: a local file named there is never opened.
        for (const QString& address : {"file://" + m_fifo, m_fifo, QString("qrc:/images/login/logo.png"),
                                       QString("data:image/jpg;base64,AAAA"), QString()})
            QTest::newRow(qPrintable("picture address " + address))
                << QJsonArray{codeWithPictureAt("fixedscene", address)} << QJsonArray();
    }
    void failedCodeRequestShowsTheFailure()
    {
        QFETCH(QJsonArray, codeReplies);
        QFETCH(QJsonArray, pictureReplies);
        QVERIFY(m_sim.script("/liveSystem/login/showWechatQrcode", codeReplies));
        // Only the picture rows script the picture path; the code rows stop before any picture is
        // asked for.
        if (!pictureReplies.isEmpty())
            QVERIFY(m_sim.script("/qrcode/fixed.jpg", pictureReplies));
        QRcodeWidget w;
        QTRY_VERIFY_WITH_TIMEOUT(w.isFailed(), 15000);
        QVERIFY(w.overlay()->isVisibleTo(&w));
        QVERIFY(w.refreshButton()->isVisibleTo(&w));
        expectPollsStopped();
        // Without a code nothing is polled; a code whose picture is still coming is (a busy machine
        // may take longer than a poll's interval over it), and its polls stop with the failure.
        if (pictureReplies.isEmpty())
            QCOMPARE(polls(), 0);
        // A failed code leaves no cached picture behind for a later run to show.
        QVERIFY(!QFile::exists(QRcodeWidget::cachedPicturePath()));

        // Refresh asks for a new code, and the simulator's own one works.
        QTest::mouseClick(w.refreshButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(hasPicture(w) && !w.scene().isEmpty() && !w.isFailed(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(polls() >= 1, 15000);
    }

    // A picture over its bound (bytes without end, or a small file declaring 16000 x 16000)
    // shows the failure; polls sent while it loaded stop.
    void pictureOverItsBoundShowsTheFailure_data()
    {
        QTest::addColumn<QString>("picturePath");
        QTest::addColumn<QJsonArray>("pictureReplies");
        QTest::newRow("picture without end")
            << "/qrcode/fixed.jpg" << QJsonArray{QJsonObject{{"content_type", "image/jpg"}, {"endless", true}}};
        // The simulator serves this path itself, so nothing is scripted for it.
        QTest::newRow("picture declaring 16000 x 16000") << "/bigpic/16000x16000?type=image/jpg" << QJsonArray();
    }
    void pictureOverItsBoundShowsTheFailure()
    {
        QFETCH(QString, picturePath);
        QFETCH(QJsonArray, pictureReplies);
        QVERIFY(m_sim.script("/liveSystem/login/showWechatQrcode", {scriptedCode("fixedscene", picturePath)}));
        if (!pictureReplies.isEmpty())
            QVERIFY(m_sim.script(picturePath, pictureReplies));
        QRcodeWidget w;
        // The bound is twice the usual one because the picture must be read up to its limit before
        // it fails.
        QTRY_VERIFY_WITH_TIMEOUT(w.isFailed(), 30000);
        QVERIFY(w.overlay()->isVisibleTo(&w));
        QVERIFY(!QFile::exists(QRcodeWidget::cachedPicturePath())); // nothing was taken for the code
        expectPollsStopped();
    }

    void laterRunShowsTheCachedCode()
    {
        {
            // The inner scope destroys the first widget before the cache file is read.
            QRcodeWidget first;
            QTRY_VERIFY_WITH_TIMEOUT(hasPicture(first), 15000);
        }
        const QImage cached(QRcodeWidget::cachedPicturePath());
        QCOMPARE(cached.size(), QSize(100, 100));
        // The next start shows it while its own code request is still out.
        QVERIFY(m_sim.script("/liveSystem/login/showWechatQrcode", QJsonArray{QJsonObject{{"delay", 30}}}));
        QRcodeWidget second;
        // The picture is checked without waiting, so it comes from the cache during construction,
        // not from the delayed code request.
        QVERIFY(hasPicture(second));
        QCOMPARE(second.codeLabel()->pixmap(Qt::ReturnByValue).size(), QSize(180, 180));
        // No scene yet: the code request scripted with a 30 s delay is still unanswered.
        QVERIFY(second.scene().isEmpty());
    }

    void longSceneIsPolledWhole()
    {
        // That is 8 characters repeated 40 times: 320 characters, or 400 bytes in UTF-8. It
        // contains &, + and =, which break a form unless they are encoded.
        const QString scene = QString("场景&+=%").repeated(40); // far beyond 127 bytes
        QVERIFY(m_sim.script("/liveSystem/login/showWechatQrcode",
                             QJsonArray{scriptedCode(scene, "/qrcode/long.jpg")}));
        // The scene is marked pending before the widget exists, so the simulator already knows it
        // when the first poll names it.
        QVERIFY(mark("pending", scene));
        QRcodeWidget w;
        RecordingObserver observer;
        w.setLoginObserver(&observer);
        QTRY_VERIFY_WITH_TIMEOUT(polls() >= 1, 15000);
        QCOMPARE(formsSent(m_sim, "/liveSystem/login/wechatQrcodeLogin").first().value("qrscene").toString(),
                 scene);
        QVERIFY(mark("confirmed", scene));
        QTRY_COMPARE_WITH_TIMEOUT(observer.codes, QList<int>{200}, 15000);
    }

    void confirmationWithoutTokenFails()
    {
        // An empty token on the simulator's account makes its confirmation carry no token.
        QVERIFY(!m_sim.control("/_sim/login/account", QJsonObject{{"token", ""}}).isNull());
        QRcodeWidget w;
        RecordingObserver observer;
        w.setLoginObserver(&observer);
        QTRY_VERIFY_WITH_TIMEOUT(!w.scene().isEmpty(), 15000);
        QVERIFY(mark("confirmed"));
        // The confirmation is refused: the widget shows the failure and the observer gets no code.
        QTRY_VERIFY_WITH_TIMEOUT(w.isFailed(), 15000);
        QVERIFY(observer.codes.isEmpty());
        expectPollsStopped();
    }

    // Polls overlap (one goes out every interval, answered or not): of two confirmations in
    // flight, only the first hands the login on.
    void aCodeConfirmsOnce()
    {
        QRcodeWidget w;
        RecordingObserver observer;
        w.setLoginObserver(&observer);
        QTRY_VERIFY_WITH_TIMEOUT(hasPicture(w) && !w.scene().isEmpty(), 15000);
        // The next poll is held for one second and then answered by the simulator's usual handler,
        // so it overlaps later polls.
        QVERIFY(m_sim.script("/liveSystem/login/wechatQrcodeLogin",
                             QJsonArray{QJsonObject{{"delay", 1.0}, {"passthrough", true}}}));
        QTRY_VERIFY_WITH_TIMEOUT(polls() >= 1, 15000);
        QVERIFY(mark("confirmed"));
        QTRY_COMPARE_WITH_TIMEOUT(observer.codes, QList<int>{200}, 15000);
        QTest::qWait(2000); // the delayed poll answers meanwhile
        QCOMPARE(observer.codes, QList<int>{200});
        QVERIFY(!w.isFailed());
    }

    void stopEndsPolling()
    {
        QRcodeWidget w;
        RecordingObserver observer;
        w.setLoginObserver(&observer);
        QTRY_VERIFY_WITH_TIMEOUT(polls() >= 1, 15000);
        // stop() is called before the confirmation is marked, so only polls sent after stop could
        // report it, and none may go out.
        w.stop();
        QVERIFY(mark("confirmed"));
        expectPollsStopped();
        QVERIFY(observer.codes.isEmpty());
    }
};

// QTEST_MAIN creates the application object the widgets need. The .moc include is there because
// Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(tst_QRcodeWidget)
#include "tst_QRcodeWidget.moc"
