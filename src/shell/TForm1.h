#pragma once

#include "adb/ui/DeviceController.h"
#include "apklist/ui/ApkListController.h"
#include "install/ui/InstallController.h"
#include "phoneapps/ui/PhoneAppsController.h"
#include "settings/ui/SettingsController.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;

namespace vestrel {

class RadioGroup;
class TForm2;
class TForm3;

// The main window: its named controls (objectName too) and their handlers,
// each of which hands the work to the controller of its subsystem.
class TForm1 : public QMainWindow,
               private SettingsHost,
               private DeviceMenuHost,
               private InstallHost,
               private PhoneAppsHost
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Set by the program entry once the other two windows exist.
    void setWindows(TForm2 *settings, TForm3 *about);
    TForm2 *settingsWindow() const { return m_form2; }
    TForm3 *aboutWindow() const { return m_form3; }

    ApkListController *apkList() const { return m_apkList; }
    DeviceController *device() const { return m_device.get(); }
    InstallController *installer() const { return m_installer.get(); }
    PhoneAppsController *phoneApps() const { return m_phoneApps.get(); }
    SettingsController *settings() const { return m_settings; }

    // --- handlers of this window ---
    void FormCreate();
    void FormShow();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button12Click();
    void Button8Click();
    void Button9Click();
    void Button11Click();
    void N3Click();
    void RadioGroup1Click();

    // Dialogs (on the UI thread; workers reach them through their views).
    int MyMessageDialog(const QString &text, const QString &caption, DialogKind kind, DialogButtons buttons,
                        const QStringList &captions, DialogButton defaultButton) override;
    void msg(const QString &mesg) override;

    // APK list.
    void CheckBox1Click();
    void sListView1ColumnClick(int column);
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void N5Click();
    void WMDROPFILES(const QStringList &paths);
    // Files named on the command line, of this start or of a later one.
    void openFiles(const QStringList &paths) override;
    // A later start shows this window instead of its own.
    void bringToFront();

    // Device operations.
    void Button1Click();
    void Button10Click();

    // Settings store.
    void LoadALL();
    bool SaveALL();
    bool SavePos();

    // Ends the program: stops workers and their child processes, bounded in time.
    void endProgram();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildUi();
    void buildFirstTab();
    void buildSecondTab();
    // "Сканировать папки" can be pressed while the settings list folders and no search runs.
    void followFolderSearch();

    // SettingsHost
    QWidget *hostWindow() override { return this; }
    bool phoneMemoryChosen() override;
    void setPhoneMemoryChosen(bool chosen) override;
    void searchFoldersAtStart(const QStringList &folders) override;
    void checkPairing(std::function<void(bool)> done) override;
    void pairByCode(QWidget *over) override;
    // DeviceMenuHost
    bool wifiChosen() override;
    void storeWifiAddress(const Connection &address) override;
    // InstallHost
    int installTarget() override;
    bool reinstall() override;

    // --- controls ---
    QMenu *N1 = nullptr;   // "Файл"
    QAction *N5 = nullptr; // "Открыть APK…"
    QAction *N6 = nullptr; // "Поиск в папке…": Button3
    QAction *N7 = nullptr; // "Выход": Button6
    QMenu *N4 = nullptr;   // "Устройство"
    QMenu *N2 = nullptr;
    QAction *N3 = nullptr;
    QTabWidget *sPageControl1 = nullptr;
    QWidget *sTabSheet1 = nullptr;
    QWidget *sTabSheet2 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *FilterEdit1 = nullptr; // search over sListView1
    QTableView *sListView1 = nullptr;
    QFrame *Panel1 = nullptr;
    QPushButton *Button1 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    RadioGroup *RadioGroup1 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button3 = nullptr;
    QPushButton *Button4 = nullptr;
    QPushButton *Button5 = nullptr;
    QPushButton *Button6 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QLineEdit *FilterEdit2 = nullptr; // search over sListView2
    QTableView *sListView2 = nullptr;
    QFrame *Panel2 = nullptr;
    QPushButton *Button7 = nullptr;
    QPushButton *Button8 = nullptr;
    QPushButton *Button9 = nullptr;
    QPushButton *Button10 = nullptr;
    QPushButton *Button11 = nullptr;
    QPushButton *Button12 = nullptr; // "Сохранить на ПК…"
    QLabel *Label3 = nullptr;
    QProgressBar *ProgressBar2 = nullptr;

    SettingsController *m_settings = nullptr;
    ApkListController *m_apkList = nullptr;
    // Members, not children: destroyed after this window's destructor stopped the
    // workers and before its controls, the two runs' controllers before the
    // device controller whose lane and choice they use.
    std::unique_ptr<DeviceController> m_device;
    std::unique_ptr<InstallController> m_installer;
    std::unique_ptr<PhoneAppsController> m_phoneApps;
    TForm2 *m_form2 = nullptr;
    TForm3 *m_form3 = nullptr;
    bool m_shown = false;
    bool m_ending = false;
};

} // namespace vestrel
