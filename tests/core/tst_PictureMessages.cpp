// test-label: unit
// The lines of one picture's reading: a few reach the log and a count of the rest, whatever the
// reader says; the lines of other threads, and of the same thread outside a reading, pass as they
// are, on two readings at once as well; the handler installed before comes back afterwards, and one
// installed during a reading stays.
#include "core/PictureMessages.h"
#include "support/LogCapture.h"

#include <QThread>
#include <QtTest>

#include <memory>

namespace
{

// Says `count` warnings numbered from 0, each naming `who`.
void say(const char* who, int count)
{
    for (int i = 0; i < count; ++i)
        qWarning("%s %d", who, i);
}

QStringList g_probed;
void probe(QtMsgType, const QMessageLogContext&, const QString& line)
{
    g_probed << line;
}

} // namespace

class tst_PictureMessages : public QObject
{
    Q_OBJECT

private slots:
    void aReadingWritesAFewLines();
    void otherLinesPassAsTheyAre();
    void theHandlerBeforeComesBack();
};

void tst_PictureMessages::aReadingWritesAFewLines()
{
    const LogCapture log;
    {
        const PictureMessages reading;
        say("reader", 100000);
        QCOMPARE(reading.said(), 100000);
    }
    const QStringList lines = log.linesWith(QString());
    QCOMPARE(lines.size(), PictureMessages::kMaxLines + 1);
    for (int i = 0; i < PictureMessages::kMaxLines; ++i)
        QCOMPARE(lines[i], QString("reader %1").arg(i));
    QVERIFY2(lines.last().contains(QString::number(100000 - PictureMessages::kMaxLines)),
             qPrintable(lines.last()));
}

void tst_PictureMessages::otherLinesPassAsTheyAre()
{
    const LogCapture log;
    // Two readings at once, on threads of their own, while this thread and a third one log.
    const auto reading = [](const char* who) {
        return QThread::create([who] {
            const PictureMessages messages;
            say(who, 1000);
        });
    };
    std::unique_ptr<QThread> first(reading("first")), second(reading("second"));
    std::unique_ptr<QThread> other(QThread::create([] { say("other", 1000); }));
    first->start();
    second->start();
    other->start();
    say("main", 1000);
    QVERIFY(first->wait(30000) && second->wait(30000) && other->wait(30000));

    QCOMPARE(log.linesWith("first ").size(), PictureMessages::kMaxLines);
    QCOMPARE(log.linesWith("second ").size(), PictureMessages::kMaxLines);
    QCOMPARE(log.linesWith("more lines left out").size(), 2);
    QCOMPARE(log.linesWith("other ").size(), 1000);
    QCOMPARE(log.linesWith("main ").size(), 1000);
}

void tst_PictureMessages::theHandlerBeforeComesBack()
{
    g_probed.clear();
    const QtMessageHandler before = qInstallMessageHandler(probe);
    {
        const PictureMessages reading;
        say("inside", 1);
    }
    say("after", 1);
    QCOMPARE(g_probed, QStringList({"inside 0", "after 0"}));
    QVERIFY(qInstallMessageHandler(probe) == &probe);

    // One installed while a picture is read (a test's capture, say) stays after the reading.
    auto reading = std::make_unique<PictureMessages>();
    const QtMessageHandler under = qInstallMessageHandler(before);
    reading.reset();
    QVERIFY(qInstallMessageHandler(before) == before);
    // And the reading's handler, put back over it later, passes lines on to the one it stood in
    // front of.
    qInstallMessageHandler(under);
    g_probed.clear();
    say("later", 1);
    QCOMPARE(g_probed, QStringList({"later 0"}));
    qInstallMessageHandler(before);
}

QTEST_MAIN(tst_PictureMessages)
#include "tst_PictureMessages.moc"
