#include "phoneapps/ui/PhoneAppsController.h"

#include "adb/DeviceTracker.h"
#include "adb/ui/DeviceController.h"
#include "common/Shutdown.h"
#include "lists/ImageList.h"
#include "lists/RowFilterModel.h"
#include "phoneapps/AppListModel.h"
#include "phoneapps/TGetApp.h"
#include "phoneapps/TRemoveApps.h"
#include "phoneapps/TSaveApps.h"
#include "widgets/FolderDialog.h"
#include "widgets/ListColumns.h"
#include "widgets/SearchField.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTableView>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// Width, minimum and maximum of each column of the installed-applications list;
// "Icon" carries data for the worker and stays out of sight.
constexpr ColumnWidth appColumns[] = {{25, 24, 25}, {250, 249, 250}, {250, 249, 250}, {0, 0, 1}};

} // namespace

// The second tab as the installed-applications and removal runs see it. UI thread only.
class PhoneAppsController::AppListAdapter final : public AppListView, public SaveAppsView
{
public:
    explicit AppListAdapter(PhoneAppsController &c) : m_c(c) {}

    bool wifiChosen() override { return m_c.m_devices.wifiChosen(); }
    DeviceChoice deviceChoice() override { return m_c.m_devices.choice(); }
    void setListedDevice(const QString &serial) override { m_listed = serial; }
    QString listedDevice() override { return m_listed; }
    void setStatus(const QString &text) override { showLabelText(m_c.m_controls.status, text); }
    TextBuffer &memo() override { return m_c.m_appMemo; }
    AppListModel *model() override { return m_c.m_appModel; }
    ImageList *images() override { return m_c.m_appImages; }
    void setProgressMaximum(int value) override { m_c.m_controls.progress->setMaximum(value); }
    void setProgressPosition(int value) override { m_c.m_controls.progress->setValue(value); }
    void msg(const QString &mesg) override { m_c.m_host.msg(mesg); }
    void saveEnded(const SaveRunEnd &end) override { m_c.saveEnded(end); }

private:
    PhoneAppsController &m_c;
    QString m_listed;
};

PhoneAppsController::PhoneAppsController(PhoneAppsHost &host, DeviceController &devices,
                                         const PhoneAppsControls &controls, QObject *parent)
    : QObject(parent), m_host(host), m_devices(devices), m_controls(controls), m_appModel(new AppListModel(this)),
      m_appImages(new ImageList(this)), m_appFilter(new RowFilterModel(this)),
      m_appListView(std::make_unique<AppListAdapter>(*this))
{
    connect(m_devices.tracker(), &DeviceTracker::devicesChanged, this, &PhoneAppsController::followDevices);
    connect(&m_devices, &DeviceController::choiceChanged, this, &PhoneAppsController::followDevices);
    m_appModel->setImageList(m_appImages);
    QTableView *list = m_controls.appList;
    // The view shows the model through the filter; the runs keep addressing
    // every row by its own position.
    m_appFilter->setSourceModel(m_appModel);
    list->setModel(m_appFilter);
    if (QLineEdit *field = m_controls.searchField) {
        setUpSearchField(field);
        connect(field, &QLineEdit::textChanged, this, [this](const QString &text) {
            m_appFilter->setSearchText(text);
            showShown();
        });
        connect(m_appFilter, &QAbstractItemModel::rowsInserted, this, &PhoneAppsController::showShown);
        connect(m_appFilter, &QAbstractItemModel::rowsRemoved, this, &PhoneAppsController::showShown);
        connect(m_appFilter, &QAbstractItemModel::modelReset, this, &PhoneAppsController::showShown);
    }
    list->horizontalHeader()->setSectionsClickable(false);
    applyColumnWidths(list, appColumns);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        popUpRowMenu(m_controls.appList, pos, [this](int row) { return rowMenu(row); });
    });
}

QMenu *PhoneAppsController::rowMenu(int row)
{
    if (row < 0 || row >= m_appModel->rowCount())
        return nullptr;
    // Taken now: the run may change the list before an item is chosen.
    const QString package = m_appModel->row(row).package;
    auto *menu = new QMenu(m_controls.appList);
    menu->setObjectName(u"appRowMenu"_s);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copy = menu->addAction(tr("Копировать имя пакета"), this,
                                    [package] { QGuiApplication::clipboard()->setText(package); });
    copy->setObjectName(u"copyPackage"_s);
    // A ticked row saves every ticked row shown, as the button; another row itself.
    QList<TRemoveApps::Pick> picks{{row, package, m_appModel->row(row).fileName}};
    int hidden = 0;
    if (m_appFilter->isPicked(row)) {
        picks = TRemoveApps::recordPicks(*m_appModel, m_appFilter);
        hidden = m_appFilter->hiddenTickedCount();
    }
    QAction *save = menu->addAction(tr("Сохранить на ПК…"), this, [this, picks, hidden] { saveApps(picks, hidden); });
    save->setObjectName(u"saveToPc"_s);
    // A listing of file names only names no package.
    copy->setEnabled(!package.isEmpty());
    save->setEnabled(!package.isEmpty());
    return menu;
}

PhoneAppsController::~PhoneAppsController()
{
    m_appLane.shutdown(1500);
}

void PhoneAppsController::listInstalled()
{
    // A press during a run waits for it on the lane; the list it would clear is
    // the running worker's, so the waiting one clears it when it begins.
    const bool running = m_appLane.busy();
    if (!running) {
        m_appModel->clear();
        m_appMemo.clear();
    }
    m_appLane.start(new TGetApp(this, m_appListView.get(), running));
}

void PhoneAppsController::clearList()
{
    if (!m_appLane.busy()) {
        emptyList();
        return;
    }
    m_appLane.start(new UiStepWorker(this, [this] { emptyList(); }));
}

void PhoneAppsController::emptyList()
{
    // The status first: a search in the field then says that it shows none.
    showLabelText(m_controls.status, QString(20, QLatin1Char(' ')));
    m_controls.progress->setValue(0);
    m_appModel->clear();
    m_appImages->clear();
    m_appMemo.clear();
}

void PhoneAppsController::removeTicked()
{
    const QList<TRemoveApps::Pick> picks = TRemoveApps::recordPicks(*m_appModel, m_appFilter);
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
    auto *run = new TRemoveApps(this, m_appListView.get(), listedDevice(), picks);
    run->setHiddenTicked(m_appFilter->hiddenTickedCount());
    m_appLane.start(run);
}

void PhoneAppsController::saveTicked()
{
    saveApps(TRemoveApps::recordPicks(*m_appModel, m_appFilter), m_appFilter->hiddenTickedCount());
}

void PhoneAppsController::saveApps(const QList<TRemoveApps::Pick> &picks, int hiddenTicked)
{
    if (picks.isEmpty())
        return;
    const QString folder = chooseFolder(m_controls.appList ? m_controls.appList->window() : nullptr);
    if (folder.isEmpty())
        return;
    TSaveApps::Carried carried;
    carried.hiddenTicked = hiddenTicked;
    m_appLane.start(new TSaveApps(this, m_appListView.get(), listedDevice(), picks, folder, QDir::tempPath(),
                                  ExistingFile::Keep, carried));
}

// Called while the worker waits: what asks or opens windows comes after it.
void PhoneAppsController::saveEnded(const SaveRunEnd &end)
{
    QMetaObject::invokeMethod(
        this,
        [this, end] {
            if (shutdownRequested())
                return;
            if (!end.written.isEmpty())
                m_host.openFiles(end.written);
            if (!end.existing.isEmpty())
                askReplace(end);
        },
        Qt::QueuedConnection);
}

void PhoneAppsController::askReplace(const SaveRunEnd &end)
{
    // Enter keeps the files there.
    const int answer = m_host.MyMessageDialog(TSaveApps::replaceText(end.existingFiles), tr("Сохранение приложений"),
                                              DialogKind::Confirmation, DialogButton::Yes | DialogButton::No,
                                              {tr("Заменить"), tr("Пропустить")}, DialogButton::No);
    if (shutdownRequested())
        return;
    if (answer != ModalResult::Yes) {
        SaveRunEnd kept = end;
        kept.kept = int(end.existing.size());
        for (const TRemoveApps::Pick &pick : end.existing) {
            if (TRemoveApps::holds(*m_appModel, pick))
                m_appModel->setOutcome(pick.row, RowOutcome::Kept, TSaveApps::keptText());
        }
        m_host.msg(TSaveApps::summaryText(kept));
        return;
    }
    // The replacing run goes on with the counts of this one, into the files
    // that were there before it.
    const TSaveApps::Carried carried{end.saved, end.total - int(end.existing.size()), end.hiddenTicked,
                                     end.failReasons};
    m_appLane.start(new TSaveApps(this, m_appListView.get(), end.serial, end.existing, end.folder, QDir::tempPath(),
                                  ExistingFile::Replace, carried, end.existingFiles));
}

QString PhoneAppsController::listedDevice() const
{
    return m_appListView->listedDevice();
}

// While a search hides rows the status says how many show; it is emptied once
// the search is.
void PhoneAppsController::showShown()
{
    if (m_appFilter->filtering())
        showLabelText(m_controls.status, shownOfHeldText(m_appFilter->rowCount(), m_appModel->rowCount()));
    else if (m_shownCounted)
        showLabelText(m_controls.status, QString(20, QLatin1Char(' ')));
    m_shownCounted = m_appFilter->filtering();
}

void PhoneAppsController::followDevices()
{
    m_devices.followDevices(m_controls.status, m_appLane, true);
}

} // namespace vestrel
