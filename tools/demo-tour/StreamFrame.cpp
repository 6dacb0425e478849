/*
 * Runs ffmpeg to pull one frame from a stream into a PNG and checks the frame's colours against
 * expected markers. StreamFrame::start resets its state, launches the process and arms a stillness
 * time-out. The finished handler loads the file, records an error when no image came, and only
 * then sets m_finished. FrameCheck drives one StreamFrame: begin starts a grab, and each poll that
 * finds a finished grab either accepts it or starts another with the same URL and file.
 */
#include "StreamFrame.h"
#include "StillWatch.h"

#include "support/ProcessMoving.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

namespace tour {

StreamFrame::StreamFrame(QObject* parent) : QObject(parent)
{
    connect(&m_proc, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [this] {
        // Runs on every exit, including a kill by the time-out. An error already recorded is kept;
        // otherwise it is the last line of ffmpeg's stderr, and failing that a generic message.
        m_frame = QImage(m_file);
        if (m_frame.isNull() && m_error.isEmpty())
            m_error = QString::fromUtf8(m_proc.readAllStandardError()).trimmed().section(QLatin1Char('\n'), -1);
        if (m_frame.isNull() && m_error.isEmpty())
            m_error = QStringLiteral("ffmpeg gave no frame");
        m_finished = true;
    });
    connect(&m_proc, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        // Only a failed start is handled here; other errors are left to the finished handler.
        if (e == QProcess::FailedToStart) {
            m_error = QStringLiteral("ffmpeg could not be started");
            m_finished = true;
        }
    });
}

StreamFrame::~StreamFrame()
{
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.kill();
        m_proc.waitForFinished(2000);
    }
}

void StreamFrame::start(const QString& url, const QString& file, int stillMs)
{
    // A run still going is killed and waited for before the fields are reset, so its finished
    // handler runs against the old state, not the new run's.
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.kill();
        m_proc.waitForFinished(2000);
    }
    m_url = url;
    m_file = file;
    m_error.clear();
    m_frame = QImage();
    m_finished = false;
    // Removing the old file means a run that writes nothing cannot load a stale picture.
    QFile::remove(file);
    // The first frame the decoder gives is whole: it waits for a key frame (one a second here).
    // The stream's headers name its codecs, so a short probe is enough.
    m_proc.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-y"),
                  QStringLiteral("-probesize"), QStringLiteral("65536"), QStringLiteral("-analyzeduration"),
                  QStringLiteral("1000000"), QStringLiteral("-an"), QStringLiteral("-i"), url,
                  QStringLiteral("-frames:v"), QStringLiteral("1"), file});
    // Bumping m_run makes the time-out of every earlier start treat itself as over.
    const int run = ++m_run;
    giveUpWhenStill(
        this, stillMs, [pid = m_proc.processId()] { return testsupport::processTreeMoving(pid); },
        [this, run] { return run != m_run || m_proc.state() == QProcess::NotRunning; },
        [this] {
            m_error = QStringLiteral("ffmpeg got no frame in time");
            m_proc.kill();
        });
}

QColor meanColour(const QImage& image, const QRect& area)
{
    // Clipping keeps patches at the edge inside the image: a patch half outside averages only its
    // inside pixels, and one wholly outside gives an invalid colour.
    const QRect inside = area & image.rect();
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    }
    // Each channel's mean is truncated by integer division.
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

bool sameColour(const QColor& a, const QColor& b, int tolerance)
{
    // An invalid colour never matches, so a patch lying outside the frame counts as a mismatch.
    return a.isValid() && b.isValid() && std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor StreamFrame::colourAt(const QPointF& at) const
{
    // Patch half-sizes: on 1280x720, rx = 16 and ry = 9, so the patch is 33x19 pixels around the
    // point; a frame under 160 pixels on a side still gets at least a 3-pixel span.
    const int rx = std::max(1, m_frame.width() / 80);
    const int ry = std::max(1, m_frame.height() / 80);
    const QPoint centre(int(at.x() * m_frame.width()), int(at.y() * m_frame.height()));
    return meanColour(m_frame, QRect(centre.x() - rx, centre.y() - ry, 2 * rx + 1, 2 * ry + 1));
}

QString StreamFrame::mismatch(const QList<Marker>& markers) const
{
    if (m_frame.isNull())
        return m_error.isEmpty() ? QStringLiteral("no frame") : m_error;
    QStringList wrong;
    for (const Marker& m : markers) {
        const QColor seen = colourAt(m.at);
        if (!sameColour(seen, m.colour))
            wrong << QStringLiteral("%1: %2 at (%3, %4) where %5 was expected")
                         .arg(m.what, seen.name())
                         .arg(m.at.x(), 0, 'f', 2)
                         .arg(m.at.y(), 0, 'f', 2)
                         .arg(m.colour.name());
    }
    return wrong.join(QStringLiteral("; "));
}

// How long a grab waits with ffmpeg standing still.
constexpr int kGrabMs = 20000;

void FrameCheck::begin(const QString& url, const QString& file, const QList<Marker>& markers)
{
    m_url = url;
    m_file = file;
    m_markers = markers;
    m_problem.clear();
    // Counts the grab started here; each restart in poll adds one, so missed() is the number of
    // grabs that ended without every marker.
    m_attempts = 1;
    m_grab.start(url, file, kGrabMs);
}

bool FrameCheck::poll()
{
    if (!m_grab.isFinished())
        return false;
    m_problem = m_grab.mismatch(m_markers);
    if (m_problem.isEmpty())
        return true;
    ++m_attempts;
    m_grab.start(m_url, m_file, kGrabMs);
    return false;
}

} // namespace tour
