#include "device/ui/DeviceController.h"

#include "catalogue/ApkListModel.h"
#include "catalogue/ImageList.h"
#include "catalogue/RowTables.h"
#include "device/AppListModel.h"
#include "device/TGetApp.h"
#include "device/TInstall.h"
#include "widgets/ListColumns.h"

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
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
    int rowCount() override { return m_c.m_apkModel->rowCount(); }
    QString rowLabel(int row) override { return m_c.m_apkModel->row(row).label; }
    QString rowPath(int row) override { return m_c.m_apkModel->row(row).filePath; }
    int installTarget() override { return m_c.m_host.installTarget(); }
    bool reinstall() override { return m_c.m_host.reinstall(); }
    TextBuffer &memo() override { return m_c.m_installMemo; }
    void setProgressMaximum(int value) override { m_c.m_controls.progress->setMaximum(value); }
    void setProgressPosition(int value) override { m_c.m_controls.progress->setValue(value); }
    void setStatus(const QString &text) override { showLabelText(m_c.m_controls.installStatus, text); }
    void setFailReason(int row, const QString &reason) override { m_c.m_apkModel->setFailReason(row, reason); }
    void redrawList() override
    {
        m_c.m_apkModel->refreshColours();
        m_c.m_controls.apkList->viewport()->update();
    }
    int MyMessageDialog(const QString &text, const QString &caption, DialogKind kind, DialogButtons buttons,
                        const QStringList &captions) override
    {
        return m_c.m_host.MyMessageDialog(text, caption, kind, buttons, captions);
    }
    void msg(const QString &mesg) override { m_c.m_host.msg(mesg); }

private:
    DeviceController &m_c;
};

// The second tab as the installed-applications run sees it. UI thread only.
class DeviceController::AppListAdapter final : public AppListView
{
public:
    explicit AppListAdapter(DeviceController &c) : m_c(c) {}

    bool wifiChosen() override { return m_c.m_host.wifiChosen(); }
    void setStatus(const QString &text) override { showLabelText(m_c.m_controls.appStatus, text); }
    TextBuffer &memo() override { return m_c.m_appMemo; }
    AppListModel *model() override { return m_c.m_appModel; }
    ImageList *images() override { return m_c.m_appImages; }

private:
    DeviceController &m_c;
};

DeviceController::DeviceController(DeviceHost &host, const DeviceControls &controls, ApkListModel *apkModel,
                                   QObject *parent)
    : QObject(parent), m_host(host), m_controls(controls), m_apkModel(apkModel), m_appModel(new AppListModel(this)),
      m_appImages(new ImageList(this)), m_installView(std::make_unique<InstallAdapter>(*this)),
      m_appListView(std::make_unique<AppListAdapter>(*this))
{
    m_appModel->setImageList(m_appImages);
    QTableView *list = m_controls.appList;
    list->setModel(m_appModel);
    list->horizontalHeader()->setSectionsClickable(false);
    applyColumnWidths(list, appColumns);
}

DeviceController::~DeviceController()
{
    m_installLane.shutdown(1500);
    m_appLane.shutdown(1500);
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
    if (!m_installLane.busy()) {
        for (int i = 0; i < IndexTable::size(); ++i)
            SelIndex.set(i, i < n ? selection.at(i) : -1);
    }
    auto *worker = new TInstall(this, m_installView.get(), selection, paths);
    m_installWorker = worker;
    m_installLane.start(worker);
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

} // namespace vestrel
