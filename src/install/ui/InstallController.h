#pragma once

#include "common/DialogTypes.h"
#include "common/Worker.h"
#include "runner/TextBuffer.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <memory>

class QLabel;
class QProgressBar;
class QTableView;

namespace vestrel {

class ApkListModel;
class RowFilterModel;
class DeviceController;

// What the install run needs of the windows beyond its own controls.
class InstallHost
{
public:
    virtual ~InstallHost() = default;

    // The install-target group (0 phone, 1 SD card, 2 ask) and the reinstall box.
    virtual int installTarget() = 0;
    virtual bool reinstall() = 0;
    // defaultButton: the button Enter presses (NoButton: the dialog's standard one).
    virtual int MyMessageDialog(const QString &text, const QString &caption, DialogKind kind, DialogButtons buttons,
                                const QStringList &captions, DialogButton defaultButton) = 0;
    virtual void msg(const QString &mesg) = 0;
};

// The controls the install run shows its work in.
struct InstallControls
{
    QTableView *apkList = nullptr;    // sListView1: redrawn for outcome colours
    QLabel *status = nullptr;         // Label2
    QProgressBar *progress = nullptr; // ProgressBar1
    RowFilterModel *shown = nullptr;  // what sListView1 shows: installs take its ticked rows
};

// The install run over the APK list, on the device lane, and the check before
// installing. Lives on the UI thread.
class InstallController : public QObject
{
    Q_OBJECT
public:
    InstallController(InstallHost &host, DeviceController &devices, const InstallControls &controls,
                      ApkListModel *apkModel, QObject *parent = nullptr);
    ~InstallController() override;

    // "Установить выбранные": installs the ticked rows of the APK list that a
    // search shows.
    void install();

    // The check before installing, a short moment after the ticks, the rows or
    // the chosen device(s) changed (a burst of changes makes one check).
    void scheduleInstallCheck();
    static constexpr int InstallCheckDelayMs = 300;
    // No more checks: the program is ending.
    void stopChecks() { m_installCheckTimer.stop(); }
    WorkerLane &installCheckLane() { return m_installCheckLane; }
    bool installCheckPending() const { return m_installCheckTimer.isActive() || m_installCheckLane.busy(); }

    // Hidden buffer of the console output: Memo2.
    TextBuffer &installMemo() { return m_installMemo; }

private:
    class InstallAdapter;
    class InstallCheckAdapter;

    void startInstallCheck();

    InstallHost &m_host;
    DeviceController &m_devices;
    InstallControls m_controls;
    ApkListModel *m_apkModel;
    TextBuffer m_installMemo;
    std::unique_ptr<InstallAdapter> m_installView;
    std::unique_ptr<InstallCheckAdapter> m_installCheckView;
    QTimer m_installCheckTimer;
    // The number of the newest check asked for; an older one stops when it sees a newer.
    std::shared_ptr<std::atomic<quint64>> m_installCheckRequest = std::make_shared<std::atomic<quint64>>(0);
    // Declared last: destroyed first, so no worker outlives the adapters.
    WorkerLane m_installCheckLane;
};

} // namespace vestrel
