// test-label: engine
// The bars that are windows of their own (the camera tile's, a co-host tile's and the window-share
// bar) stay on the main window however the window system moves, resizes, maximises or restores it:
// first with no window manager (the test moves the window through the X server, as xdotool would),
// then under a window manager. Where everything is is read back from the X server. Under the window
// manager the window also knows it is maximised, whoever maximised it: the maximise button offers
// to restore, the title-bar drag is held, the preview is fitted once per change. The window stands
// on an X server of the test's own, with the engine fake.
#include "support/FakeLiveCore.h"
#include "support/FakeTrtcCloud.h"
#include "support/HostWindow.h"
#include "support/LiveMainWindowTestAccess.h"
#include "support/PrivateXServer.h"

#include "canvas/AppPopupWindow.h"
#include "cohost/SceneCenterWidget.h"
#include "cohost/SceneRemoteToolWidget.h"
#include "cohost/SceneRemoteWidget.h"
#include "cohost/SceneTile.h"
#include "cohost/SceneWidget.h"
#include "cohost/SceneWidgetToolWidget.h"
#include "cohost/TrtcManager.h"
#include "shell/LiveMainWindowRules.h"

#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

#include <X11/Xlib.h>

using Access = LiveMainWindowTestAccess;

namespace
{
// The X server's own answer, over a connection of the test's (the window system's side).
struct XView {
    Display* dpy = nullptr;

    QPoint rootPos(WId w) const
    {
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(dpy, Window(w), DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
        return {x, y};
    }
    QSize size(WId w) const
    {
        Window root = 0;
        int x = 0;
        int y = 0;
        unsigned width = 0;
        unsigned height = 0;
        unsigned border = 0;
        unsigned depth = 0;
        if (!XGetGeometry(dpy, Window(w), &root, &x, &y, &width, &height, &border, &depth))
            return {};
        return QSize(int(width), int(height));
    }
    bool viewable(WId w) const
    {
        XWindowAttributes a;
        return XGetWindowAttributes(dpy, Window(w), &a) && a.map_state == IsViewable;
    }
    // A window manager holds the screen's manager selection while it runs.
    bool windowManagerRuns() const { return XGetSelectionOwner(dpy, XInternAtom(dpy, "WM_S0", False)) != 0; }
    // Asks for the window maximised or back, as a pager or a keyboard shortcut does.
    void setMaximised(WId w, bool on) const
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = Window(w);
        e.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = on ? 1 : 0;
        e.xclient.data.l[1] = long(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False));
        e.xclient.data.l[2] = long(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
        e.xclient.data.l[3] = 2; // a pager
        XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(dpy);
    }
};

// One step of the host's own drag on the title bar.
void dragTitleBar(QWidget* window, QPoint by)
{
    const QPoint at(300, 20);
    const auto send = [window](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, p, window->mapToGlobal(p), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &e);
    };
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, at + by, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at + by, Qt::LeftButton, Qt::NoButton);
}

struct Step {
    QString name;
    std::function<void()> act;
    std::function<bool()> done; // the window system has done it (read from the X server)
};
} // namespace

class tst_LiveMainWindowToolBars : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void withoutWindowManager();
    void underWindowManager();

private:
    // What is off its place on the screen, empty when every bar is glued where it belongs.
    QString misplaced() const;
    // What the window makes of being maximised or not: its flag, what its maximise button offers
    // and how often the preview has been fitted (the window-share display made anew) since the
    // maximise steps began; looks: that is `maximised` and `refits`.
    QString look() const;
    bool looks(bool maximised, int refits) const;
    void runSteps(const QVector<Step>& steps);
    WId mainId() const { return m_window->winId(); }

    XView m_x;
    int m_refitsBefore = 0;
    QProcess m_windowManager;
    QTemporaryDir m_home;
    std::unique_ptr<FakeLiveCore> m_core;
    std::unique_ptr<FakeTrtcCloud> m_cloud;
    LoginInfo m_info;
    std::unique_ptr<TrtcMicUserInfo> m_cohost;
    std::unique_ptr<LiveMainWindow> m_window;
};

void tst_LiveMainWindowToolBars::initTestCase()
{
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" || qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server");
    m_x.dpy = XOpenDisplay(nullptr);
    QVERIFY(m_x.dpy);
    QVERIFY(m_home.isValid());
}

void tst_LiveMainWindowToolBars::cleanupTestCase()
{
    if (m_x.dpy)
        XCloseDisplay(m_x.dpy);
}

// The host's window with its camera tile, one co-host tile and a window share, at 200,150.
void tst_LiveMainWindowToolBars::init()
{
    m_core = std::make_unique<FakeLiveCore>();
    m_cloud = std::make_unique<FakeTrtcCloud>();
    testsupport::setHostCanvas({1920, 1080});
    m_core->windows = QStringList{"Gedit: Doc"};
    m_window = testsupport::hostWindow(m_info, 4747);
    m_window->move(200, 150);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    Access::sceneWidget(*m_window)->setAnchorPhoto(&m_info);
    m_cohost = std::make_unique<TrtcMicUserInfo>(77, "Bob", QString(), QString());
    auto* strip = m_window->findChild<SceneCenterWidget*>();
    QVERIFY(strip && strip->addRemoteUser(m_cohost.get()));
    m_window->desktop_share_clicked(1, "Doc");
    QVERIFY(QTest::qWaitFor([&] { return misplaced().isEmpty(); }, 20000));
}

void tst_LiveMainWindowToolBars::cleanup()
{
    if (m_window) {
        m_window->exit_window_share_clicked();
        m_window->findChild<SceneCenterWidget*>()->clearRemoteUsers();
    }
    m_window.reset();
    if (m_windowManager.state() != QProcess::NotRunning) {
        m_windowManager.terminate();
        QVERIFY(m_windowManager.waitForFinished(10000));
    }
    m_cohost.reset();
    m_cloud.reset();
    m_core.reset();
    testsupport::resetHostCanvas();
}

QString tst_LiveMainWindowToolBars::misplaced() const
{
    QStringList off;
    const QPoint window = m_x.rootPos(mainId());
    const QSize size = m_x.size(mainId());
    // Qt has taken in the size the X server has: the tiles are where the window lays them out.
    if (m_window->size() != size)
        off << QString("window %1x%2, laid out at %3x%4")
                   .arg(size.width())
                   .arg(size.height())
                   .arg(m_window->width())
                   .arg(m_window->height());
    const auto glued = [&](const QString& name, QWidget* tile, QWidget* bar) {
        const QPoint at = window + tile->mapTo(m_window.get(), QPoint(0, 0)) +
                          QPoint(scenetile::kToolBarLeft, tile->height() - scenetile::kToolBarAboveBottom);
        const QPoint is = m_x.rootPos(bar->winId());
        if (is != at || !m_x.viewable(bar->winId()))
            off << QString("%1 bar at %2,%3 (viewable %4), its tile's at %5,%6")
                       .arg(name)
                       .arg(is.x())
                       .arg(is.y())
                       .arg(m_x.viewable(bar->winId()))
                       .arg(at.x())
                       .arg(at.y());
    };
    SceneWidget* host = Access::sceneWidget(*m_window);
    glued("camera tile", host, host->toolWidget());
    SceneRemoteWidget* cohost = m_window->findChild<SceneCenterWidget*>()->remoteWidget(77);
    glued("co-host tile", cohost, cohost->toolWidget());

    AppPopupWindow* share = Access::appPopupWindow(*m_window);
    const int controlHeight = formWidget(*m_window, "control_frame")->height();
    const QPoint at(window.x(), window.y() + size.height() - controlHeight - share->height() / 2);
    const QPoint is = m_x.rootPos(share->winId());
    if (is != at || !m_x.viewable(share->winId()))
        off << QString("share bar at %1,%2, its place %3,%4").arg(is.x()).arg(is.y()).arg(at.x()).arg(at.y());
    return off.join("; ");
}

QString tst_LiveMainWindowToolBars::look() const
{
    const QString style = formWidget<QPushButton>(*m_window, "maximize_btn")->styleSheet();
    const QString offers = style == mainwin::kRestoreStyle    ? "restore"
                           : style == mainwin::kMaximizeStyle ? "maximise"
                                                              : "?";
    return QString("maximised flag %1, button offers to %2, preview fitted %3 times")
        .arg(Access::maximized(*m_window))
        .arg(offers)
        .arg(m_core->count("core_destory_display") - m_refitsBefore);
}

bool tst_LiveMainWindowToolBars::looks(bool maximised, int refits) const
{
    return look() == QString("maximised flag %1, button offers to %2, preview fitted %3 times")
                         .arg(maximised)
                         .arg(maximised ? "restore" : "maximise")
                         .arg(refits);
}

void tst_LiveMainWindowToolBars::runSteps(const QVector<Step>& steps)
{
    for (const Step& step : steps) {
        step.act();
        XFlush(m_x.dpy);
        const bool done = QTest::qWaitFor([&] { return step.done() && misplaced().isEmpty(); }, 20000);
        const QPoint at = m_x.rootPos(mainId());
        const QSize size = m_x.size(mainId());
        QVERIFY2(done, qPrintable(QString("%1: window at %2,%3 %4x%5 (done %6; %7): %8")
                                      .arg(step.name)
                                      .arg(at.x())
                                      .arg(at.y())
                                      .arg(size.width())
                                      .arg(size.height())
                                      .arg(step.done())
                                      .arg(look())
                                      .arg(misplaced())));
    }
}

void tst_LiveMainWindowToolBars::withoutWindowManager()
{
    QVERIFY(!m_x.windowManagerRuns());
    const QSize least = m_window->minimumSize();
    QCOMPARE(least, QSize(1280, 800));
    const auto isAt = [this](QPoint p, QSize s) {
        return [=] { return m_x.rootPos(mainId()) == p && m_x.size(mainId()) == s; };
    };
    runSteps({
        {"moved", [&] { XMoveWindow(m_x.dpy, Window(mainId()), 300, 200); }, isAt({300, 200}, least)},
        {"resized", [&] { XResizeWindow(m_x.dpy, Window(mainId()), 1500, 900); },
         isAt({300, 200}, {1500, 900})},
        {"moved and resized", [&] { XMoveResizeWindow(m_x.dpy, Window(mainId()), 40, 60, 1400, 850); },
         isAt({40, 60}, {1400, 850})},
        {"dragged by its title bar", [&] { dragTitleBar(m_window.get(), QPoint(30, 20)); },
         isAt({70, 80}, {1400, 850})},
        // Smaller than its layout: the window takes its minimum size back.
        {"made too small", [&] { XResizeWindow(m_x.dpy, Window(mainId()), 200, 200); },
         isAt({70, 80}, least)},
        {"too narrow", [&] { XResizeWindow(m_x.dpy, Window(mainId()), 600, 1000); },
         isAt({70, 80}, {1280, 1000})},
    });
}

void tst_LiveMainWindowToolBars::underWindowManager()
{
    // A window manager of the test's own, kept out of the user's settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_home.path());
    env.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
    env.insert("XDG_CACHE_HOME", m_home.filePath("cache"));
    m_windowManager.setProcessEnvironment(env);
    m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_windowManager.start("openbox", {"--sm-disable"});
    QVERIFY2(m_windowManager.waitForStarted(10000), "openbox (an EWMH window manager) is needed");
    QVERIFY(QTest::qWaitFor([&] { return m_x.windowManagerRuns(); }, 20000));

    const QRect screen(0, 0, 1920, 1080);
    QPoint before;
    const auto maximised = [&] { return QRect(m_x.rootPos(mainId()), m_x.size(mainId())) == screen; };
    const auto restored = [&] {
        return QRect(m_x.rootPos(mainId()), m_x.size(mainId())) == QRect(before, QSize(1400, 850));
    };
    // Each maximise and restore fits the preview once, whoever asked.
    m_refitsBefore = m_core->count("core_destory_display");
    const auto maximisedLooks = [&](int refits) {
        return [&, refits] { return maximised() && looks(true, refits); };
    };
    const auto restoredLooks = [&](int refits) {
        return [&, refits] { return restored() && looks(false, refits); };
    };
    bool draggedAtOnce = false; // the window asked to move by the drag itself
    const auto drag = [&] {
        const QPoint was = m_window->pos();
        dragTitleBar(m_window.get(), QPoint(30, 20));
        draggedAtOnce = m_window->pos() != was;
    };
    runSteps({
        {"resized by the window manager", [&] { XResizeWindow(m_x.dpy, Window(mainId()), 1400, 850); },
         [&] { return m_x.size(mainId()) == QSize(1400, 850); }},
        {"moved by the window manager",
         [&] {
             before = m_x.rootPos(mainId());
             XMoveWindow(m_x.dpy, Window(mainId()), before.x() + 120, before.y() + 90);
         },
         [&] { return m_x.rootPos(mainId()) != before; }},
        {"maximised by the window manager",
         [&] {
             before = m_x.rootPos(mainId());
             m_x.setMaximised(mainId(), true);
         },
         maximisedLooks(1)},
        {"dragged by its title bar while maximised: held", drag,
         [&] { return !draggedAtOnce && maximisedLooks(1)(); }},
        {"restored by the window manager", [&] { m_x.setMaximised(mainId(), false); }, restoredLooks(2)},
        {"dragged by its title bar once restored",
         [&] {
             drag();
             before += QPoint(30, 20);
         },
         restoredLooks(2)},
        {"maximised by its button", [&] { m_window->on_maximize_btn_clicked(); }, maximisedLooks(3)},
        {"restored by its button", [&] { m_window->on_maximize_btn_clicked(); }, restoredLooks(4)},
    });
}

SOLVEK_TEST_MAIN_OWN_DISPLAY(tst_LiveMainWindowToolBars)
#include "tst_LiveMainWindowToolBars.moc"
