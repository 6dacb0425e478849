/*
 * Drives the QR login. requestCode asks the service for a scene and a picture address, the picture
 * is fetched, decoded and shown, and a timer posts the scene each poll interval until a poll
 * returns a user id. Every reply from the one manager reaches onReply, which tells replies apart
 * by kind and by generation, and bumping m_generation makes all replies sent earlier be ignored. A
 * failure dims the code and offers a refresh button that restarts the cycle, while a confirmed
 * login stops the timer and aborts polls in flight.
 */
#include "login/QRcodeWidget.h"

#include "core/DataCenter.h"
#include "core/FormBody.h"
#include "core/ImageUtils.h"
#include "core/PictureDecoder.h"
#include "core/NetUtils.h"
#include "core/PrivateFiles.h"
#include "core/ServiceConstants.h"
#include "login/LoginReply.h"

#include <QDebug>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace
{
// Dynamic properties that send stamps on each reply and onReply reads back to match the reply to
// its request.
const char kGenerationProperty[] = "solvekQrGeneration";
const char kKindProperty[] = "solvekQrKind";
const char kCodeStyle[] = "border:1px solid #F6F7FB;";
const char kShadedStyle[] = "QLabel{border:1px solid #F6F7FB;background-color:rgb(0,0,0)}";
// Size of the code label, also the bound the decoder scales the picture within.
const QSize kCodeSize(180, 180);
} // namespace

// One Timings shared by every instance: pollMs is read whenever the timer starts and
// successPauseMs at each confirmation.
QRcodeWidget::Timings& QRcodeWidget::timings()
{
    static Timings t;
    return t;
}

QString QRcodeWidget::cachedPicturePath()
{
    // Holds the last code as a 100 x 100 JPEG under the user document root.
    return CDataCenter::getInstance()->userDocRoot + QStringLiteral("/weixinload") + QStringLiteral(".jpeg");
}

QRcodeWidget::QRcodeWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* codeRow = new QHBoxLayout();
    codeRow->setContentsMargins(0, 0, 0, 0);
    codeRow->setSpacing(0);
    m_codeLabel = new QLabel(this);
    m_codeLabel->setFixedSize(kCodeSize);
    m_codeLabel->setAlignment(Qt::AlignCenter);
    m_codeLabel->setStyleSheet(QString::fromLatin1(kCodeStyle));
    codeRow->addWidget(m_codeLabel);
    layout->addLayout(codeRow);
    layout->addSpacing(8);

    auto* hintRow = new QHBoxLayout();
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->setSpacing(0);
    auto* hint = new QLabel(QStringLiteral("请使用微信扫描二维码登录"), this);
    hint->setFixedSize(168, 20);
    hint->setStyleSheet(QStringLiteral("font-family: Microsoft YaHei;font-size: 14px; color: #9797A1;"));
    hintRow->addWidget(hint);
    layout->addLayout(hintRow);

    // Until the new code arrives, the last one (blurred from its 100 x 100 copy) keeps the place.
    const QPixmap cached(cachedPicturePath());
    // A missing or unreadable file gives a null pixmap, and the label then stays empty.
    if (!cached.isNull())
        m_codeLabel->setPixmap(
            cached.scaled(100, 100, Qt::IgnoreAspectRatio).scaled(kCodeSize, Qt::IgnoreAspectRatio));

    m_manager = new QNetworkAccessManager(this);
    // Code, picture and poll replies all land in onReply through this single connection.
    connect(m_manager, &QNetworkAccessManager::finished, this, &QRcodeWidget::onReply);
    requestCode();

    // The first tick may come before the code reply, and pollLogin returns at once while m_qrscene
    // is empty.
    m_pollTimer.setInterval(timings().pollMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &QRcodeWidget::pollLogin);
    m_pollTimer.start();
}

QRcodeWidget::~QRcodeWidget()
{
    m_pollTimer.stop();
}

void QRcodeWidget::stop()
{
    m_pollTimer.stop();
    // onReply and the decode callback check this and drop every result that arrives afterwards.
    m_stopped = true;
    abortPolls();
}

void QRcodeWidget::abortPolls()
{
    // The list is taken before aborting, so m_polls is already empty while abort runs, and the
    // QPointer test skips replies that were already deleted.
    const QList<QPointer<QNetworkReply>> polls = std::exchange(m_polls, {});
    for (const QPointer<QNetworkReply>& reply : polls)
        if (reply && reply->isRunning())
            reply->abort();
}

QWidget* QRcodeWidget::overlay() const
{
    return m_overlay;
}

void QRcodeWidget::requestCode()
{
    // Bumping the generation first drops any code, picture or poll reply still in flight, and the
    // cleared scene pauses polling until the new code reply sets it.
    ++m_generation;
    m_qrscene.clear();
    const QString url = API_GET_WECHAT_QRCODE.toString();
    qDebug() << "登录参数     " << solvek::loggableUrl(url);
    send(m_manager->get(solvek::loginRequest(QUrl(url))), RequestKind::Code);
}

void QRcodeWidget::send(QNetworkReply* reply, RequestKind kind)
{
    // Pictures get their own byte limit, while code and poll replies share the login-reply limit.
    solvek::limitReplySize(reply, kind == RequestKind::Picture ? solvek::kMaxQrPictureBytes
                                                               : solvek::kMaxLoginReplyBytes);
    // Stamped with the generation current at sending, which onReply compares against the current
    // one.
    reply->setProperty(kGenerationProperty, m_generation);
    reply->setProperty(kKindProperty, static_cast<int>(kind));
}

void QRcodeWidget::pollLogin()
{
    if (m_qrscene.isEmpty())
        return;
    const QByteArray body = solvek::FormBody{{QStringLiteral("qrscene"), m_qrscene}}.toByteArray();
    QNetworkReply* reply =
        m_manager->post(solvek::loginFormRequest(QUrl(API_LOGIN_WECHAT_QRCODE_LOGIN.toString())), body);
    send(reply, RequestKind::Poll);
    // Finished or deleted replies are pruned before each append, so the list holds only polls that
    // may still be running.
    m_polls.erase(std::remove_if(m_polls.begin(), m_polls.end(),
                                 [](const QPointer<QNetworkReply>& r) { return !r || r->isFinished(); }),
                  m_polls.end());
    m_polls.append(reply);
}

void QRcodeWidget::onReply(QNetworkReply* reply)
{
    // Deletion is deferred, so the handlers below can still read the reply during this call, and
    // the early return still frees it.
    reply->deleteLater();
    // After a login, or once a newer code was asked for, what is still in flight means nothing.
    if (m_stopped || reply->property(kGenerationProperty).toInt() != m_generation)
        return;
    switch (static_cast<RequestKind>(reply->property(kKindProperty).toInt())) {
    case RequestKind::Code:
        handleCodeReply(reply);
        break;
    case RequestKind::Picture:
        handlePictureReply(reply);
        break;
    case RequestKind::Poll:
        handlePollReply(reply);
        break;
    }
}

void QRcodeWidget::handleCodeReply(QNetworkReply* reply)
{
    QJsonObject envelope;
    // A transport error, a wrong content type, bad JSON or any code other than 200 shows the
    // failure overlay.
    if (!solvek::readLoginJson(reply, &envelope) || solvek::replyCode(envelope) != 200) {
        showFailure();
        return;
    }
    const QJsonObject data = envelope.value(QStringLiteral("data")).toObject();
    const QString scene = data.value(QStringLiteral("qrscene")).toString();
    const QString picture = data.value(QStringLiteral("img_src")).toString();
    // The picture is fetched only from a web address: the network manager would also open a
    // local file (a FIFO named there blocks the GUI thread for good).
    if (data.value(QStringLiteral("uid")).toInt(0) != 0 || scene.isEmpty() ||
        !ImageUtils::isRemoteAddress(picture)) {
        showFailure();
        return;
    }
    // The scene is stored only now, so polling starts once a usable code has arrived and runs
    // alongside the picture fetch.
    m_qrscene = scene;
    send(m_manager->get(solvek::loginRequest(QUrl(picture))), RequestKind::Picture);
}

void QRcodeWidget::handlePictureReply(QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "Network error:" << solvek::replyError(reply);
        showFailure();
        return;
    }
    const QByteArray type = reply->rawHeader("Content-Type");
    qDebug() << "type: " << type;
    // Only this exact value passes; for example "image/jpeg" or "image/png" shows the failure
    // overlay.
    if (type != "image/jpg") {
        showFailure();
        return;
    }
    // Decoded off the window's thread, within the picture bounds.
    const int generation = m_generation;
    PictureDecoder::decodeLater(reply->readAll(), kCodeSize, this, [this, generation](const QImage& image) {
        if (m_stopped || generation != m_generation)
            return;
        takeCodePicture(image);
    });
}

void QRcodeWidget::takeCodePicture(const QImage& image)
{
    // A null image from a failed decode becomes a null pixmap here.
    m_codePixmap = QPixmap::fromImage(image);
    if (m_codePixmap.isNull()) {
        qDebug() << "qrcodeImage load from data fail";
        m_codePixmap = QPixmap();
        m_codeLabel->clear();
        showFailure();
        return;
    }
    const QString cache = cachedPicturePath();
    PrivateFiles::makeDir(QFileInfo(cache).absolutePath());
    // This small copy is what the constructor later scales back up as the blurred placeholder.
    m_codePixmap.scaled(100, 100, Qt::IgnoreAspectRatio).save(cache, "JPEG");
    m_codeLabel->setPixmap(m_codePixmap.scaled(kCodeSize, Qt::IgnoreAspectRatio));
}

void QRcodeWidget::handlePollReply(QNetworkReply* reply)
{
    QJsonObject envelope;
    // An unreadable poll reply is dropped silently, and the next tick polls again.
    if (!solvek::readLoginJson(reply, &envelope))
        return;
    const QJsonObject data = envelope.value(QStringLiteral("data")).toObject();
    if (solvek::replyCode(envelope) == 200) {
        // A 200 with uid 0 means the code is not confirmed yet, so polling goes on.
        if (data.value(QStringLiteral("uid")).toInt(0) == 0)
            return;
        qDebug() << "return QRecord value";
        // Without an observer, a confirmed login is ignored and the timer keeps polling.
        if (!m_observer)
            return;
        LoginInfo info;
        // Passes loginType 1, where the phone tab passes 0.
        if (!solvek::loginInfoFromData(data, 1, &info)) {
            showFailure();
            return;
        }
        confirmLogin(info);
        return;
    }
    if (envelope.value(QStringLiteral("msg")).toString() == QStringLiteral("用户信息不存在！"))
        return; // not scanned yet
    showFailure();
}

void QRcodeWidget::confirmLogin(const LoginInfo& info)
{
    m_pollTimer.stop();
    // A code confirms once: polls of it still in flight (one is sent every interval, answered or
    // not) must not hand the same login on again.
    ++m_generation;
    abortPolls();
    showDimmedCode();
    setOverlay(true);
    // repaint paints at once rather than on a later event-loop turn, which the sleep below would
    // hold back.
    m_codeLabel->repaint();
    // The host sees the success mark before the main window's start-up takes the GUI thread.
    QThread::msleep(static_cast<unsigned long>(timings().successPauseMs));
    // The copy gives the observer a non-const pointer.
    LoginInfo record = info;
    if (m_observer)
        m_observer->onLoginStatusNotify(&record, 200);
    m_qrscene.clear();
    m_codeLabel->clear();
    m_codeLabel->repaint();
    m_overlayIcon->hide();
    m_overlayText->hide();
}

void QRcodeWidget::showFailure()
{
    // Polling a dead code is pointless; refresh asks for a new one.
    m_pollTimer.stop();
    abortPolls();
    m_qrscene.clear();
    m_failed = true;
    showDimmedCode();
    setOverlay(false);
    m_codeLabel->repaint();
}

void QRcodeWidget::refresh()
{
    m_failed = false;
    // Within this file, refresh is connected only to the overlay's button, so m_overlay already
    // exists when it runs.
    m_overlay->hide();
    // The old code shows undimmed until the new picture replaces it.
    showCodePicture();
    requestCode();
    // Starting with an interval restarts the timer whether failure or confirmation stopped it.
    m_pollTimer.start(timings().pollMs);
}

void QRcodeWidget::showDimmedCode()
{
    // Filled transparent first; at 0.2 opacity over kShadedStyle's black background the code shows
    // darkened, and with no code yet only black shows.
    QPixmap dimmed(kCodeSize);
    dimmed.fill(Qt::transparent);
    if (!m_codePixmap.isNull()) {
        QPainter painter(&dimmed);
        painter.setOpacity(0.2);
        painter.drawPixmap(0, 0, m_codePixmap.scaled(kCodeSize, Qt::IgnoreAspectRatio));
    }
    m_codeLabel->setAlignment(Qt::AlignCenter);
    m_codeLabel->setPixmap(dimmed);
    m_codeLabel->setStyleSheet(QString::fromLatin1(kShadedStyle));
}

void QRcodeWidget::showCodePicture()
{
    // Uses the same black-background style, so any transparent area shows black.
    QPixmap full(kCodeSize);
    full.fill(Qt::transparent);
    if (!m_codePixmap.isNull()) {
        QPainter painter(&full);
        painter.drawPixmap(0, 0, m_codePixmap.scaled(kCodeSize, Qt::IgnoreAspectRatio));
    }
    m_codeLabel->setPixmap(full);
    m_codeLabel->setStyleSheet(QString::fromLatin1(kShadedStyle));
    m_codeLabel->repaint();
}

void QRcodeWidget::ensureOverlay()
{
    // The overlay is built once on first use and kept; later calls only restyle it.
    if (m_overlay)
        return;
    m_overlay = new QLabel(m_codeLabel);
    m_overlay->setGeometry(0, 0, m_codeLabel->width(), m_codeLabel->height());
    m_overlay->setStyleSheet(QStringLiteral("QLabel{background-color:rgba(0,0,0,0);}"));
    auto* layout = new QVBoxLayout(m_overlay);
    layout->setContentsMargins(62, 43, 58, 43);
    layout->setSpacing(16);
    m_overlayIcon = new QLabel(m_overlay);
    m_overlayIcon->setFixedSize(52, 52);
    m_overlayText = new QLabel(m_overlay);
    m_overlayText->setFixedSize(66, 26);
    QFont font(QStringLiteral("微软雅黑"), 10);
    font.setBold(true);
    m_overlayText->setFont(font);
    layout->addWidget(m_overlayIcon);
    layout->addWidget(m_overlayText);
    m_refreshBtn = new QPushButton(m_overlay);
    // Fixed in the overlay's top-right corner outside the layout, its right edge at 146 + 24 = 170
    // of the 180-pixel width.
    m_refreshBtn->setGeometry(146, 10, 24, 24);
    m_refreshBtn->setStyleSheet(
        QStringLiteral("QPushButton{border-image:url(:/images/login/refresh.png);border:none;}"));
    connect(m_refreshBtn, &QPushButton::clicked, this, &QRcodeWidget::refresh);
}

void QRcodeWidget::setOverlay(bool success)
{
    ensureOverlay();
    if (success) {
        m_overlayIcon->setStyleSheet(
            QStringLiteral("QLabel{border-image:url(:/images/login/success.png);border:none;}"));
        m_overlayText->setText(QStringLiteral("登录成功"));
        m_overlayText->setStyleSheet(QStringLiteral(
            "QLabel{color:#FFFFFF;border:none;font-family: Microsoft YaHei;font-size: 14px;}"));
    } else {
        m_overlayIcon->setStyleSheet(
            QStringLiteral("QLabel{border-image:url(:/images/login/failed.png);border:none;}"));
        m_overlayText->setText(QStringLiteral("登录失败"));
        m_overlayText->setStyleSheet(QStringLiteral("QLabel{color:#FFFFFF;border:none;}"));
    }
    m_overlayIcon->show();
    m_overlayText->show();
    // The refresh button shows only on failure, since after a success there is nothing to retry.
    m_refreshBtn->setVisible(!success);
    // Raised so it sits above the code label's own pixmap.
    m_overlay->raise();
    m_overlay->show();
}
