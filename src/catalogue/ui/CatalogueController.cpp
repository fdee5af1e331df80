/*
 * Connects the APK table view with its model, its image list and two worker lanes. A chosen folder
 * or a drop becomes a ScanJob on the scan lane, and the end of that job starts a TGetIcons run on
 * the icon lane. Both kinds of job reach the model and the labels through the nested adapters. An
 * empty folder list or drop skips the scan and goes straight to the icon run.
 */
#include "catalogue/ui/CatalogueController.h"

#include "catalogue/ApkListModel.h"
#include "catalogue/ImageList.h"
#include "catalogue/RowTables.h"
#include "catalogue/ScanJob.h"
#include "catalogue/TGetIcons.h"
#include "common/ProgDir.h"
#include "widgets/FolderDialog.h"
#include "widgets/ListColumns.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// Width, minimum and maximum of each column of the APK list; the last three carry data.
constexpr ColumnWidth apkColumns[] = {{25, 24, 25}, {250, 250, 250}, {250, 150, 250}, {75, 74, 75},
                                      {75, 74, 75}, {0, 0, 1},       {0, 0, 1},       {0, 0, 1}};

QString foundText(int count)
{
    return CatalogueController::tr("Файлов найдено: %1").arg(count);
}

// Built when shown, so that it comes in the language loaded by then.
QString listFullText()
{
    // tr puts MaxRows in place of %n and picks the plural form of the loaded translation by that
    // number.
    return CatalogueController::tr("Список заполнен: в нём не больше %n файлов", nullptr, MaxRows);
}

} // namespace

// Gives an icon run the controller's model, images and status label. It keeps a reference to the
// controller that owns it, so no run may use it once the controller is gone.
class CatalogueController::IconAdapter final : public IconRunView
{
public:
    explicit IconAdapter(CatalogueController &c) : m_c(c) {}

    ApkListModel *model() override { return m_c.m_model; }
    ImageList *images() override { return m_c.m_images; }
    void setStatus(const QString &text) override { showLabelText(m_c.m_controls.statusLabel, text); }

private:
    CatalogueController &m_c;
};

// Answers a ScanJob from the controller's state and starts the icon run when the job ends.
class CatalogueController::ScanAdapter final : public ScanView
{
public:
    explicit ScanAdapter(CatalogueController &c) : m_c(c) {}

    ApkListModel *model() override { return m_c.m_model; }
    int startCount(bool afresh) override
    {
        // Without afresh the count goes on: after 12 files, a search that finds 5 more ends at 17.
        if (afresh)
            m_c.m_filesFound = 0;
        return m_c.m_filesFound;
    }
    void showCount(int total) override { m_c.showCount(total); }
    void finished(bool limitReached) override
    {
        // Its status texts would hide a notice shown now, so the run ends with it instead.
        const QString closing = limitReached ? listFullText() : u" "_s;
        // Shown now as well, until the icon run sets its first status text.
        if (limitReached)
            showLabelText(m_c.m_controls.statusLabel, listFullText());
        m_c.startIcons(closing);
    }

private:
    CatalogueController &m_c;
};

// The adapters receive *this while the controller is still being built; that works because their
// constructors just store the reference.
CatalogueController::CatalogueController(const CatalogueControls &controls, QObject *parent)
    : QObject(parent), m_controls(controls), m_model(new ApkListModel(this)), m_images(new ImageList(this)),
      m_iconView(std::make_unique<IconAdapter>(*this)), m_scanView(std::make_unique<ScanAdapter>(*this))
{
    resetRowTables();
    m_model->setImageList(m_images);
    QTableView *list = m_controls.apkList;
    list->setModel(m_model);
    QHeaderView *header = list->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    // The header has no sections until the model is set, so the widths must come after setModel.
    applyColumnWidths(list, apkColumns);
}

CatalogueController::~CatalogueController()
{
    // The scan lane stops first, because the end of a scan starts a run on the icon lane. Both
    // stop here in the body, while the adapters and the model that the jobs use still exist.
    m_scanLane.shutdown(1500);
    m_iconLane.shutdown(1500);
}

void CatalogueController::tickAll()
{
    m_model->tickAll();
}

void CatalogueController::sortByColumn(int column)
{
    m_model->sortByColumn(column);
    // Images are keyed by position: rebuild them in the new row order.
    m_images->clear();
    showLabelText(m_controls.statusLabel, tr("Синхронизация иконок."));
    QStringList files;
    files.reserve(m_model->rowCount());
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const QString shown = m_model->row(r).realIconPath;
        // Each row must add exactly one file, since image r belongs to the row at position r. A
        // row with an empty path or a missing file therefore gets the default icon instead of
        // being skipped.
        files << (!shown.isEmpty() && QFileInfo::exists(shown) ? shown : DefaultIcon());
    }
    m_images->loadFromFiles(files);
    showLabelText(m_controls.statusLabel, tr("Иконки загружены"));
    showLabelText(m_controls.statusLabel, u" "_s);
}

void CatalogueController::clear()
{
    // m_filesFound keeps its value, so a later search that does not count afresh goes on from it.
    m_model->clear();
}

void CatalogueController::chooseAndSearch()
{
    const QString folder = chooseFolder(m_controls.window);
    // No folder means no work at all, unlike an empty list given to startFolderSearch, which still
    // starts an icon run.
    if (folder.isEmpty())
        return;
    startFolderSearch({folder}, true);
}

void CatalogueController::addDropped(const QStringList &paths)
{
    if (paths.isEmpty()) {
        startIconRun();
        return;
    }
    // The false has no effect on a drop: ScanJob calls startCount for folder searches only, so
    // m_filesFound stays as it is.
    m_scanLane.start(newScanJob({}, paths, false));
}

void CatalogueController::startFolderSearch(const QStringList &folders, bool resetCounter)
{
    if (folders.isEmpty()) {
        startIconRun();
        return;
    }
    m_scanLane.start(newScanJob(folders, {}, resetCounter));
}

void CatalogueController::startIconRun()
{
    startIcons(u" "_s);
}

// closing: what the status label keeps when the run ends.
void CatalogueController::startIcons(const QString &closing)
{
    auto *worker = new TGetIcons(this, m_iconView.get());
    // Set before the lane gets the worker, because Execute may then run on another thread and
    // reads this text at its end.
    worker->setClosingStatus(closing);
    m_iconWorker = worker;
    m_iconLane.start(worker);
}

void CatalogueController::showCount(int total)
{
    // Kept as well as shown, because startCount hands this number to the next search.
    m_filesFound = total;
    showLabelText(m_controls.foundLabel, foundText(total));
}

// A folder search or a drop, then the icon run that follows every one.
Worker *CatalogueController::newScanJob(QStringList folders, QStringList dropped, bool resetCounter)
{
    // The job holds plain pointers to the controller and its scan adapter, so it must not outlive
    // them; the destructor shuts the lane down for that.
    return new ScanJob(this, m_scanView.get(), std::move(folders), std::move(dropped), resetCounter);
}

} // namespace vestrel
