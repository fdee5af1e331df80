#pragma once

#include <QDialog>

class QLineEdit;

namespace vestrel {

// Asks for what the phone's "Pair device with pairing code" screen shows: its
// address with port and the six-digit code.
class PairingDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PairingDialog(QWidget *parent = nullptr);

    // As typed, without the spaces around them.
    QString address() const;
    QString code() const;

private:
    QLineEdit *m_address;
    QLineEdit *m_code;
};

} // namespace vestrel
