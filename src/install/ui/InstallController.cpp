#include "install/ui/InstallController.h"

#include "adb/DeviceTracker.h"
#include "adb/ui/DeviceController.h"
#include "apklist/ApkListModel.h"
#include "apklist/RowTables.h"
#include "common/Shutdown.h"
#include "install/TInstall.h"
#include "install/TInstallCheck.h"
#include "lists/RowFilterModel.h"
#include "widgets/ListColumns.h"

#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QTableView>

#include <algorithm>

namespace vestrel {

// The window as the install run sees it. Called on the UI thread only.
class InstallController::InstallAdapter final : public InstallView
{
public:
    explicit InstallAdapter(InstallController &c) : m_c(c) {}

    bool wifiChosen() override { return m_c.m_devices.wifiChosen(); }
    DeviceChoice deviceChoice() override { return m_c.m_devices.choice(); }
    int rowCount() override { return m_c.m_apkModel->rowCount(); }
    QString rowLabel(int row) override { return m_c.m_apkModel->row(row).label; }
    QString rowPath(int row) override { return m_c.m_apkModel->row(row).filePath; }
    QString rowPackage(int row) override { return m_c.m_apkModel->row(row).packageName; }
    int installTarget() override { return m_c.m_host.installTarget(); }
    bool reinstall() override { return m_c.m_host.reinstall(); }
    TextBuffer &memo() override { return m_c.m_installMemo; }
    void setProgressMaximum(int value) override { m_c.m_controls.progress->setMaximum(value); }
    void setProgressPosition(int value) override { m_c.m_controls.progress->setValue(value); }
    void setStatus(const QString &text) override { showLabelText(m_c.m_controls.status, text); }
    void setFailReason(int row, const QString &reason) override { m_c.m_apkModel->setFailReason(row, reason); }
    void setOutcomeNote(int row, const QString &note) override { m_c.m_apkModel->setOutcomeNote(row, note); }
    void redrawList() override
    {
        m_c.m_apkModel->refreshColours();
        m_c.m_controls.apkList->viewport()->update();
    }
    int MyMessageDialog(const QString &text, const QString &caption, DialogKind kind, DialogButtons buttons,
                        const QStringList &captions, DialogButton defaultButton) override
    {
        return m_c.m_host.MyMessageDialog(text, caption, kind, buttons, captions, defaultButton);
    }
    void msg(const QString &mesg) override { m_c.m_host.msg(mesg); }

private:
    InstallController &m_c;
};

// The APK list as the check before installing sees it. UI thread only.
class InstallController::InstallCheckAdapter final : public InstallCheckView
{
public:
    explicit InstallCheckAdapter(InstallController &c) : m_c(c) {}

    void showWarnings(quint64 request, const QList<InstallCheckMark> &marks) override
    {
        if (request != m_c.m_installCheckRequest->load())
            return;
        // By file: rows sorted or added during the check keep what belongs to them.
        QHash<QString, QString> byFile;
        for (const InstallCheckMark &mark : marks)
            byFile.insert(mark.filePath, mark.warning);
        ApkListModel *model = m_c.m_apkModel;
        for (int i = 0; i < model->rowCount(); ++i)
            model->setWarning(i, model->isChecked(i) ? byFile.value(model->row(i).filePath) : QString());
    }

private:
    InstallController &m_c;
};

InstallController::InstallController(InstallHost &host, DeviceController &devices, const InstallControls &controls,
                                     ApkListModel *apkModel, QObject *parent)
    : QObject(parent), m_host(host), m_devices(devices), m_controls(controls), m_apkModel(apkModel),
      m_installView(std::make_unique<InstallAdapter>(*this)),
      m_installCheckView(std::make_unique<InstallCheckAdapter>(*this))
{
    // The check before installing follows the devices, the choice, the rows and their ticks.
    m_installCheckTimer.setSingleShot(true);
    m_installCheckTimer.setInterval(InstallCheckDelayMs);
    connect(&m_installCheckTimer, &QTimer::timeout, this, &InstallController::startInstallCheck);
    connect(m_devices.tracker(), &DeviceTracker::devicesChanged, this, &InstallController::scheduleInstallCheck);
    connect(&m_devices, &DeviceController::choiceChanged, this, &InstallController::scheduleInstallCheck);
    connect(m_apkModel, &QAbstractItemModel::rowsInserted, this, &InstallController::scheduleInstallCheck);
    connect(m_apkModel, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                if (roles.contains(Qt::CheckStateRole))
                    scheduleInstallCheck();
            });
    m_apkModel->setWarningIcon(m_controls.apkList->style()->standardIcon(QStyle::SP_MessageBoxWarning));
}

InstallController::~InstallController()
{
    m_installCheckTimer.stop();
    // The installs on the device lane use this controller's adapter.
    m_devices.deviceLane().shutdown(1500);
    m_installCheckLane.shutdown(1500);
}

void InstallController::install()
{
    const int n = std::min(m_apkModel->rowCount(), IndexTable::size());
    QList<bool> ticked(n);
    QStringList paths(n);
    for (int i = 0; i < n; ++i) {
        ticked[i] = m_controls.shown ? m_controls.shown->isPicked(i) : m_apkModel->isChecked(i);
        if (ticked[i])
            paths[i] = m_apkModel->row(i).filePath;
    }
    const QList<qint32> selection = TInstall::recordSelection(ticked);
    // A press during a run waits for it on the lane: the running worker still reads
    // SelIndex, so the waiting one writes its own record when it begins.
    WorkerLane &lane = m_devices.deviceLane();
    if (!lane.busy())
        TInstall::applySelection(selection);
    auto *worker = new TInstall(this, m_installView.get(), selection, paths);
    if (m_controls.shown)
        worker->setHiddenTicked(m_controls.shown->hiddenTickedCount());
    // What the run installed changes what the phone holds.
    connect(worker, &Worker::finished, this, &InstallController::scheduleInstallCheck);
    lane.start(worker);
}

void InstallController::scheduleInstallCheck()
{
    if (!shutdownRequested())
        m_installCheckTimer.start();
}

void InstallController::startInstallCheck()
{
    if (shutdownRequested())
        return;
    const quint64 request = ++*m_installCheckRequest;
    QList<InstallCheckItem> items;
    for (int i = 0; i < m_apkModel->rowCount(); ++i) {
        const ApkRow &row = m_apkModel->row(i);
        const ApkNeeds needs = apkNeeds(row);
        if (m_apkModel->isChecked(i) && needs.checkable())
            items.append({row.filePath, needs});
    }
    // The devices an install would go to now, from the tracker's list: no adb
    // call on this thread, and none at all while no device is attached.
    const DevicePlan plan = m_devices.plan(false);
    if (items.isEmpty() || !plan.ok() || plan.targets.isEmpty()) {
        m_apkModel->clearWarnings();
        return;
    }
    m_installCheckLane.start(
        new TInstallCheck(this, m_installCheckView.get(), plan.targets, items, m_installCheckRequest, request));
}

} // namespace vestrel
