#pragma once
// ffprobe on a live RTMP address, run in the background so the windows keep working meanwhile.

#include <QJsonArray>
#include <QObject>
#include <QProcess>
#include <QString>

#include <functional>

namespace tour {

class StreamProbe : public QObject
{
    Q_OBJECT
public:
    explicit StreamProbe(QObject* parent = nullptr);
    ~StreamProbe() override;

    // Gives up once `timeoutMs` have passed, counted from the last change of `moving` when given
    // (the broadcast's movement: ffprobe waits as long as the stream is on its way).
    void start(const QString& url, int timeoutMs = 20000, std::function<qint64()> moving = {});
    bool isFinished() const { return m_finished; }
    // True once ffprobe found an H.264 video and an AAC audio stream.
    bool hasVideoAndAudio() const;
    // The video stream's "WxH rate" ("1280x720 25 fps"), empty when there is none.
    QString videoShape() const;
    // "h264 1920x1080 25 fps, aac 44100 Hz" or what went wrong.
    QString summary() const;
    QString url() const { return m_url; }

private:
    void onFinished();
    int measuredVideoRate(const QJsonArray& packets) const;
    QString videoRate(const QJsonObject& stream) const;

    QProcess m_proc;
    QString m_url;
    QJsonArray m_streams;
    int m_videoRate = 0; // frames per second, from the packets' timestamps; 0 when too few
    QString m_error;
    bool m_finished = false;
    int m_run = 0;
};

} // namespace tour
