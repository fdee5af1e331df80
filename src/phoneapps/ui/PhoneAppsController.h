#pragma once

#include "common/DialogTypes.h"
#include "common/Worker.h"
#include "phoneapps/TSaveApps.h"
#include "runner/TextBuffer.h"

#include <QObject>
#include <QStringList>

#include <memory>

class QLabel;
class QMenu;
class QLineEdit;
class QProgressBar;
class QTableView;

namespace vestrel {

class AppListModel;
class DeviceController;
class ImageList;
class RowFilterModel;

// What the listing and removal runs need of the windows beyond their own controls.
class PhoneAppsHost
{
public:
    virtual ~PhoneAppsHost() = default;

    // defaultButton: the button Enter presses (NoButton: the dialog's standard one).
    virtual int MyMessageDialog(const QString &text, const QString &caption, DialogKind kind, DialogButtons buttons,
                                const QStringList &captions, DialogButton defaultButton) = 0;
    virtual void msg(const QString &mesg) = 0;
    // Files saved from the phone join the APK list, as dropped files do.
    virtual void openFiles(const QStringList &paths) = 0;
};

// The controls of the installed-applications tab.
struct PhoneAppsControls
{
    QTableView *appList = nullptr;    // sListView2
    QLabel *status = nullptr;         // Label3
    QProgressBar *progress = nullptr; // ProgressBar2
    QLineEdit *searchField = nullptr; // FilterEdit2
};

// The installed-applications list: its model, image list and worker lane, the
// listing run and the removal run. Lives on the UI thread.
class PhoneAppsController : public QObject
{
    Q_OBJECT
public:
    PhoneAppsController(PhoneAppsHost &host, DeviceController &devices, const PhoneAppsControls &controls,
                        QObject *parent = nullptr);
    ~PhoneAppsController() override;

    // "Получить список приложений": lists the phone's applications.
    void listInstalled();
    // "Удалить выбранные": asks, then removes the ticked applications from the
    // phone the list came from.
    void removeTicked();
    // "Сохранить на ПК…": asks for a folder, then saves the ticked applications
    // the search shows, of the phone the list came from, into it. Files already
    // there are asked about once the run has ended; the saved files join the
    // APK list.
    void saveTicked();
    // "Очистить список": empties the list (rows, ticks, images, status). A run
    // going on works on the rows by position, so the list is emptied once it
    // and the runs pressed before have ended.
    void clearList();

    // The context menu of the row at position row (null for none): copy its
    // package name; save it to the PC (with the other ticked rows shown when
    // it is ticked itself, as the button does; else that row alone).
    QMenu *rowMenu(int row);

    AppListModel *appModel() const { return m_appModel; }
    ImageList *appImages() const { return m_appImages; }
    // What sListView2 shows: the rows the search field lets through.
    RowFilterModel *appFilter() const { return m_appFilter; }
    // Hidden buffer of the console output: Memo3.
    TextBuffer &appMemo() { return m_appMemo; }
    WorkerLane &appLane() { return m_appLane; }
    // The device the installed-applications list came from.
    QString listedDevice() const;

private:
    class AppListAdapter;

    // The status label's words on why no device could be used follow the devices.
    void followDevices();
    void emptyList();
    void showShown();
    void saveApps(const QList<TRemoveApps::Pick> &picks, int hiddenTicked);
    void saveEnded(const SaveRunEnd &end);
    void askReplace(const SaveRunEnd &end);

    PhoneAppsHost &m_host;
    DeviceController &m_devices;
    PhoneAppsControls m_controls;
    AppListModel *m_appModel;
    ImageList *m_appImages;
    RowFilterModel *m_appFilter;
    bool m_shownCounted = false;
    TextBuffer m_appMemo;
    std::unique_ptr<AppListAdapter> m_appListView;
    // Declared last: destroyed first, so no worker outlives the adapter.
    WorkerLane m_appLane;
};

} // namespace vestrel
