#include "shell/TForm3.h"

#include "shell/CommandLine.h"
#include "shell/ProgramFont.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

const QString kForumSite = u"vestrel.org"_s;

TForm3::UrlOpener &urlOpener()
{
    static TForm3::UrlOpener opener;
    return opener;
}

void setTextColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

void openAddress(const QUrl &url)
{
    // The browser's outcome is not examined: a failure leaves the window as it is.
    if (const TForm3::UrlOpener opener = urlOpener())
        opener(url);
    else
        QDesktopServices::openUrl(url);
}

constexpr int kClientWidth = 323;
constexpr int kClientHeight = 119;
constexpr int kLeftMargin = 10;  // left of the labels, so that no text touches the frame
constexpr int kRightMargin = 15; // right of the widest label

const QColor kLinkActive(0, 0, 255);
const QColor kLinkLeft(0, 0, 0);

} // namespace

const QUrl &TForm3::programPageUrl()
{
    static const QUrl url(u"https://vestrel.org/forum"_s);
    return url;
}

const QUrl &TForm3::authorProfileUrl()
{
    static const QUrl url(u"https://vestrel.org/u/vestrel_dev"_s);
    return url;
}

void TForm3::setUrlOpenerForTesting(UrlOpener opener)
{
    urlOpener() = std::move(opener);
}

TForm3::TForm3(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(u"Form3"_s);
    setWindowTitle(tr("О программе"));
    setFont(programFont());

    auto label = [this](const QString &name, const QString &text, int left, int top) {
        auto *l = new QLabel(text, this);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        l->move(left, top);
        l->adjustSize();
        return l;
    };
    Label1 = label(u"Label1"_s, tr("Версия: %1\nДата публикации: 29.08.2012").arg(QStringLiteral(VESTREL_VERSION)),
                   kLeftMargin, 3);
    // The fixed layout has no room for another line.
    Label1->setToolTip(licenceNotice());
    Label3 = label(u"Label3"_s, tr("Автор: vestrel_dev"), kLeftMargin, 38);
    Label2 =
        label(u"Label2"_s,
              tr("Проверить наличие новой версии вы можете на сайте %1:\n%2\nПишите свои пожелания в теме или в личку.")
                  .arg(kForumSite, programPageUrl().toString()),
              kLeftMargin, 57);
    for (QLabel *link : {Label2, Label3}) {
        link->setMouseTracking(true);
        link->installEventFilter(this);
    }

    // Laid out for Tahoma. A wider substitute font widens the window (never
    // narrower than its fixed width) instead of cutting off the address.
    int clientWidth = kClientWidth;
    for (const QLabel *l : {Label1, Label2, Label3})
        clientWidth = std::max(clientWidth, l->geometry().right() + 1 + kRightMargin);
    setFixedSize(clientWidth, kClientHeight);

    // Reaches past both side edges, across the whole bottom of the window.
    Button1 = new QPushButton(tr("Все понятно"), this);
    Button1->setObjectName(u"Button1"_s);
    Button1->setGeometry(-5, 99, clientWidth + 11, 19);
    Button1->setDefault(true);
    Button1->setFocus();
    connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
}

void TForm3::Label2Click()
{
    openAddress(programPageUrl());
}

void TForm3::Label2MouseMove()
{
    setTextColour(Label2, kLinkActive);
}

void TForm3::Label2MouseDown()
{
    setTextColour(Label2, kLinkActive);
}

void TForm3::Label2MouseLeave()
{
    setTextColour(Label2, kLinkLeft);
}

void TForm3::Label3Click()
{
    openAddress(authorProfileUrl());
}

void TForm3::Label3MouseMove()
{
    setTextColour(Label3, kLinkActive);
}

void TForm3::Label3MouseDown()
{
    setTextColour(Label3, kLinkActive);
}

void TForm3::Label3MouseLeave()
{
    setTextColour(Label3, kLinkLeft);
}

void TForm3::Button1Click()
{
    close();
}

void TForm3::setVisible(bool visible)
{
    if (visible && !isVisible())
        centreOnMainWindow();
    QDialog::setVisible(visible);
}

void TForm3::centreOnMainWindow()
{
    // Client area on client area: the frame is not known before the first
    // showing, and both windows carry the same kind of frame.
    QRect area;
    if (QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr)
        area = owner->geometry();
    else if (const QScreen *screen = this->screen())
        area = screen->availableGeometry();
    else
        return;
    QRect client(QPoint(0, 0), size());
    client.moveCenter(area.center());
    setGeometry(client);
}

bool TForm3::eventFilter(QObject *watched, QEvent *event)
{
    const bool isLabel2 = watched == Label2;
    if (!isLabel2 && watched != Label3)
        return QDialog::eventFilter(watched, event);
    auto *label = static_cast<QLabel *>(watched);

    switch (event->type()) {
    case QEvent::MouseMove:
        isLabel2 ? Label2MouseMove() : Label3MouseMove();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        isLabel2 ? Label2MouseDown() : Label3MouseDown();
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_pressed = label;
        break;
    case QEvent::MouseButtonRelease: {
        // A click: pressed and released with the left button over the same label.
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool click = mouse->button() == Qt::LeftButton && m_pressed == label &&
                           label->rect().contains(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton)
            m_pressed = nullptr;
        if (click)
            isLabel2 ? Label2Click() : Label3Click();
        break;
    }
    case QEvent::Leave:
        isLabel2 ? Label2MouseLeave() : Label3MouseLeave();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm3::keyPressEvent(QKeyEvent *event)
{
    // Esc does not close the About window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace vestrel
