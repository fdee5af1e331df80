/*
 * Builds a fixed-size main window with two tabs, one around a table of APK files and one around a
 * table of a device's apps, and passes clicks, menu choices and drops on to five controllers. The
 * constructor lays out the controls first and then makes the controllers, which are given those
 * controls and call back through the host interfaces the window inherits privately. The window is
 * thus the go-between: what the device side asks about Wi-Fi, it answers from the settings
 * controller. Saved state is loaded on the first show. Every way out leads to endProgram, which
 * m_ending lets through once and which stops the workers before the event loop ends.
 */
#include "shell/TForm1.h"

#include "common/Shutdown.h"
#include "settings/ui/TForm2.h"
#include "shell/TForm3.h"
#include "widgets/Dialogs.h"
#include "widgets/RadioGroup.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// Hands back the same pointer with its own type, so a control is made, named and stored in one
// expression.
template <typename W> W *named(W *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

QPushButton *button(QWidget *parent, const QString &name, const QString &caption, QRect place)
{
    auto *b = named(new QPushButton(caption, parent), name);
    b->setGeometry(place);
    b->setAutoDefault(false);
    return b;
}

QLabel *label(QWidget *parent, const QString &name, const QString &text, QPoint at)
{
    auto *l = named(new QLabel(text, parent), name);
    l->move(at);
    l->setFocusPolicy(Qt::NoFocus);
    // The size comes from the text given here. No layout manages these labels, so a longer text
    // set later needs another adjustSize to show in full.
    l->adjustSize();
    return l;
}

QProgressBar *progressBar(QWidget *parent, const QString &name, QRect place)
{
    auto *bar = named(new QProgressBar(parent), name);
    bar->setGeometry(place);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFocusPolicy(Qt::NoFocus);
    return bar;
}

void configureList(QTableView *view)
{
    view->setShowGrid(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    // Only editing in the cells is switched off; check marks, where a model offers them, still
    // toggle, since the delegate handles those clicks itself.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(26);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setStretchLastSection(false);
    view->setIconSize(QSize(24, 24));
    view->setWordWrap(false);
    // Tab leaves the list for the next control, as in every desktop list; the
    // arrow keys move within it.
    view->setTabKeyNavigation(false);
}

} // namespace

TForm1::TForm1(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(u"Form1"_s);
    setWindowTitle(u"Vestrel"_s);
    setAttribute(Qt::WA_DeleteOnClose, false);
    buildUi();
    // The settings window, made after this one, loads through its controller.
    m_settings = new SettingsController(*this, this);
    // Must come last: it connects signals of m_settings and hands out the controls that buildUi
    // made.
    FormCreate();
}

TForm1::~TForm1()
{
    // Workers stop waiting for this window before the controllers end their lanes.
    requestShutdown();
}

// The window keeps both pointers without owning them. Until this is called they are null, which
// Button5Click, N3Click and endProgram each test for.
void TForm1::setWindows(TForm2 *settings, TForm3 *about)
{
    m_form2 = settings;
    m_form3 = about;
}

// Menus first, then the two pages, then whatever needs all the controls: the focus list copies
// their pointers, so a page built after it would leave nulls in the list.
void TForm1::buildUi()
{
    auto *central = named(new QWidget(this), u"ClientArea"_s);
    central->setFixedSize(726, 431);
    setCentralWidget(central);

    N1 = menuBar()->addMenu(tr("Файл"));
    N1->setObjectName(u"N1"_s);
    N5 = named(N1->addAction(tr("Открыть APK…")), u"N5"_s);
    N5->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    N6 = named(N1->addAction(tr("Поиск в папке…")), u"N6"_s);
    N1->addSeparator();
    N7 = named(N1->addAction(tr("Выход")), u"N7"_s);
    N7->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The items do what their buttons do, through the same handlers.
    connect(N5, &QAction::triggered, this, &TForm1::N5Click);
    connect(N6, &QAction::triggered, this, &TForm1::Button3Click);
    connect(N7, &QAction::triggered, this, &TForm1::Button6Click);
    // The attached devices, filled in by the device controller.
    N4 = menuBar()->addMenu(tr("Устройство"));
    N4->setObjectName(u"N4"_s);
    N2 = menuBar()->addMenu(tr("Справка"));
    N2->setObjectName(u"N2"_s);
    N3 = N2->addAction(tr("О программе"));
    N3->setObjectName(u"N3"_s);
    connect(N3, &QAction::triggered, this, &TForm1::N3Click);

    sPageControl1 = named(new QTabWidget(central), u"sPageControl1"_s);
    // Slightly larger than the 726 by 431 client area: it runs from -3 to 727 across, so three
    // pixels on the left and one on the right are cut off.
    sPageControl1->setGeometry(-3, -1, 730, 432);
    // Made without a parent; addTab gives each page to the tab widget, which then owns it.
    sTabSheet1 = named(new QWidget, u"sTabSheet1"_s);
    sTabSheet2 = named(new QWidget, u"sTabSheet2"_s);
    sPageControl1->addTab(sTabSheet1, tr("Установка приложений"));
    sPageControl1->addTab(sTabSheet2, tr("Удаление приложений"));
    sPageControl1->setCurrentIndex(0);

    buildFirstTab();
    buildSecondTab();

    // Keyboard focus order; labels and the progress bar take no focus.
    QList<QWidget *> order{sPageControl1, CheckBox1, FilterEdit1, sListView1, Button1, CheckBox2};
    for (int i = 0; i < RadioGroup1->count(); ++i)
        order << RadioGroup1->button(i);
    order << Button2 << Button3 << Button4 << Button5 << Button6 << FilterEdit2 << sListView2 << Button7 << Button12
          << Button8 << Button9 << Button10 << Button11;
    // Each call puts the second widget right after the first, so the pairs have to be linked from
    // front to back to form one chain.
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));

    // Ctrl+F: to the search field of the list on show.
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, [this] {
        // Page 0 is sTabSheet1, because it was added first.
        QLineEdit *field = sPageControl1->currentIndex() == 0 ? FilterEdit1 : FilterEdit2;
        field->setFocus(Qt::ShortcutFocusReason);
        // With the old text selected, typing replaces it.
        field->selectAll();
    });

    // The size hint is the fixed client area plus the menu bar, so it is taken only after the
    // menus are filled.
    setFixedSize(sizeHint());
    // CustomizeWindowHint drops the default title bar buttons, so the wanted ones are named one by
    // one; maximizing makes no sense at a fixed size. setWindowFlags hides a window already on
    // show, which is why it is called here, before the first show.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                    Qt::WindowSystemMenuHint) &
                   ~Qt::WindowMaximizeButtonHint);
}

void TForm1::buildFirstTab()
{
    QWidget *tab = sTabSheet1;
    CheckBox1 = named(new QCheckBox(tr("Выделить все"), tab), u"CheckBox1"_s);
    CheckBox1->setGeometry(3, 0, 97, 17);
    // One status label for three controllers: FormCreate gives it to the list, the device and the
    // install controller.
    Label2 = label(tab, u"Label2"_s, QString(), {304, 0});
    Label1 = label(tab, u"Label1"_s, tr("Файлов найдено: "), {565, 0});

    // Between the check box and the status line, so the list keeps its place.
    FilterEdit1 = named(new QLineEdit(tab), u"FilterEdit1"_s);
    // Fills the gap exactly: CheckBox1 ends at 100 and Label2 starts at 304, while the field runs
    // from 103 to 301.
    FilterEdit1->setGeometry(103, 0, 198, 18);

    sListView1 = named(new QTableView(tab), u"sListView1"_s);
    sListView1->setGeometry(0, 18, 721, 310);
    configureList(sListView1);

    Panel1 = named(new QFrame(tab), u"Panel1"_s);
    // The panel starts eight pixels left of the page, so x inside it is eight more than on the
    // page: Button1 at 9 appears at 1.
    Panel1->setGeometry(-8, 334, 730, 59);
    Panel1->setFrameShape(QFrame::NoFrame);
    Button1 = button(Panel1, u"Button1"_s, tr("Установить выбранные"), {9, 1, 193, 25});
    CheckBox2 = named(new QCheckBox(tr("Перезаписывать если такое приложение\nуже установлено (Обновлять)"), Panel1),
                      u"CheckBox2"_s);
    CheckBox2->setGeometry(9, 30, 193, 25);
    QFont small = CheckBox2->font();
    // The two-line caption has to fit into a height of 25 pixels.
    small.setPixelSize(9);
    CheckBox2->setFont(small);
    // The order of the items carries meaning: installTarget returns the index as it is, and
    // phoneMemoryChosen and setPhoneMemoryChosen take 0 for the phone and 1 for the SD card.
    // Reordering the captions would change what is installed where.
    RadioGroup1 =
        new RadioGroup(tr("Установить все "), {tr("В телефон"), tr("На SD карту"), tr("Спрашивать")}, 3, Panel1);
    RadioGroup1->setObjectName(u"RadioGroup1"_s);
    RadioGroup1->setGeometry(205, 2, 249, 56);
    // Something is chosen from the start, so itemIndex does not return -1.
    RadioGroup1->setItemIndex(0);
    connect(RadioGroup1, &RadioGroup::clicked, this, &TForm1::RadioGroup1Click);
    Button2 = button(Panel1, u"Button2"_s, tr("Сканировать папки"), {463, 2, 116, 24});
    // Disabled until followFolderSearch finds folders in the settings and no search running.
    Button2->setEnabled(false);
    Button3 = button(Panel1, u"Button3"_s, tr("Поиск в папке"), {584, 2, 79, 24});
    Button4 = button(Panel1, u"Button4"_s, tr("Очистить список"), {463, 30, 116, 24});
    Button5 = button(Panel1, u"Button5"_s, tr("Настройки"), {584, 30, 79, 24});
    Button6 = button(Panel1, u"Button6"_s, tr("ВЫХОД"), {669, 2, 58, 52});

    ProgressBar1 = progressBar(tab, u"ProgressBar1"_s, {1, 394, 720, 10});

    // clicked comes only from the user; setChecked in code does not set off the handler.
    connect(CheckBox1, &QCheckBox::clicked, this, &TForm1::CheckBox1Click);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
}

// Same pattern as the first page. The progress bar spans 142 to 364, six pixels clear of Button7,
// which ends at 136, and of Button10, which starts at 370.
void TForm1::buildSecondTab()
{
    QWidget *tab = sTabSheet2;
    FilterEdit2 = named(new QLineEdit(tab), u"FilterEdit2"_s);
    FilterEdit2->setGeometry(2, 3, 250, 21);
    sListView2 = named(new QTableView(tab), u"sListView2"_s);
    sListView2->setGeometry(2, 26, 717, 306);
    configureList(sListView2);

    Panel2 = named(new QFrame(tab), u"Panel2"_s);
    Panel2->setGeometry(-1, 338, 719, 58);
    Panel2->setFrameShape(QFrame::NoFrame);
    Button7 = button(Panel2, u"Button7"_s, tr("Удалить выбранные "), {3, 5, 133, 24});
    // The two runs over the ticked rows, one under the other.
    Button12 = button(Panel2, u"Button12"_s, tr("Сохранить на ПК…"), {3, 31, 133, 24});
    Button10 = button(Panel2, u"Button10"_s, tr("Получить список приложений"), {370, 5, 161, 24});
    Button11 = button(Panel2, u"Button11"_s, tr("Очистить список"), {537, 5, 108, 24});
    Button9 = button(Panel2, u"Button9"_s, tr("Настройки"), {537, 31, 108, 24});
    Button8 = button(Panel2, u"Button8"_s, tr("ВЫХОД"), {651, 5, 65, 50});
    // The runs' progress between the buttons, their status under it.
    ProgressBar2 = progressBar(Panel2, u"ProgressBar2"_s, {142, 8, 222, 17});
    Label3 = label(Panel2, u"Label3"_s, QString(20, QLatin1Char(' ')), {142, 36});

    connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    connect(Button12, &QPushButton::clicked, this, &TForm1::Button12Click);
    connect(Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
    connect(Button9, &QPushButton::clicked, this, &TForm1::Button9Click);
    connect(Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
    connect(Button11, &QPushButton::clicked, this, &TForm1::Button11Click);
}

// The order follows the dependencies: the install controller takes the list's filter and model,
// and both it and the phone apps controller take a reference to the device controller, so the list
// and the device come first.
void TForm1::FormCreate()
{
    m_apkList = new ApkListController({this, sListView1, Label1, Label2, FilterEdit1}, this);
    // The casts are needed because the host bases are private: make_unique only forwards its
    // arguments, and the conversion inside it would have no access to them.
    m_device = std::make_unique<DeviceController>(static_cast<DeviceMenuHost &>(*this), DeviceControls{Label2, N4});
    m_installer = std::make_unique<InstallController>(
        static_cast<InstallHost &>(*this), *m_device,
        InstallControls{sListView1, Label2, ProgressBar1, m_apkList->filter()}, m_apkList->model());
    // The lambda looks at the lane when it is called, not now, so the answer follows the work
    // under way.
    m_apkList->setRowsHeldWhile([this] { return m_device->deviceLane().busy(); });
    m_phoneApps =
        std::make_unique<PhoneAppsController>(static_cast<PhoneAppsHost &>(*this), *m_device,
                                              PhoneAppsControls{sListView2, Label3, ProgressBar2, FilterEdit2});
    connect(sListView1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TForm1::sListView1ColumnClick);
    // Both signals lead to the same slot, which works out the button's state afresh.
    connect(m_settings, &SettingsController::foldersChanged, this, &TForm1::followFolderSearch);
    connect(m_apkList, &ApkListController::searchingChanged, this, &TForm1::followFolderSearch);
    // Files dropped from the desktop's file manager.
    setAcceptDrops(true);
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        // Set before FormShow runs, so that a further show event arriving during it cannot start
        // it again. Later shows, such as after endProgram's hide or a restore, load nothing.
        m_shown = true;
        FormShow();
    }
}

void TForm1::FormShow()
{
    m_device->loadChoice();
    m_settings->startup();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // FormClose: the position is saved, then the program ends.
    event->accept();
    // A close that arrives while the program is already ending is accepted, but saves and ends
    // nothing a second time.
    if (m_ending)
        return;
    // The result is not looked at: a position that cannot be saved does not keep the program open.
    SavePos();
    endProgram();
}

void TForm1::Button6Click()
{
    // endProgram has the same test, but SavePos runs before it and would otherwise save again
    // during the shutdown.
    if (m_ending)
        return;
    SavePos();
    endProgram();
}

// First the sources of new work are stopped, then the workers are told to end, then each lane is
// waited for, and only then are the windows hidden and the event loop left. Further calls return
// at once.
void TForm1::endProgram()
{
    if (m_ending)
        return;
    m_ending = true;
    m_device->stopTracking();
    m_installer->stopChecks();
    // Workers see this at their next step and their commands are killed; nothing
    // touches a window after this point.
    requestShutdown();
    QElapsedTimer clock;
    clock.start();
    // The lanes share one allowance of 1500 ms, but each gets at least 100. If the first uses
    // 1450, the next gets 100 rather than 50; if the first uses all 1500, the other four can bring
    // the total to about 1900.
    for (WorkerLane *lane : {&m_apkList->scanLane(), &m_apkList->iconLane(), &m_device->deviceLane(),
                             &m_phoneApps->appLane(), &m_installer->installCheckLane()})
        lane->shutdown(std::max<qint64>(100, 1500 - clock.elapsed()));
    if (m_form2)
        m_form2->hide();
    if (m_form3)
        m_form3->hide();
    hide();
    // Only asks the event loop to end; this window still exists when the call returns.
    QCoreApplication::quit();
}

// Goes through the other tab's button instead of its handler, so it does nothing while Button6 is
// disabled. Button9 depends on Button5 in the same way.
void TForm1::Button8Click()
{
    Button6->click();
}

void TForm1::Button9Click()
{
    Button5->click();
}

void TForm1::Button5Click()
{
    if (!m_form2)
        return;
    // One modeless settings window: shown, or only brought to the front.
    m_form2->show();
    m_form2->raise();
    m_form2->activateWindow();
}

void TForm1::N3Click()
{
    // Modal: exec returns only when the window is closed.
    if (m_form3)
        m_form3->exec();
}

void TForm1::Button7Click()
{
    m_phoneApps->removeTicked();
}

void TForm1::Button11Click()
{
    m_phoneApps->clearList();
}

void TForm1::Button12Click()
{
    m_phoneApps->saveTicked();
}

void TForm1::RadioGroup1Click()
{
    // The chosen item is read when it is needed.
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    // Any URL is let in here, even a remote one; dropEvent picks out the local files.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls()) {
        // Remote addresses are skipped, so the list passed on can be empty.
        if (url.isLocalFile())
            paths << QFileInfo(url.toLocalFile()).absoluteFilePath();
    }
    event->acceptProposedAction();
    WMDROPFILES(paths);
}

// --- APK list ---

void TForm1::CheckBox1Click()
{
    m_apkList->tickAll();
}

void TForm1::sListView1ColumnClick(int column)
{
    m_apkList->sortByColumn(column);
}

void TForm1::Button2Click()
{
    // The start-up search, on demand: rows found join the list, then an icon run.
    const QStringList folders = m_settings->folders();
    // The condition that enables Button2, tested again because this method is public and can be
    // called without the button.
    if (!folders.isEmpty() && !m_apkList->searching())
        m_apkList->startFolderSearch(folders);
}

// Reads both states anew instead of relying on which signal came, so their order does not matter:
// with folders set, the button goes off when a search starts and on again when it ends.
void TForm1::followFolderSearch()
{
    Button2->setEnabled(!m_settings->folders().isEmpty() && !m_apkList->searching());
}

void TForm1::Button3Click()
{
    m_apkList->chooseAndSearch();
}

void TForm1::Button4Click()
{
    m_apkList->clear();
}

void TForm1::N5Click()
{
    m_apkList->chooseAndAddFiles();
}

void TForm1::WMDROPFILES(const QStringList &paths)
{
    m_apkList->addDropped(paths);
}

void TForm1::openFiles(const QStringList &paths)
{
    // They join the list exactly as a drop of the same files would.
    if (!m_ending && !paths.isEmpty())
        WMDROPFILES(paths);
}

void TForm1::bringToFront()
{
    // raise alone would not restore a minimized window.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

// --- device ---

void TForm1::Button1Click()
{
    m_installer->install();
}

void TForm1::Button10Click()
{
    m_phoneApps->listInstalled();
}

// The device controller asks through DeviceMenuHost and the settings controller answers, so
// neither has to know the other.
bool TForm1::wifiChosen()
{
    return m_settings->wifiChosen();
}

// 0 is the phone, 1 the SD card, 2 asks each time, as in the order of RadioGroup1's captions.
int TForm1::installTarget()
{
    return RadioGroup1->itemIndex();
}

bool TForm1::reinstall()
{
    return CheckBox2->isChecked();
}

// done is moved on to the device controller, not called here.
void TForm1::checkPairing(std::function<void(bool)> done)
{
    m_device->checkPairing(std::move(done));
}

void TForm1::pairByCode(QWidget *over)
{
    m_device->pairByCode(over);
}

// The way back: an address from the device side goes into the settings.
void TForm1::storeWifiAddress(const Connection &address)
{
    m_settings->storeWifiAddress(address);
}

int TForm1::MyMessageDialog(const QString &text, const QString &caption, DialogKind kind, DialogButtons buttons,
                            const QStringList &captions, DialogButton defaultButton)
{
    return questionDialog(this, text, caption, kind, buttons, captions, defaultButton);
}

void TForm1::msg(const QString &mesg)
{
    plainMessage(this, mesg);
}

// --- settings ---

void TForm1::LoadALL()
{
    m_settings->loadAll();
}

bool TForm1::SaveALL()
{
    return m_settings->saveAll();
}

bool TForm1::SavePos()
{
    return m_settings->savePos();
}

// A yes or no view of a choice of three: the SD card and asking both give false.
bool TForm1::phoneMemoryChosen()
{
    return RadioGroup1->itemIndex() == 0;
}

// false picks index 1, the SD card; index 2 cannot be set from here.
void TForm1::setPhoneMemoryChosen(bool chosen)
{
    RadioGroup1->setItemIndex(chosen ? 0 : 1);
}

// Reached through SettingsHost, so the settings side can start a search without knowing the list's
// controller.
void TForm1::searchFoldersAtStart(const QStringList &folders)
{
    m_apkList->startFolderSearch(folders);
}

} // namespace vestrel
