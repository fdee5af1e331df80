#pragma once

#include "adb/Devices.h"
#include "common/Worker.h"
#include "install/InstallCheck.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

namespace vestrel {

// One ticked row as the check takes it at its start; rows are told apart by
// their files, so a list sorted or added to meanwhile keeps its marks right.
struct InstallCheckItem
{
    QString filePath;
    ApkNeeds needs;
};

// A row's warning as the check found it (empty: nothing against it).
struct InstallCheckMark
{
    QString filePath;
    QString warning;
};

// Where the check shows what it found. Called on the UI thread.
class InstallCheckView
{
public:
    virtual ~InstallCheckView() = default;
    // Replaces the warnings of the APK list with these, unless a newer check
    // was asked for since request.
    virtual void showWarnings(quint64 request, const QList<InstallCheckMark> &marks) = 0;
};

// The check before installing: reads the Android version, ABIs and installed
// version codes of the chosen devices and compares them with the ticked rows.
// A newer request makes it stop at its next command; it never waits for an
// install and nothing of it stops one.
class TInstallCheck : public Worker
{
    Q_OBJECT
public:
    // latest: the number of the newest request; this run's is request.
    TInstallCheck(QObject *context, InstallCheckView *view, QList<DeviceInfo> targets, QList<InstallCheckItem> items,
                  std::shared_ptr<std::atomic<quint64>> latest, quint64 request);

    void Execute() override;

    // How long one command of the check may take.
    static constexpr int CommandTimeoutMs = 10000;

private:
    bool superseded() const;
    PhoneState readPhone(const DeviceInfo &device, const QStringList &packages);

    QPointer<QObject> m_context;
    InstallCheckView *m_view;
    QList<DeviceInfo> m_targets;
    QList<InstallCheckItem> m_items;
    std::shared_ptr<std::atomic<quint64>> m_latest;
    quint64 m_request;
};

} // namespace vestrel
