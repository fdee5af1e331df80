/*
 * Prepares a line edit for searching and words the status that counts shown rows.
 */
#include "widgets/SearchField.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QShortcut>

namespace vestrel {

void setUpSearchField(QLineEdit *field)
{
    field->setClearButtonEnabled(true);
    field->setPlaceholderText(QCoreApplication::translate("SearchField", "Поиск (Ctrl+F)"));
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), field, field, &QLineEdit::clear);
    // Esc clears the field just while it has the focus.
    escape->setContext(Qt::WidgetShortcut);
}

QString shownOfHeldText(int shown, int held)
{
    // held picks the plural form, shown fills %1.
    return QCoreApplication::translate("SearchField", "Показано %1 из %n строк", nullptr, held).arg(shown);
}

} // namespace vestrel
