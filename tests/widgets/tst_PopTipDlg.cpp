// test-label: unit
#include "support/LogCapture.h"
#include "widgets/PopTipDlg.h"

#include <QLabel>
#include <QtTest>

class tst_PopTipDlg : public QObject
{
    Q_OBJECT
private slots:
    // A freshly built tip stays hidden and is a fixed 300x40 frameless, translucent tool window
    // with its default text; the icon label and its pixmap are both 16x16.
    void defaults()
    {
        PopTipDlg tip;
        QVERIFY(tip.isHidden());
        QCOMPARE(tip.size(), QSize(300, 40));
        QVERIFY(tip.windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(tip.windowType(), Qt::Tool);
        QVERIFY(tip.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(tip.textLabel()->text(), QStringLiteral("功能正在升级维护中，敬请期待！"));
        QCOMPARE(tip.iconLabel()->size(), QSize(16, 16));
        QCOMPARE(tip.iconLabel()->pixmap(Qt::ReturnByValue).size(), QSize(16, 16));
    }

    // The label's style sheet parses (a doubled '#' once made Qt drop all of it): shown, the
    // message is in the style's colour and font, and Qt has nothing to say about the sheet.
    void labelStyleApplies()
    {
        // Created before the tip, so any style sheet message raised while building, showing or
        // polishing the tip is captured.
        LogCapture log;
        PopTipDlg tip;
        tip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tip));
        // Lets pending polish and style events run before the label's palette and font are read.
        QCoreApplication::processEvents();
        const QLabel* label = tip.textLabel();
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor("#191919"));
        QCOMPARE(label->font().family(), QStringLiteral("Microsoft YaHei"));
        QCOMPARE(label->font().pixelSize(), 14);
        QCOMPARE(label->font().weight(), int(QFont::Normal));
        QVERIFY2(log.linesWith("stylesheet").isEmpty(), qPrintable(log.text()));
    }

    void keepsItsSizeWhateverTheText()
    {
        PopTipDlg tip;
        tip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tip));
        // A long string of 80 characters, so if the window grew with its text, the size checks
        // below would catch it.
        const QString longText(80, QChar(0x63D0));
        tip.setText(longText);
        QCOMPARE(tip.textLabel()->text(), longText);
        QVERIFY(tip.isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(tip.size(), QSize(300, 40));
        tip.setText(QStringLiteral("短"));
        QCoreApplication::processEvents();
        QCOMPARE(tip.size(), QSize(300, 40));
        // Setting text on a hidden tip must leave it hidden.
        tip.hide();
        tip.setText(QStringLiteral("不自己显示"));
        QVERIFY(tip.isHidden());
    }
};

QTEST_MAIN(tst_PopTipDlg)
#include "tst_PopTipDlg.moc"
