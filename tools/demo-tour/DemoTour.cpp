/*
 * Builds the scripted tour as a sequence of steps handed to a TourRunner, and provides the clock,
 * movement and frame-rate figures those steps use. The constructor always adds the login steps,
 * then exactly one path: the start-up cap, broadcast cycles, ingest cases, the long room, or the
 * room steps followed by the quit, the CPU hold or the full tour. Each step holds stages that pair
 * an action with a check and an optional failure text, and widgets are looked up again by name on
 * each call. An application-wide event filter timestamps the login dialog's show and first paint
 * and the main window's first paint after the login click; startupFigures reports them. Later
 * steps read state stored by earlier ones: m_login and m_main from the login steps, and
 * m_startShape from the first probe, which the resume step compares against.
 */
#include "DemoTour.h"
#include "TourTexts.h"

#include "HostActions.h"

#include "chat/ChatItemWidget.h"
#include "chat/ChatListWidget.h"
#include "chat/MessageLabel.h"
#include "core/DataCenter.h"
#include "core/Toast.h"
#include "engine/ObsLiveCore.h"
#include "login/LoginDialog.h"
#include "login/PassWordEdit.h"
#include "login/PhoneNumEdit.h"
#include "login/PhoneNumWidget.h"
#include "shell/LiveMainWindow.h"
#include "shell/LiveModeDialog.h"
#include "widgets/PopTipDlg.h"

#include <QComboBox>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <obs.h>

#include <algorithm>
#include <ctime>
#include <unistd.h>

namespace tour
{

namespace
{
using namespace tour::texts;
// Tool tips of outside text are plain text converted to markup; this is the text they show.
QString toolTipText(QWidget* w)
{
    return QTextDocumentFragment::fromHtml(w->toolTip()).toPlainText();
}
// Passed to ffprobe as its own limit; the stages waiting on it allow 5000 ms more, so the probe
// can finish and report before the stage gives up.
constexpr int kProbeTimeoutMs = 30000;
// How long the chat stage keeps watching after the echo settled, so that a late second row for the
// same text is caught.
constexpr int kChatSettleMs = 1500;

// The record a chat row shows (its item carries it, made or not); empty for other rows.
ItemChatRecord recordOfRow(QListWidgetItem* item)
{
    // A row with no stored record gives a default-constructed ItemChatRecord, whose content is
    // empty.
    return item->data(ChatListWidget::kRecordRole).value<ItemChatRecord>();
}

QString secondsText(qint64 ms)
{
    // Example: 1234 ms gives "1.23 s".
    return QString::number(double(ms) / 1000.0, 'f', 2) + QStringLiteral(" s");
}

// The text of a failure message on screen: the failure toast, or a hint that says a failure.
QString failureMessageShown()
{
    // Every widget is scanned on each call, and the first match wins. A toast counts only while it
    // is visible, of the failure kind and not fully faded. A tip counts only while it is visible
    // and its label holds the failure word.
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* toast = dynamic_cast<Toast*>(w)) {
            if (toast->isVisible() && toast->kind() == Toast::Failure && toast->windowOpacity() > 0.0)
                return toast->textLabel()->text();
        } else if (auto* tip = dynamic_cast<PopTipDlg*>(w)) {
            if (tip->isVisible() && tip->textLabel() &&
                tip->textLabel()->text().contains(QString::fromUtf8("失败")))
                return tip->textLabel()->text();
        }
    }
    return QString();
}

} // namespace

qint64 msSinceProcessStart()
{
    timespec now{};
    const QByteArray t0 = qgetenv("SOLVEK_BENCH_T0_NS");
    // Uses the launcher's start time when it is set: now in nanoseconds minus T0, divided by 10^6.
    // Example: T0 1 000 000 000 and now 3 500 000 000 give 2500 ms. If the variable is unset or
    // the clock call fails, it falls back to /proc, and returns -1 when either file cannot be
    // opened.
    if (!t0.isEmpty() && clock_gettime(CLOCK_REALTIME, &now) == 0)
        return (qint64(now.tv_sec) * 1000000000 + now.tv_nsec - t0.toLongLong()) / 1000000;
    // Field 22 of /proc/self/stat is the start time in clock ticks after boot.
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = stat.readAll();
    // Field 2, the command name, can contain spaces or ')'. Splitting therefore starts two bytes
    // after the last ')', at field 3, so that index 19 is field 22.
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    // Ticks divided by the tick rate give the start in seconds after boot. The first number of
    // /proc/uptime is seconds since boot, so the difference is the process's age.
    const double startS = fields.value(19).toDouble() / double(sysconf(_SC_CLK_TCK));
    const double upS = uptime.readAll().split(' ').value(0).toDouble();
    return qint64((upS - startS) * 1000.0);
}

std::function<qint64()> broadcastMoving()
{
    // Frames drawn while no byte moves (the handshake, or an encoder starved for seconds a frame):
    // ten seconds' worth at 25 fps at most.
    static constexpr qint64 kFramesWithoutBytes = 250;
    // Each call makes a closure with its own lastBytes and framesThen. lastBytes starts at -1, so
    // the first call always resets the frame baseline.
    return [lastBytes = qint64(-1), framesThen = qint64(0)]() mutable {
        auto* core = dynamic_cast<ObsLiveCore*>(LiveCore::get_instance());
        obs_output_t* out = core ? core->streamOutput() : nullptr;
        // With no ObsLiveCore or no stream output, the byte count is taken as zero.
        const qint64 bytes = out ? qint64(obs_output_get_total_bytes(out)) : 0;
        const qint64 frames = qint64(obs_get_total_frames());
        if (bytes != lastBytes) {
            lastBytes = bytes;
            framesThen = frames;
        }
        // The frame term never exceeds 250, which is below 1024, so any new byte raises the value.
        // While no bytes move, the value still rises by one per frame for 250 frames, then stays
        // flat. Example: 5000 bytes and 100 frames since the last change give 5 120 100.
        return (bytes << 10) + std::min(frames - framesThen, kFramesWithoutBytes);
    };
}

qint64 videoFramesSent()
{
    auto* core = dynamic_cast<ObsLiveCore*>(LiveCore::get_instance());
    obs_output_t* out = core ? core->streamOutput() : nullptr;
    return out ? qint64(obs_output_get_total_frames(out)) : 0;
}

double videoFps()
{
    obs_video_info ovi{};
    // Falls back to 25 fps when libobs gives no video info or a zero denominator, which avoids
    // dividing by zero. Example: 30000/1001 gives about 29.97.
    return obs_get_video_info(&ovi) && ovi.fps_den ? double(ovi.fps_num) / double(ovi.fps_den) : 25.0;
}

// Each mode below returns early, so only one path follows the login steps. The start-up cap of 3
// is exactly the three login steps. The room steps are shared by the quit, the CPU hold and the
// full tour.
DemoTour::DemoTour(const TourOptions& options, FILE* progress, QObject* parent)
    : QObject(parent), m_options(options), m_runner(QDir(options.outDir), progress, this),
      m_progress(progress)
{
    m_startedMs = msSinceProcessStart();
    // Installed on the application, so the filter sees Show and Paint for windows the tour has not
    // yet found.
    qApp->installEventFilter(this);
    connect(&m_runner, &TourRunner::finished, this, &DemoTour::finished);
    // Before libobs shuts down with the application.
    connect(&m_runner, &TourRunner::finished, this, [this] { m_videoClock.detach(); });
    m_runner.setFailureWatch([] { return failureMessageShown(); });
    addLoginSteps();
    if (m_options.startupOnly) {
        m_runner.setStepLimit(3);
        return;
    }
    if (m_options.cycles > 0) {
        addBroadcastCycles();
        return;
    }
    if (!m_options.ingestCases.isEmpty()) {
        addIngestCases();
        return;
    }
    if (m_options.longRoomMinutes > 0) {
        addLongRoomSteps();
        return;
    }
    addRoomSteps();
    if (!m_options.quitWhileConnecting.isEmpty()) {
        // Screenshots are turned off for the quit path, before its steps are added.
        m_runner.setKeepShots(false);
        addQuitWhileConnectingSteps();
        return;
    }
    if (m_options.holdLiveSeconds > 0) {
        // The CPU benchmark: no screenshots, nothing else while live; it ends with the hold.
        m_runner.setKeepShots(false);
        if (!m_options.documentsDir.isEmpty())
            addBenchSceneSteps();
        addHoldLiveStep();
        return;
    }
    // The document, share and layout steps need documentsDir. The chat and pause/resume/stop steps
    // run either way, and all of them follow the broadcast start.
    addBroadcastSteps();
    if (!m_options.documentsDir.isEmpty()) {
        addDocumentSteps();
        addShareSteps();
        addLayoutSteps();
    }
    addChatSteps();
    addPauseResumeStopSteps();
}

// Each figure is set only while it is still -1, so later shows and repaints leave it alone. The
// main window's paint counts only after the sign-in click started m_sinceLoginClick. The base
// filter's result is returned, so no event is swallowed here.
bool DemoTour::eventFilter(QObject* watched, QEvent* event)
{
    // The first paint of each window is when the host first sees it.
    if (event->type() == QEvent::Show && m_loginShowMs < 0 && qobject_cast<LoginDialog*>(watched))
        m_loginShowMs = msSinceProcessStart();
    if (event->type() == QEvent::Paint) {
        if (m_loginShownMs < 0 && qobject_cast<LoginDialog*>(watched))
            m_loginShownMs = msSinceProcessStart();
        else if (m_mainDrawnMs < 0 && m_sinceLoginClick.isValid() && qobject_cast<LiveMainWindow*>(watched))
            m_mainDrawnMs = m_sinceLoginClick.elapsed();
    }
    return QObject::eventFilter(watched, event);
}

// A figure still at -1 means that moment was never reached. The placeholders take m_loginShownMs,
// m_mainDrawnMs, m_startedMs and m_loginShowMs in that order.
QString DemoTour::startupFigures() const
{
    // The phases before the first paint: up to the tour's start (the application object made), up
    // to the dialog's show (the update check among them), and from there to its first paint.
    return QStringLiteral(
               "startup login_dialog_ms=%1 login_to_main_window_ms=%2 app_ready_ms=%3 login_show_ms=%4")
        .arg(m_loginShownMs)
        .arg(m_mainDrawnMs)
        .arg(m_startedMs)
        .arg(m_loginShowMs);
}

LiveMainWindow* DemoTour::mainWindow() const
{
    // m_main is a QPointer, so this gives null once the window is destroyed. The sign-in step's
    // check sets it.
    return m_main.data();
}

QWidget* DemoTour::mainNamed(const char* name) const
{
    return named(mainWindow(), name);
}

QString DemoTour::mainText(const char* name) const
{
    return textOf(mainNamed(name));
}

// ---- login ---------------------------------------------------------------------------------

void DemoTour::addLoginSteps()
{
    // The first step has no action. It waits up to 30000 ms for the dialog to be exposed and
    // painted, and stores the dialog in m_login for later steps.
    Step open;
    open.title = QStringLiteral("the login dialog opens");
    open.shot = QStringLiteral("login-dialog");
    open.stages << Stage{QStringLiteral("the login dialog is on the screen"),
                         {},
                         [this] {
                             m_login = visibleWindow<LoginDialog>();
                             return isExposed(m_login) && m_loginShownMs >= 0;
                         },
                         30000};
    open.detail = [this] {
        return QStringLiteral("%1 after the process started").arg(secondsText(m_loginShownMs));
    };
    m_runner.add(open);

    // Looked up again on each call, and null while the tab is hidden, so a missing tab fails a
    // check instead of being used.
    auto phoneTab = [this]() -> PhoneNumWidget* {
        auto* w = m_login ? m_login->findChild<PhoneNumWidget*>() : nullptr;
        return w && w->isVisible() ? w : nullptr;
    };
    Step account;
    account.title = QStringLiteral("enter the demo account on the phone tab");
    account.shot = QStringLiteral("phone-login");
    account.stages << Stage{QStringLiteral("the phone tab is shown"),
                            [this] { click(named(m_login, "phone_num_label")); },
                            [phoneTab] { return phoneTab() != nullptr; }};
    account.stages << Stage{QStringLiteral("the login button is enabled"),
                            [this, phoneTab] {
                                type(phoneTab()->phoneEdit()->lineEdit(), m_options.phone);
                                type(phoneTab()->passwordEdit()->lineEdit(), m_options.password);
                            },
                            [phoneTab] { return phoneTab() && phoneTab()->loginButton()->isEnabled(); }};
    account.detail = [this] { return m_options.phone; };
    m_runner.add(account);

    Step signIn;
    signIn.title = QStringLiteral("sign in");
    signIn.shot = QStringLiteral("main-window");
    signIn.stages << Stage{
        QStringLiteral("the main window is drawn and the login dialog has closed"),
        [this, phoneTab] {
            // Started just before the click, so m_mainDrawnMs runs from the click to the main
            // window's first paint.
            m_sinceLoginClick.start();
            click(phoneTab()->loginButton());
        },
        [this] {
            m_main = visibleWindow<LiveMainWindow>();
            // The login dialog must also be hidden, so a main window drawn while the dialog is
            // still shown does not count.
            return isExposed(m_main) && m_mainDrawnMs >= 0 && m_login && !m_login->isVisible();
        },
        30000,
        [this]() -> QString {
            // A visible error hint on the phone tab becomes the stage's failure text; otherwise
            // the text is empty.
            auto* tab = m_login ? m_login->findChild<PhoneNumWidget*>() : nullptr;
            QWidget* hint = tab ? tab->errorHint() : nullptr;
            return hint && hint->isVisible() ? QStringLiteral("login refused: ") + textOf(hint) : QString();
        }};
    signIn.detail = [this] {
        return QStringLiteral("as %1, main window drawn %2 after the click")
            .arg(toolTipText(mainNamed("usernamelbl")), secondsText(m_mainDrawnMs));
    };
    m_runner.add(signIn);
}

// ---- room ----------------------------------------------------------------------------------

void DemoTour::addRoomSteps()
{
    // Looked up on each call, because the dialog closes after ok_btn and the check must then see
    // null.
    auto dialog = [] { return visibleWindow<LiveModeDialog>(); };
    auto combo = [dialog] { return named<QComboBox>(dialog(), "live_room_cbx"); };

    Step open;
    open.title = QStringLiteral("open the room dialog and pick a room");
    open.shot = QStringLiteral("room-dialog");
    open.stages << Stage{QStringLiteral("the room dialog lists \"") + m_options.room + QStringLiteral("\""),
                         [this] { click(mainNamed("select_live_btn")); },
                         [this, combo] { return combo() && combo()->findText(m_options.room) >= 0; }};
    open.stages << Stage{QStringLiteral("the room is selected"),
                         [this, dialog, combo] {
                             click(named(dialog(), "room_btn"));
                             // As with the keyboard: step through the list to the room.
                             QComboBox* box = combo();
                             box->setFocus(Qt::TabFocusReason);
                             const int wanted = box->findText(m_options.room);
                             // Bounded by count, so the loop ends even if a key press does not
                             // move the selection. Each press moves one row toward wanted.
                             // Example: current 0 and wanted 2 give Down, Down.
                             for (int i = 0; i < box->count() && box->currentIndex() != wanted; ++i)
                                 key(box, box->currentIndex() < wanted ? Qt::Key_Down : Qt::Key_Up);
                         },
                         [this, combo] { return combo() && combo()->currentText() == m_options.room; }};
    open.detail = [combo] { return QStringLiteral("%1 rooms listed").arg(combo() ? combo()->count() : 0); };
    m_runner.add(open);

    Step choose;
    choose.title = QStringLiteral("choose the room");
    choose.shot = QStringLiteral("room-chosen");
    choose.stages << Stage{QStringLiteral("the main window names the room and offers to start"),
                           [dialog] { click(named(dialog(), "ok_btn")); },
                           [this, dialog] {
                               QWidget* name = mainNamed("room_name_label");
                               // The dialog must be gone, the room label's tool tip text must
                               // equal the room, and the live button must offer to start.
                               return !dialog() && name && name->isVisible() &&
                                      toolTipText(name) == m_options.room &&
                                      mainText("live_mode_btn") == kStartText;
                           }};
    choose.detail = [] {
        // The push server and key are read after the room is chosen; the probe step builds its URL
        // from the same two values.
        auto store = CDataCenter::getInstance();
        return QStringLiteral("push address %1/%2").arg(store->pushServer, store->pushKey);
    };
    m_runner.add(choose);
}

// ---- broadcast -----------------------------------------------------------------------------

void DemoTour::addBroadcastSteps()
{
    Step start;
    start.title = QStringLiteral("start the broadcast");
    start.shot = QStringLiteral("live");
    start.stages << Stage{QStringLiteral("the status says ") + kLive,
                          [this] { click(mainNamed("live_mode_btn")); },
                          [this] { return mainText("live_status_label") == kLive; }, 20000};
    m_runner.add(start);

    Step probe;
    probe.title = QStringLiteral("the stream reaches the RTMP server (ffprobe)");
    probe.stages << Stage{QStringLiteral("ffprobe finds H.264 video and AAC audio"),
                          [this] {
                              auto store = CDataCenter::getInstance();
                              // asHarness wraps the ffprobe start, so the time it holds the GUI
                              // thread is left out of the stalls.
                              asHarness([&] {
                                  m_probe.start(store->pushServer + QLatin1Char('/') + store->pushKey,
                                                kProbeTimeoutMs, broadcastMoving());
                              });
                          },
                          [this] {
                              // m_startShape is recorded only once the probe has found both
                              // streams; the resume step compares against it.
                              if (!m_probe.isFinished() || !m_probe.hasVideoAndAudio())
                                  return false;
                              m_startShape = m_probe.videoShape();
                              return true;
                          },
                          kProbeTimeoutMs + 5000,
                          [this] { return m_probe.isFinished() ? m_probe.summary() : QString(); }};
    // This watch is separate from the one given to the probe, since each broadcastMoving call
    // keeps its own state.
    probe.stages.last().moving = broadcastMoving();
    probe.detail = [this] { return m_probe.summary() + QStringLiteral(" at ") + m_probe.url(); };
    m_runner.add(probe);
}

// ---- chat ----------------------------------------------------------------------------------

QListWidget* DemoTour::chatList() const
{
    // Null when the chat page or its list is absent; the callers then count zero rows.
    auto* page = mainNamed("chat_page");
    return page ? page->findChild<QListWidget*>() : nullptr;
}

// The flag is reset first, then overwritten by each matching row, so it describes only the last
// match. Own rows have local_seq other than -1, and a missing serverMessageId hook counts as no
// id.
int DemoTour::rowsWithText(const QString& text, bool* ownWithServerId) const
{
    int count = 0;
    *ownWithServerId = false;
    QListWidget* list = chatList();
    for (int i = 0; list && i < list->count(); ++i) {
        const ItemChatRecord record = recordOfRow(list->item(i));
        if (record.content.content != text)
            continue;
        ++count;
        const auto& serverId = ChatItemWidget::hooks().serverMessageId;
        *ownWithServerId = record.local_seq != -1 && serverId && !serverId(record).isEmpty();
    }
    return count;
}

QStringList DemoTour::viewerLines() const
{
    QStringList lines;
    // With no login dialog, the host id is empty, so only the local_seq and content tests filter
    // the rows.
    const QString host = m_login ? QString::number(m_login->loginInfo()->wechat_user_space_id) : QString();
    QListWidget* list = chatList();
    for (int i = 0; list && i < list->count(); ++i) {
        const ItemChatRecord r = recordOfRow(list->item(i));
        if (r.local_seq == -1 && r.wechat_user_space_id != host && !r.content.content.isEmpty())
            lines << r.from_client_name + QStringLiteral(": ") + r.content.content;
    }
    return lines;
}

void DemoTour::addChatSteps()
{
    auto input = [this]() -> QTextEdit* {
        auto* page = mainNamed("chat_page");
        auto* edit = page ? page->findChild<QTextEdit*>() : nullptr;
        return edit && edit->isVisible() ? edit : nullptr;
    };
    Step send;
    send.title = QStringLiteral("send a chat; its echo settles on the host's own row");
    send.shot = QStringLiteral("chat-sent");
    send.stages << Stage{
        QStringLiteral("the chat page is shown"), {}, [input] { return input() != nullptr; }};
    send.stages << Stage{QStringLiteral("one own row holds the text with the server's id from the echo"),
                         [this, input] {
                             type(input(), m_options.chat);
                             click(visibleChildWithText(mainNamed("chat_page"), kSend));
                         },
                         [this] {
                             bool settled = false;
                             // Requires exactly one row, and that row holding the server's id. The
                             // failure text below reports the count once more than one row shows
                             // the text.
                             return rowsWithText(m_options.chat, &settled) == 1 && settled;
                         },
                         15000,
                         [this]() -> QString {
                             bool settled = false;
                             const int n = rowsWithText(m_options.chat, &settled);
                             return n > 1 ? QStringLiteral("%1 rows show the text").arg(n) : QString();
                         }};
    // m_settle restarts when this stage begins. The check waits 1500 ms, then requires the count
    // to still be 1, within a 3500 ms limit.
    send.stages << Stage{QStringLiteral("still one row a moment later"), [this] { m_settle.start(); },
                         [this] {
                             bool settled = false;
                             return m_settle.elapsed() >= kChatSettleMs &&
                                    rowsWithText(m_options.chat, &settled) == 1;
                         },
                         kChatSettleMs + 2000,
                         [this]() -> QString {
                             bool settled = false;
                             const int n = rowsWithText(m_options.chat, &settled);
                             return n != 1 ? QStringLiteral("%1 rows show the text").arg(n) : QString();
                         }};
    send.detail = [this] { return QStringLiteral("\"%1\" shown once").arg(m_options.chat); };
    m_runner.add(send);

    Step viewers;
    viewers.title = QStringLiteral("viewers' messages arrive");
    viewers.shot = QStringLiteral("viewers");
    viewers.stages << Stage{QStringLiteral("two viewers' messages are in the chat"),
                            {},
                            [this] { return viewerLines().size() >= 2; },
                            30000};
    viewers.detail = [this] {
        const QStringList lines = viewerLines();
        return QStringLiteral("%1 so far, latest \"%2\"")
            .arg(lines.size())
            .arg(lines.value(lines.size() - 1));
    };
    m_runner.add(viewers);
}

// ---- pause, resume, stop -------------------------------------------------------------------

QWidget* DemoTour::pauseOrStopPopup() const
{
    // Found by class name under the main window; null while the popup is not shown.
    return visibleChildOfClass(mainWindow(), "LivePauseOrStopWidget");
}

void DemoTour::addPauseResumeStopSteps()
{
    // Builds a stage that clicks the live button and waits for the given popup row. Both pause and
    // stop use it.
    auto openPopup = [this](const QString& row) {
        return Stage{QStringLiteral("the pause/stop popup offers \"") + row + QStringLiteral("\""),
                     [this] { click(mainNamed("live_mode_btn")); },
                     [this, row] { return visibleChildWithText(pauseOrStopPopup(), row) != nullptr; }};
    };

    // What the host sees of the popup, from the screen's pixels: its dark background fills its
    // rectangle and each title's white letters stand on it. Empty when it shows.
    auto popupUnseen = [this]() -> QString {
        const QColor background(0x1C, 0x1F, 0x32);
        const QColor letters(0xFF, 0xFF, 0xFF);
        QWidget* popup = pauseOrStopPopup();
        const double fill = screenShare(popup, background, 2);
        const double pause = screenShare(visibleChildWithText(popup, kPauseRow), letters, 40);
        const double stop = screenShare(visibleChildWithText(popup, kStopRow), letters, 40);
        // The popup counts as seen when more than 70% of its rectangle is the background colour
        // and each title's area is more than 3% white.
        if (fill > 0.7 && pause > 0.03 && stop > 0.03)
            return QString();
        return QStringLiteral(
                   "the screen shows its background on %1 of its rectangle, the titles' letters on %2 and %3")
            .arg(fill, 0, 'f', 3)
            .arg(pause, 0, 'f', 3)
            .arg(stop, 0, 'f', 3);
    };

    Step offer;
    offer.title = QStringLiteral("the live button offers pause and stop");
    offer.shot = QStringLiteral("pause-or-stop");
    offer.stages << openPopup(kPauseRow);
    offer.stages << Stage{QStringLiteral("the popup offers \"") + kStopRow + QStringLiteral("\" too"),
                          {},
                          [this] { return visibleChildWithText(pauseOrStopPopup(), kStopRow) != nullptr; }};
    Stage seen{QStringLiteral("the screen shows the popup: its background and both titles"),
               {},
               [popupUnseen] { return popupUnseen().isEmpty(); }};
    // lastSeen is given the same measurement, so the runner has the shares' message text.
    seen.lastSeen = popupUnseen;
    offer.stages << seen;
    m_runner.add(offer);

    Step pause;
    pause.title = QStringLiteral("pause");
    pause.shot = QStringLiteral("paused");
    pause.stages << Stage{QStringLiteral("the status says ") + kPaused,
                          [this] { click(visibleChildWithText(pauseOrStopPopup(), kPauseRow)); },
                          [this] { return mainText("live_status_label") == kPaused; }};
    m_runner.add(pause);

    Step resume;
    resume.title = QStringLiteral("resume; the stream flows again");
    resume.shot = QStringLiteral("resumed");
    resume.stages << Stage{QStringLiteral("the status says ") + kLive,
                           [this] { click(mainNamed("live_mode_btn")); },
                           [this] { return mainText("live_status_label") == kLive; }};
    // The second probe reuses the URL of the first one, with a fresh movement watch.
    resume.stages << Stage{
        QStringLiteral("ffprobe finds H.264 video and AAC audio again"),
        [this] { asHarness([this] { m_probe.start(m_probe.url(), kProbeTimeoutMs, broadcastMoving()); }); },
        [this] { return m_probe.isFinished() && m_probe.hasVideoAndAudio(); }, kProbeTimeoutMs + 5000,
        [this] { return m_probe.isFinished() ? m_probe.summary() : QString(); }};
    resume.stages.last().moving = broadcastMoving();
    // The desktop was shared while live (its set-up asks the engine for the screen's size at the
    // settings' frame rate): the resumed stream still has the size and rate of the start.
    resume.stages << Stage{QStringLiteral("the stream keeps the size and frame rate of its start"),
                           {},
                           [this] { return m_probe.videoShape() == m_startShape; },
                           1000,
                           [this] {
                               // Compared with the shape recorded at the start; when they differ,
                               // the failure text names both.
                               return m_probe.videoShape() == m_startShape
                                          ? QString()
                                          : QStringLiteral("resumed as %1, started as %2")
                                                .arg(m_probe.videoShape(), m_startShape);
                           }};
    resume.detail = [this] { return m_probe.summary(); };
    m_runner.add(resume);

    Step stop;
    stop.title = QStringLiteral("stop");
    stop.shot = QStringLiteral("stopped");
    stop.stages << openPopup(kStopRow);
    // After a stop, the status returns to preparing and the button offers a new room choice.
    stop.stages << Stage{
        QStringLiteral("the status says ") + kPreparing + QStringLiteral(" and a new choice is offered"),
        [this] { click(visibleChildWithText(pauseOrStopPopup(), kStopRow)); },
        [this] {
            return mainText("live_status_label") == kPreparing && mainText("live_mode_btn") == kChooseText;
        }};
    m_runner.add(stop);
}

} // namespace tour
