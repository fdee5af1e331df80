#include "settings/ui/TForm2.h"

#include "settings/ui/SettingsController.h"
#include "widgets/FolderDialog.h"
#include "widgets/RadioGroup.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

template <typename W> W *named(W *widget, const QString &name, QRect place)
{
    widget->setObjectName(name);
    widget->setGeometry(place);
    return widget;
}

QPushButton *button(QWidget *parent, const QString &name, const QString &caption, QRect place)
{
    auto *b = named(new QPushButton(caption, parent), name, place);
    b->setAutoDefault(false);
    return b;
}

QLabel *label(QWidget *parent, const QString &name, const QString &text, QRect place)
{
    auto *l = named(new QLabel(text, parent), name, place);
    l->setFocusPolicy(Qt::NoFocus);
    return l;
}

QGroupBox *groupBox(QWidget *parent, const QString &name, const QString &caption, QRect place)
{
    return named(new QGroupBox(caption, parent), name, place);
}

} // namespace

TForm2::TForm2(SettingsController *settings)
    : QWidget(settings->host().hostWindow(), Qt::Window), m_settings(settings), m_main(settings->host().hostWindow())
{
    Q_ASSERT(m_main);
    setObjectName(u"Form2"_s);
    setWindowTitle(tr("Настройки"));
    resize(413, 299);
    buildUi();
    // Once its folder list exists, which the controller follows.
    m_settings->setWindow(this);
    FormCreate();
}

TForm2::~TForm2()
{
    // The folder list empties itself as it goes: the controller stops following it
    // before anyone reads a window half taken down.
    if (m_settings)
        m_settings->setWindow(nullptr);
}

void TForm2::buildUi()
{
    PageControl1 = named(new QTabWidget(this), u"PageControl1"_s, {0, 0, 417, 268});
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(u"TabSheet1"_s);
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(u"TabSheet2"_s);
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(u"TabSheet3"_s);
    PageControl1->addTab(TabSheet1, tr("Подключение"));
    PageControl1->addTab(TabSheet2, tr("Сканирование"));
    PageControl1->addTab(TabSheet3, tr("Прочее"));
    PageControl1->setCurrentIndex(0);

    // "Подключение"
    RadioGroup1 = new RadioGroup(tr("Подключаться по "), {tr("USB"), tr("WiFi")}, 1, TabSheet1);
    named(RadioGroup1, u"RadioGroup1"_s, {0, 3, 185, 62});
    RadioGroup1->setItemIndex(0);
    connect(RadioGroup1, &RadioGroup::clicked, this, &TForm2::RadioGroup1Click);

    GroupBox1 = groupBox(TabSheet1, u"GroupBox1"_s, tr("Настройки Wifi:"), {0, 83, 185, 86});
    Label2 = label(GroupBox1, u"Label2"_s, tr("IP:"), {3, 19, 14, 13});
    Edit1 = named(new QLineEdit(u"127.0.0.1"_s, GroupBox1), u"Edit1"_s, {40, 16, 130, 21});
    Label1 = label(GroupBox1, u"Label1"_s, tr("Порт:"), {3, 56, 35, 13});
    Edit2 = named(new QLineEdit(u"5555"_s, GroupBox1), u"Edit2"_s, {40, 53, 130, 21});
    Button6 = button(TabSheet1, u"Button6"_s, tr("Сопряжение по коду"), {195, 146, 130, 23});
    Button6->hide();

    // "Сканирование"
    GroupBox2 = groupBox(TabSheet2, u"GroupBox2"_s, tr("Настройки сканирования"), {1, 3, 406, 241});
    CheckBox1 = named(new QCheckBox(tr("Сканировать папки при запуске"), GroupBox2), u"CheckBox1"_s, {3, 16, 190, 17});
    GroupBox3 = groupBox(GroupBox2, u"GroupBox3"_s, tr("При запуске"), {0, 39, 406, 198});
    sListView1 = named(new QListWidget(GroupBox3), u"sListView1"_s, {0, 14, 406, 150});
    sListView1->setSortingEnabled(false);
    // Captions can be edited in place, as in a list view with editable labels.
    sListView1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::SelectedClicked);
    Button1 = button(GroupBox3, u"Button1"_s, tr("Добавить"), {2, 170, 75, 20});
    Button2 = button(GroupBox3, u"Button2"_s, tr("Удалить выбранное"), {86, 170, 111, 20});
    Button3 = button(GroupBox3, u"Button3"_s, tr("Очистить список"), {205, 170, 97, 20});

    // "Прочее"
    CheckBox2 = named(new QCheckBox(tr("Сохранять позицию окна"), TabSheet3), u"CheckBox2"_s, {3, 3, 158, 17});

    Button4 = button(this, u"Button4"_s, tr("Сохранить"), {249, 268, 75, 23});
    Button5 = button(this, u"Button5"_s, tr("Закрыть"), {330, 270, 75, 23});

    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm2::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm2::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm2::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TForm2::Button6Click);
}

bool TForm2::wifiSelected() const
{
    return RadioGroup1->itemIndex() == 1;
}

QStringList TForm2::folders() const
{
    QStringList result;
    for (int i = 0; i < sListView1->count(); ++i)
        result << sListView1->item(i)->text();
    return result;
}

void TForm2::setFolders(const QStringList &folders)
{
    sListView1->clear();
    for (const QString &folder : folders)
        appendFolder(folder);
}

void TForm2::appendFolder(const QString &path)
{
    auto *item = new QListWidgetItem(path, sListView1);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
}

void TForm2::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        placeOverMainWindow();
        FormShow();
    }
    QWidget::setVisible(visible);
}

void TForm2::placeOverMainWindow()
{
    // Centred over the main window the first time; later where the user left it.
    if (m_placed)
        return;
    m_placed = true;
    const QRect main = m_main->frameGeometry();
    const QSize size = frameGeometry().size();
    QPoint at(main.left() + (main.width() - size.width()) / 2, main.top() + (main.height() - size.height()) / 2);
    if (const QScreen *screen = m_main->screen()) {
        const QRect desktop = screen->availableVirtualGeometry();
        at.setX(std::max(at.x(), desktop.left()));
        at.setY(std::max(at.y(), desktop.top()));
    }
    move(at);
}

void TForm2::applyWifiGroupRule()
{
    switch (RadioGroup1->itemIndex()) {
    case 0:
        GroupBox1->setEnabled(false); // seen, not edited
        break;
    case 1:
        GroupBox1->setEnabled(true);
        break;
    default:
        break;
    }
}

void TForm2::FormCreate()
{
    m_settings->loadAll();
}

void TForm2::FormShow()
{
    m_settings->probePairing();
    // After a "count" error the rest of the show handling is skipped.
    if (m_settings->loadAll())
        applyWifiGroupRule();
}

void TForm2::RadioGroup1Click()
{
    applyWifiGroupRule();
}

void TForm2::Button1Click()
{
    const QString folder = chooseFolder(this);
    if (!folder.isEmpty())
        appendFolder(QDir::toNativeSeparators(folder));
}

void TForm2::Button2Click()
{
    // Ticked rows go, the others keep their order.
    for (int i = sListView1->count() - 1; i >= 0; --i) {
        if (sListView1->item(i)->checkState() == Qt::Checked)
            delete sListView1->takeItem(i);
    }
}

void TForm2::Button3Click()
{
    sListView1->clear();
}

void TForm2::Button4Click()
{
    // A failed save leaves the window open.
    if (m_settings->saveAll())
        hide();
}

void TForm2::Button5Click()
{
    hide();
}

void TForm2::Button6Click()
{
    m_settings->pairByCode();
}

} // namespace vestrel
