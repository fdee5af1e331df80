#include "install/TInstall.h"

#include "adb/AdbConnections.h"
#include "adb/Devices.h"
#include "apklist/RowTables.h"
#include "common/ChildProcess.h"
#include "common/Shutdown.h"
#include "install/InstallTally.h"
#include "install/TInstallState.h"
#include "lists/RowFilterModel.h"
#include "runner/TextBuffer.h"
#include "settings/SettingsStore.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

namespace vestrel {

TInstall::TInstall(QObject *context, InstallView *view, QList<qint32> selection, QStringList paths)
    : ViewWorker(context, view), m_selection(std::move(selection)), m_paths(std::move(paths)),
      m_shared(std::make_unique<Shared>())
{
}

TInstall::~TInstall() = default;

QList<qint32> TInstall::recordSelection(const QList<bool> &ticked)
{
    QList<qint32> selection;
    const int n = int(qMin<qsizetype>(ticked.size(), IndexTable::size()));
    selection.reserve(n);
    for (int i = 0; i < n; ++i)
        selection.append(ticked.at(i) ? i : -1);
    return selection;
}

void TInstall::applySelection(const QList<qint32> &selection)
{
    SelIndex.fill(selection);
}

QString TInstall::askText(const QString &label)
{
    return tr("Установить %1 в телефон?").arg(label);
}

void TInstall::Execute()
{
    if (!begin() || !connectOverWifi())
        return;
    resetOutcomeTables();
    if (!countSelected())
        return;
    int rows = 0;
    if (!onUi([&] { rows = m_view->rowCount(); }))
        return;
    rows = qMin(rows, IndexTable::size());
    if (!chooseTargets())
        return;
    std::vector<DevicePart> parts = makeParts();
    if (!planBytes(rows, int(parts.size())))
        return;
    runParts(parts, rows);
    if (m_shared->stopped || shutdownRequested())
        return;
    m_summary = summaryText(parts);
    if (finish())
        offerRemedies(parts);
}

// The devices of this run; false when there is none, which the run has said.
bool TInstall::chooseTargets()
{
    if (m_selected == 0) {
        // Nothing to install needs no device.
        m_plan.targets = {DeviceInfo{}};
        return true;
    }
    if (!planTargets())
        return false;
    if (m_plan.ok())
        return true;
    // No device to install on: the status label and the summary say why.
    failWith(m_plan.problem);
    return false;
}

std::vector<TInstall::DevicePart> TInstall::makeParts() const
{
    std::vector<DevicePart> parts(size_t(m_plan.targets.size()));
    for (qsizetype i = 0; i < m_plan.targets.size(); ++i) {
        DevicePart &part = parts[size_t(i)];
        part.number = int(i);
        part.device = m_plan.targets.at(i);
        part.serial = m_plan.named ? part.device.serial : QString();
    }
    return parts;
}

// One device goes on this thread; several go side by side, a thread each.
void TInstall::runParts(std::vector<DevicePart> &parts, int rows)
{
    if (parts.size() == 1) {
        runPart(parts.front(), rows);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(parts.size());
    for (DevicePart &part : parts)
        threads.emplace_back([this, &part, rows] { runPart(part, rows); });
    for (std::thread &t : threads)
        t.join();
}

// The summary, with each device's count where there are several.
QString TInstall::summaryText(const std::vector<DevicePart> &parts) const
{
    const bool several = parts.size() > 1;
    QString summary = tr("Удачно установлено %1 из %n приложений", nullptr, m_selected)
                          .arg(several ? m_shared->tally.rowsOk() : parts.front().installed);
    if (several) {
        for (const DevicePart &part : parts)
            summary += tr("\n%1: %2 из %3")
                           .arg(deviceTitle(part.device), QString::number(part.installed), QString::number(m_selected));
    }
    for (const DevicePart &part : parts) {
        if (part.gone)
            summary += u'\n' + (several ? deviceTitle(part.device) + u": "_s : QString()) + noDeviceText();
    }
    if (m_hiddenTicked > 0)
        summary += u'\n' + RowFilterModel::leftOutText(m_hiddenTicked);
    return summary;
}

// SelIndex from the press; the buffer emptied; the connection and device choices read.
bool TInstall::begin()
{
    return onUi([&] {
        applySelection(m_selection);
        m_view->memo().clear();
        m_wifi = m_view->wifiChosen();
        m_choice = m_view->deviceChoice();
    });
}

bool TInstall::connectOverWifi()
{
    TextBuffer streamed;
    const std::optional<RunConnection> connected = connectForRun(
        m_wifi ? std::optional(connection()) : std::nullopt,
        [&](const QString &status) { return onUi([&] { m_view->setStatus(status); }); }, streamed);
    if (!connected)
        return false;
    m_wifiSerial = connected->serial;
    m_connectOutput = connected->output;
    return !m_wifi || onUi([&] { m_view->memo().appendText(streamed.text()); });
}

bool TInstall::countSelected()
{
    int rows = 0;
    if (!onUi([&] { rows = m_view->rowCount(); }))
        return false;
    rows = qMin(rows, IndexTable::size());
    m_selected = 0;
    for (int i = 0; i < rows; ++i) {
        if (SelIndex.at(i) == i)
            ++m_selected;
    }
    return true;
}

// The devices to install on, from adb's list at this moment.
bool TInstall::planTargets()
{
    const std::optional<DevicePlan> plan = planRun(m_choice, m_wifiSerial, m_connectOutput, false);
    if (shutdownRequested())
        return false;
    // adb that cannot be run: each row says so, as it always has.
    m_plan = plan.value_or(DevicePlan{{DeviceInfo{}}, false, {}});
    return true;
}

QString TInstall::statusText() const
{
    return tr("Установлено приложений %1 из %2")
        .arg(m_shared->tally.installed())
        .arg(m_selected * int(m_plan.targets.size()));
}

bool TInstall::showProgress()
{
    return onUi([&] {
        showBar();
        m_view->setStatus(statusText());
    });
}

void TInstall::showBar()
{
    if (m_shared->bytes.counting()) {
        m_view->setProgressMaximum(InstallBytes::BarSteps);
        m_view->setProgressPosition(m_shared->bytes.barPosition());
        return;
    }
    m_view->setProgressMaximum(m_selected * int(m_plan.targets.size()));
    m_view->setProgressPosition(m_shared->tally.done());
}

QString TInstall::sentText(qint64 sent, qint64 total, std::optional<qint64> bytesPerSecond)
{
    const auto mb = [](qint64 bytes) { return QLocale().toString(double(bytes) / (1024.0 * 1024.0), 'f', 1); };
    if (!bytesPerSecond)
        return tr("Отправлено %1 из %2 МБ").arg(mb(sent), mb(total));
    return tr("Отправлено %1 из %2 МБ, %3 МБ/с").arg(mb(sent), mb(total), mb(*bytesPerSecond));
}

// The bar counts bytes where adb's reading of its files can be watched and the
// run is large enough for it to matter; APKs otherwise.
bool TInstall::planBytes(int rows, int parts)
{
    QList<std::pair<int, QString>> files;
    if (!onUi([&] {
            for (int i = 0; i < rows; ++i) {
                if (SelIndex.at(i) == i)
                    files.append({i, m_view->rowPath(i)});
            }
        }))
        return false;
    qint64 total = 0;
    for (const auto &[row, path] : std::as_const(files)) {
        const qint64 size = std::max<qint64>(0, QFileInfo(path).size());
        m_rowBytes.insert(row, size);
        total += size;
    }
    total *= parts;
    m_shared->bytes.start(total, parts, total >= InstallBytes::MinBytes && filePositionsReadable());
    m_shared->clock.start();
    return true;
}

std::function<void(qint64)> TInstall::sendingWatcher(SendWatch *watch, const QStringList &files)
{
    if (!watch || !m_shared->bytes.counting())
        return {};
    QList<qint64> sizes;
    for (const QString &file : files)
        sizes.append(QFileInfo(file).size());
    // sent: what this command has sent; shown: when the status last told it.
    return [this, watch, files, sizes, sent = qint64(0), shown = qint64(-SendingStatusMs)](qint64 pid) mutable {
        const std::optional<QList<qint64>> positions = filePositions(pid, files);
        if (!positions)
            return;
        sent = sentOfFiles(sizes, *positions, sent);
        InstallBytes &bytes = m_shared->bytes;
        // A split package's APKs may outgrow its file a little: the row counts its file's bytes.
        bytes.setSending(watch->part, std::min(watch->before + sent, watch->planned));
        const qint64 now = m_shared->clock.elapsed();
        if (now - shown < SendingStatusMs)
            return;
        shown = now;
        const std::optional<qint64> speed = bytes.sample(now);
        onUi([&] {
            showBar();
            m_view->setStatus(sentText(bytes.sent(), bytes.total(), speed));
        });
    };
}

// One device's outcome for a row; the row is coloured once every device has one.
void TInstall::recordOutcome(const DevicePart &part, int index, Outcome outcome, const QString &reason)
{
    m_shared->bytes.rowDone(part.number, m_rowBytes.value(index));
    const std::optional<InstallTally::Row> row =
        m_shared->tally.record(int(m_plan.targets.size()), part.number, part.device, index, outcome, reason);
    if (row)
        showRowOutcome(index, row->ok, row->tip);
}

// A row's outcome on one device after the second run.
void TInstall::recordRetry(const DevicePart &part, int index, bool ok, const QString &note)
{
    const std::optional<InstallTally::Row> row =
        m_shared->tally.recordRetry(int(m_plan.targets.size()), part.number, part.device, index, ok, note);
    if (row)
        showRowOutcome(index, row->ok, row->tip);
}

// The row's colour, and its tool tip where there is one.
void TInstall::showRowOutcome(int index, bool rowOk, const QString &tip)
{
    // A row coloured in the first run may change colour in the second.
    OkIndex.set(index, rowOk ? index : -1);
    FailIndex.set(index, rowOk ? -1 : index);
    if (tip.isEmpty())
        return;
    onUi([&] {
        if (rowOk)
            m_view->setOutcomeNote(index, tip);
        else
            m_view->setFailReason(index, tip);
    });
}

bool TInstall::finish()
{
    // The outcome colours show with the done status; the status ends empty.
    return endRunWithSummary(m_summary, QString(), [&] { m_view->redrawList(); });
}

} // namespace vestrel
