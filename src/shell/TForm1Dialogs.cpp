#include "shell/Dialogs.h"
#include "shell/TForm1.h"

namespace vestrel {

int TForm1::MyMessageDialog(const QString &text, const QString &caption, DialogKind kind, DialogButtons buttons,
                            const QStringList &captions)
{
    return questionDialog(this, text, caption, kind, buttons, captions);
}

void TForm1::msg(const QString &mesg)
{
    plainMessage(this, mesg);
}

void showError(QWidget *parent, const QString &text)
{
    MessageDialog dialog(text, DialogKind::Error, DialogButton::Ok, parent);
    dialog.setWindowTitle(applicationTitle());
    runDialog(dialog);
}

} // namespace vestrel
