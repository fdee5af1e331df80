#pragma once

#include <QList>

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace vestrel {

// The bytes of one adb command's files that its child has read. adb sends the
// APKs of an install-multiple one after another in the order they are named,
// each through an install-write of its own, so the files before the one it
// holds open are sent whole. positions: filePositions() of the files (-1: not
// open); previous: the last answer, kept while no file is open (before the
// first, between two, after the last).
qint64 sentOfFiles(const QList<qint64> &sizes, const QList<qint64> &positions, qint64 previous);

// How far an install run has come in bytes, over its device parts: the rows
// each part has done, plus the row it is sending now. Thread-safe.
class InstallBytes
{
public:
    // The progress bar's steps when it counts bytes.
    static constexpr int BarSteps = 1000;
    // A smaller run counts APKs: it is over before MB figures could say anything.
    static constexpr qint64 MinBytes = 1024 * 1024;
    // The speed is taken over this much of the latest time.
    static constexpr qint64 SpeedWindowMs = 3000;
    // The speed is told once the samples span this much.
    static constexpr qint64 MinSpeedSpanMs = 1000;

    // A new run of total bytes over parts devices; counting bytes or not.
    void start(qint64 total, int parts, bool counting);
    bool counting() const;
    qint64 total() const;
    qint64 sent() const;
    // The bytes sent so far of the row now sending on the part.
    void setSending(int part, qint64 bytes);
    // A row is done on the part (whatever its outcome): its planned bytes count whole.
    void rowDone(int part, qint64 bytes);
    // The bar's position out of BarSteps.
    int barPosition() const;
    // Records the bytes sent at nowMs; the speed in bytes a second over the
    // window, once the samples span enough time.
    std::optional<qint64> sample(qint64 nowMs);

private:
    qint64 sentLocked() const;

    mutable std::mutex m_mutex;
    bool m_counting = false;
    qint64 m_total = 0;
    QList<qint64> m_done;
    QList<qint64> m_sending;
    std::deque<std::pair<qint64, qint64>> m_samples; // (ms, bytes sent)
};

} // namespace vestrel
