#pragma once

#include <QFlags>
#include <QtGlobal>

namespace vestrel {

// Kinds of the message dialog: they choose the icon and the standard caption.
// Values past Custom show like Custom.
enum class DialogKind : quint8 {
    Warning = 0,
    Error = 1,
    Information = 2,
    Confirmation = 3,
    Custom = 4,
};

// Buttons of the message dialog; a dialog makes its buttons in bit order.
// NoButton, as a default button, leaves the choice to the dialog.
enum class DialogButton : quint16 {
    NoButton = 0,
    Yes = 1 << 0,
    No = 1 << 1,
    Ok = 1 << 2,
    Cancel = 1 << 3,
    Abort = 1 << 4,
    Retry = 1 << 5,
    Ignore = 1 << 6,
    All = 1 << 7,
    NoToAll = 1 << 8,
    YesToAll = 1 << 9,
    Help = 1 << 10,
    Close = 1 << 11,
};
Q_DECLARE_FLAGS(DialogButtons, DialogButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(DialogButtons)

// Results with which a modal dialog closes (the numbers callers compare with).
namespace ModalResult {
constexpr int None = 0;
constexpr int Ok = 1;
constexpr int Cancel = 2;
constexpr int Abort = 3;
constexpr int Retry = 4;
constexpr int Ignore = 5;
constexpr int Yes = 6;
constexpr int No = 7;
constexpr int All = 8;
constexpr int NoToAll = 9;
constexpr int YesToAll = 10;
constexpr int Close = 11;
} // namespace ModalResult

} // namespace vestrel
