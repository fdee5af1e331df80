#include "shell/TForm1.h"

#include "catalogue/ApkListModel.h"
#include "catalogue/FolderScan.h"
#include "catalogue/ImageList.h"
#include "catalogue/RowTables.h"
#include "catalogue/TGetIcons.h"
#include "common/ProgDir.h"
#include "common/Shutdown.h"
#include "common/UiCall.h"
#include "shell/FolderDialog.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>

#include <functional>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

struct ColumnWidth
{
    int width, min, max;
};

// Width, minimum and maximum of each column of the APK list; the last three carry data.
constexpr ColumnWidth apkColumns[] = {{25, 24, 25}, {250, 250, 250}, {250, 150, 250}, {75, 74, 75},
                                      {75, 74, 75},  {0, 0, 1},       {0, 0, 1},       {0, 0, 1}};

// Labels are placed by hand, so each text change sizes the label to fit it.
void showText(QLabel *label, const QString &text)
{
    label->setText(text);
    label->adjustSize();
}

QString foundText(int count)
{
    return u"Фалйов найдено: "_s + QString::number(count);
}

const QString listFullText = u"Список заполнен: в нём не больше 65536 файлов"_s;

// closing: what Label2 keeps when the run ends.
void startIcons(TForm1 *form, const QString &closing)
{
    auto *worker = new TGetIcons(form, form->apkModel, form->PngList1,
                                 [form](const QString &text) { showText(form->Label2, text); });
    worker->setClosingStatus(closing);
    form->GetIconsThread = worker;
    form->iconLane.start(worker);
}

// A folder search or a drop: reads the APKs off the UI thread and hands the rows
// over in one batch, in the order they were found.
class ScanJob : public Worker
{
public:
    ScanJob(TForm1 *form, QStringList folders, QStringList dropped, bool resetCounter)
        : m_form(form), m_folders(std::move(folders)), m_dropped(std::move(dropped)), m_reset(resetCounter)
    {
    }

    void Execute() override
    {
        int budget = 0;
        int counter = 0;
        if (!runOnUi(m_form, [&] {
                budget = MaxRows - m_form->apkModel->rowCount();
                if (m_reset)
                    m_form->FilesFound = 0;
                counter = m_form->FilesFound;
            }))
            return;

        FolderScan scan;
        std::vector<ApkRow> rows;
        if (m_dropped.isEmpty() && !m_folders.isEmpty()) {
            QPointer<TForm1> form(m_form);
            rows = scan.scan(m_folders, budget, [form, counter](int found, const ApkRow &) {
                // The counter rises as each APK is read; nothing waits for the repaint.
                QMetaObject::invokeMethod(form, [form, total = counter + found] {
                    form->FilesFound = total;
                    showText(form->Label1, foundText(total));
                }, Qt::QueuedConnection);
            });
        } else if (!m_dropped.isEmpty()) {
            rows = scan.readFiles(m_dropped, budget);
        }
        if (shutdownRequested())
            return;

        runOnUi(m_form, [&] {
            const int added = m_form->apkModel->appendRows(std::move(rows));
            if (m_dropped.isEmpty() && !m_folders.isEmpty() && added > 0) {
                m_form->FilesFound = counter + added;
                showText(m_form->Label1, foundText(m_form->FilesFound));
            }
            // An icon run follows every search and drop. Its status texts would
            // hide a notice shown now, so the run ends with it instead.
            const QString closing = scan.limitReached() ? listFullText : u" "_s;
            if (scan.limitReached())
                showText(m_form->Label2, listFullText);
            startIcons(m_form, closing);
        });
    }

private:
    TForm1 *m_form;
    QStringList m_folders;
    QStringList m_dropped;
    bool m_reset;
};

} // namespace

void TForm1::setupCatalogue()
{
    resetRowTables();
    PngList1 = new ImageList(this);
    PngList2 = new ImageList(this);
    apkModel = new ApkListModel(this);
    apkModel->setImageList(PngList1);
    sListView1->setModel(apkModel);
    QHeaderView *header = sListView1->horizontalHeader();
    header->setMinimumSectionSize(0);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    for (int c = 0; c < ApkListModel::ColumnCount; ++c)
        sListView1->setColumnWidth(c, apkColumns[c].width);
    // Columns keep within their limits when the user drags a border.
    connect(header, &QHeaderView::sectionResized, this, [header](int c, int, int size) {
        if (c < 0 || c >= ApkListModel::ColumnCount)
            return;
        const int clamped = std::clamp(size, apkColumns[c].min, apkColumns[c].max);
        if (clamped != size)
            header->resizeSection(c, clamped);
    });
    connect(header, &QHeaderView::sectionClicked, this, &TForm1::sListView1ColumnClick);
}

void TForm1::CheckBox1Click()
{
    apkModel->tickAll();
}

void TForm1::sListView1ColumnClick(int column)
{
    apkModel->sortByColumn(column);
    // Images are keyed by position: rebuild them in the new row order.
    PngList1->clear();
    showText(Label2, u"Синхронизация иконок."_s);
    QStringList files;
    files.reserve(apkModel->rowCount());
    for (int r = 0; r < apkModel->rowCount(); ++r) {
        const QString shown = apkModel->row(r).realIconPath;
        files << (!shown.isEmpty() && QFileInfo::exists(shown) ? shown : DefaultIcon());
    }
    PngList1->loadFromFiles(files);
    showText(Label2, u"Иконки загружены"_s);
    showText(Label2, u" "_s);
}

void TForm1::Button4Click()
{
    apkModel->clear();
}

void TForm1::Button3Click()
{
    const QString folder = chooseFolder(this);
    if (folder.isEmpty())
        return;
    startFolderSearch({folder}, true);
}

void TForm1::WMDROPFILES(const QStringList &paths)
{
    if (paths.isEmpty()) {
        startIconRun();
        return;
    }
    auto *job = new ScanJob(this, {}, paths, false);
    scanLane.start(job);
}

void TForm1::startFolderSearch(const QStringList &folders, bool resetCounter)
{
    if (folders.isEmpty()) {
        startIconRun();
        return;
    }
    scanLane.start(new ScanJob(this, folders, {}, resetCounter));
}

void TForm1::startIconRun()
{
    startIcons(this, u" "_s);
}

} // namespace vestrel
