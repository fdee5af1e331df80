#include "widgets/FolderDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QList>
#include <QStandardPaths>

namespace vestrel {

namespace {

QList<std::optional<QString>> &queuedAnswers()
{
    static QList<std::optional<QString>> answers;
    return answers;
}

} // namespace

QString chooseFolder(QWidget *parent)
{
    if (!queuedAnswers().isEmpty())
        return queuedAnswers().takeFirst().value_or(QString());
    return QFileDialog::getExistingDirectory(parent, QString(), folderChooserStart(), QFileDialog::ShowDirsOnly);
}

QString folderChooserStart()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QDir(desktop).exists())
        return desktop;
    return QDir::homePath();
}

void setNextFolderForTesting(std::optional<QString> folder)
{
    queuedAnswers().append(std::move(folder));
}

void clearFolderAnswersForTesting()
{
    queuedAnswers().clear();
}

} // namespace vestrel
