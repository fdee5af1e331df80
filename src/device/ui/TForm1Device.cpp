#include "shell/TForm1.h"

#include "catalogue/ApkListModel.h"
#include "catalogue/ImageList.h"
#include "catalogue/RowTables.h"
#include "device/AppListModel.h"
#include "device/TGetApp.h"
#include "device/TInstall.h"
#include "settings/ui/TForm2.h"
#include "shell/RadioGroup.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

struct ColumnWidth
{
    int width, min, max;
};

// Width, minimum and maximum of each column of the installed-applications list;
// "Icon" carries data for the worker and stays out of sight.
constexpr ColumnWidth appColumns[] = {{25, 24, 25}, {250, 249, 250}, {250, 249, 250}, {0, 0, 1}};

const QString installViewName = u"deviceInstallView"_s;
const QString appListViewName = u"deviceAppListView"_s;

bool wifiChosenIn(const TForm1 *form)
{
    const TForm2 *settings = form->settingsWindow();
    return settings && settings->wifiSelected();
}

void showStatus(QLabel *label, const QString &text)
{
    label->setText(text);
    label->adjustSize();
}

// The main window as the install run sees it. Called on the UI thread only.
class FormInstallView final : public QObject, public InstallView
{
public:
    explicit FormInstallView(TForm1 *form)
        : QObject(form)
        , m_form(form)
    {
        setObjectName(installViewName);
    }

    bool wifiChosen() override { return wifiChosenIn(m_form); }
    int rowCount() override { return m_form->apkModel->rowCount(); }
    QString rowLabel(int row) override { return m_form->apkModel->row(row).label; }
    QString rowPath(int row) override { return m_form->apkModel->row(row).filePath; }
    int installTarget() override { return m_form->RadioGroup1->itemIndex(); }
    bool reinstall() override { return m_form->CheckBox2->isChecked(); }
    TextBuffer &memo() override { return m_form->Memo2; }
    void setProgressMaximum(int value) override { m_form->ProgressBar1->setMaximum(value); }
    void setProgressPosition(int value) override { m_form->ProgressBar1->setValue(value); }
    void setStatus(const QString &text) override { showStatus(m_form->Label2, text); }
    void setFailReason(int row, const QString &reason) override { m_form->apkModel->setFailReason(row, reason); }
    void redrawList() override
    {
        m_form->apkModel->refreshColours();
        m_form->sListView1->viewport()->update();
    }
    int MyMessageDialog(const QString &text, const QString &caption, DialogKind kind, DialogButtons buttons,
                        const QStringList &captions) override
    {
        return m_form->MyMessageDialog(text, caption, kind, buttons, captions);
    }
    void msg(const QString &mesg) override { m_form->msg(mesg); }

private:
    TForm1 *m_form;
};

// The second tab as the installed-applications run sees it. UI thread only.
class FormAppListView final : public QObject, public AppListView
{
public:
    explicit FormAppListView(TForm1 *form)
        : QObject(form)
        , m_form(form)
    {
        setObjectName(appListViewName);
    }

    bool wifiChosen() override { return wifiChosenIn(m_form); }
    void setStatus(const QString &text) override { showStatus(m_form->Label3, text); }
    TextBuffer &memo() override { return m_form->Memo3; }
    AppListModel *model() override { return m_form->appModel; }
    ImageList *images() override { return m_form->PngList2; }

private:
    TForm1 *m_form;
};

template <typename View>
View *viewOf(TForm1 *form, const QString &name)
{
    return static_cast<View *>(form->findChild<QObject *>(name, Qt::FindDirectChildrenOnly));
}

} // namespace

void TForm1::setupDevice()
{
    appModel = new AppListModel(this);
    appModel->setImageList(PngList2);
    sListView2->setModel(appModel);
    QHeaderView *header = sListView2->horizontalHeader();
    header->setMinimumSectionSize(0);
    header->setSectionsClickable(false);
    for (int c = 0; c < AppListModel::ColumnCount; ++c)
        sListView2->setColumnWidth(c, appColumns[c].width);
    // Columns keep within their limits when the user drags a border.
    connect(header, &QHeaderView::sectionResized, this, [header](int c, int, int size) {
        if (c < 0 || c >= AppListModel::ColumnCount)
            return;
        const int clamped = std::clamp(size, appColumns[c].min, appColumns[c].max);
        if (clamped != size)
            header->resizeSection(c, clamped);
    });

    new FormInstallView(this);
    new FormAppListView(this);
}

void TForm1::Button1Click()
{
    const int n = std::min(apkModel->rowCount(), IndexTable::size());
    QList<bool> ticked(n);
    QStringList paths(n);
    for (int i = 0; i < n; ++i) {
        ticked[i] = apkModel->isChecked(i);
        if (ticked[i])
            paths[i] = apkModel->row(i).filePath;
    }
    const QList<qint32> selection = TInstall::recordSelection(ticked);
    // A press during a run waits for it on the lane: the running worker still reads
    // SelIndex, so the waiting one writes its own record when it begins.
    if (!installLane.busy()) {
        for (int i = 0; i < IndexTable::size(); ++i)
            SelIndex.set(i, i < n ? selection.at(i) : -1);
    }
    auto *worker = new TInstall(this, viewOf<FormInstallView>(this, installViewName), selection, paths);
    InstallThread = worker;
    installLane.start(worker);
}

void TForm1::Button10Click()
{
    // A press during a run waits for it on the lane; the list it would clear is
    // the running worker's, so the waiting one clears it when it begins.
    const bool running = appLane.busy();
    if (!running) {
        appModel->clear();
        Memo3.clear();
    }
    auto *worker = new TGetApp(this, viewOf<FormAppListView>(this, appListViewName), running);
    GetAppThread = worker;
    appLane.start(worker);
}

} // namespace vestrel
