#pragma once

class QLineEdit;
class QString;

namespace vestrel {

// The search field above a list: a clear button, a hint, and Esc empties it.
// The window moves the keyboard to it with Ctrl+F.
void setUpSearchField(QLineEdit *field);

// The status while a search hides rows: shown of held.
QString shownOfHeldText(int shown, int held);

} // namespace vestrel
