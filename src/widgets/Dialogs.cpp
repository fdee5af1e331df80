#include "widgets/Dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QThread>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

struct ButtonKind
{
    QString name;        // object name of the button
    const char *caption; // standard caption, '&' marks the access key; translated when shown
    int result;
};

// Indexed by bit number.
const std::array<ButtonKind, 12> &buttonKinds()
{
    static const std::array<ButtonKind, 12> kinds = {{
        {u"Yes"_s, QT_TRANSLATE_NOOP("vestrel::MessageDialog", "&Да"), ModalResult::Yes},
        {u"No"_s, QT_TRANSLATE_NOOP("vestrel::MessageDialog", "&Нет"), ModalResult::No},
        {u"OK"_s, QT_TRANSLATE_NOOP("vestrel::MessageDialog", "ОК"), ModalResult::Ok},
        {u"Cancel"_s, QT_TRANSLATE_NOOP("vestrel::MessageDialog", "Отмена"), ModalResult::Cancel},
        {u"Abort"_s, QT_TRANSLATE_NOOP("vestrel::MessageDialog", "&Прервать"), ModalResult::Abort},
        {u"Retry"_s, QT_TRANSLATE_NOOP("vestrel::MessageDialog", "&Повторить"), ModalResult::Retry},
        {u"Ignore"_s, QT_TRANSLATE_NOOP("vestrel::MessageDialog", "Пр&опустить"), ModalResult::Ignore},
        {u"All"_s, QT_TRANSLATE_NOOP("vestrel::MessageDialog", "&Все"), ModalResult::All},
        {u"NoToAll"_s, QT_TRANSLATE_NOOP("vestrel::MessageDialog", "Н&ет для всех"), ModalResult::NoToAll},
        {u"YesToAll"_s, QT_TRANSLATE_NOOP("vestrel::MessageDialog", "Да для &всех"), ModalResult::YesToAll},
        {u"Help"_s, QT_TRANSLATE_NOOP("vestrel::MessageDialog", "&Справка"), ModalResult::None},
        {u"Close"_s, QT_TRANSLATE_NOOP("vestrel::MessageDialog", "&Закрыть"), ModalResult::Close},
    }};
    return kinds;
}

constexpr int kHelpBit = 10;
constexpr int kIconSize = 32;

// Dialog units of the message dialog, in quarters (horizontal) and eighths
// (vertical) of the font's average character size.
constexpr int kHorzMargin = 8;
constexpr int kVertMargin = 8;
constexpr int kHorzSpacing = 10;
constexpr int kVertSpacing = 10;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kButtonSpacing = 4;

// The caption as drawn: "&&" is a literal ampersand, a single '&' is not drawn.
QString displayedText(const QString &caption)
{
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == u'&') {
            if (i + 1 < caption.size() && caption.at(i + 1) == u'&') {
                out += u'&';
                ++i;
            }
            continue;
        }
        out += caption.at(i);
    }
    return out;
}

QSize averageCharSize(const QFontMetrics &fm)
{
    const QString letters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"_s;
    return {fm.horizontalAdvance(letters) / 52, fm.height()};
}

QStyle::StandardPixmap iconFor(DialogKind kind)
{
    switch (kind) {
    case DialogKind::Warning:
        return QStyle::SP_MessageBoxWarning;
    case DialogKind::Error:
        return QStyle::SP_MessageBoxCritical;
    case DialogKind::Information:
        return QStyle::SP_MessageBoxInformation;
    default:
        return QStyle::SP_MessageBoxQuestion;
    }
}

QScreen *screenFor(QWidget *parent)
{
    if (parent && parent->screen())
        return parent->screen();
    return QGuiApplication::primaryScreen();
}

} // namespace

QString applicationTitle()
{
    return QGuiApplication::applicationDisplayName();
}

QString MessageDialog::standardCaption(DialogKind kind)
{
    switch (kind) {
    case DialogKind::Warning:
        return tr("Предупреждение");
    case DialogKind::Error:
        return tr("Ошибка");
    case DialogKind::Information:
        return tr("Информация");
    case DialogKind::Confirmation:
        return tr("Подтверждение");
    default:
        return applicationTitle();
    }
}

MessageDialog::MessageDialog(const QString &text, DialogKind kind, DialogButtons buttonSet, QWidget *parent,
                             const QStringList &captions)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_kind(kind)
{
    setObjectName(u"MessageDialog"_s);

    const QFontMetrics fm(font());
    const QSize avg = averageCharSize(fm);

    // The icon, then the message, then the buttons: the order of creation is
    // the order in which captions are handed out.
    const bool hasIcon = kind >= DialogKind::Warning && kind <= DialogKind::Confirmation;
    const int buttons = buttonSet.toInt();
    if (hasIcon) {
        m_icon = new QLabel(this);
        m_icon->setObjectName(u"Image"_s);
        m_icon->setPixmap(style()->standardIcon(iconFor(kind), nullptr, this).pixmap(kIconSize, kIconSize));
    }

    // Wrapped at word boundaries, at most half the screen wide.
    const QScreen *screen = screenFor(parent);
    m_wrapWidth = std::max(100, (screen ? screen->geometry().width() : 800) / 2);
    const QRect textRect = fm.boundingRect(QRect(0, 0, m_wrapWidth, 0), Qt::AlignLeft | Qt::TextWordWrap, text);
    m_message = new QLabel(this);
    m_message->setObjectName(u"Message"_s);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setText(text);
    m_message->resize(textRect.size());

    int count = 0;
    for (int bit = 0; bit < int(buttonKinds().size()); ++bit) {
        if (!(buttons & (1 << bit)))
            continue;
        const ButtonKind &bk = buttonKinds()[bit];
        // The caller's captions take the places of the standard ones, in creation order.
        const QString caption = count < captions.size() ? captions.at(count) : tr(bk.caption);
        ++count;
        auto *button = new QPushButton(caption, this);
        button->setObjectName(bk.name);
        button->setAutoDefault(true);
        if (bit != kHelpBit) {
            const int result = bk.result;
            connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        }
        // Help has no help file to show: it leaves the dialog open.
        m_buttons.append(button);
    }

    // Every button is as wide as the widest caption of the set needs with its
    // margins, never narrower than 50 dialog units; the row stays within the
    // wrap width, so a caption too long for it is cut rather than the dialog
    // widened past half the screen.
    m_buttonWidth = kButtonWidth * avg.width() / 4;
    const int buttonSpacing = kButtonSpacing * avg.width() / 4;
    for (const QPushButton *button : std::as_const(m_buttons))
        m_buttonWidth = std::max(m_buttonWidth, widthFor(button->text()));
    if (count > 0) {
        const int widest = (m_wrapWidth - (count - 1) * buttonSpacing) / count;
        m_buttonWidth = std::max(std::min(m_buttonWidth, widest), kButtonWidth * avg.width() / 4);
    }
    const int buttonHeight = kButtonHeight * avg.height() / 8;
    for (QPushButton *button : std::as_const(m_buttons))
        button->setFixedSize(m_buttonWidth, buttonHeight);

    auto find = [&](int bit) -> QPushButton * {
        return (buttons & (1 << bit)) ? findChild<QPushButton *>(buttonKinds()[bit].name, Qt::FindDirectChildrenOnly)
                                      : nullptr;
    };
    constexpr int yesBit = 0, noBit = 1, okBit = 2, cancelBit = 3, retryBit = 5;
    m_defaultButton = find(okBit);
    if (!m_defaultButton)
        m_defaultButton = find(yesBit);
    if (!m_defaultButton)
        m_defaultButton = find(retryBit);
    m_escapeButton = find(cancelBit);
    if (!m_escapeButton)
        m_escapeButton = find(noBit);
    if (!m_escapeButton)
        m_escapeButton = find(okBit);
    if (m_defaultButton) {
        m_defaultButton->setDefault(true);
        m_defaultButton->setFocus();
    }

    // Laid out now, and again whenever the title changes (changeEvent).
    setWindowTitle(standardCaption(kind));
    arrange();
}

int MessageDialog::widthFor(const QString &caption) const
{
    // The style's frame and padding around the caption, plus a space on each
    // side, so that no caption reaches its button's edges.
    const QFontMetrics fm(font());
    QStyleOptionButton option;
    option.initFrom(this);
    option.text = caption;
    option.features = QStyleOptionButton::AutoDefaultButton;
    const QSize text(fm.horizontalAdvance(displayedText(caption)) + 2 * fm.horizontalAdvance(u' '), fm.height());
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, text, this).width();
}

int MessageDialog::titleWidth() const
{
    // Title bars commonly draw the title in bold, in a font about half as large
    // again as this layout's, padded by a character on each side, beside the
    // window's icon and up to three buttons, each about twice the font's height wide.
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    return fm.horizontalAdvance(windowTitle()) * 3 / 2 + 2 * fm.averageCharWidth() + 4 * 2 * fm.height();
}

void MessageDialog::arrange()
{
    const QFontMetrics fm(font());
    const QSize avg = averageCharSize(fm);
    const int horzMargin = kHorzMargin * avg.width() / 4;
    const int vertMargin = kVertMargin * avg.height() / 8;
    const int horzSpacing = kHorzSpacing * avg.width() / 4;
    const int vertSpacing = kVertSpacing * avg.height() / 8;
    const int buttonSpacing = kButtonSpacing * avg.width() / 4;
    const int buttonHeight = kButtonHeight * avg.height() / 8;

    if (m_icon)
        m_icon->setGeometry(horzMargin, vertMargin, kIconSize, kIconSize);
    const int textLeft = m_icon ? horzMargin + kIconSize + horzSpacing : horzMargin;
    m_message->move(textLeft, vertMargin);

    const auto count = int(m_buttons.size());
    const int groupWidth = count > 0 ? count * m_buttonWidth + (count - 1) * buttonSpacing : 0;
    const int iconTextWidth = textLeft - horzMargin + m_message->width();
    const int iconTextHeight = std::max(m_icon ? kIconSize : 0, m_message->height());
    // Never so narrow that the title bar cuts the caption short.
    const int clientWidth = std::max(std::max(iconTextWidth, groupWidth) + 2 * horzMargin, titleWidth());
    const int buttonTop = iconTextHeight + vertMargin + vertSpacing;
    const int clientHeight = buttonTop + buttonHeight + vertMargin;

    int x = (clientWidth - groupWidth) / 2;
    for (QPushButton *button : std::as_const(m_buttons)) {
        button->move(x, buttonTop);
        x += m_buttonWidth + buttonSpacing;
    }

    setFixedSize(clientWidth, clientHeight);
    if (const QScreen *screen = screenFor(parentWidget())) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - clientWidth) / 2, area.y() + (area.height() - clientHeight) / 2);
    }
}

void MessageDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowTitleChange && m_message)
        arrange();
}

void MessageDialog::setDefaultButton(DialogButton which)
{
    const int bits = int(which);
    QPushButton *chosen = nullptr;
    for (int bit = 0; bit < int(buttonKinds().size()); ++bit) {
        if (bits == (1 << bit))
            chosen = findChild<QPushButton *>(buttonKinds()[bit].name, Qt::FindDirectChildrenOnly);
    }
    if (!chosen)
        return;
    if (m_defaultButton)
        m_defaultButton->setDefault(false);
    m_defaultButton = chosen;
    chosen->setDefault(true);
    chosen->setFocus();
}

void MessageDialog::reject()
{
    done(ModalResult::Cancel);
}

void MessageDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Esc presses the Esc button; without one it does nothing.
        if (m_escapeButton)
            m_escapeButton->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void assignButtonCaptions(MessageDialog &dialog, const QStringList &captions)
{
    qsizetype j = 0;
    for (QObject *part : dialog.children()) {
        auto *button = qobject_cast<QPushButton *>(part);
        if (!button)
            continue;
        if (j >= captions.size())
            break;
        button->setText(captions.at(j));
        ++j;
    }
}

DialogHook::Handler &DialogHook::handler()
{
    static Handler current;
    return current;
}

void DialogHook::setHandler(Handler handler)
{
    DialogHook::handler() = std::move(handler);
}

void DialogHook::clearHandler()
{
    handler() = nullptr;
}

bool DialogHook::hasHandler()
{
    return bool(handler());
}

int runDialog(QDialog &dialog)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    // Copied: a handler may replace itself while it runs.
    if (const DialogHook::Handler handler = DialogHook::handler())
        return handler(&dialog);
    return dialog.exec();
}

int questionDialog(QWidget *parent, const QString &text, const QString &caption, DialogKind kind, DialogButtons buttons,
                   const QStringList &captions, DialogButton defaultButton)
{
    MessageDialog dialog(text, kind, buttons, parent, captions);
    dialog.setWindowTitle(caption);
    dialog.setDefaultButton(defaultButton);
    return runDialog(dialog);
}

void plainMessage(QWidget *parent, const QString &text)
{
    MessageDialog dialog(text, DialogKind::Custom, DialogButton::Ok, parent);
    runDialog(dialog);
}

void showError(QWidget *parent, const QString &text)
{
    MessageDialog dialog(text, DialogKind::Error, DialogButton::Ok, parent);
    dialog.setWindowTitle(applicationTitle());
    runDialog(dialog);
}

} // namespace vestrel
