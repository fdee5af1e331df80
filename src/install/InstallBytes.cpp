/*
 * Keeps byte counts for an install split into parts and derives the total sent, a bar position and
 * a speed from them. start sizes the per-part lists, setSending overwrites the figure of the row
 * under way, and rowDone turns it into a finished amount. The public methods take m_mutex, so
 * updates and readings may come from different threads.
 */
#include "install/InstallBytes.h"

#include <algorithm>

namespace vestrel {

// Files before the last one with a position of 0 or more count in full. Sizes 100, 200, 300 with
// positions -1, 50, -1 give 150.
qint64 sentOfFiles(const QList<qint64> &sizes, const QList<qint64> &positions, qint64 previous)
{
    const qsizetype n = std::min(sizes.size(), positions.size());
    qsizetype open = -1;
    for (qsizetype i = 0; i < n; ++i) {
        if (positions.at(i) >= 0)
            open = i;
    }
    if (open < 0)
        return previous;
    qint64 sent = 0;
    for (qsizetype i = 0; i < open; ++i)
        sent += std::max<qint64>(0, sizes.at(i));
    sent += std::clamp<qint64>(positions.at(open), 0, std::max<qint64>(0, sizes.at(open)));
    // A file read again from its start (adb retrying) takes nothing back.
    return std::max(sent, previous);
}

void InstallBytes::start(qint64 total, int parts, bool counting)
{
    std::lock_guard lock(m_mutex);
    m_counting = counting && total > 0;
    m_total = std::max<qint64>(0, total);
    m_done = QList<qint64>(std::max(parts, 0), 0);
    m_sending = QList<qint64>(std::max(parts, 0), 0);
    m_samples.clear();
}

bool InstallBytes::counting() const
{
    std::lock_guard lock(m_mutex);
    return m_counting;
}

qint64 InstallBytes::total() const
{
    std::lock_guard lock(m_mutex);
    return m_total;
}

qint64 InstallBytes::sent() const
{
    std::lock_guard lock(m_mutex);
    return sentLocked();
}

// The caller must already hold m_mutex.
qint64 InstallBytes::sentLocked() const
{
    qint64 sent = 0;
    for (qsizetype i = 0; i < m_done.size(); ++i)
        sent += m_done.at(i) + m_sending.at(i);
    return std::min(sent, m_total);
}

void InstallBytes::setSending(int part, qint64 bytes)
{
    std::lock_guard lock(m_mutex);
    if (part >= 0 && part < m_sending.size())
        m_sending[part] = std::max<qint64>(0, bytes);
}

void InstallBytes::rowDone(int part, qint64 bytes)
{
    std::lock_guard lock(m_mutex);
    if (part < 0 || part >= m_done.size())
        return;
    m_done[part] += std::max<qint64>(0, bytes);
    // Without this reset the finished row would be counted twice.
    m_sending[part] = 0;
}

int InstallBytes::barPosition() const
{
    std::lock_guard lock(m_mutex);
    if (m_total <= 0)
        return 0;
    return int(double(sentLocked()) / double(m_total) * BarSteps);
}

std::optional<qint64> InstallBytes::sample(qint64 nowMs)
{
    std::lock_guard lock(m_mutex);
    const qint64 sent = sentLocked();
    m_samples.emplace_back(nowMs, sent);
    // Two samples always stay, so a long gap between calls still leaves a span to measure.
    while (m_samples.size() > 2 && nowMs - m_samples.front().first > SpeedWindowMs)
        m_samples.pop_front();
    const auto &[firstMs, firstSent] = m_samples.front();
    const qint64 span = nowMs - firstMs;
    if (span < MinSpeedSpanMs)
        return std::nullopt;
    // Bytes per second: 5000 bytes in 2000 ms give 2500. A count that went down gives 0.
    return std::max<qint64>(0, (sent - firstSent) * 1000 / span);
}

} // namespace vestrel
