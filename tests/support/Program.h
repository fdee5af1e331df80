#pragma once

// Header-only: only the window tests, which link the GUI library, include it.

#include "settings/ui/TForm2.h"
#include "shell/TForm1.h"
#include "shell/TForm3.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <memory>

namespace vestrel::test {

// The three windows, created in the program's order and destroyed in reverse.
struct Program
{
    Program()
    {
        form1 = std::make_unique<TForm1>();
        form2 = std::make_unique<TForm2>(form1->settings());
        form3 = std::make_unique<TForm3>(form1.get());
        form1->setWindows(form2.get(), form3.get());
    }
    ~Program()
    {
        form1->setWindows(nullptr, nullptr);
        form3.reset();
        form2.reset();
        form1.reset();
    }
    // The three windows, main window first.
    QList<QWidget *> windows() const { return {form1.get(), form2.get(), form3.get()}; }
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm3> form3;
};

// The control of a window by its name; the test ends at once when there is none.
template <typename T = QWidget> T *control(const QObject &window, const QString &name)
{
    T *found = window.findChild<T *>(name);
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}

// The text a control shows: a button's caption, a group's title, a label's or
// an edit's text; a null text for other controls.
inline QString shownText(const QWidget *widget)
{
    if (auto *b = qobject_cast<const QAbstractButton *>(widget))
        return b->text();
    if (auto *g = qobject_cast<const QGroupBox *>(widget))
        return g->title();
    if (auto *l = qobject_cast<const QLabel *>(widget))
        return l->text();
    if (auto *e = qobject_cast<const QLineEdit *>(widget))
        return e->text();
    return {};
}

} // namespace vestrel::test
