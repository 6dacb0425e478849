// test-label: e2e
// The main window's popups as the host sees them, judged by the pixels of an X server of the
// test's own. The live displays (the camera tile, the document page, the layout's scene) are
// native windows, which makes the window's own children native too; every popup must still reach
// the screen over them: the pause/stop popup while live, and a table of the other popups and
// translucent children, a viewer's menu among them.
#include "support/LiveWindowE2E.h"
#include "support/PrivateXServer.h"
#include "support/ScreenPixel.h"

#include "chat/ChatItemWidget.h"
#include "chat/MarkUserTagDialog.h"
#include "chat/ShowBigImageDialog.h"
#include "cohost/ConnectMicInviteDialog.h"
#include "cohost/ItemConnectMicWidget.h"
#include "cohost/SceneWidget.h"
#include "cohost/SceneWidgetToolWidget.h"
#include "canvas/RightMenu.h"
#include "core/PictureDecoder.h"
#include "core/Toast.h"
#include "documents/DocumentShareWidget.h"
#include "scenes/AddSceneDialog.h"
#include "scenes/SceneLayoutControl.h"
#include "shell/LiveControl.h"
#include "widgets/ChatRecordOptDialog.h"
#include "widgets/ClickableLabel.h"
#include "widgets/PopTipDlg.h"

#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QtTest>

using Access = LiveMainWindowTestAccess;
using testsupport::globalRect;
using testsupport::screenShareOf;

namespace
{
const QColor kPanel(0x1C, 0x1F, 0x32); // the dark dialogs' and the pause/stop popup's background
const QColor kMenu(0x2C, 0x2F, 0x42);  // the preview menus' frame
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kBubble(0x40, 0x43, 0x64); // a chat message's bubble
constexpr int kTextTolerance = 40;      // the cores of white letters, antialiased at their edges
constexpr int kScreenWait = 15000;

enum Child {
    CoHostEndConfirmation,
    PreviewMenu,
    TagDialog,
    PictureViewer,
    InviteDialog,
    HintPopup,
    TransientMessage,
    ChatRow,
    CoHostRow,
    CameraTileBar,
    ViewerMenu,
};

// The part of a shown child that is judged; `close` (may be empty) puts the child away again.
struct Shown {
    QPointer<QWidget> probe;
    std::function<void()> close;
};
} // namespace

class tst_LiveMainWindowPopupsScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pauseOrStopPopupWhileLive();
    void childrenOverTheDisplays_data();
    void childrenOverTheDisplays();

private:
    LiveMainWindow& window() { return *m_e2e.window; }
    // Where top-level popups are put: over the preview's displays, clear of the side panel.
    QPoint overPreview() const;
    // Opens one child the way the program does and places it over the live displays.
    Shown open(Child child);

    LiveWindowE2E m_e2e;
};

void tst_LiveMainWindowPopupsScreen::initTestCase()
{
    if (!LiveWindowE2E::hasDisplay())
        QSKIP("needs an X server");
    QVERIFY(m_e2e.start());
    LiveMainWindow& w = window();

    // The camera tile's display: Xvfb has no camera, so the view shows the canvas as a camera
    // would leave it.
    SceneWidget* tile = Access::sceneWidget(w);
    auto* cameraView = tile->findChild<QWidget*>("camera_view");
    QVERIFY(cameraView);
    cameraView->show();
    Access::setCameraSettleSeconds(0);
    Access::showAvatarCamera(w);

    // A layout in the strip, applied: the scene label gets its display.
    w.selectLivetype(mainwin::LiveTypeSceneLayout);
    AddSceneDialog* editor = Access::addSceneDialog(w);
    editor->resetForNew(false, 0);
    Access::sceneLayoutControl(w)->save_and_use_btn_clicked(editor->tiles(), 0, false, 0, QString());
    PictureDecoder::waitForIdle();
    QCOMPARE(Access::sceneLayoutControl(w)->layoutCount(), 1);
    QVERIFY(Access::sceneDisplayWindow(w) != 0);

    // A green page on the preview through the document tool.
    const QString folder = m_e2e.dir.filePath("page");
    QVERIFY(QDir().mkpath(folder));
    QImage page(1920, 1080, QImage::Format_RGB32);
    page.fill(Qt::green);
    QVERIFY(page.save(folder + "/pic0.png"));
    w.selectLivetype(mainwin::LiveTypeDocument);
    emit Access::documents(w)->sendUseSig(folder, "a.pdf");
    QLabel* pageLabel = Access::overlayLabel(w, 1);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return testsupport::isGreen(
                testsupport::screenPixel(pageLabel->mapToGlobal(pageLabel->rect().center())));
        },
        60000));
    QVERIFY(chooseRoomInDialog(w, 10086));
    // The room channel has logged in: what viewers say from now on reaches the chat.
    QVERIFY(QTest::qWaitFor([this] { return !m_e2e.sim.framesOfType("login").isEmpty(); }, kScreenWait));
}

void tst_LiveMainWindowPopupsScreen::cleanupTestCase()
{
    m_e2e.stop();
}

void tst_LiveMainWindowPopupsScreen::pauseOrStopPopupWhileLive()
{
    LiveMainWindow& w = window();
    LiveControl* control = Access::liveControl(w);
    m_e2e.clickLiveButton();
    QCOMPARE(control->state(), mainwin::LiveStateLive);

    // The live button opens the popup above itself.
    LivePauseOrStopWidget* popup = Access::pauseOrStop(w);
    const QRect area(w.mapToGlobal(QPoint(110, w.height() - 126)), QSize(156, 126));
    const double before = screenShareOf(area, kPanel);
    QVERIFY2(before < 0.05, qPrintable(QString::number(before))); // nothing there shows the popup's colour
    m_e2e.clickLiveButton();
    QVERIFY(popup->isVisible());
    QCOMPARE(globalRect(popup), area);

    // Its background fills the rectangle, and each title's white letters stand on it.
    QLabel* pauseTitle = labelWithText(*popup, "暂停直播");
    QLabel* stopTitle = labelWithText(*popup, "结束直播");
    QVERIFY(pauseTitle && stopTitle);
    double background = 0, pauseLetters = 0, stopLetters = 0;
    const auto shown = [&] {
        background = screenShareOf(area, kPanel);
        pauseLetters = screenShareOf(globalRect(pauseTitle), kWhite, kTextTolerance);
        stopLetters = screenShareOf(globalRect(stopTitle), kWhite, kTextTolerance);
        return background > 0.7 && pauseLetters > 0.03 && stopLetters > 0.03;
    };
    const bool onScreen = QTest::qWaitFor(shown, kScreenWait);
    qInfo("pause/stop popup: background %.3f (%.3f before), letters %.3f and %.3f", background, before,
          pauseLetters, stopLetters);
    // Its corners stay rounded: the corner pixel shows what lies under the popup.
    const double corner = screenShareOf(QRect(area.topLeft(), QSize(1, 1)), kPanel);

    // The rows still choose: stop, and the window is ready for the next broadcast.
    QTest::mousePress(stopTitle, Qt::LeftButton);
    QVERIFY(!popup->isVisible());
    QCOMPARE(control->state(), mainwin::LiveStateIdle);
    QVERIFY2(onScreen,
             qPrintable(QString("background %1 of the rectangle (%2 before it opened), letters %3 and %4")
                            .arg(background)
                            .arg(before)
                            .arg(pauseLetters)
                            .arg(stopLetters)));
    QCOMPARE(corner, 0.0);
}

QPoint tst_LiveMainWindowPopupsScreen::overPreview() const
{
    QWidget* preview = formWidget(*m_e2e.window, "preview_widget");
    return preview->mapToGlobal(QPoint(24, 24));
}

Shown tst_LiveMainWindowPopupsScreen::open(Child child)
{
    LiveMainWindow& w = window();
    const auto topLevel = [this](QWidget* popup) {
        popup->move(overPreview());
        popup->show();
        popup->raise();
    };
    switch (child) {
    case CoHostEndConfirmation: {
        auto* dialog = new ChatRecordOptDialog(nullptr);
        dialog->setTitle(QString::fromUtf8("关闭连麦"));
        dialog->setContent(QString::fromUtf8("当前还有用户正在连线中，是否断开连麦"));
        topLevel(dialog);
        return {dialog, [dialog] { dialog->close(); }};
    }
    case PreviewMenu: {
        RightMenu* menu = Access::rightMenu(w);
        menu->setMode(0, 0);
        topLevel(menu);
        return {menu, [menu] { menu->hide(); }};
    }
    case TagDialog: {
        auto* dialog = new MarkUserTagDialog(nullptr);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setUserInfo(QString::fromUtf8("观众小李"), QPixmap(), 5, QString(), 10086);
        topLevel(dialog);
        return {dialog, [dialog] { dialog->close(); }};
    }
    case PictureViewer: {
        ShowBigImageDialog* viewer = ShowBigImageDialog::instance();
        viewer->showImage(m_e2e.sim.baseUrl() + "/pic/200x200/viewer-picture");
        topLevel(viewer);
        return {viewer, [viewer] { viewer->close(); }};
    }
    case InviteDialog: {
        auto* dialog = new ConnectMicInviteDialog(nullptr);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        topLevel(dialog);
        return {dialog, [dialog] { dialog->close(); }};
    }
    case HintPopup: {
        PopTipDlg* tip = Access::broadcastTip(w);
        tip->setText(QString::fromUtf8("直播推流中！请停止推流后再退出"));
        topLevel(tip);
        return {tip, [tip] { tip->hide(); }};
    }
    case TransientMessage: {
        // Shown until the test is done with it: a loaded machine may put it on the screen only
        // after a tip's usual few seconds have passed.
        QPointer<Toast> toast = Toast::getInstance();
        toast->showTip(QString::fromUtf8("操作成功"), 600000);
        return {toast->findChild<QWidget*>("content_frame"), [toast] {
                    if (toast)
                        toast->hide();
                }};
    }
    case ChatRow: {
        const QString text = QString::fromUtf8("主播好");
        if (!m_e2e.sim
                 .control("/_sim/room/viewer/say",
                          {{"room_id", "10086"}, {"wechat_user_space_id", 5}, {"text", text}})
                 .isObject())
            return {};
        formWidget<QStackedWidget>(w, "listPageWidget")->setCurrentIndex(1);
        QWidget* bubble = nullptr;
        const auto found = [&] {
            const QList<ChatItemWidget*> rows = w.findChildren<ChatItemWidget*>();
            for (ChatItemWidget* row : rows)
                if (auto* b = row->findChild<QWidget*>("chat_row_text_bubble"); b && b->isVisible())
                    bubble = b;
            return bubble != nullptr;
        };
        if (!QTest::qWaitFor(found, kScreenWait))
            return {};
        return {bubble, {}};
    }
    case CoHostRow: {
        // The "连麦" page comes with a co-host room.
        if (!chooseRoomInDialog(w, 10087))
            return {};
        formWidget<QStackedWidget>(w, "listPageWidget")->setCurrentIndex(2);
        ItemConnectMicWidget* row = w.findChild<ItemConnectMicWidget*>();
        QLabel* name = row ? labelWithText(*row, "演示主播") : nullptr;
        return {name, {}};
    }
    case CameraTileBar: {
        SceneWidgetToolWidget* bar = Access::sceneWidget(w)->toolWidget();
        QLabel* name = bar ? bar->findChild<QLabel*>("anchor_label") : nullptr;
        return {name, {}};
    }
    case ViewerMenu: {
        // The other room, with a viewer's message in its history and its room channel held at
        // the handshake: the room is still setting up while the host opens the viewer's menu from
        // the message's photo.
        const qint64 room = Access::liveControl(w)->roomId() == 10086 ? 10087 : 10086;
        const QString roomText = QString::number(room);
        const auto logins = [this, roomText] {
            int n = 0;
            for (const QJsonObject& frame : m_e2e.sim.framesOfType("login"))
                n += frame.value("room_id").toString() == roomText;
            return n;
        };
        const int loginsBefore = logins();
        const QString text = QString::fromUtf8("有人吗");
        const QJsonObject said{
            {"text", text}, {"wechat_user_space_id", 6}, {"name", QString::fromUtf8("观众小王")}};
        if (!m_e2e.sim.control("/_sim/room/history", {{"room_id", roomText}, {"messages", QJsonArray{said}}})
                 .isObject() ||
            !m_e2e.sim.control("/_sim/room/close", {{"room_id", roomText}, {"stall_handshakes", 1}})
                 .isObject() ||
            !chooseRoomInDialog(w, room))
            return {};
        // No window manager runs on this X server, so nothing gives the focus back to the main
        // window when the room's dialog closes: about 0.1 s later Qt takes the program for inactive
        // and closes every open menu. A host's window manager gives it back; here the test does.
        w.activateWindow();
        if (!QTest::qWaitForWindowActive(&w, kScreenWait))
            return {};
        formWidget<QStackedWidget>(w, "listPageWidget")->setCurrentIndex(1);
        ClickableLabel* photo = nullptr;
        const auto found = [&] {
            const QList<ChatItemWidget*> rows = w.findChildren<ChatItemWidget*>();
            for (ChatItemWidget* row : rows)
                if (row->avatarLabel()->payload().value<ItemChatRecord>().content.content == text &&
                    row->avatarLabel()->isVisible())
                    photo = row->avatarLabel();
            return photo != nullptr;
        };
        if (!QTest::qWaitFor(found, kScreenWait))
            return {};
        // The menu pops up where the program places it, without a nested loop of its own, so that
        // the test goes on while it is open.
        QPointer<QMenu> menu;
        ChatItemWidget::hooks().execMenu = [&menu](QMenu* m, const QPoint& at) {
            menu = m;
            m->popup(at);
        };
        QTest::mouseClick(photo, Qt::LeftButton);
        const bool opened = QTest::qWaitFor([&] { return menu != nullptr; }, kScreenWait);
        ChatItemWidget::resetHooks();
        if (!opened || logins() != loginsBefore) // opened before the room channel logged in
            return {};
        return {menu.data(), [menu] {
                    if (menu)
                        menu->close();
                }};
    }
    }
    return {};
}

void tst_LiveMainWindowPopupsScreen::childrenOverTheDisplays_data()
{
    QTest::addColumn<int>("child");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<double>("share"); // of the judged rectangle, at least

    QTest::newRow("co-host end confirmation") << int(CoHostEndConfirmation) << kPanel << 2 << 0.6;
    QTest::newRow("preview menu") << int(PreviewMenu) << kMenu << 2 << 0.6;
    QTest::newRow("tag dialog") << int(TagDialog) << kPanel << 2 << 0.4;
    QTest::newRow("picture viewer") << int(PictureViewer) << kPanel << 2 << 0.15;
    QTest::newRow("co-host invitation") << int(InviteDialog) << kPanel << 2 << 0.4;
    QTest::newRow("hint popup") << int(HintPopup) << kWhite << 2 << 0.6;
    QTest::newRow("transient message") << int(TransientMessage) << kWhite << 2 << 0.5;
    QTest::newRow("chat row's bubble") << int(ChatRow) << kBubble << 2 << 0.5;
    QTest::newRow("co-host row's name") << int(CoHostRow) << kWhite << kTextTolerance << 0.03;
    QTest::newRow("camera tile bar's name") << int(CameraTileBar) << kWhite << kTextTolerance << 0.03;
    QTest::newRow("viewer's menu while the room sets up") << int(ViewerMenu) << kWhite << 2 << 0.6;
}

void tst_LiveMainWindowPopupsScreen::childrenOverTheDisplays()
{
    QFETCH(int, child);
    QFETCH(QColor, colour);
    QFETCH(int, tolerance);
    QFETCH(double, share);
    const Shown shown = open(Child(child));
    QVERIFY(shown.probe);
    QVERIFY(QTest::qWaitFor([&] { return shown.probe->isVisible(); }, kScreenWait));
    double seen = 0;
    const bool onScreen = QTest::qWaitFor(
        [&] { return (seen = screenShareOf(globalRect(shown.probe), colour, tolerance)) >= share; },
        kScreenWait);
    qInfo("%s: %.3f of %dx%d", QTest::currentDataTag(), seen, shown.probe->width(), shown.probe->height());
    const bool stillShown = shown.probe->isVisible(); // a popup the program closed meanwhile says so
    if (shown.close)
        shown.close();
    QVERIFY2(onScreen, qPrintable(QString("%1 of its rectangle shows %2; the program %3 it")
                                      .arg(seen)
                                      .arg(colour.name())
                                      .arg(stillShown ? "still shows" : "has closed")));
}

SOLVEK_TEST_MAIN_OWN_DISPLAY(tst_LiveMainWindowPopupsScreen)
#include "tst_LiveMainWindowPopupsScreen.moc"
