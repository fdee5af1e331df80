#include "shell/TForm1.h"

#include "catalogue/ApkListModel.h"
#include "catalogue/ImageList.h"
#include "catalogue/RowTables.h"
#include "catalogue/ScanJob.h"
#include "catalogue/TGetIcons.h"
#include "common/ProgDir.h"
#include "shell/FolderDialog.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>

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

// A folder search or a drop, then the icon run that follows every one.
ScanJob *newScanJob(TForm1 *form, QStringList folders, QStringList dropped, bool resetCounter)
{
    QPointer<TForm1> window(form);
    ScanJob::Hooks hooks;
    hooks.startCount = [window, resetCounter] {
        if (resetCounter)
            window->FilesFound = 0;
        return window->FilesFound;
    };
    hooks.showCount = [window](int total) {
        if (!window)
            return;
        window->FilesFound = total;
        showText(window->Label1, foundText(total));
    };
    hooks.finished = [window](bool limitReached) {
        // Its status texts would hide a notice shown now, so the run ends with it instead.
        const QString closing = limitReached ? listFullText : u" "_s;
        if (limitReached)
            showText(window->Label2, listFullText);
        startIcons(window, closing);
    };
    return new ScanJob(form, form->apkModel, std::move(folders), std::move(dropped), std::move(hooks));
}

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
    scanLane.start(newScanJob(this, {}, paths, false));
}

void TForm1::startFolderSearch(const QStringList &folders, bool resetCounter)
{
    if (folders.isEmpty()) {
        startIconRun();
        return;
    }
    scanLane.start(newScanJob(this, folders, {}, resetCounter));
}

void TForm1::startIconRun()
{
    startIcons(this, u" "_s);
}

} // namespace vestrel
