/*
 * The update dialog, a frameless 340-wide window whose .ui form is restyled and placed in code.
 * The update button hides the form's frame, builds a progress panel and starts a DownloadTool. Its
 * progress drives the bar, and its HTTP failure swaps in a failure panel whose retry runs the
 * update slot again. Its finish closes the dialog and emits sendUpdateSig. dropDownload
 * disconnects, cancels and schedules the one running tool for deletion; it runs from done, the
 * destructor and before each start, so at most one tool stays connected. Panels are rebuilt each
 * time they are shown, and their QPointer members go null once the old ones are deleted.
 */
#include "shell/VersonUpdate.h"

#include "core/DataCenter.h"
#include "shell/DownLoadTool.h"
#include "ui_UpdateVersonDialog.h"

#include <QBitmap>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>

namespace {

const char kTitleStyle[] = "font-size: 20px; font-weight:bold;color:#191919;font-family: Microsoft YaHei;";
const char kHintStyle[] = "font-size: 14px;color:#889098;font-family: Microsoft YaHei;";
constexpr int kBottomRadius = 16; // the white panel's bottom corners (its style sheet's radius)
// Spaces placed between style-sheet parts; style sheets ignore the whitespace.
const QString kBlanks32(32, QLatin1Char(' '));
const QString kBlanks44(44, QLatin1Char(' '));

QString primaryButtonStyle()
{
    return QStringLiteral("background:qlineargradient(x1:0, y1:0, x2: 0, y2: 1, stop:0 rgb(6,105,245), stop:1 "
                          "rgb(63,141,249));color:#FFFFFF;") +
           kBlanks32 + QStringLiteral("font-size:14px;border-radius:20px;border:none");
}

QString secondaryButtonStyle()
{
    return QStringLiteral("background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 rgba(6,105,245,25), "
                          "stop: 1 rgba(63,141,249,25));color: rgb(6,105,245);") +
           kBlanks32 + QStringLiteral("font-size: 14px; border-radius:20px;border:none");
}

// The handle is 0 px wide, so only the groove shows, with the part left of the value drawn in
// subPageColour.
QString sliderStyle(const char* subPageColour)
{
    return QStringLiteral("QSlider::handle:horizontal {width:0px;height: 19px;margin: -7px "
                          "-8px;border-image:url(:/images/settings/slider.png);}") +
           kBlanks44 +
           QStringLiteral("QSlider::groove:horizontal{ height: 6px; left: 7px; right:7px; background: #DEE3E8; "
                          "border-radius:3px; }") +
           kBlanks44 + QStringLiteral("QSlider::sub-page:horizontal{ background:%1; border-radius:3px; height: 6px; }")
                           .arg(QLatin1String(subPageColour)) +
           kBlanks44 + QStringLiteral("QSlider{ background:#FFFFFF; border:0px slider; }");
}

// The bar is centred in the 340-wide panel (width 308 puts it at x = 16). It is disabled so it
// cannot be dragged, and its 0 to 100 range matches the percent from onProgress.
QSlider* makeBar(QWidget* parent, int width, int value, const char* colour)
{
    auto* bar = new QSlider(Qt::Horizontal, parent);
    bar->setFixedSize(width, 6);
    bar->move((340 - width) / 2, 77);
    bar->setRange(0, 100);
    bar->setPageStep(10);
    bar->setValue(value);
    bar->setEnabled(false);
    bar->setStyleSheet(sliderStyle(colour));
    return bar;
}

// Centred the same way: a width of 100 puts the title at x = 120.
QLabel* makeTitle(QWidget* parent, const QString& text, int width)
{
    auto* title = new QLabel(text, parent);
    title->setStyleSheet(QLatin1String(kTitleStyle));
    title->setFixedSize(width, 28);
    title->move((340 - width) / 2, 12);
    return title;
}

QPushButton* makeButton(QWidget* parent, const QString& text, const QString& style, int y)
{
    auto* button = new QPushButton(text, parent);
    button->setStyleSheet(style);
    button->setFixedSize(292, 44);
    button->move((340 - 292) / 2, y);
    return button;
}

void place(QWidget* w, int width, int height, int x, int y)
{
    w->setFixedSize(width, height);
    w->move(x, y);
}

} // namespace

VersonUpdate::VersonUpdate(QWidget* parent) : QDialog(parent), ui(new Ui::UpdateVersonDialog)
{
    ui->setupUi(this);
    // The size must be set before setShapeMask, which draws the mask at the current size.
    resize(340, 477);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setShapeMask();

    // 340 after the resize, so a 100-wide label goes to x = 120 and a 292-wide button to x = 24.
    const int w = width();
    ui->label_2->setStyleSheet(QLatin1String(kTitleStyle));
    place(ui->label_2, 100, 28, (w - 100) / 2, 12);
    ui->label_3->setStyleSheet(QLatin1String(kHintStyle));
    place(ui->label_3, 182, 20, (w - 182) / 2, 44);
    ui->label_4->setStyleSheet(QLatin1String(kHintStyle));
    ui->label_4->setTextFormat(Qt::PlainText); // the version text is the server's
    place(ui->label_4, 114, 20, 24, 76);
    ui->textBrowser->setStyleSheet(
        QStringLiteral("QTextBrowser{font-size:14px;color:#191919;font-family: Microsoft YaHei;border:none;}"));
    place(ui->textBrowser, 292, 94, 24, 104);
    ui->btn_Update->setStyleSheet(primaryButtonStyle());
    place(ui->btn_Update, 292, 44, (w - 292) / 2, 224);
    ui->btn_cancle->setStyleSheet(secondaryButtonStyle());
    place(ui->btn_cancle, 292, 44, (w - 292) / 2, 280);
}

void VersonUpdate::setShapeMask()
{
    // Square at the banner, round at the white panel's bottom corners. A mask, not a translucent
    // background: without a compositing manager the X server shows see-through corners black.
    QBitmap shape(size());
    shape.fill(Qt::color0);
    QPainter painter(&shape);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    // A rounded rectangle over the whole window, then a plain rectangle over the top half, so only
    // the bottom corners stay round (at 477 high, the top 238 rows are square).
    painter.drawRoundedRect(rect(), kBottomRadius, kBottomRadius);
    painter.drawRect(0, 0, width(), height() / 2);
    painter.end();
    setMask(shape);
}

VersonUpdate::~VersonUpdate()
{
    // A running download is stopped even when the dialog is destroyed without done().
    dropDownload();
    delete ui;
}

void VersonUpdate::setVersion(QString version)
{
    // The server's version text follows "v"; label_4 shows it as plain text.
    ui->label_4->setText(QStringLiteral("发现新版本v%1").arg(version));
}

// The notes come from the server: text, never markup (a browser would load local pictures and
// follow links into local files).
void VersonUpdate::setDescription(QString text) { ui->textBrowser->setPlainText(text); }

void VersonUpdate::setForceUpdate(bool force)
{
    // A forced update keeps the form's hint. Otherwise the longer hint gets a 240-wide label at x
    // = 50.
    if (force)
        return;
    ui->label_3->setText(QStringLiteral("为确保您的最佳使用体验，请尽快升级"));
    place(ui->label_3, 240, 20, (width() - 240) / 2, 44);
}

void VersonUpdate::done(int result)
{
    // A download that outlives the dialog would end the program behind the host's back.
    dropDownload();
    QDialog::done(result);
}

void VersonUpdate::dropDownload()
{
    if (!m_tool)
        return;
    // Disconnecting first keeps anything the tool emits while cancelling away from this dialog's
    // panels.
    m_tool->disconnect(this);
    m_tool->cancel();
    m_tool->deleteLater(); // we may be inside one of its signals
    m_tool = nullptr;
}

void VersonUpdate::on_btn_close_clicked()
{
    close();
    reject();
}

void VersonUpdate::on_btn_cancle_clicked()
{
    close();
    reject();
}

void VersonUpdate::on_btn_Update_clicked()
{
    setWindowTitle(QStringLiteral("downloading"));
    // The panel is shown before the address check, so an empty address replaces it with the
    // failure panel.
    showProgressPanel();
    // Drops any earlier tool, for example on retry, before a new one is made.
    dropDownload();
    if (downloadUrl.isEmpty()) {
        showFailurePanel(QStringLiteral("下载路径为空"));
        return;
    }
    // The tool has no parent; dropDownload is what deletes it.
    m_tool = new DownloadTool(downloadUrl, CDataCenter::getInstance()->userDocRoot + QStringLiteral("/download"));
    connect(m_tool, &DownloadTool::sigDownloadFinished, this, &VersonUpdate::onFinished);
    connect(m_tool, &DownloadTool::sigProgress, this, &VersonUpdate::onProgress);
    connect(m_tool, &DownloadTool::sigDownloadFailedHttp, this,
            [this](const QString&) { showFailurePanel(QStringLiteral("网络异常，请检查网络后再重试！")); });
    m_tool->startDownload();
}

void VersonUpdate::showProgressPanel()
{
    ui->frame->hide();
    // The old panel is deleted later, and its QPointer members go null then.
    if (m_progressFrame)
        m_progressFrame->deleteLater();
    m_progressFrame = new QFrame(this);
    m_progressFrame->setObjectName(QLatin1String(kProgressPanel));
    // Below the 142-px banner; 142 + 179 = 321, the fixed window height set below.
    m_progressFrame->setGeometry(0, 142, 340, 179);
    m_progressFrame->setStyleSheet(QStringLiteral(
        "background-color:#ffffff;border-bottom-right-radius:16px;border-bottom-left-radius:16px; "));
    makeTitle(m_progressFrame, QStringLiteral("版本更新中"), 100);
    m_progressBar = makeBar(m_progressFrame, 308, 0, "#0669F5");
    m_progressBar->setObjectName(QLatin1String(kProgressBar));
    m_progressLabel = new QLabel(QStringLiteral("正在快速更新中 0%"), m_progressFrame);
    m_progressLabel->setObjectName(QLatin1String(kProgressLabel));
    // 134 wide, centred at x = 103, under the bar at y = 77.
    place(m_progressLabel, 134, 20, (340 - 134) / 2, 99);
    setFixedSize(340, 321);
    m_progressFrame->show();
}

void VersonUpdate::showFailurePanel(const QString& message)
{
    ui->frame->hide();
    if (m_progressFrame)
        m_progressFrame->hide();
    if (m_failFrame)
        m_failFrame->deleteLater();
    m_failFrame = new QFrame(this);
    m_failFrame->setObjectName(QLatin1String(kFailurePanel));
    // 142 + 275 = 417, the window height this panel sets.
    m_failFrame->setGeometry(0, 142, 340, 275);
    m_failFrame->setStyleSheet(
        QStringLiteral("background-color:#ffffff;border-bottom-right-radius:16px;border-bottom-left-radius:16px;"));
    makeTitle(m_failFrame, QStringLiteral("更新失败"), 80);
    m_failBar = makeBar(m_failFrame, 292, 50, "#FF4D4F");
    m_failMessage = new QLabel(message, m_failFrame);
    m_failMessage->setObjectName(QLatin1String(kFailureMessage));
    m_failMessage->setAlignment(Qt::AlignCenter);
    m_failMessage->setStyleSheet(QStringLiteral("background:#FFECEC;border-radius:4px;border:none;color:#FF4D4F;"
                                                "font-size:14px;font-family: Microsoft YaHei;"));
    place(m_failMessage, 292, 28, (340 - 292) / 2, 99);
    m_retryButton = makeButton(m_failFrame, QStringLiteral("重试"), primaryButtonStyle(), 151);
    m_retryButton->setObjectName(QLatin1String(kRetryButton));
    m_failCloseButton = makeButton(m_failFrame, QStringLiteral("关闭"), secondaryButtonStyle(), 207);
    m_failCloseButton->setObjectName(QLatin1String(kFailureCloseButton));
    // Retry hides this panel and calls the update slot, which drops the old tool and builds a
    // fresh progress panel.
    connect(m_retryButton, &QPushButton::clicked, this, [this]() {
        m_failFrame->hide();
        m_failMessage->clear();
        on_btn_Update_clicked();
    });
    connect(m_failCloseButton, &QPushButton::clicked, this, [this]() {
        close();
        reject();
    });
    setFixedSize(340, 417);
    m_failFrame->show();
}

void VersonUpdate::onProgress(qlonglong, qlonglong, double progress)
{
    // Clamped and truncated: 0.537 gives 53, 0.999 gives 99, 1.3 gives 100, and zero, negative or
    // NaN give 0 (NaN fails progress > 0).
    const int value = progress > 0 ? int(std::min(progress, 1.0) * 100) : 0;
    m_progressBar->setValue(value);
    m_progressLabel->setText(QStringLiteral("正在快速更新中 %1%").arg(value));
}

void VersonUpdate::onFinished()
{
    setWindowTitle(QStringLiteral("finshed"));
    // When the dialog is visible, QDialog's close handling rejects it, so done() drops the tool
    // while its finished signal is still being delivered; this is why dropDownload defers the
    // deletion.
    close();
    emit sendUpdateSig();
}

void VersonUpdate::mousePressEvent(QMouseEvent* event)
{
    m_lastPos = event->globalPos();
    QDialog::mousePressEvent(event);
}

void VersonUpdate::mouseMoveEvent(QMouseEvent* event)
{
    // The progress bar is no handle (with no download yet, neither is empty space).
    if (event->buttons() == Qt::NoButton || childAt(event->pos()) == m_progressBar.data())
        return;
    // The same step-by-step drag as the press handler sets up; the base handler is not called for
    // moves.
    move(pos() + event->globalPos() - m_lastPos);
    m_lastPos = event->globalPos();
}
