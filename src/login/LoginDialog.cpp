/*
 * A frameless login dialog that shows one of two panels at a time: the main-account panel first,
 * then the sub-account one, made on first use, once its link is clicked. The ui's widgets are
 * moved into a shadowed, round-masked background frame, and each panel sits in its own white
 * container placed by the layout's margins. The first successful login reply hides the panel
 * behind a loading cover, hands the account to NetUtils and emits sigAccounLoginSuccess. Pressing
 * anywhere and moving drags the window.
 */
#include "login/LoginDialog.h"
#include "ui_LoginDialog.h"

#include "core/NetUtils.h"
#include "core/ServiceConstants.h"
#include "login/PriAccoutWidget.h"
#include "login/SubAccoutWidget.h"
#include "widgets/RoundedMask.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace
{
// Left and top match the point (520, 134) where each panel container is placed, so the layout
// keeps it there.
const QMargins kPanelMargins(520, 134, 80, 102);

void addShadow(QWidget* w)
{
    auto* shadow = new QGraphicsDropShadowEffect(w);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 20));
    shadow->setBlurRadius(30);
    w->setGraphicsEffect(shadow);
}
} // namespace

LoginDialog::LoginDialog(QWidget* parent) : QDialog(parent), ui(new Ui::LoginDialog)
{
    ui->setupUi(this);
    ui->label_7->setText(QStringLiteral("索维zova（v") + QLatin1String(solvek::kAppVersion) + QStringLiteral("）"));

    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("索维zova"));
    m_currentPanel = 0;
    m_mainLayout = new QVBoxLayout(this);

    m_loadingCover = new QLabel(this);
    m_loadingCover->setStyleSheet(QStringLiteral("border-radius:16px; background-color: rgba(0,0,0, 1.0);"));
    m_loadingCover->lower();
    m_loadingCover->hide();
    // Set in the ui's coordinates; initShadowFrame then shifts it by the frame's offset (5, 5), to
    // (524, 138).
    m_loadingCover->setGeometry(519, 133, 362, 446);
    m_loadingCover->setPixmap(QPixmap(QStringLiteral(":/images/live/loading_cover.png"))
                                  .scaled(362, 446, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));

    initShadowFrame();
    initPriWidget();
    installEventFilter(this);
}

LoginDialog::~LoginDialog()
{
    delete ui;
}

void LoginDialog::initShadowFrame()
{
    setWindowFlags(windowFlags() | Qt::Dialog | Qt::FramelessWindowHint);
    // Collected before the frame exists, so the frame is not among the children moved into it.
    const QList<QWidget*> children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    auto* frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("widgetShadow"));
    addShadow(frame);
    frame->setStyleSheet(
        QStringLiteral("#widgetShadow{border-image:url(:/images/login/background.png);border-radius:8px;}"));
    m_mainLayout->setContentsMargins(kPanelMargins);
    const QSize former = size();
    // Grows the dialog by 40 each way and gives the frame the former size less 10, at (5, 5): a
    // 900x600 dialog becomes 940x640 with its frame at (5, 5, 890, 590).
    resize(former + QSize(40, 40));
    frame->setGeometry(5, 5, former.width() - 10, former.height() - 10);
    // Rounded corners: only the panel is part of the window. The faint shadow band around it
    // would need a compositing manager; without one the X server shows it black.
    setRoundedMask(*this, 8, frame->geometry());
    for (QWidget* child : children) {
        if (child == m_loadingCover) {
            // Stays a child of the dialog (in the same place) so that, raised, it covers the panel.
            child->move(child->pos() + frame->pos());
            continue;
        }
        const QRect geometry = child->geometry();
        child->setParent(frame);
        // The same rectangle, now relative to the frame, so each widget moves by the frame's
        // offset.
        child->setGeometry(geometry);
        child->show();
    }
    // Puts the frame below every other child of the dialog, the loading cover included, until a
    // login raises the cover.
    frame->lower();
}

QWidget* LoginDialog::makePanelContainer(QWidget* panel, const QString& name, const QSize& size)
{
    auto* container = new QWidget(this);
    container->setGeometry(QRect(QPoint(520, 134), size));
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(panel);
    container->setObjectName(name);
    addShadow(container);
    container->setStyleSheet(QStringLiteral("#%1{border-radius:8px;background:rgb(255,255,255);}").arg(name));
    // With 20-pixel margins on each side, the container becomes the panel's size plus 40,
    // replacing the size passed in.
    container->resize(panel->size() + QSize(40, 40));
    return container;
}

void LoginDialog::initPriWidget()
{
    // Made once; a second call keeps the existing panel.
    if (m_priContainer)
        return;
    m_priWidget = new PriAccoutWidget();
    m_priWidget->setObjectName(QStringLiteral("pri_widget"));
    m_priWidget->setLoginObserver(this);
    m_priContainer = makePanelContainer(m_priWidget, QStringLiteral("widgetShadowPri"), QSize(380, 464));
    m_mainLayout->setContentsMargins(kPanelMargins);
    m_mainLayout->addWidget(m_priContainer);
    connect(m_priWidget, &PriAccoutWidget::clicked, this, &LoginDialog::subAccoutClicked);
}

void LoginDialog::initSubWidget()
{
    if (m_subContainer)
        return;
    m_subWidget = new SubAccoutWidget();
    m_subWidget->setObjectName(QStringLiteral("sub_widget"));
    m_subWidget->setStyleSheet(
        QStringLiteral("SubAccoutWidget#sub_widget{background-color: rgb(255, 255, 255);border-radius:8px}"));
    m_subWidget->setLoginObserver(this);
    m_subContainer = makePanelContainer(m_subWidget, QStringLiteral("widgetShadowPri1"), QSize(460, 444));
    // Made hidden: subAccoutClicked shows it in the layout in place of the main panel.
    m_subContainer->hide();
    connect(m_subWidget, &SubAccoutWidget::clicked, this, &LoginDialog::mainAccoutClicked);
}

void LoginDialog::subAccoutClicked()
{
    m_currentPanel = 1;
    initSubWidget();
    // The main container leaves the layout and is hidden, not destroyed, so mainAccoutClicked can
    // put it back.
    m_mainLayout->removeWidget(m_priContainer);
    m_priContainer->hide();
    m_subContainer->show();
    m_mainLayout->addWidget(m_subContainer);
}

void LoginDialog::mainAccoutClicked()
{
    m_currentPanel = 0;
    m_mainLayout->removeWidget(m_subContainer);
    m_mainLayout->addWidget(m_priContainer);
    m_subContainer->hide();
    m_priContainer->show();
}

void LoginDialog::onLoginStatusNotify(void* loginInfo, int code)
{
    qDebug() << " code: " << code;
    // Only a 200 with account data counts, and only the first such reply.
    if (code != 200 || !loginInfo || m_loginDone)
        return;
    // Set before anything below can run the event loop: a second reply delivered there is ignored.
    m_loginDone = true;
    // Copied into the dialog before anything else runs; later uses read m_loginInfo.
    m_loginInfo = *static_cast<LoginInfo*>(loginInfo);
    if (m_priWidget)
        m_priWidget->stop();
    if (m_subWidget)
        m_subWidget->stop();
    m_loadingCover->raise();
    m_loadingCover->show();
    // Hides the panel on show, so only the cover is left.
    if (m_currentPanel == 1 && m_subWidget)
        m_subWidget->hide();
    else if (m_priWidget)
        m_priWidget->hide();
    // Paint the cover before the main window's start-up, which takes a while.
    QCoreApplication::processEvents();
    NetUtils::getInstance()->setLoginInfo(m_loginInfo);
    emit sigAccounLoginSuccess();
}

void LoginDialog::on_close_btn_clicked()
{
    reject();
}

void LoginDialog::on_minimize_btn_clicked()
{
    showMinimized();
}

bool LoginDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Return and Enter never reach the dialog's default-button handling: in a text field they do
    // nothing; a focused button still takes Return itself.
    if (watched == this && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Returning true ends the event here, before QDialog's key handling sees it; Escape and
        // other keys go on.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void LoginDialog::mousePressEvent(QMouseEvent* event)
{
    QWidget* regLink = m_priWidget ? m_priWidget->findChild<QWidget*>(QStringLiteral("reg_label")) : nullptr;
    const bool onRegLink = regLink && regLink->isVisible() &&
                           regLink->rect().contains(regLink->mapFromGlobal(event->globalPos()));
    // A press on the main panel's visible reg_label leaves the drag origin as it was.
    if (!onRegLink)
        m_dragOrigin = event->globalPos();
    QDialog::mousePressEvent(event);
}

void LoginDialog::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() != Qt::NoButton) {
        // Moves the window by the pointer's travel since the last event, then restarts from here:
        // going from (100, 100) to (110, 95) shifts it by (10, -5).
        move(pos() + event->globalPos() - m_dragOrigin);
        m_dragOrigin = event->globalPos();
    }
    QDialog::mouseMoveEvent(event);
}

void LoginDialog::mouseReleaseEvent(QMouseEvent* event)
{
    // Adds the travel since the last move or press, which is zero when the pointer has not moved
    // since.
    move(pos() + event->globalPos() - m_dragOrigin);
    QDialog::mouseReleaseEvent(event);
}
