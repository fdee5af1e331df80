// The main window's settings operations: LoadALL, SaveALL, SavePos and the
// start-up step of FormShow.

#include "common/ProgDir.h"
#include "settings/IniFile.h"
#include "settings/SettingsStore.h"
#include "settings/ui/TForm2.h"
#include "shell/RadioGroup.h"
#include "shell/TForm1.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>

namespace vestrel {

bool loadAllSettings(TForm1 &main, TForm2 &form)
{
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
    main.RadioGroup1->setItemIndex(v.usb ? 0 : 1);
    form.Edit1->setText(v.ip);
    form.Edit2->setText(v.port);
    setConnection({v.ip, v.port});

    form.sListView1->clear();
    if (!loaded.foldersValid) {
        showError(form.isVisible() ? static_cast<QWidget *>(&form) : &main, error);
        return false;
    }
    form.setFolders(v.folders);
    return true;
}

bool saveAllSettings(TForm1 &main, TForm2 &form)
{
    IniFile ini(ConfigPath());
    SettingsValues v;
    v.savePos = form.CheckBox2->isChecked();
    v.scanAtStart = form.CheckBox1->isChecked();
    v.usb = main.RadioGroup1->itemIndex() == 0;
    v.ip = form.Edit1->text();
    v.port = form.Edit2->text();
    v.folders = form.folders();
    bool ok = writeSettings(ini, v);
    if (ok) {
        main.WinTop = main.y();
        main.WinLeft = main.x();
        ok = writePosition(ini, main.WinTop, main.WinLeft);
    }
    if (!ok)
        showError(&form, ini.errorString());
    return ok;
}

void TForm1::LoadALL()
{
    if (m_form2)
        loadAllSettings(*this, *m_form2);
}

bool TForm1::SaveALL()
{
    return m_form2 && saveAllSettings(*this, *m_form2);
}

bool TForm1::SavePos()
{
    IniFile ini(ConfigPath());
    WinTop = y();
    WinLeft = x();
    if (writePosition(ini, WinTop, WinLeft))
        return true;
    showError(this, ini.errorString());
    return false;
}

void TForm1::startupStep()
{
    const IniFile ini(ConfigPath());
    QString error;
    const StartupSettings s = readStartup(ini, &error);
    SavePosFlag = s.restorePos;
    if (s.restorePos) {
        // Top from "x", left from "y", applied as stored.
        WinTop = s.top;
        WinLeft = s.left;
        move(WinLeft, WinTop);
    }
    ScanAtStartFlag = s.scan;
    if (!s.scan)
        return;
    if (!s.folders) {
        showError(this, error);
        return;
    }
    // Searches off the UI thread, then one icon run (also for an empty list).
    startFolderSearch(*s.folders, false);
}

} // namespace vestrel
