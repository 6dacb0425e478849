/*
 * Hands one picture's bytes to its reader piece by piece and ends them once the thread's CPU time
 * passes a deadline. readData takes each piece from readPiece and tells the read watch, when one
 * is set. readPiece fails for good once the input is spent, checks pastDeadline, then cuts the
 * piece at the next break and at m_pieceBytes. pastDeadline reads the CPU clock only once the
 * monotonic time it set has passed; setDeadline clears that time when the deadline comes earlier.
 */
#include "core/PictureInput.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>

namespace
{

std::atomic<PictureInput::ReadWatch> g_watch{nullptr};

qint64 clockNs(clockid_t clock)
{
    timespec now{};
    // A failing clock reads as zero, so no deadline is ever found past.
    if (clock_gettime(clock, &now) != 0)
        return 0;
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

PictureInput::PictureInput(const QByteArray& bytes, QVector<qint64> breaks, qint64 pieceBytes,
                           qint64 deadlineNs)
    : m_bytes(bytes), m_breaks(std::move(breaks)), m_pieceBytes(pieceBytes), m_deadlineNs(deadlineNs)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 PictureInput::threadCpuNs()
{
    return clockNs(CLOCK_THREAD_CPUTIME_ID);
}

void PictureInput::setDeadline(qint64 deadlineNs)
{
    // A later deadline leaves the next reading where it was: early, but not wrong.
    if (deadlineNs != kNoDeadline && (m_deadlineNs == kNoDeadline || deadlineNs < m_deadlineNs))
        m_nextReadingNs = 0;
    m_deadlineNs = deadlineNs;
}

bool PictureInput::pastDeadline()
{
    if (m_deadlineNs == kNoDeadline)
        return false;
    const qint64 now = clockNs(CLOCK_MONOTONIC);
    if (now < m_nextReadingNs)
        return false;
    const qint64 cpu = threadCpuNs();
    if (cpu > m_deadlineNs)
        return true;
    // Example: CPU at 40 ms against a 100 ms deadline means the clock is not read again for 60 ms
    // of monotonic time.
    m_nextReadingNs = now + (m_deadlineNs - cpu);
    return false;
}

bool PictureInput::spentBeyond(qint64 marginNs)
{
    if (!m_spent && m_deadlineNs != kNoDeadline && threadCpuNs() > m_deadlineNs + marginNs)
        m_spent = true;
    return m_spent;
}

bool PictureInput::seek(qint64 pos)
{
    if (pos < 0 || pos > m_bytes.size())
        return false;
    return QIODevice::seek(pos);
}

void PictureInput::setReadWatch(ReadWatch watch)
{
    g_watch.store(watch);
}

qint64 PictureInput::readData(char* data, qint64 maxSize)
{
    const qint64 read = readPiece(data, maxSize);
    if (const ReadWatch watch = g_watch.load(std::memory_order_relaxed))
        watch(threadCpuNs(), m_spent);
    return read;
}

qint64 PictureInput::readPiece(char* data, qint64 maxSize)
{
    if (m_spent)
        return -1;
    const qint64 at = pos();
    qint64 count = qMin(maxSize, qint64(m_bytes.size()) - at);
    // At or past the end this returns 0 without looking at the clock.
    if (count <= 0)
        return 0;
    if (pastDeadline()) {
        m_spent = true;
        return -1;
    }
    // upper_bound finds the first break after `at`, so a piece starting on a break runs to the
    // next one. With breaks {100, 900}, at 100 and maxSize 4096, the count is 800.
    const auto next = std::upper_bound(m_breaks.cbegin(), m_breaks.cend(), at);
    if (next != m_breaks.cend())
        count = qMin(count, *next - at);
    if (m_pieceBytes > 0)
        count = qMin(count, m_pieceBytes);
    std::memcpy(data, m_bytes.constData() + at, size_t(count));
    return count;
}

qint64 PictureInput::writeData(const char*, qint64)
{
    return -1;
}
