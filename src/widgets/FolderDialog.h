#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace vestrel {

// Asks for a folder, opening at folderChooserStart(). Returns its full path,
// or an empty string when the user cancels.
QString chooseFolder(QWidget *parent);

// The user's desktop folder, or the home folder where there is none.
QString folderChooserStart();

// Test hook: queues the answer of the next chooseFolder call, a folder or
// std::nullopt for a cancel. While answers are queued no dialog is shown.
void setNextFolderForTesting(std::optional<QString> folder);
// Drops answers that no call has taken.
void clearFolderAnswersForTesting();

} // namespace vestrel
