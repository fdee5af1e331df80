#include "settings/ui/SettingsController.h"

#include "common/ProgDir.h"
#include "settings/IniFile.h"
#include "settings/SettingsStore.h"
#include "settings/ui/TForm2.h"
#include "widgets/Dialogs.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace vestrel {

SettingsController::SettingsController(SettingsHost &host, QObject *parent) : QObject(parent), m_host(host) {}

bool SettingsController::loadAll()
{
    if (!m_form)
        return false;
    TForm2 &form = *m_form;
    const IniFile ini(ConfigPath());
    QString error;
    // Missing "IP" and "port" keys keep what the fields show now.
    const LoadedSettings loaded = readSettings(ini, form.Edit1->text(), form.Edit2->text(), &error);
    const SettingsValues &v = loaded.values;

    SavePosFlag = v.savePos;
    form.CheckBox2->setChecked(v.savePos);
    ScanAtStartFlag = v.scanAtStart;
    form.CheckBox1->setChecked(v.scanAtStart);
    UsbFlag = v.usb;
    m_host.setPhoneMemoryChosen(v.usb);
    form.Edit1->setText(v.ip);
    form.Edit2->setText(v.port);
    setConnection({v.ip, v.port});

    form.sListView1->clear();
    if (!loaded.foldersValid) {
        showError(form.isVisible() ? static_cast<QWidget *>(&form) : m_host.hostWindow(), error);
        return false;
    }
    form.setFolders(v.folders);
    return true;
}

bool SettingsController::saveAll()
{
    if (!m_form)
        return false;
    TForm2 &form = *m_form;
    IniFile ini(ConfigPath());
    SettingsValues v;
    v.savePos = form.CheckBox2->isChecked();
    v.scanAtStart = form.CheckBox1->isChecked();
    v.usb = m_host.phoneMemoryChosen();
    v.ip = form.Edit1->text();
    v.port = form.Edit2->text();
    v.folders = form.folders();
    bool ok = writeSettings(ini, v);
    // The next connect goes to the address just saved, not the one loaded before.
    if (ok)
        setConnection({v.ip, v.port});
    if (ok) {
        m_winTop = m_host.hostWindow()->y();
        m_winLeft = m_host.hostWindow()->x();
        ok = writePosition(ini, m_winTop, m_winLeft);
    }
    if (!ok)
        showError(&form, ini.errorString());
    return ok;
}

bool SettingsController::savePos()
{
    IniFile ini(ConfigPath());
    m_winTop = m_host.hostWindow()->y();
    m_winLeft = m_host.hostWindow()->x();
    if (writePosition(ini, m_winTop, m_winLeft))
        return true;
    showError(m_host.hostWindow(), ini.errorString());
    return false;
}

void SettingsController::setWindow(TForm2 *form)
{
    if (m_form && m_form->sListView1)
        m_form->sListView1->model()->disconnect(this);
    m_form = form;
    if (!form)
        return;
    QAbstractItemModel *list = form->sListView1->model();
    connect(list, &QAbstractItemModel::rowsInserted, this, &SettingsController::foldersChanged);
    connect(list, &QAbstractItemModel::rowsRemoved, this, &SettingsController::foldersChanged);
    connect(list, &QAbstractItemModel::modelReset, this, &SettingsController::foldersChanged);
    connect(list, &QAbstractItemModel::dataChanged, this, &SettingsController::foldersChanged);
}

QStringList SettingsController::folders() const
{
    QStringList listed;
    if (!m_form)
        return listed;
    // "none" is what the list holds for a folder config.ini does not name.
    for (const QString &folder : m_form->folders()) {
        if (!folder.trimmed().isEmpty() && folder != Ini::NoFolder)
            listed.append(folder);
    }
    return listed;
}

void SettingsController::startup()
{
    const IniFile ini(ConfigPath());
    QString error;
    const StartupSettings s = readStartup(ini, &error);
    SavePosFlag = s.restorePos;
    if (s.restorePos) {
        // Top from "x", left from "y", applied as stored.
        m_winTop = s.top;
        m_winLeft = s.left;
        m_host.hostWindow()->move(m_winLeft, m_winTop);
    }
    ScanAtStartFlag = s.scan;
    if (!s.scan)
        return;
    if (!s.folders) {
        showError(m_host.hostWindow(), error);
        return;
    }
    // Searches off the UI thread, then one icon run (also for an empty list).
    m_host.searchFoldersAtStart(*s.folders);
}

bool SettingsController::storeWifiAddress(const Connection &address)
{
    if (m_form) {
        m_form->Edit1->setText(address.ip);
        m_form->Edit2->setText(address.port);
    }
    setConnection(address);
    IniFile ini(ConfigPath());
    if (writeWifiAddress(ini, address))
        return true;
    showError(m_host.hostWindow(), ini.errorString());
    return false;
}

void SettingsController::probePairing()
{
    if (m_pairingProbed != ProbeState::NotYet)
        return;
    m_pairingProbed = ProbeState::Running;
    QPointer<SettingsController> self(this);
    m_host.checkPairing([self](bool available) {
        if (!self)
            return;
        self->m_pairingProbed = ProbeState::Done;
        if (self->m_form && available)
            self->m_form->Button6->show();
    });
}

void SettingsController::pairByCode()
{
    if (m_form)
        m_host.pairByCode(m_form);
}

bool SettingsController::wifiChosen() const
{
    return m_form && m_form->wifiSelected();
}

} // namespace vestrel
