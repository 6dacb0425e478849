// test-label: unit
// The mask's names and its cost. Which names name a credential (the words of credentials wherever
// they stand in a name, keys but keys of the keyboard, auth as a word, session ids) and which
// ordinary words only hold their letters (a signal, a design, the shell's working folder); and what
// masking costs whatever a viewer sends: text in which every place may start a name ("a.b.a.b.",
// "a-a-", "a%5Fa%5F"), ordinary dates, addresses, versions and hyphenated words, and what the
// newer rules read (tags, form parts, escaped quotes, unclosed JSON) cost about what plain words of
// the same length cost, and four times the text costs about four times as much. Times are the
// thread's own CPU time, the best of a few tries, hostile and plain side by side in the same run.
#include "core/CredentialMask.h"
#include "core/NetUtils.h"

#include <QtTest>

#include <functional>

#include <malloc.h>

#include <time.h>

namespace
{

qint64 threadNanoseconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

QString repeatedTo(const QString& piece, int length)
{
    return piece.repeated(length / piece.size() + 1).left(length);
}

// The best of `tries` times `work` took on this thread.
qint64 best(int tries, const std::function<void()>& work)
{
    qint64 out = -1;
    for (int i = 0; i < tries; ++i) {
        const qint64 start = threadNanoseconds();
        work();
        const qint64 took = threadNanoseconds() - start;
        out = out < 0 ? took : qMin(out, took);
    }
    return out;
}

qint64 maskTime(const QString& text, int tries)
{
    return best(tries, [&text] {
        QString t = text;
        solvek::maskCredentials(t);
    });
}

QString ms(qint64 ns)
{
    return QString::number(double(ns) / 1e6, 'f', 3) + " ms";
}

const QString kPlain =
    QStringLiteral("viewers in the room say hello to the host and ask about the next song ");

// Hostile text may cost this many times plain words of its length (room for what it masks and
// for noise; a cost that grows with the square of the length is hundreds of times at 64 KB).
constexpr double kRatio = 12.0;
// Four times the text may cost this many times as much.
constexpr double kGrowth = 8.0;

} // namespace

class tst_CredentialMask : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Blocks of 128 KB and more are mapped afresh for each copy by default, whose page faults
        // grow with the block: a 64 KB text crosses that line where a 16 KB one does not. Taken
        // from the heap, what is timed is the mask's own work.
        mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
    }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("credential");
        const auto row = [](const char* name, bool credential, const char* value = "v1") {
            QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(value) << credential;
        };
        // Words of credentials wherever they stand, with digits and separators around them.
        for (const char* n :
             {"token", "openapitoken", "jwt_token", "oauth2_token", "token_v2", "SecurityToken", "password",
              "Passwd", "passphrase", "passcode", "secret", "AccessKeySecret", "access_key_id", "credential",
              "authorization", "ticket", "jsapi_ticket"})
            row(n, true);
        // Signatures, and words that only hold "sig".
        for (const char* n : {"sig", "sign", "usersig", "userSig", "md5_sign", "sign_md5", "signature",
                              "x-sig", "presigned_url", "sign_type", "signStr", "signed"})
            row(n, true);
        for (const char* n : {"signal", "signals", "design", "designId", "assignee", "insight",
                              "significance", "signup", "sign_in", "signIn", "sign-out", "sigma"})
            row(n, false);
        // "pwd": a password, but the working folder where its value is a path.
        row("pwd", true, "hunter2");
        row("login_pwd", true, "/P2");
        row("newPwd", true);
        row("pwd", false, "/home/host");
        row("PWD", false, "~/live");
        row("pwd", false, "C:\\live");
        // Keys, but keys of the keyboard; "auth" as a word of its own.
        for (const char* n : {"key", "api_key", "stream_key", "api_key2", "key_v2", "api.key", "api%5Fkey",
                              "auth", "x_auth", "auth_code", "x-auth-2", "AUTH"})
            row(n, true);
        for (const char* n : {"hotkey", "hot_key", "Shortcut-Key", "shortcut%5Fkey", "keyframe", "keyframe2",
                              "author", "authority", "authority2", "authType", "h264", "step2", "room_id"})
            row(n, false);
        // Session ids.
        for (const char* n : {"sessionid", "session_id", "sessionId", "PHPSESSID", "JSESSIONID",
                              "ASPSESSIONIDQA", "sid", "x_sid", "session"})
            row(n, true);
        for (const char* n : {"sessions", "session_count", "sdkappid", "ssid"})
            row(n, false);
        // Names written with \u escapes, and Chinese labels.
        row("\\u0070assword", true);
        row("\\u0074\\u006f\\u006b\\u0065\\u006e", true);
        row("\\u0073ignal", false);
        row("推流密钥", true);
        row("密码", true);
        row("房间", false);
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, credential);
        QCOMPARE(solvek::isCredentialName(name, value), credential);
    }

    // What masking costs, beside plain words of the same length, and at four times the length.
    void costIsLinear_data()
    {
        QTest::addColumn<QString>("piece");
        QTest::newRow("a.b.") << "a.b.";
        QTest::newRow("a-a-") << "a-a-";
        QTest::newRow("a%5Fa%5F") << "a%5Fa%5F";
        QTest::newRow("a name glued on") << "token_";
        QTest::newRow("dates") << "2024-05-01 12:30:45, ";
        QTest::newRow("addresses") << "10.0.0.1:8080 192.168.1.20/24 fe80::1 ";
        QTest::newRow("version lists") << "v1.2.3-rc.1, 4.5.6-beta.2, ";
        QTest::newRow("hyphenated words") << "well-known state-of-the-art up-to-date ";
        QTest::newRow("separators") << "=:";
        QTest::newRow("names and separators") << "token=a&";
        QTest::newRow("tags") << "<a><b.c-d>";
        QTest::newRow("credential tags") << "<token>";
        QTest::newRow("form parts") << "form-data; name=\"token\"\r\n";
        QTest::newRow("escaped quotes") << "\\\\\\\"token\\\\\\\":";
        QTest::newRow("backslashes") << "\\\\\\\\\\\\\\\\";
        QTest::newRow("unicode escapes") << "\\u0070\\u0061";
        QTest::newRow("unclosed objects") << "\"token\":{\"a\":[";
        QTest::newRow("words after the word key") << "key ";
        QTest::newRow("web tokens") << "eyJab.";
        QTest::newRow("base64") << "dG9rZW49VDEK";
        QTest::newRow("chinese labels") << QString::fromUtf8("推流密钥：");
    }
    void costIsLinear()
    {
        QFETCH(QString, piece);
        const QString plain = repeatedTo(kPlain, 64 * 1024);
        const QString hostile = repeatedTo(piece, 64 * 1024);
        const QString quarter = repeatedTo(piece, 16 * 1024);
        maskTime(hostile, 1); // what is made once (the patterns) is not the text's cost
        qint64 plainNs = 0;
        qint64 hostileNs = 0;
        qint64 quarterNs = 0;
        // Side by side, try for try; a few rounds, in case the machine took the core away.
        for (int round = 0; round < 4; ++round) {
            const qint64 p = maskTime(plain, 3);
            const qint64 h = maskTime(hostile, 3);
            const qint64 q = maskTime(quarter, 3);
            plainNs = round == 0 ? p : qMin(plainNs, p);
            hostileNs = round == 0 ? h : qMin(hostileNs, h);
            quarterNs = round == 0 ? q : qMin(quarterNs, q);
            if (hostileNs <= kRatio * plainNs && hostileNs <= kGrowth * quarterNs)
                break;
        }
        qInfo().noquote() << "64 KB masked in" << ms(hostileNs) << "beside" << ms(plainNs)
                          << "for plain words;"
                          << "16 KB in" << ms(quarterNs);
        QVERIFY2(hostileNs <= kRatio * plainNs,
                 qPrintable(QStringLiteral("%1 beside %2").arg(ms(hostileNs), ms(plainNs))));
        QVERIFY2(hostileNs <= kGrowth * quarterNs,
                 qPrintable(QStringLiteral("%1 for 64 KB, %2 for 16 KB").arg(ms(hostileNs), ms(quarterNs))));
    }

    // Past a few hundred KB a pattern's engine stops the shortcuts that kept a search linear at
    // 64 KB (looking for a character the match needs before trying it at every place): 512 KB of
    // text cost four times 128 KB, where an "eyJ" at the start of each word of one long run was
    // tried to the run's end each time (24 s for 512 KB).
    void aLongTextCostsItsLength_data()
    {
        QTest::addColumn<QString>("piece");
        QTest::newRow("web token heads in one run") << "eyJ-";
        QTest::newRow("web token heads and underscores") << "eyJ_x-";
        QTest::newRow("web token heads inside words") << "aeyJ";
        QTest::newRow("a-a-") << "a-a-";
        QTest::newRow("session ids") << ";sid=";
        QTest::newRow("push addresses") << "srt://a";
    }
    void aLongTextCostsItsLength()
    {
        QFETCH(QString, piece);
        const QString whole = repeatedTo(piece, 512 * 1024);
        const QString quarter = repeatedTo(piece, 128 * 1024);
        maskTime(quarter, 1);
        qint64 wholeNs = 0;
        qint64 quarterNs = 0;
        for (int round = 0; round < 4; ++round) {
            const qint64 w = maskTime(whole, 2);
            const qint64 q = maskTime(quarter, 2);
            wholeNs = round == 0 ? w : qMin(wholeNs, w);
            quarterNs = round == 0 ? q : qMin(quarterNs, q);
            if (wholeNs <= kGrowth * quarterNs)
                break;
        }
        qInfo().noquote() << "512 KB masked in" << ms(wholeNs) << "beside" << ms(quarterNs) << "for 128 KB";
        QVERIFY2(wholeNs <= kGrowth * quarterNs,
                 qPrintable(QStringLiteral("%1 for 512 KB, %2 for 128 KB").arg(ms(wholeNs), ms(quarterNs))));
    }

    // A viewer's 2 KB frame, as the log masks it on the window's thread.
    void aFrameCostsWhatPlainWordsCost_data() { costIsLinear_data(); }
    void aFrameCostsWhatPlainWordsCost()
    {
        QFETCH(QString, piece);
        const QByteArray plain = repeatedTo(kPlain, 2048).toUtf8();
        const QByteArray hostile = repeatedTo(piece, 2048).toUtf8();
        solvek::loggable(hostile);
        qint64 plainNs = 0;
        qint64 hostileNs = 0;
        for (int round = 0; round < 4; ++round) {
            const qint64 p = best(20, [&plain] { solvek::loggable(plain); });
            const qint64 h = best(20, [&hostile] { solvek::loggable(hostile); });
            plainNs = round == 0 ? p : qMin(plainNs, p);
            hostileNs = round == 0 ? h : qMin(hostileNs, h);
            if (hostileNs <= kRatio * plainNs)
                break;
        }
        qInfo().noquote() << "2 KB frame masked in" << ms(hostileNs) << "beside" << ms(plainNs)
                          << "for plain words";
        QVERIFY2(hostileNs <= kRatio * plainNs,
                 qPrintable(QStringLiteral("%1 beside %2").arg(ms(hostileNs), ms(plainNs))));
    }
};

QTEST_GUILESS_MAIN(tst_CredentialMask)
#include "tst_CredentialMask.moc"
