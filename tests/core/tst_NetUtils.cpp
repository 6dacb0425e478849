// test-label: integration
#include "core/FormBody.h"
#include "core/NetUtils.h"
#include "core/ServiceConstants.h"
#include "support/LogCapture.h"
#include "support/SimulatorProcess.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

namespace {

struct Outcome {
    int successes = 0;
    int errors = 0;
    QJsonObject object;
    QByteArray raw;
    QString message;
    int calls() const { return successes + errors; }
};

const char kPath[] = "/Wx/Chat/BeforeSendMsg";

} // namespace

class tst_NetUtils : public QObject
{
    Q_OBJECT

    SimulatorProcess m_sim;
    NetUtils* net() { return NetUtils::getInstance(); }
    QString url() const { return API_POST_JUDGE_WORD.toString(); }

    NetJsonCallback onJson(Outcome& o)
    {
        return [&o](const QJsonObject& obj) {
            ++o.successes;
            o.object = obj;
        };
    }
    NetErrorCallback onError(Outcome& o)
    {
        return [&o](const QString& msg) {
            ++o.errors;
            o.message = msg;
        };
    }
    bool noRepliesLeft()
    {
        return net()->networkManager()->findChildren<QNetworkReply*>().isEmpty();
    }
    QJsonObject lastRequest()
    {
        const QJsonArray log = m_sim.requests(kPath);
        return log.isEmpty() ? QJsonObject() : log.last().toObject();
    }

private slots:
    void initTestCase() { QVERIFY(m_sim.start()); }
    void init()
    {
        QVERIFY(m_sim.reset());
        net()->setLoginInfo(LoginInfo());
        net()->setTransferTimeout(NetUtils::kDefaultTransferTimeoutMs);
    }

    void envelope_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::newRow("string 200") << QByteArray(R"({"code":"200","data":{}})") << true << "";
        QTest::newRow("number 200") << QByteArray(R"({"code":200})") << true << "";
        QTest::newRow("string 1") << QByteArray(R"({"code":"1"})") << true << "";
        QTest::newRow("number 1") << QByteArray(R"({"code":1,"data":[2]})") << true << "";
        QTest::newRow("string 0 with msg") << QByteArray(R"({"code":"0","msg":"bad"})") << false << "bad";
        QTest::newRow("number 201 with msg") << QByteArray(R"({"code":201,"msg":"x"})") << false << "x";
        QTest::newRow("fraction") << QByteArray(R"({"code":200.5})") << false << "";
        QTest::newRow("string 200.0") << QByteArray(R"({"code":"200.0","msg":"m"})") << false << "m";
        QTest::newRow("no code") << QByteArray(R"({"msg":"no code"})") << false << "no code";
        QTest::newRow("msg not text") << QByteArray(R"({"code":0,"msg":5})") << false << "";
        QTest::newRow("array") << QByteArray("[1,2]") << false << "JSON is not an object";
        QJsonParseError empty, truncated;
        QJsonDocument::fromJson("", &empty);
        QJsonDocument::fromJson(R"({"code":200)", &truncated);
        QTest::newRow("empty body") << QByteArray("") << false << empty.errorString();
        QTest::newRow("truncated") << QByteArray(R"({"code":200)") << false << truncated.errorString();
    }
    void envelope()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, success);
        QFETCH(QString, message);
        QVERIFY(m_sim.script(kPath, {QJsonObject{{"body", QString::fromUtf8(body)},
                                                 {"content_type", "application/json;charset=utf-8"}}}));
        Outcome o;
        net()->getJson(url(), onJson(o), onError(o));
        QTRY_COMPARE_WITH_TIMEOUT(o.calls(), 1, 10000);
        QCOMPARE(o.successes, success ? 1 : 0);
        if (success)
            QCOMPARE(o.object, QJsonDocument::fromJson(body).object());
        else
            QCOMPARE(o.message, message);
        QVERIFY(!o.message.isEmpty() || message.isEmpty());
    }

    void httpErrorIsNeverParsed()
    {
        QVERIFY(m_sim.script(kPath, {QJsonObject{{"status", 500}, {"body", R"({"code":200})"}}}));
        Outcome o;
        net()->postJson(url(), "a=1", onJson(o), onError(o));
        QTRY_COMPARE_WITH_TIMEOUT(o.calls(), 1, 10000);
        QCOMPARE(o.successes, 0);
        QVERIFY2(!o.message.isEmpty(), qPrintable(o.message));
        QTRY_VERIFY(noRepliesLeft());
    }

    void failureWithoutErrorCallbackReleasesTheReply()
    {
        QVERIFY(m_sim.script(kPath, {QJsonObject{{"status", 500}}, QJsonObject{{"body", "not json"}}}));
        Outcome o;
        net()->getJson(url(), onJson(o));                         // HTTP failure
        net()->postRaw(url(), "x=1", [this, &o](const QByteArray& raw) { // then the envelope failure
            net()->getJson(url(), [&o](const QJsonObject&) { ++o.successes; });
            o.raw = raw;
        });
        QTRY_COMPARE_WITH_TIMEOUT(o.raw, QByteArray("not json"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_sim.requests(kPath).size(), 3, 10000);
        QTRY_VERIFY(noRepliesLeft());
        QCOMPARE(o.successes, 0);
    }

    void tokenHeader_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArray>("header"); // empty: no header at all
        QTest::newRow("before login") << QByteArray() << QByteArray();
        QTest::newRow("token") << QByteArray("tok-123.abc") << QByteArray("tok-123.abc");
        QTest::newRow("ends at NUL") << QByteArray("abc\0def", 7) << QByteArray("abc");
        QTest::newRow("NUL first") << QByteArray("\0abc", 4) << QByteArray();
        QTest::newRow("fills its field") << QByteArray(1024, 'k') << QByteArray(1024, 'k');
        QTest::newRow("line break cut") << QByteArray("abc\r\nX-Evil: 1") << QByteArray("abc");
    }
    void tokenHeader()
    {
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, header);
        LoginInfo info;
        info.token = token;
        net()->setLoginInfo(info);
        QCOMPARE(net()->getLoginInfo().token, token);
        Outcome o;
        net()->getJson(url(), onJson(o), onError(o));
        net()->postJson(url(), "", onJson(o), onError(o));
        QTRY_COMPARE_WITH_TIMEOUT(o.calls(), 2, 10000);
        const QJsonArray log = m_sim.requests(kPath);
        QCOMPARE(log.size(), 2);
        for (const QJsonValue& r : log) {
            const QJsonObject headers = r.toObject().value("headers").toObject();
            QCOMPARE(headers.contains("openapitoken"), !header.isEmpty());
            QCOMPARE(headers.value("openapitoken").toString().toUtf8(), header);
            QVERIFY(!headers.contains("X-Evil"));
        }
    }

    void formValuesArriveIntact()
    {
        const QString tricky = QStringLiteral("a&b=c+d%");
        const QString chinese = QString::fromUtf8("张三 说：100% 好");
        Outcome o;
        net()->postJson(url(), solvek::FormBody{{"content", tricky}, {"name", chinese}, {"room_id", "12"}}.toString(),
                        onJson(o), onError(o));
        QTRY_COMPARE_WITH_TIMEOUT(o.calls(), 1, 10000);
        const QJsonObject form = lastRequest().value("form").toObject();
        QCOMPARE(form.size(), 3);
        QCOMPARE(form.value("content").toString(), tricky);
        QCOMPARE(form.value("name").toString(), chinese);
        QCOMPARE(form.value("room_id").toString(), QStringLiteral("12"));
    }

    void postContentType_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("sent");
        QTest::newRow("none given") << "" << "application/x-www-form-urlencoded";
        QTest::newRow("given") << "application/json" << "application/json";
    }
    void postContentType()
    {
        QFETCH(QString, given);
        QFETCH(QString, sent);
        QVERIFY(m_sim.script(kPath, {QJsonObject{{"body", "raw reply"}}}));
        Outcome o;
        net()->postRaw(url(), "k=v", [&o](const QByteArray& raw) { o.raw = raw; ++o.successes; }, onError(o), given);
        QTRY_COMPARE_WITH_TIMEOUT(o.calls(), 1, 10000);
        QCOMPARE(o.raw, QByteArray("raw reply"));
        const QJsonObject r = lastRequest();
        QCOMPARE(r.value("method").toString(), QStringLiteral("POST"));
        QCOMPARE(r.value("body").toString(), QStringLiteral("k=v"));
        QCOMPARE(r.value("headers").toObject().value("Content-Type").toString(), sent);
    }

    void neverAnsweringEndsInTheErrorCallback()
    {
        net()->setTransferTimeout(300);
        QVERIFY(m_sim.script(kPath, {QJsonObject{{"hang", true}}}));
        Outcome o;
        net()->getJson(url(), onJson(o), onError(o));
        QTRY_COMPARE_WITH_TIMEOUT(o.calls(), 1, 10000);
        QCOMPARE(o.errors, 1);
        QVERIFY(!o.message.isEmpty());
        QTRY_VERIFY(noRepliesLeft());
    }

    // An endless body is cut at the bound and ends in the error callback (it used to be read
    // until memory ran out, with neither callback called).
    void endlessReplyEndsInTheErrorCallback()
    {
        QVERIFY(m_sim.script(kPath, {QJsonObject{{"content_type", "application/json;charset=utf-8"},
                                                 {"body", "{\"code\":200,\"msg\":\""},
                                                 {"endless", true}}}));
        Outcome o;
        net()->getJson(url(), onJson(o), onError(o));
        QTRY_COMPARE_WITH_TIMEOUT(o.calls(), 1, 30000);
        QCOMPARE(o.errors, 1);
        QTRY_VERIFY(noRepliesLeft());
    }

    // What reaches the log of a request and its reply: no credential value, and a long body only
    // as a bounded prefix.
    void logsHoldNoSecrets()
    {
        static QStringList lines;
        lines.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            lines << m;
        });
        const QString longText(200000, QLatin1Char('z'));
        QVERIFY(m_sim.script(kPath, {QJsonObject{
                                        {"content_type", "application/json;charset=utf-8"},
                                        {"body", QJsonObject{{"code", 200},
                                                             {"data", QJsonObject{{"token", "TOKEN-VALUE-1"},
                                                                                  {"AccessKeySecret", "KEY-SECRET-2"},
                                                                                  {"SecurityToken", "STS-3"},
                                                                                  {"sign", "SIG-4"},
                                                                                  {"long", longText}}}}}}}));
        Outcome o;
        net()->postJson(url(),
                        solvek::FormBody{{"mobile", "13800000000"}, {"password", "PASS-WORD-5"}, {"usersig", "USIG-6"}}
                            .toString(),
                        onJson(o), onError(o));
        QTRY_COMPARE_WITH_TIMEOUT(o.calls(), 1, 30000); // the request's own time-out
        qInstallMessageHandler(previous);
        QCOMPARE(o.successes, 1);
        QCOMPARE(o.object.value("data").toObject().value("token").toString(), QString("TOKEN-VALUE-1"));
        const QString log = lines.join('\n');
        QVERIFY(log.contains("13800000000")); // the log still says what was sent
        for (const char* secret : {"TOKEN-VALUE-1", "KEY-SECRET-2", "STS-3", "SIG-4", "PASS-WORD-5", "USIG-6"})
            QVERIFY2(!log.contains(QLatin1String(secret)), secret);
        QVERIFY2(log.size() < 8 * solvek::kMaxLoggedBodyBytes, qPrintable(QString::number(log.size())));
    }

    void loggable_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("form") << QByteArray("a=1&token=abc&b=2") << QByteArray("a=1&token=***&b=2");
        QTest::newRow("json") << QByteArray("{\"openapitoken\": \"x\\\"y\", \"n\": 1}")
                              << QByteArray("{\"openapitoken\": ***, \"n\": 1}");
        QTest::newRow("json number") << QByteArray("{\"sign\":12345,\"msg\":\"ok\"}")
                                     << QByteArray("{\"sign\":***,\"msg\":\"ok\"}");
        QTest::newRow("IM credentials") << QByteArray(R"({"data":{"imSdkAppId":1400000001,"sig":"eJyr","imUserId":"host_1"}})")
                                        << QByteArray(R"({"data":{"imSdkAppId":1400000001,"sig":***,"imUserId":"host_1"}})");
        QTest::newRow("nothing secret") << QByteArray("{\"code\":200,\"msg\":\"ok\"}")
                                        << QByteArray("{\"code\":200,\"msg\":\"ok\"}");
        // Push addresses keep their host and application only, under any key and in room frames.
        QTest::newRow("signed push address")
            << QByteArray(
                   "{\"data\":{\"push_url\":\"rtmp://push.example.com/live/sv1?txSecret=ab12&txTime=6A\"}}")
            << QByteArray("{\"data\":{\"push_url\":\"rtmp://push.example.com/live/***\"}}");
        QTest::newRow("escaped slashes")
            << QByteArray("{\"url\":\"rtmp:\\/\\/push.example.com:1935\\/live\\/sv1\",\"n\":1}")
            << QByteArray("{\"url\":\"rtmp:\\/\\/push.example.com:1935\\/live/***\",\"n\":1}");
        QTest::newRow("key right after the host")
            << QByteArray("rtmps://h/streamkey and more") << QByteArray("rtmps://h/*** and more");
        QTest::newRow("trtc address")
            << QByteArray("trtc://cloud.example.com/push/sv1?sdkappid=1&usersig=eJx")
            << QByteArray("trtc://cloud.example.com/push/***");
        QTest::newRow("login frame")
            << QByteArray(
                   "{\"type\":\"login\", \"terminal\":20,\"room_id\":\"7\",\"jwt_token\":\"eyJhbGci\"}")
            << QByteArray("{\"type\":\"login\", \"terminal\":20,\"room_id\":\"7\",\"jwt_token\":***}");
        QTest::newRow("web address kept") << QByteArray("{\"img_src\":\"https://h/a/b.png?x=1\"}")
                                          << QByteArray("{\"img_src\":\"https://h/a/b.png?x=1\"}");
        // An authorization's credential goes with its scheme word, not the word alone.
        QTest::newRow("bearer header")
            << QByteArray("Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.e30.c2ln\nAccept: */*")
            << QByteArray("Authorization: ***\nAccept: */*");
        QTest::newRow("basic header") << QByteArray("Proxy-Authorization: Basic dXNlcjpwYXNzd29yZA==")
                                      << QByteArray("Proxy-Authorization: ***");
        QTest::newRow("bearer in a decoded query")
            << QByteArray("authorization=Bearer eyJhbGciOiJIUzI1NiJ9&room=7")
            << QByteArray("authorization=***&room=7");
        QTest::newRow("bearer in a header dump")
            << QByteArray("(\"Authorization\", \"Bearer eyJhbGciOiJIUzI1NiJ9.e30.c2ln\")")
            << QByteArray("(\"Authorization\", \"Bearer ***\")");
        QTest::newRow("basic as a word") << QByteArray("Basic authentication is off; Bearer Tokens expire")
                                         << QByteArray("Basic authentication is off; Bearer Tokens expire");
        // Headers that carry a credential or a session, their whole values, whatever the case of
        // the name and the scheme.
        QTest::newRow("cookie header") << QByteArray("Cookie: session=C1; theme=dark\r\nAccept: */*")
                                       << QByteArray("Cookie: ***\r\nAccept: */*");
        QTest::newRow("set-cookie header")
            << QByteArray("set-cookie: sid=C2; Path=/; HttpOnly") << QByteArray("set-cookie: ***");
        QTest::newRow("api key header")
            << QByteArray("X-API-KEY: K3\nAccept: */*") << QByteArray("X-API-KEY: ***\nAccept: */*");
        QTest::newRow("digest authorization")
            << QByteArray(R"(Proxy-Authorization: Digest username="alice", nonce="N4", response="R4")")
            << QByteArray("Proxy-Authorization: ***");
        QTest::newRow("headers in a JSON string")
            << QByteArray("{\"headers\":\"Cookie: session=C5\\r\\nX-Api-Key: K5\",\"n\":1}")
            << QByteArray("{\"headers\":\"Cookie: ***\\r\\nX-Api-Key: ***");
        QTest::newRow("header pairs quoted")
            << QByteArray("(\"Cookie\", \"session=C6\") (\"authorization\", \"Digest response=\\\"R6\\\"\") "
                          "(\"Accept\", \"*/*\")")
            << QByteArray("(\"Cookie\", \"***\") (\"authorization\", \"***\") (\"Accept\", \"*/*\")");
        QTest::newRow("cookie in JSON") << QByteArray(R"({"Set-Cookie":"sid=C7; Path=/","n":1})")
                                        << QByteArray(R"({"Set-Cookie":"***","n":1})");
        // Names of keys and of authorizations, whatever their case; a JSON web token alone, and a
        // credential in prose after the word naming it.
        QTest::newRow("api key") << QByteArray("a=1&api_key=K1&b=2") << QByteArray("a=1&api_key=***&b=2");
        QTest::newRow("stream key") << QByteArray("stream_key=SK2&quality=hd")
                                    << QByteArray("stream_key=***&quality=hd");
        QTest::newRow("auth") << QByteArray("room=7&AUTH=A3") << QByteArray("room=7&AUTH=***");
        QTest::newRow("auth key in JSON")
            << QByteArray(R"({"auth_key":"A4","n":1})") << QByteArray(R"({"auth_key":***,"n":1})");
        QTest::newRow("names in capitals") << QByteArray("API_KEY=K5 Stream_Key=K6 X_AUTH=K7")
                                           << QByteArray("API_KEY=*** Stream_Key=*** X_AUTH=***");
        QTest::newRow("words that only hold the names") << QByteArray("author=Alice&keyframes=2&authority=h")
                                                        << QByteArray("author=Alice&keyframes=2&authority=h");
        QTest::newRow("a JSON web token alone")
            << QByteArray("session eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl restored")
            << QByteArray("session *** restored");
        QTest::newRow("a token in prose") << QByteArray("login ok, token 8f3a2b1c9d0e refreshed")
                                          << QByteArray("login ok, token *** refreshed");
        QTest::newRow("a long token in prose")
            << QByteArray("Token AbCdEfGhIjKlMnOpQr expired") << QByteArray("Token *** expired");
        QTest::newRow("plain words after the word token")
            << QByteArray("token expired at login, signing in again")
            << QByteArray("token expired at login, signing in again");
        // A bare value ends before the quote closing its JSON string, and before the mark closing
        // its sentence.
        QTest::newRow("a signed address in a JSON string")
            << QByteArray("{\"url\":\"https://h/a.png?token=S1\",\"n\":1}")
            << QByteArray("{\"url\":\"https://h/a.png?token=***\",\"n\":1}");
        QTest::newRow("a signed address in an escaped JSON string")
            << QByteArray("{\\\"url\\\":\\\"https://h/a.png?sig=S2\\\"}")
            << QByteArray("{\\\"url\\\":\\\"https://h/a.png?sig=***\\\"}");
        QTest::newRow("a point after a value")
            << QByteArray("sent with key=K8. Retrying") << QByteArray("sent with key=***. Retrying");
        // Chinese labels of credentials, with a full-width colon or equals sign or an ASCII one,
        // after other words, in JSON and in prose; a full-width mark ends a bare value.
        QTest::newRow("a password under a Chinese label")
            << QByteArray("登录 密码：P1X9 失败") << QByteArray("登录 密码：*** 失败");
        QTest::newRow("a stream key under a Chinese label")
            << QByteArray("推流密钥：SK9abc，请勿泄露") << QByteArray("推流密钥：***，请勿泄露");
        QTest::newRow("a full-width equals sign")
            << QByteArray("口令＝K2&n=1") << QByteArray("口令＝***&n=1");
        QTest::newRow("Chinese labels with ASCII marks")
            << QByteArray("令牌: T3 签名=S4 私钥=P5") << QByteArray("令牌: *** 签名=*** 私钥=***");
        QTest::newRow("traditional labels")
            << QByteArray("密碼：P6 串流金鑰：K6") << QByteArray("密碼：*** 串流金鑰：***");
        QTest::newRow("a Chinese key in JSON") << QByteArray(R"({"密钥":"K7","推流码":"C7","n":1})")
                                               << QByteArray(R"({"密钥":***,"推流码":***,"n":1})");
        QTest::newRow("an English name in Chinese prose")
            << QByteArray("获取推流token：T8，secret＝S8") << QByteArray("获取推流token：***，secret＝***");
        QTest::newRow("a token in Chinese prose")
            << QByteArray("登录成功，token为8f3a2b1c9d0e，令牌 9e8d7c6b5a4f 已刷新，密码是ab12cd34")
            << QByteArray("登录成功，token为***，令牌 *** 已刷新，密码是***");
        QTest::newRow("Chinese words that only name a credential")
            << QByteArray("密码错误，请重新输入；签名是必填项；令牌已过期")
            << QByteArray("密码错误，请重新输入；签名是必填项；令牌已过期");
        QTest::newRow("an SRT pass phrase") << QByteArray("passphrase=PP9&latency=200 \"passcode\":\"PC9\"")
                                            << QByteArray("passphrase=***&latency=200 \"passcode\":***");
        QTest::newRow("a ticket") << QByteArray(R"({"ticket":"TK1","jsapi_ticket":"TK2","n":1})")
                                  << QByteArray(R"({"ticket":***,"jsapi_ticket":***,"n":1})");
        // A key of the keyboard is no credential; an object under a credential's name keeps its
        // brackets and keys, every value in it masked.
        QTest::newRow("hotkeys") << QByteArray("hotkey=Ctrl+Shift+F9&Shortcut_Key=F8&api_key=K9")
                                 << QByteArray("hotkey=Ctrl+Shift+F9&Shortcut_Key=F8&api_key=***");
        QTest::newRow("an object under a credential's name")
            << QByteArray(R"(credentials: {"AccessKeyId":"A1", "Expiration":"2030-01-01", "n":1} ok)")
            << QByteArray(R"(credentials: {"AccessKeyId":***, "Expiration":***, "n":***} ok)");
        QTest::newRow("nested under a credential's name")
            << QByteArray(R"({"credentials":{"id":"I2","list":["a",2,{"k":"v"}]},"n":1})")
            << QByteArray(R"({"credentials":{"id":***,"list":[***,***,{"k":***}]},"n":1})");
        QTest::newRow("an object cut off under a credential's name")
            << QByteArray("{\"credential\":{\"key\":\"K3\",\"sec")
            << QByteArray("{\"credential\":{\"key\":***,***");
        // A credential's name with digits and separators around its word, and its percent-encoded
        // forms; base64 whose text holds a credential. Keys of the keyboard stay keys.
        QTest::newRow("names with digits")
            << QByteArray("md5_sign=S1&sign_md5=S2&token_v2=T3&api_key2=K4&oauth2_token=T5&n=1")
            << QByteArray("md5_sign=***&sign_md5=***&token_v2=***&api_key2=***&oauth2_token=***&n=1");
        QTest::newRow("names with digits in JSON")
            << QByteArray(R"({"md5_sign":"S1","token_v2":"T3","api_key2":"K4","oauth2_token":"T5","n":2})")
            << QByteArray(R"({"md5_sign":***,"token_v2":***,"api_key2":***,"oauth2_token":***,"n":2})");
        QTest::newRow("names with other separators")
            << QByteArray("access-token.v3=T6 api.key=K7 x-auth-2=A8 key_v2=K9 secret2: S0")
            << QByteArray("access-token.v3=*** api.key=*** x-auth-2=*** key_v2=*** secret2: ***");
        QTest::newRow("a percent-encoded separator in the name")
            << QByteArray("api%5Fkey=K1&stream%5fkey=K2&access%2Dtoken=T3&n=1")
            << QByteArray("api%5Fkey=***&stream%5fkey=***&access%2Dtoken=***&n=1");
        QTest::newRow("percent-encoded JSON")
            << QByteArray("data=%7B%22token%22%3A%22T1%22%2C%22n%22%3A1%7D&m=2")
            << QByteArray("data=%7B%22token%22%3A%22***%22%2C%22n%22%3A1%7D&m=2");
        QTest::newRow("a query inside a query's value")
            << QByteArray("redirect=https%3A%2F%2Fh%2Fcb%3Fsign%3DS2%26api_key2%3DK3%26x%3D1&n=1")
            << QByteArray("redirect=https%3A%2F%2Fh%2Fcb%3Fsign%3D***%26api_key2%3D***%26x%3D1&n=1");
        QTest::newRow("base64 of JSON holding a credential") // {"token":"T12345","uid":7}
            << QByteArray(R"({"state":"eyJ0b2tlbiI6IlQxMjM0NSIsInVpZCI6N30=","n":1})")
            << QByteArray(R"({"state":"***","n":1})");
        QTest::newRow("base64 of a form holding a password") // user=alice&password=P9x
            << QByteArray("ctx=dXNlcj1hbGljZSZwYXNzd29yZD1QOXg= ok") << QByteArray("ctx=*** ok");
        QTest::newRow("base64 of JSON without one") // {"room":7,"name":"a b"}
            << QByteArray(R"({"state":"eyJyb29tIjo3LCJuYW1lIjoiYSBiIn0=","n":1})")
            << QByteArray(R"({"state":"eyJyb29tIjo3LCJuYW1lIjoiYSBiIn0=","n":1})");
        QTest::newRow("keys of the keyboard with digits and separators")
            << QByteArray("hotkey2=F1&hot-key=F2&Shortcut-Key=F3&shortcut%5Fkey=F4&keyframe2=3&authority2=h")
            << QByteArray("hotkey2=F1&hot-key=F2&Shortcut-Key=F3&shortcut%5Fkey=F4&keyframe2=3&authority2=h");
        // A path parameter that carries a session, its whole value.
        QTest::newRow("session in a path")
            << QByteArray("https://h.example.com/app;JSESSIONID=S8.node1/p;v=2;phpsessid=S9?x=1")
            << QByteArray("https://h.example.com/app;JSESSIONID=***/p;v=2;phpsessid=***?x=1");
        // JSON carried inside a JSON string (a room frame's card, an IM message's custom payload),
        // at any depth of escaping: its keys read as keys, its values as values.
        QTest::newRow("JSON in a JSON string")
            << QByteArray("{\"elems\":[{\"type\":2,\"data\":\"{\\\"token\\\":\\\"T1\\\",\\\"n\\\":1}\"}],\"room_id\":7}")
            << QByteArray("{\"elems\":[{\"type\":2,\"data\":\"{\\\"token\\\":***,\\\"n\\\":1}\"}],\"room_id\":7}");
        QTest::newRow("JSON two strings deep")
            << QByteArray("{\"a\":\"{\\\"b\\\":\\\"{\\\\\\\"sig\\\\\\\":\\\\\\\"S2\\\\\\\",\\\\\\\"n\\\\\\\":1}\\\",\\\"m\\\":2}\"}")
            << QByteArray("{\"a\":\"{\\\"b\\\":\\\"{\\\\\\\"sig\\\\\\\":***,\\\\\\\"n\\\\\\\":1}\\\",\\\"m\\\":2}\"}");
        QTest::newRow("a quote inside an escaped value")
            << QByteArray("{\"data\":\"{\\\"password\\\":\\\"p\\\\\\\"w, d\\\",\\\"n\\\":1}\"}")
            << QByteArray("{\"data\":\"{\\\"password\\\":***,\\\"n\\\":1}\"}");
        QTest::newRow("an object under a credential's name in a JSON string")
            << QByteArray("{\"data\":\"{\\\"credentials\\\":{\\\"id\\\":\\\"I3\\\",\\\"k\\\":[\\\"a\\\",2]},\\\"n\\\":1}\"}")
            << QByteArray("{\"data\":\"{\\\"credentials\\\":{\\\"id\\\":***,\\\"k\\\":[***,***]},\\\"n\\\":1}\"}");
        QTest::newRow("a bare value in a JSON string")
            << QByteArray("{\"data\":\"{\\\"usersig\\\":12345,\\\"n\\\":1}\"}")
            << QByteArray("{\"data\":\"{\\\"usersig\\\":***,\\\"n\\\":1}\"}");
        QTest::newRow("an escaped quoted value after a plain key")
            << QByteArray("frame token=\\\"T4 T5\\\" dropped") << QByteArray(R"(frame token=*** dropped)");
        // Key names written with \u escapes are the names they spell.
        QTest::newRow("escaped key names")
            << QByteArray("{\"\\u0070assword\":\"P1\",\"\\u0074\\u006f\\u006b\\u0065\\u006e\":\"T2\",\"\\u006e\":1}")
            << QByteArray("{\"\\u0070assword\":***,\"\\u0074\\u006f\\u006b\\u0065\\u006e\":***,\"\\u006e\":1}");
        QTest::newRow("an escaped key name in a JSON string")
            << QByteArray("{\"data\":\"{\\\"\\\\u0073ig\\\":\\\"S3\\\",\\\"n\\\":1}\"}")
            << QByteArray("{\"data\":\"{\\\"\\\\u0073ig\\\":***,\\\"n\\\":1}\"}");
        // Multipart form fields: the part's body, up to its boundary.
        QTest::newRow("multipart form fields")
            << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\nalice\r\n"
                          "--XyZ\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\nP1 with blanks\r\n"
                          "--XyZ\r\nContent-Disposition: form-data; name=\"token\"; filename=\"t.txt\"\r\n"
                          "Content-Type: text/plain\r\n\r\nT2\nT3\r\n--XyZ--")
            << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\nalice\r\n"
                          "--XyZ\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\n***\r\n"
                          "--XyZ\r\nContent-Disposition: form-data; name=\"token\"; filename=\"t.txt\"\r\n"
                          "Content-Type: text/plain\r\n\r\n***\r\n--XyZ--");
        QTest::newRow("multipart in a JSON string")
            << QByteArray("{\"body\":\"--b\\r\\nContent-Disposition: form-data; name=\\\"api_key\\\"\\r\\n\\r\\nK1\\r\\n--b--\"}")
            << QByteArray("{\"body\":\"--b\\r\\nContent-Disposition: form-data; name=\\\"api_key\\\"\\r\\n\\r\\n***\\r\\n--b--\"}");
        QTest::newRow("multipart cut off") << QByteArray("Content-Disposition: form-data; name=secret\n\nS4 S5")
                                           << QByteArray("Content-Disposition: form-data; name=secret\n\n***");
        // XML elements named after a credential: their content, whatever it holds.
        QTest::newRow("XML credentials")
            << QByteArray("<login><user>alice</user><password>P1 x</password><wsse:Token a=\"1\">T2</wsse:Token>"
                          "<AccessKeySecret><![CDATA[S3]]></AccessKeySecret><n>1</n></login>")
            << QByteArray("<login><user>alice</user><password>***</password><wsse:Token a=\"1\">***</wsse:Token>"
                          "<AccessKeySecret>***</AccessKeySecret><n>1</n></login>");
        QTest::newRow("XML in a JSON string") << QByteArray("{\"xml\":\"<token>T3<\\/token><n>1<\\/n>\"}")
                                              << QByteArray("{\"xml\":\"<token>***<\\/token><n>1<\\/n>\"}");
        QTest::newRow("an XML element cut off") << QByteArray("<sig>S9 and more")
                                                << QByteArray("<sig>*** and more");
        QTest::newRow("angle brackets that are no credential")
            << QByteArray("QVector<key> size 3, QMap<Key, Token> x, <token></token>, a < b > c")
            << QByteArray("QVector<key> size 3, QMap<Key, Token> x, <token></token>, a < b > c");
        // Session ids, in forms, cookies' pairs and JSON.
        QTest::newRow("session ids")
            << QByteArray("sessionid=S1&PHPSESSID=S2; path=/ JSESSIONID=S3.n1 sid=S4&n=1")
            << QByteArray("sessionid=***&PHPSESSID=***; path=/ JSESSIONID=*** sid=***&n=1");
        QTest::newRow("session ids in JSON")
            << QByteArray("{\"session_id\":\"S5\",\"sessionId\":\"S6\",\"sid\":\"S7\",\"session\":\"S8\",\"sessions\":3}")
            << QByteArray("{\"session_id\":***,\"sessionId\":***,\"sid\":***,\"session\":***,\"sessions\":3}");
        // Ordinary words that hold "sig" or "pwd" name no credential; signatures still do.
        QTest::newRow("words that hold sig")
            << QByteArray("signal=5&design=flat&assignee=bob&signup_url=https://h/s&sign_in=1 insight: 3, "
                          "significance: high")
            << QByteArray("signal=5&design=flat&assignee=bob&signup_url=https://h/s&sign_in=1 insight: 3, "
                          "significance: high");
        QTest::newRow("signatures")
            << QByteArray("usersig=U1&userSign=U2&sign_type=MD5&signature=S3&x-sig=S4&presigned_url=P5")
            << QByteArray("usersig=***&userSign=***&sign_type=***&signature=***&x-sig=***&presigned_url=***");
        QTest::newRow("the working folder")
            << QByteArray("pwd: /home/host/live PWD=/srv/live cwd/pwd: ~/live pwd=C:\\live")
            << QByteArray("pwd: /home/host/live PWD=/srv/live cwd/pwd: ~/live pwd=C:\\live");
        QTest::newRow("passwords named pwd")
            << QByteArray("pwd=hunter2&login_pwd=P2 {\"pwd\":\"P3\",\"newPwd\":\"/P4\",\"second_broad_pwd\":\"999999\"}")
            << QByteArray("pwd=***&login_pwd=*** {\"pwd\":***,\"newPwd\":***,\"second_broad_pwd\":***}");
    }

    void loggable()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, logged);
        QCOMPARE(solvek::loggable(body), logged);
    }

    void loggableUrl_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("logged");
        QTest::newRow("signed") << "https://cdn.example.com:8443/pkg/setup.exe?sign=ab12&t=17#part"
                                << "https://cdn.example.com:8443/pkg/setup.exe";
        QTest::newRow("user info") << "http://updater:pw@h.example.com/p"
                                   << "http://h.example.com/p";
        QTest::newRow("slash in the password") << "http://u:pa/ss@h.example.com/p"
                                               << "http://h.example.com/p";
        QTest::newRow("fragment only") << "https://h.example.com/cb#access_token=xyz"
                                       << "https://h.example.com/cb";
        QTest::newRow("push address") << "rtmp://push.example.com/live/sv1?txSecret=ab12"
                                      << "rtmp://push.example.com/live/***";
        QTest::newRow("no scheme") << "www.example.com/p?sign=1"
                                   << "www.example.com/p";
        QTest::newRow("not valid") << "http://127.0.0.1:99999/p?sign=ab12#f"
                                   << "http://127.0.0.1:99999/p";
        QTest::newRow("plain") << "https://h.example.com/a/b.png"
                               << "https://h.example.com/a/b.png";
        // An '@' past the authority is the path's: the host stays the address's own.
        QTest::newRow("an '@' in a picture's name") << "https://cdn.example.com/emotes/smile@2x.png"
                                                    << "https://cdn.example.com/emotes/smile@2x.png";
        QTest::newRow("an '@' segment, then a query")
            << "https://api.example.com/users/@me/avatar.png?sig=ab12"
            << "https://api.example.com/users/@me/avatar.png";
        QTest::newRow("user info and an '@' in the path") << "https://u:pw@h.example.com:8443/a@b/c"
                                                          << "https://h.example.com:8443/a@b/c";
        QTest::newRow("a session in the path") << "https://h.example.com/shop;jsessionid=S1A2?sig=ab12"
                                               << "https://h.example.com/shop;jsessionid=***";
    }
    void loggableUrl()
    {
        QFETCH(QString, address);
        QFETCH(QString, logged);
        QCOMPARE(solvek::loggableUrl(address), logged);
        const QUrl url(address);
        if (url.isValid() && !url.scheme().isEmpty())
            QCOMPARE(solvek::loggableUrl(url), logged);
        // Qt's own texts quote addresses whole; among other words they come out the same.
        if (address.contains("://"))
            QCOMPARE(solvek::loggableText("Error transferring " + address + " - server replied: Forbidden"),
                     "Error transferring " + logged + " - server replied: Forbidden");
    }

    // Lines that quote addresses, as Qt writes them (decoded: a blank for %20) and as other code
    // writes them (followed by words of its own): the log keeps each address's scheme, host and
    // path, and nothing of its user info, query or fragment, nor a push address's key; the host
    // shown is the one the address names, and the words around it stay.
    void addressesInTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        const QString replied = " - server replied: Forbidden";
        QTest::newRow("a blank in the query")
            << "Error transferring https://h/api?q=a b&key=KEYSECRET1" + replied
            << "Error transferring https://h/api" + replied;
        QTest::newRow("blanks in the path and the query")
            << "Error transferring https://h/my docs/a b.pdf?sig=S1 G&t=1" + replied
            << "Error transferring https://h/my docs/a b.pdf" + replied;
        QTest::newRow("Qt's separator inside the query")
            << "Error transferring https://h/x?q=a - server replied: b&key=KEYSECRET1" + replied
            << "Error transferring https://h/x" + replied;
        QTest::newRow("user info with blanks") << "Error transferring https://us er:PA SS@h/x" + replied
                                               << "Error transferring https://h/x" + replied;
        QTest::newRow("a fragment with a blank")
            << "Error transferring https://h/cb#access token=TOK EN" + replied
            << "Error transferring https://h/cb" + replied;
        QTest::newRow("a push key with a blank, then a query")
            << "connect failed: rtmp://push.example/live/my stream?txTime=1&txSecret=AB CD"
            << "connect failed: rtmp://push.example/live/***";
        QTest::newRow("a push key with a blank") << "connect failed: rtmp://push.example/live/my stream"
                                                 << "connect failed: rtmp://push.example/live/***";
        QTest::newRow("a push key right after the host") << "rtmps://h/stream key end"
                                                         << "rtmps://h/***";
        QTest::newRow("a quote ends the address") << "opening \"https://h/x?sig=S1 G\" failed"
                                                  << "opening \"https://h/x\" failed";
        QTest::newRow("the line ends it") << "https://h/a?k=S1 X\nnext line"
                                          << "https://h/a\nnext line";
        QTest::newRow("no query: the words after it stay") << "Host https://h/a not found"
                                                           << "Host https://h/a not found";
        // An '@' after the authority (in the path or in the words after the address) is no user
        // info.
        QTest::newRow("an '@' in the words after it")
            << "GET https://api.example.com/v1/rooms failed; contact support@example.com"
            << "GET https://api.example.com/v1/rooms failed; contact support@example.com";
        QTest::newRow("a gateway named after it")
            << "wss://im.example.com/im closed (code 1006) by im-gateway@node3"
            << "wss://im.example.com/im closed (code 1006) by im-gateway@node3";
        QTest::newRow("a port, a time, then an '@'")
            << "wss://im.example.com:443 closed at 10:31:05 by im-gateway@node3"
            << "wss://im.example.com:443 closed at 10:31:05 by im-gateway@node3";
        QTest::newRow("no path, then an '@'")
            << "ping wss://im.example.com timed out; paged oncall@example.com"
            << "ping wss://im.example.com timed out; paged oncall@example.com";
        QTest::newRow("an '@' in a picture's name")
            << "picture https://cdn.example.com/emotes/smile@2x.png not found"
            << "picture https://cdn.example.com/emotes/smile@2x.png not found";
        QTest::newRow("Qt's 403 on an '@' segment")
            << "Error transferring http://127.0.0.1:8080/users/@me/avatar.png?sig=ab12" + replied
            << "Error transferring http://127.0.0.1:8080/users/@me/avatar.png" + replied;
        QTest::newRow("user info and an '@' in the path, then words")
            << "GET https://u:pw@h.example.com/users/@me/avatar.png by edge@node7"
            << "GET https://h.example.com/users/@me/avatar.png by edge@node7";
        QTest::newRow("a slash in a password, then words") << "connect http://u:pa/ss@h.example.com/p refused"
                                                           << "connect http://h.example.com/p refused";
        QTest::newRow("a blank in a password, then words")
            << "connect wss://user:PA SS@h.example.com/im refused"
            << "connect wss://h.example.com/im refused";
        QTest::newRow("a push key with a blank, then a slash") << "rtmps://h/my key/x end"
                                                               << "rtmps://h/***";
        QTest::newRow("a push address's user info") << "rtmp://user:pw@push.example.com/live/sv1 failed"
                                                    << "rtmp://push.example.com/live/***";
        // The words after a query stay, unless they may be its own: a query runs on over a blank
        // while a later word holds '=' or '&', and its last value takes the rest of the line when
        // the next word does not read as prose or its key names a password or an authorization.
        QTest::newRow("words after a signed address")
            << "upload https://oss.example.com/b/k.png?OSSAccessKeyId=AK1&Expires=1700000000&Signature=c2ln "
               "failed after 3 retries, giving up"
            << "upload https://oss.example.com/b/k.png failed after 3 retries, giving up";
        QTest::newRow("a refusal after a query")
            << "wss://im.example.com/im?sdkappid=1400000001&usersig=eJx1 refused: insecure"
            << "wss://im.example.com/im refused: insecure";
        QTest::newRow("a push address, then its figures")
            << "push started rtmp://push.example.com/live/sv1?txSecret=ab12&txTime=6A (bitrate 2500 kbps, "
               "1920x1080)"
            << "push started rtmp://push.example.com/live/*** (bitrate 2500 kbps, 1920x1080)";
        QTest::newRow("words of another language after a query")
            << QString::fromUtf8("上传 https://oss.example.com/b/k.png?Signature=c2ln 失败，已重试 3 次")
            << QString::fromUtf8("上传 https://oss.example.com/b/k.png 失败，已重试 3 次");
        QTest::newRow("a decoded value, more pairs, then words")
            << "GET https://h/api?q=a b c&key=KEYSECRET1 failed after 3 retries"
            << "GET https://h/api failed after 3 retries";
        QTest::newRow("a value's decoded tail") << "GET https://h/api?sig=S1 X9 failed"
                                                << "GET https://h/api";
        QTest::newRow("a password with blanks")
            << "login https://h/login?user=a&password=correct horse battery staple"
            << "login https://h/login";
        QTest::newRow("a fragment, then words")
            << "callback https://h/cb#access_token=T1&token_type=bearer handled"
            << "callback https://h/cb handled";
        QTest::newRow("an address inside a query")
            << "open https://a.example.com/login?next=https://b/cb&k=V now"
            << "open https://a.example.com/login now";
        QTest::newRow("an address inside a query, Qt's")
            << "Error transferring https://a.example.com/login?next=https://b/cb?token=T" + replied
            << "Error transferring https://a.example.com/login" + replied;
        QTest::newRow("a second address keeps its own parts")
            << "redirected from https://a.example.com/x?sig=S1 to https://u:pw@b.example.com/y?sig=S2"
            << "redirected from https://a.example.com/x to https://b.example.com/y";
        QTest::newRow("an address inside a path")
            << "GET https://a.example.com/web/https://u:pw@b.example.com/y ok"
            << "GET https://a.example.com/web/https://b.example.com/y ok";
        QTest::newRow("a question mark after an address") << "is https://h/a down? retrying in 5 s"
                                                          << "is https://h/a down? retrying in 5 s";
        QTest::newRow("a bearer credential near an address")
            << "sent Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.e30.c2ln to https://h/a"
            << "sent Authorization: *** to https://h/a";
        // A closing mark right after a query is the words'.
        QTest::newRow("a parenthesis and a comma after a query")
            << "fetch failed (https://cdn.example.com/p.png?token=S1), retrying"
            << "fetch failed (https://cdn.example.com/p.png), retrying";
        QTest::newRow("a semicolon after a query") << "GET https://h/a?sig=S1; retrying in 5 s"
                                                   << "GET https://h/a; retrying in 5 s";
        QTest::newRow("a bracket after a fragment") << "[https://h/cb#access_token=T1] handled"
                                                    << "[https://h/cb] handled";
        QTest::newRow("single quotes around an address") << "opening 'https://h/x?sig=S1' failed"
                                                         << "opening 'https://h/x' failed";
        QTest::newRow("an address in a JSON string")
            << R"(reply {"img":"https://cdn.example.com/p.png?token=S1","n":1} refused)"
            << R"(reply {"img":"https://cdn.example.com/p.png","n":1} refused)";
        QTest::newRow("an address in an escaped JSON string")
            << "frame \"{\\\"img\\\":\\\"https://cdn.example.com/p.png?token=S1\\\"}\" dropped"
            << "frame \"{\\\"img\\\":\\\"https://cdn.example.com/p.png\\\"}\" dropped";
        QTest::newRow("a point closing the sentence") << "could not load https://h/a.png?sig=S1."
                                                      << "could not load https://h/a.png.";
        QTest::newRow("a colon after a query") << "GET https://h/a?sig=S1: Forbidden, retrying"
                                               << "GET https://h/a: Forbidden, retrying";
        QTest::newRow("a JSON string holding a signed address")
            << R"({"url":"https://cdn.example.com/p.png?Signature=c2ln&Expires=1"})"
            << R"({"url":"https://cdn.example.com/p.png"})";
        QTest::newRow("a session in the path, then words")
            << "GET https://h.example.com/app;jsessionid=S1A2 failed (code 5)"
            << "GET https://h.example.com/app;jsessionid=*** failed (code 5)";
    }
    void addressesInTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(solvek::loggableText(text), logged);
    }

    // A socket's or reply's text may quote its own address anyhow (whole or in part, encoded or
    // decoded, a status line the request's target): none of its secret parts reaches the log.
    void ownAddressInErrorTexts_data()
    {
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("a status line quoting the target decoded")
            << "ws://h:1/ws/room?token=SEC%20RET1&room=7"
            << "QWebSocketPrivate::processHandshake: Unhandled http status code: 403 (Forbidden for "
               "/ws/room?token=SEC "
               "RET1&room=7)."
            << "QWebSocketPrivate::processHandshake: Unhandled http status code: 403 (Forbidden for "
               "/ws/room?***).";
        QTest::newRow("the address whole, decoded")
            << "https://h/api?q=a%20b&key=KEYSECRET1"
            << "Error transferring https://h/api?q=a b&key=KEYSECRET1 - "
               "server replied: Forbidden"
            << "Error transferring https://h/api - server replied: Forbidden";
        QTest::newRow("the address whole, encoded")
            << "https://h/api?q=a%20b&key=KEYSECRET1"
            << "Error transferring https://h/api?q=a%20b&key=KEYSECRET1 - "
               "server replied: Forbidden"
            << "Error transferring https://h/api - server replied: Forbidden";
        QTest::newRow("user info alone") << "wss://us%20er:PA%20SS@h/r"
                                         << "auth failed for us er:PA SS, retrying"
                                         << "auth failed for ***, retrying";
        QTest::newRow("a push key alone") << "rtmp://push.example/live/my%20stream?txTime=1"
                                          << "stream my stream refused (txTime=1)"
                                          << "stream *** refused (***)";
    }
    void ownAddressInErrorTexts()
    {
        QFETCH(QString, own);
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(solvek::loggableError(text, QUrl(own)), logged);
    }

    // The error callback's text is logged by its callers: Qt's text for an HTTP error names the
    // whole address. What reaches the callback names the code, the status and the plain address.
    void errorTextHoldsNoSignature()
    {
        QVERIFY(m_sim.script(kPath, {QJsonObject{{"status", 403}, {"body", "Forbidden"}}}));
        Outcome o;
        LogCapture log;
        const QString signature(64, 'e');
        net()->getJson(url() + "?sign=" + signature + "&t=1700000000#frag-77", onJson(o), onError(o));
        QTRY_COMPARE_WITH_TIMEOUT(o.calls(), 1, 30000); // the request's own time-out
        QCOMPARE(o.errors, 1);
        QVERIFY2(!o.message.contains(signature) && !o.message.contains("frag-77"), qPrintable(o.message));
        QVERIFY2(o.message.contains(kPath) && o.message.contains("HTTP 403"), qPrintable(o.message));
        QVERIFY2(log.linesWith(signature).isEmpty() && log.linesWith("frag-77").isEmpty(),
                 qPrintable(log.text()));
    }

    // Qt's own text for an HTTP error on a path that holds an '@' (a "me" segment, a picture's 2x
    // name): what reaches the callback names the host the request went to, the whole path, and
    // nothing of the query.
    void errorTextNamesItsOwnHost_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("code");
        QTest::newRow("403 on an '@' segment")
            << "/users/@me/avatar.png" << 403 << "Forbidden" << int(QNetworkReply::ContentAccessDenied);
        QTest::newRow("404 on an '@' in a name")
            << "/emotes/smile@2x.png" << 404 << "Not Found" << int(QNetworkReply::ContentNotFoundError);
    }
    void errorTextNamesItsOwnHost()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, reason);
        QFETCH(int, code);
        QVERIFY(m_sim.script(path, {QJsonObject{{"status", status}, {"body", reason}}}));
        Outcome o;
        net()->getJson(m_sim.baseUrl() + path + "?sig=" + QString(64, 'e'), onJson(o), onError(o));
        QTRY_COMPARE_WITH_TIMEOUT(o.calls(), 1, 30000); // the request's own time-out
        QCOMPARE(o.errors, 1);
        QCOMPARE(o.message, QStringLiteral("Error transferring %1%2 - server replied: %3 (error %4, HTTP %5)")
                                .arg(m_sim.baseUrl(), path, reason)
                                .arg(code)
                                .arg(status));
    }
};

QTEST_GUILESS_MAIN(tst_NetUtils)
#include "tst_NetUtils.moc"
