#pragma once

#include "common/DialogTypes.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;

namespace vestrel {

// The toolkit's standard message dialog: icon, wrapped message and a row of
// equally wide buttons whose width comes from their captions: the translated
// standard ones, or the caller's in their place (in creation order). A caption
// set later never resizes or moves a button. The dialog is at least as wide as
// its title needs, whenever the title is set.
class MessageDialog : public QDialog
{
    Q_OBJECT
public:
    MessageDialog(const QString &text, DialogKind kind, DialogButtons buttons, QWidget *parent = nullptr,
                  const QStringList &captions = {});

    // Push buttons in creation (bit) order, left to right.
    QList<QPushButton *> buttons() const { return m_buttons; }
    QPushButton *defaultButton() const { return m_defaultButton; }
    QPushButton *escapeButton() const { return m_escapeButton; }
    QLabel *iconLabel() const { return m_icon; } // null for the custom kind
    QLabel *messageLabel() const { return m_message; }
    DialogKind kind() const { return m_kind; }

    static QString standardCaption(DialogKind kind);

    // Makes one of the dialog's buttons the one Enter presses and gives it the
    // focus, where the standard choice (OK, else Yes, else Retry) would answer
    // a question about something that cannot be undone the wrong way.
    void setDefaultButton(DialogButton which);

public slots:
    // The title bar's close button and the system menu close with Cancel's result.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The width a button needs for caption with a margin on each side.
    int widthFor(const QString &caption) const;
    // The width the title bar needs to show the title whole.
    int titleWidth() const;
    // Places icon, message and buttons, and sizes the dialog for them and its title.
    void arrange();

    int m_wrapWidth = 0;
    int m_buttonWidth = 0;
    QList<QPushButton *> m_buttons;
    QPushButton *m_defaultButton = nullptr;
    QPushButton *m_escapeButton = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_message = nullptr;
    DialogKind m_kind = DialogKind::Custom;
};

// The application title: caption of plain message boxes and error boxes.
QString applicationTitle();

// Gives the push buttons of dialog the captions in creation order; buttons
// without an entry keep theirs, entries past the last button are unused.
void assignButtonCaptions(MessageDialog &dialog, const QStringList &captions);

// Shows the dialog modally (or hands it to the test handler) and returns its result.
int runDialog(QDialog &dialog);

// Test hook: while a handler is set, every dialog of this file is built and
// handed to it instead of being shown modally; its return value is the result.
class DialogHook
{
public:
    using Handler = std::function<int(QDialog *)>;
    static void setHandler(Handler handler);
    static void clearHandler();
    static bool hasHandler();

private:
    friend int runDialog(QDialog &dialog);
    static Handler &handler();
};

// Question with a caller's caption and button captions; returns the modal
// result. defaultButton: the button Enter presses (NoButton: the standard one).
int questionDialog(QWidget *parent, const QString &text, const QString &caption, DialogKind kind, DialogButtons buttons,
                   const QStringList &captions, DialogButton defaultButton = DialogButton::NoButton);

// The plain message box: no icon, one OK, the application title as caption.
void plainMessage(QWidget *parent, const QString &text);

// "Unable to write to %s" and similar errors go to an error box captioned with the title.
void showError(QWidget *parent, const QString &text);

} // namespace vestrel
