#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace vestrel {

// Asks for a folder, opening at folderChooserStart(). Returns its full path,
// or an empty string when the user cancels.
QString chooseFolder(QWidget *parent);

// The user's desktop folder, or the home folder where there is none.
QString folderChooserStart();

// Asks for package files (.apk, .apks, .xapk, .apkm), several at once, opening
// where the folder chooser opens. Returns their full paths; none on a cancel.
QStringList chooseApkFiles(QWidget *parent);

// Test hook: queues the answer of the next chooseApkFiles call (an empty list
// is a cancel). While answers are queued no dialog is shown.
void setNextFilesForTesting(const QStringList &files);

// Test hook: queues the answer of the next chooseFolder call, a folder or
// std::nullopt for a cancel. While answers are queued no dialog is shown.
void setNextFolderForTesting(std::optional<QString> folder);
// Drops answers (folders and files) that no call has taken.
void clearFolderAnswersForTesting();

} // namespace vestrel
