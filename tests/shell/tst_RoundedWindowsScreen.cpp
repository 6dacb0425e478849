// test-label: engine
// The program's windows of their own that draw a rounded shape, a faint shadow or a dimmed
// picture, judged by the pixels of an X server of the test's own with no compositing manager (a
// plain X server, Xvfb): each must show on the screen what it draws, and no part of its rectangle
// may show black where the window means the desktop behind it, its shadow or the dimmed picture
// under it. Without a compositing manager the X server shows a translucent window's see-through
// pixels as black. What the window means is its own rendering laid over what the screen showed
// there before it opened, outside its mask the screen as it was.
#include "support/PrivateXServer.h"
#include "support/StoreDir.h"

#include "core/DataCenter.h"
#include "core/ServiceConstants.h"
#include "login/LoginDialog.h"
#include "scenes/AddSceneDialog.h"
#include "scenes/CustomFrameLabel.h"
#include "scenes/MyListWidget.h"
#include "shell/VersonUpdate.h"
#include "widgets/LogoutDialog.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace
{
constexpr int kScreenWait = 15000;
const QColor kDesktop(0x80, 0x80, 0x80);

QImage screenImage(const QRect& r)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

int maxChannel(QRgb c)
{
    return qMax(qRed(c), qMax(qGreen(c), qBlue(c)));
}

bool near(QRgb a, QRgb b)
{
    constexpr int kTolerance = 32;
    return qAbs(qRed(a) - qRed(b)) <= kTolerance && qAbs(qGreen(a) - qGreen(b)) <= kTolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= kTolerance;
}

// What the screen shows of one window against what the window means there.
struct Judgement {
    int pixels = 0;
    int wrongBlack = 0; // black on the screen where the window means a colour
    int matching = 0;   // within a small tolerance of what the window means

    bool holds() const { return wrongBlack == 0 && matching >= pixels * 97 / 100; }
    QString text() const
    {
        return QString("%1 of %2 pixels as the window draws them, %3 black where it means a colour")
            .arg(matching)
            .arg(pixels)
            .arg(wrongBlack);
    }
};

// What a window means on the screen: its own rendering over what the screen showed there before,
// outside its mask the screen as it was.
QImage ownRendering(QWidget* window, const QImage& before)
{
    QImage meant = before.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&meant);
        painter.drawPixmap(0, 0, window->grab());
    }
    const QRegion mask = window->mask();
    if (mask.isEmpty())
        return meant;
    QImage clipped = before.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&clipped);
    painter.setClipRegion(mask);
    painter.drawImage(0, 0, meant);
    return clipped;
}

// A cover that dims what lies under it by black at half opacity, its buttons on top: drawn from
// the picture under it and the buttons alone, not from the cover's own painting.
QImage dimmedUnderButtons(QWidget* cover, const QImage& before)
{
    QImage meant = before.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&meant);
    painter.fillRect(meant.rect(), QColor(0, 0, 0, 128));
    for (QWidget* button : cover->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        painter.drawPixmap(button->pos(), button->grab());
    return meant;
}

Judgement judge(const QImage& meant, const QRect& area)
{
    const QImage shown = screenImage(area);
    Judgement j;
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            const QRgb want = meant.pixel(x, y);
            const QRgb is = shown.pixel(x, y);
            ++j.pixels;
            if (maxChannel(is) <= 12 && maxChannel(want) >= 48)
                ++j.wrongBlack;
            if (near(is, want))
                ++j.matching;
        }
    }
    return j;
}

QString writePicture(const QTemporaryDir& dir, const QColor& colour)
{
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(colour);
    const QString path = dir.filePath("background.png");
    return picture.save(path) ? path : QString();
}
} // namespace

class tst_RoundedWindowsScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowsReachTheScreen_data();
    void windowsReachTheScreen();

private:
    QTemporaryDir m_dir;
    QWidget m_desktop;
};

void tst_RoundedWindowsScreen::initTestCase()
{
    testsupport::setUpScreenTest(m_dir);
    // Nothing the windows ask for leaves this machine; refused at once.
    solvek::setServiceOverride(QStringLiteral("http://127.0.0.1:9"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("settings"));
    CDataCenter::getInstance()->userDocRoot = m_dir.filePath("userdoc");
    // A desktop of one plain colour behind every window.
    m_desktop.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    m_desktop.setStyleSheet(QStringLiteral("background-color:%1").arg(kDesktop.name()));
    m_desktop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    m_desktop.show();
    QVERIFY(QTest::qWaitFor([] { return screenImage(QRect(700, 500, 1, 1)).pixel(0, 0) == kDesktop.rgb(); },
                            kScreenWait));
}

void tst_RoundedWindowsScreen::windowsReachTheScreen_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("login dialog, its shadow's margin") << "login";
    QTest::newRow("update dialog, its rounded corners") << "update";
    QTest::newRow("logout dialog, rounded by a mask") << "logout";
    QTest::newRow("layout editor, the dimmed background under its replace and delete buttons")
        << "background overlay";
    QTest::newRow("layout tile's content list, its rounded corners") << "content list";
}

void tst_RoundedWindowsScreen::windowsReachTheScreen()
{
    QFETCH(QString, window);
    const QPoint at(120, 90);       // where a window the program places itself is put
    std::unique_ptr<QWidget> owner; // what the row opened, closed at the end of the row
    QPointer<QWidget> judged;       // the window judged
    QRect place;                    // where it must show (empty: where it is put)
    std::function<void()> open;
    if (window == "login") {
        owner = std::make_unique<LoginDialog>();
        judged = owner.get();
    } else if (window == "update") {
        auto* update = new VersonUpdate(nullptr);
        update->setVersion(QStringLiteral("2.1.0"));
        update->setDescription(QString::fromUtf8("修复了一些问题"));
        update->setForceUpdate(false);
        owner.reset(update);
        judged = update;
    } else if (window == "logout") {
        auto* logout = new LogoutDialog(nullptr);
        logout->setContent(QString::fromUtf8("退出登录"), QString::fromUtf8("您确定要退出登录吗？"),
                           QString::fromUtf8("确 定"), true);
        owner.reset(logout);
        judged = logout;
    } else if (window == "content list") {
        auto* list = new MyListWidget(nullptr);
        list->setFixedSize(100, 80);
        list->setListSize(100, 78, false);
        list->setListWidgetComInfo(QString::fromUtf8("摄像头"));
        list->setListWidgetComInfo(QString::fromUtf8("图片"));
        owner.reset(list);
        judged = list;
    } else if (window == "background overlay") {
        // The editor with a red background picture; the pointer enters the background area.
        auto* editor = new AddSceneDialog(nullptr);
        owner.reset(editor);
        editor->resetForNew(false, 0);
        const QString picture = writePicture(m_dir, Qt::red);
        QVERIFY(!picture.isEmpty());
        editor->setBackground(picture);
        editor->move(0, 0);
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        judged = editor->backgroundOverlay();
        auto* area = editor->findChild<QWidget*>(QStringLiteral("BKwidget"));
        QVERIFY(area);
        // The overlay covers the background area.
        place = QRect(area->mapToGlobal(QPoint(0, 0)), area->size());
        QVERIFY(QTest::qWaitFor(
            [&] {
                return screenImage(QRect(place.center(), QSize(1, 1))).pixel(0, 0) == QColor(Qt::red).rgb();
            },
            kScreenWait));
        open = [area] {
            QEvent enter(QEvent::Enter);
            QCoreApplication::sendEvent(area, &enter);
        };
    }
    QVERIFY(judged);
    if (!open) {
        judged->move(at);
        open = [judged] { judged->show(); };
    }

    const QImage screen = screenImage(QGuiApplication::primaryScreen()->geometry());
    open();
    QVERIFY(QTest::qWaitForWindowExposed(judged));
    if (place.isEmpty())
        place = QRect(at, judged->size());
    QCOMPARE(QRect(judged->pos(), judged->size()), place);
    const QImage before = screen.copy(place);
    const QImage meant =
        window == "background overlay" ? dimmedUnderButtons(judged, before) : ownRendering(judged, before);
    Judgement seen;
    const bool held = QTest::qWaitFor(
        [&] {
            seen = judge(meant, place);
            return seen.holds();
        },
        kScreenWait);
    QVERIFY2(held, qPrintable(seen.text()));
    qInfo().noquote() << seen.text();
}

SOLVEK_TEST_MAIN_OWN_DISPLAY(tst_RoundedWindowsScreen)
#include "tst_RoundedWindowsScreen.moc"
