#include "shell/FolderDialog.h"

#include <QFileDialog>
#include <QList>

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
    return QFileDialog::getExistingDirectory(parent, QString(), QString(), QFileDialog::ShowDirsOnly);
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
