/*
 * Builds a form of two text fields with OK and Cancel, and gives back what was typed after it
 * closes.
 */
#include "adb/ui/PairingDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace vestrel {

PairingDialog::PairingDialog(QWidget *parent)
    : QDialog(parent), m_address(new QLineEdit(this)), m_code(new QLineEdit(this))
{
    setObjectName(u"PairDialog"_s);
    setWindowTitle(tr("Сопряжение по коду"));
    auto *form = new QFormLayout(this);
    m_address->setObjectName(u"PairAddress"_s);
    m_code->setObjectName(u"PairCode"_s);
    form->addRow(tr("IP-адрес и порт:"), m_address);
    form->addRow(tr("Код сопряжения:"), m_code);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK accepts whatever the fields hold, even nothing, so the caller has to check for empty
    // values.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

QString PairingDialog::address() const
{
    // Only spaces at the ends go; any inside the text reach the caller.
    return m_address->text().trimmed();
}

QString PairingDialog::code() const
{
    return m_code->text().trimmed();
}

} // namespace vestrel
