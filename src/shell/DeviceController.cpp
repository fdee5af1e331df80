#include "shell/DeviceController.h"

#include "adb/AdbCommands.h"
#include "adb/AdbConnections.h"
#include "adb/AdbJob.h"
#include "adb/DeviceTracker.h"
#include "adb/TWifiSwitch.h"
#include "apklist/ApkListModel.h"
#include "apklist/RowTables.h"
#include "common/ProgDir.h"
#include "common/Shutdown.h"
#include "install/TInstall.h"
#include "install/TInstallCheck.h"
#include "lists/ImageList.h"
#include "phoneapps/AppListModel.h"
#include "phoneapps/TGetApp.h"
#include "phoneapps/TRemoveApps.h"
#include "settings/IniFile.h"
#include "widgets/Dialogs.h"
#include "widgets/ListColumns.h"

#include <QActionGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QStyle>
#include <QTableView>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// Width, minimum and maximum of each column of the installed-applications list;
// "Icon" carries data for the worker and stays out of sight.
constexpr ColumnWidth appColumns[] = {{25, 24, 25}, {250, 249, 250}, {250, 249, 250}, {0, 0, 1}};

} // namespace

// The window as the install run sees it. Called on the UI thread only.
class DeviceController::InstallAdapter final : public InstallView
{
public:
    explicit InstallAdapter(DeviceController &c) : m_c(c) {}

    bool wifiChosen() override { return m_c.m_host.wifiChosen(); }
    DeviceChoice deviceChoice() override { return m_c.m_choice; }
    int rowCount() override { return m_c.m_apkModel->rowCount(); }
    QString rowLabel(int row) override { return m_c.m_apkModel->row(row).label; }
    QString rowPath(int row) override { return m_c.m_apkModel->row(row).filePath; }
    QString rowPackage(int row) override { return m_c.m_apkModel->row(row).packageName; }
    int installTarget() override { return m_c.m_host.installTarget(); }
    bool reinstall() override { return m_c.m_host.reinstall(); }
    TextBuffer &memo() override { return m_c.m_installMemo; }
    void setProgressMaximum(int value) override { m_c.m_controls.progress->setMaximum(value); }
    void setProgressPosition(int value) override { m_c.m_controls.progress->setValue(value); }
    void setStatus(const QString &text) override { showLabelText(m_c.m_controls.installStatus, text); }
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
    DeviceController &m_c;
};

// The second tab as the installed-applications and removal runs see it. UI thread only.
class DeviceController::AppListAdapter final : public AppListView, public RemoveAppsView
{
public:
    explicit AppListAdapter(DeviceController &c) : m_c(c) {}

    bool wifiChosen() override { return m_c.m_host.wifiChosen(); }
    DeviceChoice deviceChoice() override { return m_c.m_choice; }
    void setListedDevice(const QString &serial) override { m_listed = serial; }
    QString listedDevice() override { return m_listed; }
    void setStatus(const QString &text) override { showLabelText(m_c.m_controls.appStatus, text); }
    TextBuffer &memo() override { return m_c.m_appMemo; }
    AppListModel *model() override { return m_c.m_appModel; }
    ImageList *images() override { return m_c.m_appImages; }
    void setProgressMaximum(int value) override { m_c.m_controls.appProgress->setMaximum(value); }
    void setProgressPosition(int value) override { m_c.m_controls.appProgress->setValue(value); }
    void msg(const QString &mesg) override { m_c.m_host.msg(mesg); }

private:
    DeviceController &m_c;
    QString m_listed;
};

// Switching a phone to WiFi as the window shows it. UI thread only.
class DeviceController::WifiSwitchAdapter final : public WifiSwitchView
{
public:
    explicit WifiSwitchAdapter(DeviceController &c) : m_c(c) {}

    void setStatus(const QString &text) override { showLabelText(m_c.m_controls.installStatus, text); }
    void storeWifiAddress(const Connection &address) override { m_c.m_host.storeWifiAddress(address); }
    void chooseDevice(const QString &serial) override
    {
        m_c.setChoice(DeviceChoice{serial, false});
        m_c.m_tracker->refresh();
    }
    void msg(const QString &mesg) override { m_c.m_host.msg(mesg); }

private:
    DeviceController &m_c;
};

// The APK list as the check before installing sees it. UI thread only.
class DeviceController::InstallCheckAdapter final : public InstallCheckView
{
public:
    explicit InstallCheckAdapter(DeviceController &c) : m_c(c) {}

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
    DeviceController &m_c;
};

DeviceController::DeviceController(DeviceHost &host, const DeviceControls &controls, ApkListModel *apkModel,
                                   QObject *parent)
    : QObject(parent), m_host(host), m_controls(controls), m_apkModel(apkModel), m_appModel(new AppListModel(this)),
      m_appImages(new ImageList(this)), m_installView(std::make_unique<InstallAdapter>(*this)),
      m_appListView(std::make_unique<AppListAdapter>(*this)),
      m_wifiSwitchView(std::make_unique<WifiSwitchAdapter>(*this)),
      m_installCheckView(std::make_unique<InstallCheckAdapter>(*this)), m_tracker(new DeviceTracker(this))
{
    connect(m_tracker, &DeviceTracker::devicesChanged, this, &DeviceController::fillMenu);
    connect(m_tracker, &DeviceTracker::devicesChanged, this, &DeviceController::followDevices);
    // The check before installing follows the devices, the rows and their ticks.
    m_installCheckTimer.setSingleShot(true);
    m_installCheckTimer.setInterval(InstallCheckDelayMs);
    connect(&m_installCheckTimer, &QTimer::timeout, this, &DeviceController::startInstallCheck);
    connect(m_tracker, &DeviceTracker::devicesChanged, this, &DeviceController::scheduleInstallCheck);
    connect(m_apkModel, &QAbstractItemModel::rowsInserted, this, &DeviceController::scheduleInstallCheck);
    connect(m_apkModel, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                if (roles.contains(Qt::CheckStateRole))
                    scheduleInstallCheck();
            });
    m_apkModel->setWarningIcon(m_controls.apkList->style()->standardIcon(QStyle::SP_MessageBoxWarning));
    // adb's stream does not tell when a network device stops answering: the
    // menu asks again each time it opens.
    if (m_controls.deviceMenu)
        connect(m_controls.deviceMenu, &QMenu::aboutToShow, m_tracker, &DeviceTracker::refresh);
    fillMenu();
    m_appModel->setImageList(m_appImages);
    QTableView *list = m_controls.appList;
    list->setModel(m_appModel);
    list->horizontalHeader()->setSectionsClickable(false);
    applyColumnWidths(list, appColumns);
}

DeviceController::~DeviceController()
{
    m_tracker->stop();
    m_installCheckTimer.stop();
    m_deviceLane.shutdown(1500);
    m_appLane.shutdown(1500);
    m_installCheckLane.shutdown(1500);
}

void DeviceController::install()
{
    const int n = std::min(m_apkModel->rowCount(), IndexTable::size());
    QList<bool> ticked(n);
    QStringList paths(n);
    for (int i = 0; i < n; ++i) {
        ticked[i] = m_apkModel->isChecked(i);
        if (ticked[i])
            paths[i] = m_apkModel->row(i).filePath;
    }
    const QList<qint32> selection = TInstall::recordSelection(ticked);
    // A press during a run waits for it on the lane: the running worker still reads
    // SelIndex, so the waiting one writes its own record when it begins.
    if (!m_deviceLane.busy())
        TInstall::applySelection(selection);
    auto *worker = new TInstall(this, m_installView.get(), selection, paths);
    // What the run installed changes what the phone holds.
    connect(worker, &Worker::finished, this, &DeviceController::scheduleInstallCheck);
    m_installWorker = worker;
    m_deviceLane.start(worker);
}

void DeviceController::listInstalled()
{
    // A press during a run waits for it on the lane; the list it would clear is
    // the running worker's, so the waiting one clears it when it begins.
    const bool running = m_appLane.busy();
    if (!running) {
        m_appModel->clear();
        m_appMemo.clear();
    }
    auto *worker = new TGetApp(this, m_appListView.get(), running);
    m_appWorker = worker;
    m_appLane.start(worker);
}

void DeviceController::removeTicked()
{
    const QList<TRemoveApps::Pick> picks = TRemoveApps::recordPicks(*m_appModel);
    if (picks.isEmpty())
        return;
    // Removal cannot be undone: Enter answers No.
    const int answer = m_host.MyMessageDialog(TRemoveApps::askText(int(picks.size())), tr("Удаление приложений"),
                                              DialogKind::Confirmation, DialogButton::Yes | DialogButton::No,
                                              {tr("Да"), tr("Нет")}, DialogButton::No);
    if (answer != ModalResult::Yes)
        return;
    // On the listing's lane: a listing pressed before waits ahead of it, one pressed
    // after waits behind it.
    auto *worker = new TRemoveApps(this, m_appListView.get(), listedDevice(), picks);
    m_appWorker = worker;
    m_appLane.start(worker);
}

QString DeviceController::listedDevice() const
{
    return m_appListView->listedDevice();
}

void DeviceController::startTracking()
{
    m_tracker->start();
}

void DeviceController::stopTracking()
{
    m_tracker->stop();
    m_installCheckTimer.stop();
}

void DeviceController::scheduleInstallCheck()
{
    if (!shutdownRequested())
        m_installCheckTimer.start();
}

void DeviceController::startInstallCheck()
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
    const QString wifi = m_host.wifiChosen() ? wifiSerial(connection()) : QString();
    const DevicePlan plan = planDevices(m_tracker->devices(), m_choice, wifi, false);
    if (items.isEmpty() || !plan.ok() || plan.targets.isEmpty()) {
        m_apkModel->clearWarnings();
        return;
    }
    m_installCheckLane.start(
        new TInstallCheck(this, m_installCheckView.get(), plan.targets, items, m_installCheckRequest, request));
}

void DeviceController::loadChoice()
{
    const IniFile ini(ConfigPath());
    m_choice = DeviceChoice::fromText(readDeviceChoice(ini));
    fillMenu();
}

void DeviceController::setChoice(const DeviceChoice &choice)
{
    m_choice = choice;
    IniFile ini(ConfigPath());
    if (!writeDeviceChoice(ini, choice.toText()))
        showError(m_controls.apkList->window(), ini.errorString());
    // Chosen from the menu, the item that called is still in its signal: the
    // menu is made again once that has returned.
    QMetaObject::invokeMethod(this, &DeviceController::fillMenu, Qt::QueuedConnection);
    scheduleInstallCheck();
    followDevices();
}

void DeviceController::followDevices()
{
    const QList<DeviceInfo> devices = m_tracker->devices();
    const QString wifi = m_host.wifiChosen() ? wifiSerial(connection()) : QString();
    // Words left by a run that found no device to work on; a running one writes its own.
    auto follow = [&](QLabel *status, const WorkerLane &lane, bool single) {
        const QString shown = status->text();
        const bool deviceProblem = shown == noDeviceText() || shown == unauthorizedText() ||
                                   shown == notAnsweringText() || shown == chooseDeviceText() ||
                                   shown == chooseOneDeviceText();
        if (deviceProblem && !lane.busy())
            showLabelText(status, planDevices(devices, m_choice, wifi, single).problem);
    };
    follow(m_controls.installStatus, m_deviceLane, false);
    follow(m_controls.appStatus, m_appLane, true);
}

QString DeviceController::pointedSerial() const
{
    if (m_choice.all)
        return {};
    const QList<DeviceInfo> devices = m_tracker->devices();
    QStringList usable;
    for (const DeviceInfo &d : devices) {
        if (d.serial == m_choice.serial)
            return d.serial;
        if (d.usable())
            usable.append(d.serial);
    }
    return usable.size() == 1 ? usable.constFirst() : QString();
}

void DeviceController::fillMenu()
{
    QMenu *menu = m_controls.deviceMenu;
    if (!menu)
        return;
    menu->clear();
    for (QActionGroup *old : menu->findChildren<QActionGroup *>(Qt::FindDirectChildrenOnly))
        delete old;
    auto *group = new QActionGroup(menu);
    const QList<DeviceInfo> devices = m_tracker->devices();
    const QString pointed = pointedSerial();
    bool pointedUsable = false;
    for (const DeviceInfo &d : devices) {
        QAction *item = menu->addAction(deviceTitle(d) + u" — "_s + deviceStateWords(d.state));
        item->setCheckable(true);
        item->setData(d.serial);
        item->setChecked(d.serial == pointed);
        group->addAction(item);
        if (d.serial == pointed)
            pointedUsable = d.usable();
        connect(item, &QAction::triggered, this, [this, serial = d.serial] { setChoice(DeviceChoice{serial, false}); });
    }
    if (devices.isEmpty())
        menu->addAction(tr("Нет подключённых устройств"))->setEnabled(false);
    menu->addSeparator();
    QAction *all = menu->addAction(tr("Все подключённые"));
    all->setObjectName(u"AllDevices"_s);
    all->setCheckable(true);
    all->setChecked(m_choice.all);
    group->addAction(all);
    connect(all, &QAction::triggered, this, [this] { setChoice(DeviceChoice{{}, true}); });
    menu->addSeparator();
    QAction *wifi = menu->addAction(tr("Подключить по WiFi"));
    wifi->setObjectName(u"WifiSwitch"_s);
    wifi->setEnabled(pointedUsable);
    connect(wifi, &QAction::triggered, this, &DeviceController::switchToWifi);
}

void DeviceController::switchToWifi()
{
    const QString serial = pointedSerial();
    if (serial.isEmpty()) {
        m_host.msg(m_tracker->devices().isEmpty() ? noDeviceText() : chooseOneDeviceText());
        return;
    }
    auto *worker = new TWifiSwitch(this, m_wifiSwitchView.get(), serial);
    m_installWorker = worker;
    m_deviceLane.start(worker);
}

void DeviceController::checkPairing(std::function<void(bool)> done)
{
    auto *job = new AdbJob(helpCommand(), HelpTimeoutMs, this);
    connect(job, &AdbJob::finished, this, [job, done = std::move(done)](bool, const QString &output) {
        job->deleteLater();
        done(helpOffersPairing(output));
    });
    job->start();
}

void DeviceController::pairByCode(QWidget *over)
{
    if (m_pairing)
        return;
    // The phone's "Pair device with pairing code" screen shows both.
    QDialog dialog(over);
    dialog.setObjectName(u"PairDialog"_s);
    dialog.setWindowTitle(tr("Сопряжение по коду"));
    auto *form = new QFormLayout(&dialog);
    auto *address = new QLineEdit(&dialog);
    address->setObjectName(u"PairAddress"_s);
    auto *code = new QLineEdit(&dialog);
    code->setObjectName(u"PairCode"_s);
    form->addRow(tr("IP-адрес и порт:"), address);
    form->addRow(tr("Код сопряжения:"), code);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    const QString target = address->text().trimmed();
    const QString secret = code->text().trimmed();
    if (target.isEmpty() || secret.isEmpty())
        return;

    m_pairing = true;
    auto *job = new AdbJob(pairCommand(target), PairTimeoutMs, this);
    // The code goes to adb's prompt, never onto its command line.
    job->setInput(secret.toUtf8() + '\n');
    QPointer<QWidget> window(over);
    connect(job, &AdbJob::finished, this, [this, job, target, window](bool started, const QString &output) {
        m_pairing = false;
        job->deleteLater();
        QString text;
        if (!started)
            text = tr("adb не запускается");
        else if (pairSucceeded(output))
            text = tr("Телефон сопряжён с %1. Подключитесь к адресу, который показывает экран «Отладка по Wi-Fi».")
                       .arg(target);
        else
            text = tr("Сопряжение не удалось: %1").arg(output.trimmed());
        plainMessage(window ? window.data() : m_controls.apkList->window(), text);
    });
    job->start();
}

} // namespace vestrel
