#include "StreamProbe.h"
#include "StillWatch.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tour {

StreamProbe::StreamProbe(QObject* parent) : QObject(parent)
{
    connect(&m_proc, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [this] { onFinished(); });
    connect(&m_proc, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            m_error = QStringLiteral("ffprobe could not be started");
            m_finished = true;
        }
    });
}

StreamProbe::~StreamProbe()
{
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.kill();
        m_proc.waitForFinished(2000);
    }
}

void StreamProbe::start(const QString& url, int timeoutMs, std::function<qint64()> moving)
{
    m_url = url;
    m_streams = QJsonArray();
    m_error.clear();
    m_finished = false;
    m_proc.start(QStringLiteral("ffprobe"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                  QStringLiteral("stream=codec_type,codec_name,width,height,r_frame_rate,sample_rate:"
                                 "packet=stream_index,dts_time"),
                  QStringLiteral("-read_intervals"), QStringLiteral("%+#200"), QStringLiteral("-of"),
                  QStringLiteral("json"), url});
    // The time-out belongs to this run: an earlier run's must not end a later probe.
    const int run = ++m_run;
    giveUpWhenStill(
        this, timeoutMs, std::move(moving),
        [this, run] { return run != m_run || m_proc.state() == QProcess::NotRunning; },
        [this] {
            m_error = QStringLiteral("ffprobe found nothing in time");
            m_proc.kill();
        });
}

void StreamProbe::onFinished()
{
    const QJsonObject found = QJsonDocument::fromJson(m_proc.readAllStandardOutput()).object();
    m_streams = found.value("streams").toArray();
    m_videoRate = measuredVideoRate(found.value("packets").toArray());
    if (m_streams.isEmpty() && m_error.isEmpty())
        m_error = QString::fromUtf8(m_proc.readAllStandardError()).trimmed().section(QLatin1Char('\n'), -1);
    m_finished = true;
}

bool StreamProbe::hasVideoAndAudio() const
{
    bool video = false, audio = false;
    for (const QJsonValue& v : m_streams) {
        const QJsonObject s = v.toObject();
        video |= s.value("codec_type").toString() == "video" && s.value("codec_name").toString() == "h264";
        audio |= s.value("codec_type").toString() == "audio" && s.value("codec_name").toString() == "aac";
    }
    return video && audio;
}

// ffprobe's r_frame_rate is a guess from the first packets' timestamps, and a player that joins a
// live stream at nginx-rtmp now and then sees one of them a few milliseconds off (125/1 for a
// 25 fps stream). The rate is read instead from the median gap between the video packets of the
// first 200 packets read (nginx-rtmp sends a late player audio alone until the next key frame, up
// to two seconds, and now and then a stale audio packet of the last broadcast, so a read bounded
// by time can run on for as long as that broadcast lasted): one odd gap does not move it, a stream
// at another rate does.
int StreamProbe::measuredVideoRate(const QJsonArray& packets) const
{
    int videoIndex = -1;
    for (int i = 0; i < m_streams.size(); ++i)
        if (m_streams.at(i).toObject().value("codec_type").toString() == "video")
            videoIndex = i;
    std::vector<double> times;
    for (const QJsonValue& v : packets) {
        const QJsonObject p = v.toObject();
        if (p.value("stream_index").toInt(-1) == videoIndex && p.contains("dts_time"))
            times.push_back(p.value("dts_time").toString().toDouble());
    }
    std::vector<double> gaps;
    for (size_t i = 1; i < times.size(); ++i)
        if (times[i] > times[i - 1])
            gaps.push_back(times[i] - times[i - 1]);
    if (gaps.size() < 4)
        return 0;
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    return int(std::lround(1.0 / gaps[gaps.size() / 2]));
}

QString StreamProbe::videoRate(const QJsonObject& stream) const
{
    return m_videoRate > 0 ? QString::number(m_videoRate)
                           : stream.value("r_frame_rate").toString().section(QLatin1Char('/'), 0, 0);
}

QString StreamProbe::videoShape() const
{
    for (const QJsonValue& v : m_streams) {
        const QJsonObject s = v.toObject();
        if (s.value("codec_type").toString() == "video")
            return QStringLiteral("%1x%2 %3 fps")
                .arg(s.value("width").toInt())
                .arg(s.value("height").toInt())
                .arg(videoRate(s));
    }
    return {};
}

QString StreamProbe::summary() const
{
    if (m_streams.isEmpty())
        return m_error.isEmpty() ? QStringLiteral("no streams") : m_error;
    QStringList parts;
    for (const QJsonValue& v : m_streams) {
        const QJsonObject s = v.toObject();
        if (s.value("codec_type").toString() == "video")
            parts << QStringLiteral("%1 %2x%3 %4 fps")
                         .arg(s.value("codec_name").toString())
                         .arg(s.value("width").toInt())
                         .arg(s.value("height").toInt())
                         .arg(videoRate(s));
        else
            parts << QStringLiteral("%1 %2 Hz").arg(s.value("codec_name").toString(), s.value("sample_rate").toString());
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace tour
