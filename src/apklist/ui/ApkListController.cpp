#include "apklist/ui/ApkListController.h"

#include "apklist/ApkListModel.h"
#include "apklist/RowTables.h"
#include "apklist/ScanJob.h"
#include "apklist/TGetIcons.h"
#include "common/ProgDir.h"
#include "lists/ImageList.h"
#include "lists/RowFilterModel.h"
#include "widgets/FolderDialog.h"
#include "widgets/ListColumns.h"
#include "widgets/SearchField.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// Width, minimum and maximum of each column of the APK list; the last three carry data.
constexpr ColumnWidth apkColumns[] = {{25, 24, 25}, {250, 250, 250}, {250, 150, 250}, {75, 74, 75},
                                      {75, 74, 75}, {0, 0, 1},       {0, 0, 1},       {0, 0, 1}};

QString foundText(int count)
{
    return ApkListController::tr("Файлов найдено: %1").arg(count);
}

// Built when shown, so that it comes in the language loaded by then.
QString listFullText()
{
    return ApkListController::tr("Список заполнен: в нём не больше %n файлов", nullptr, MaxRows);
}

QString missingText(const QStringList &missing)
{
    if (missing.size() == 1)
        return ApkListController::tr("Файл не найден: %1").arg(missing.first());
    return ApkListController::tr("Файлы не найдены: %1").arg(missing.join(u", "_s));
}

// Drops, the command line and searches name a file the same way, so that a
// file met again is known by its path.
QStringList absolutePaths(const QStringList &paths)
{
    QStringList out;
    out.reserve(paths.size());
    for (const QString &path : paths)
        out.append(path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    return out;
}

} // namespace

class ApkListController::IconAdapter final : public IconRunView
{
public:
    explicit IconAdapter(ApkListController &c) : m_c(c) {}

    ApkListModel *model() override { return m_c.m_model; }
    ImageList *images() override { return m_c.m_images; }
    void setStatus(const QString &text) override { showLabelText(m_c.m_controls.statusLabel, text); }

private:
    ApkListController &m_c;
};

class ApkListController::ScanAdapter final : public ScanView
{
public:
    explicit ScanAdapter(ApkListController &c) : m_c(c) {}

    ApkListModel *model() override { return m_c.m_model; }
    void finished(bool limitReached, const QStringList &missing) override
    {
        // Its status texts would hide a notice shown now, so the run ends with it instead.
        QStringList notices;
        if (!missing.isEmpty())
            notices << missingText(missing);
        if (limitReached)
            notices << listFullText();
        const QString closing = notices.isEmpty() ? u" "_s : notices.join(u"  "_s);
        if (!notices.isEmpty())
            showLabelText(m_c.m_controls.statusLabel, closing);
        m_c.startIcons(closing);
    }

private:
    ApkListController &m_c;
};

ApkListController::ApkListController(const ApkListControls &controls, QObject *parent)
    : QObject(parent), m_controls(controls), m_model(new ApkListModel(this)), m_images(new ImageList(this)),
      m_filter(new RowFilterModel(this)), m_iconView(std::make_unique<IconAdapter>(*this)),
      m_scanView(std::make_unique<ScanAdapter>(*this))
{
    resetRowTables();
    m_model->setImageList(m_images);
    QTableView *list = m_controls.apkList;
    // The view shows the model through the filter; the model, its workers and
    // its images keep addressing every row by its own position.
    m_filter->setSourceModel(m_model);
    list->setModel(m_filter);
    // Label1 counts the files in the list, however they came.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &ApkListController::showCount);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ApkListController::showCount);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &ApkListController::showCount);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        popUpRowMenu(m_controls.apkList, pos, [this](int row) { return rowMenu(row); });
    });
    if (QLineEdit *field = m_controls.searchField) {
        setUpSearchField(field);
        connect(field, &QLineEdit::textChanged, this, [this](const QString &text) {
            m_filter->setSearchText(text);
            showShown();
        });
        connect(m_filter, &QAbstractItemModel::rowsInserted, this, &ApkListController::showShown);
        connect(m_filter, &QAbstractItemModel::rowsRemoved, this, &ApkListController::showShown);
        connect(m_filter, &QAbstractItemModel::modelReset, this, &ApkListController::showShown);
    }
    QHeaderView *header = list->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    applyColumnWidths(list, apkColumns);
}

ApkListController::~ApkListController()
{
    m_scanLane.shutdown(1500);
    m_iconLane.shutdown(1500);
}

void ApkListController::tickAll()
{
    m_model->tickAll(m_filter);
}

void ApkListController::sortByColumn(int column)
{
    m_model->sortByColumn(column);
    // Images are keyed by position: rebuild them in the new row order.
    m_images->clear();
    showLabelText(m_controls.statusLabel, tr("Синхронизация иконок."));
    QStringList files;
    files.reserve(m_model->rowCount());
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const QString shown = m_model->row(r).realIconPath;
        files << (!shown.isEmpty() && QFileInfo::exists(shown) ? shown : DefaultIcon());
    }
    m_images->loadFromFiles(files);
    showLabelText(m_controls.statusLabel, tr("Иконки загружены"));
    showLabelText(m_controls.statusLabel, u" "_s);
}

void ApkListController::clear()
{
    m_model->clear();
}

void ApkListController::chooseAndSearch()
{
    const QString folder = chooseFolder(m_controls.window);
    if (folder.isEmpty())
        return;
    startFolderSearch({folder});
}

void ApkListController::chooseAndAddFiles()
{
    const QStringList files = chooseApkFiles(m_controls.window);
    // A cancel adds nothing and starts no run.
    if (!files.isEmpty())
        addDropped(files);
}

void ApkListController::addDropped(const QStringList &paths)
{
    if (paths.isEmpty()) {
        startIconRun();
        return;
    }
    m_scanLane.start(newScanJob({}, absolutePaths(paths)));
}

void ApkListController::startFolderSearch(const QStringList &folders)
{
    if (folders.isEmpty()) {
        startIconRun();
        return;
    }
    m_scanLane.start(newScanJob(absolutePaths(folders), {}));
}

void ApkListController::startIconRun()
{
    startIcons(u" "_s);
}

// closing: what the status label keeps when the run ends.
void ApkListController::startIcons(const QString &closing)
{
    auto *worker = new TGetIcons(this, m_iconView.get());
    worker->setClosingStatus(closing);
    m_iconWorker = worker;
    m_iconLane.start(worker);
}

void ApkListController::showCount()
{
    showLabelText(m_controls.foundLabel, foundText(m_model->rowCount()));
}

QMenu *ApkListController::rowMenu(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return nullptr;
    const ApkRow &listed = m_model->row(row);
    // The path, not the position: a sort or a removal may move the row first.
    const QString path = listed.filePath;
    auto *menu = new QMenu(m_controls.apkList);
    menu->setObjectName(u"apkRowMenu"_s);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *open = menu->addAction(tr("Открыть папку с файлом"), this, [this, path] { openFolderOf(path); });
    open->setObjectName(u"openFolder"_s);
    QAction *copy = menu->addAction(tr("Копировать имя пакета"), this, [this, path] { copyPackageName(path); });
    copy->setObjectName(u"copyPackage"_s);
    // A file that could not be read names no package.
    copy->setEnabled(!listed.packageName.isEmpty());
    QAction *remove = menu->addAction(tr("Убрать из списка"), this, [this, path] { removeFromList(path); });
    remove->setObjectName(u"removeRow"_s);
    remove->setEnabled(!(m_rowsHeld && m_rowsHeld()));
    return menu;
}

void ApkListController::openFolderOf(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void ApkListController::copyPackageName(const QString &path)
{
    const QString package = m_model->row(m_model->findPath(path)).packageName;
    if (!package.isEmpty())
        QGuiApplication::clipboard()->setText(package);
}

void ApkListController::removeFromList(const QString &path)
{
    m_model->removeRowAt(m_model->findPath(path));
}

// While a search hides rows the status says how many show; it is emptied once
// the search is.
void ApkListController::showShown()
{
    if (m_filter->filtering())
        showLabelText(m_controls.statusLabel, shownOfHeldText(m_filter->rowCount(), m_model->rowCount()));
    else if (m_shownCounted)
        showLabelText(m_controls.statusLabel, u" "_s);
    m_shownCounted = m_filter->filtering();
}

int ApkListController::filesFound() const
{
    return m_model->rowCount();
}

// A folder search or a drop, then the icon run that follows every one.
Worker *ApkListController::newScanJob(QStringList folders, QStringList dropped)
{
    auto *job = new ScanJob(this, m_scanView.get(), std::move(folders), std::move(dropped));
    ++m_searches;
    // Queued to this thread: the count is only touched here.
    connect(job, &Worker::finished, this, [this] {
        --m_searches;
        emit searchingChanged();
    });
    emit searchingChanged();
    return job;
}

} // namespace vestrel
