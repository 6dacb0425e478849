// The quit while connecting: the broadcast starts, and while its connection is still under way
// (its server's name still looked up, say) the host stops it and leaves, by closing the window or
// by logging out. The tour's part ends with the host's last click: the program's own quit ends the
// run from there.
#include "DemoTour.h"
#include "HostActions.h"
#include "TourTexts.h"

#include "engine/ObsLiveCore.h"

#include <obs.h>

namespace tour {

using namespace tour::texts;

namespace {
ObsLiveCore* liveEngine()
{
    return dynamic_cast<ObsLiveCore*>(LiveCore::get_instance());
}
// Long enough for the connection to be on its way, well short of any server's or lookup's time.
constexpr int kConnectingMs = 1500;
} // namespace

void DemoTour::addQuitWhileConnectingSteps()
{
    Step start;
    start.title = QStringLiteral("start the broadcast; it is still connecting a moment later");
    start.stages << Stage{QStringLiteral("the status says ") + kLive + QStringLiteral(" and the output connects"),
                          [this] {
                              click(mainNamed("live_mode_btn"));
                              m_settle.start();
                          },
                          [this] {
                              ObsLiveCore* core = liveEngine();
                              return mainText("live_status_label") == kLive && core && core->streamOutput() &&
                                     !obs_output_active(core->streamOutput()) && m_settle.elapsed() >= kConnectingMs;
                          },
                          30000,
                          [] {
                              ObsLiveCore* core = liveEngine();
                              return core && core->streamOutput() && obs_output_active(core->streamOutput())
                                         ? QStringLiteral("the output connected")
                                         : QString();
                          }};
    m_runner.add(start);

    Step stop;
    stop.title = QStringLiteral("stop while connecting");
    stop.stages << Stage{QStringLiteral("the pause/stop popup offers \"") + kStopRow + QStringLiteral("\""),
                         [this] { click(mainNamed("live_mode_btn")); },
                         [this] { return visibleChildWithText(pauseOrStopPopup(), kStopRow) != nullptr; }};
    stop.stages << Stage{QStringLiteral("the window is idle"),
                         [this] { click(visibleChildWithText(pauseOrStopPopup(), kStopRow)); },
                         [this] { return mainText("live_status_label") != kLive; }};
    m_runner.add(stop);

    Step leave;
    const bool logout = m_options.quitWhileConnecting == QLatin1String("logout");
    leave.title = logout ? QStringLiteral("log out") : QStringLiteral("close the window");
    if (logout) {
        leave.stages << Stage{QStringLiteral("the settings popup offers the logout"),
                              [this] { click(mainNamed("settings_btn")); },
                              [] {
                                  for (QWidget* w : QApplication::topLevelWidgets()) {
                                      if (w->isVisible() && visibleChildWithText(w, kLogoutRow))
                                          return true;
                                  }
                                  return false;
                              }};
        leave.stages << Stage{QStringLiteral("the logout asks"),
                              [] {
                                  for (QWidget* w : QApplication::topLevelWidgets()) {
                                      if (w->isVisible() && visibleChildWithText(w, kLogoutRow)) {
                                          click(visibleChildWithText(w, kLogoutRow));
                                          return;
                                      }
                                  }
                              },
                              [] { return visibleWindowNamed("LogoutDialog") != nullptr; }};
    } else {
        leave.stages << Stage{QStringLiteral("the close prompt asks"), [this] { click(mainNamed("close_btn")); },
                              [] { return visibleWindowNamed("CloseDialog") != nullptr; }};
        leave.stages << Stage{QStringLiteral("exit is chosen"),
                              [] { click(named(visibleWindowNamed("CloseDialog"), "quit_btn")); },
                              [] {
                                  QWidget* quit = named(visibleWindowNamed("CloseDialog"), "quit_btn");
                                  return quit && quit->property("checked").toBool();
                              }};
        // A setting the quit must not lose: not to be asked again.
        leave.stages << Stage{QStringLiteral("\"don't ask again\" is ticked"),
                              [] { click(named(visibleWindowNamed("CloseDialog"), "hints_cbx")); },
                              [] {
                                  QWidget* box = named(visibleWindowNamed("CloseDialog"), "hints_cbx");
                                  return box && box->property("checked").toBool();
                              }};
    }
    // The last click: the program's quit takes over, and the tour's steps end with it.
    leave.stages << Stage{QStringLiteral("the program quits"),
                          [this, logout] {
                              m_quitClicked = true;
                              click(named(visibleWindowNamed(logout ? "LogoutDialog" : "CloseDialog"), "ok_btn"));
                          },
                          [] { return false; }, 60000};
    m_runner.add(leave);
}

} // namespace tour
