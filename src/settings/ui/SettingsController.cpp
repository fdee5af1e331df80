#include "settings/ui/SettingsController.h"

#include "common/ProgDir.h"
#include "device/AdbJob.h"
#include "device/InstallCommand.h"
#include "settings/IniFile.h"
#include "settings/SettingsStore.h"
#include "settings/ui/TForm2.h"
#include "widgets/Dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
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
    auto *job = new AdbJob(helpCommand(), HelpTimeoutMs, this);
    connect(job, &AdbJob::finished, this, [this, job](bool, const QString &output) {
        m_pairingProbed = ProbeState::Done;
        if (m_form && helpOffersPairing(output))
            m_form->Button6->show();
        job->deleteLater();
    });
    job->start();
}

void SettingsController::pairByCode()
{
    if (!m_form || m_pairing)
        return;
    // The phone's "Pair device with pairing code" screen shows both.
    QDialog dialog(m_form);
    dialog.setObjectName(u"PairDialog"_s);
    dialog.setWindowTitle(u"Сопряжение по коду"_s);
    auto *form = new QFormLayout(&dialog);
    auto *address = new QLineEdit(&dialog);
    address->setObjectName(u"PairAddress"_s);
    auto *code = new QLineEdit(&dialog);
    code->setObjectName(u"PairCode"_s);
    form->addRow(u"IP-адрес и порт:"_s, address);
    form->addRow(u"Код сопряжения:"_s, code);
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
    connect(job, &AdbJob::finished, this, [this, job, target](bool started, const QString &output) {
        m_pairing = false;
        job->deleteLater();
        QString text;
        if (!started)
            text = u"adb не запускается"_s;
        else if (pairSucceeded(output))
            text = u"Телефон сопряжён с "_s + target +
                   u". Подключитесь к адресу, который показывает экран «Отладка по Wi-Fi»."_s;
        else
            text = u"Сопряжение не удалось: "_s + output.trimmed();
        plainMessage(m_form ? static_cast<QWidget *>(m_form.data()) : m_host.hostWindow(), text);
    });
    job->start();
}

bool SettingsController::wifiChosen() const
{
    return m_form && m_form->wifiSelected();
}

} // namespace vestrel
