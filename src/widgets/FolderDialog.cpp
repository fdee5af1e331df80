#include "widgets/FolderDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QList>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

QList<std::optional<QString>> &queuedAnswers()
{
    static QList<std::optional<QString>> answers;
    return answers;
}

QList<QStringList> &queuedFiles()
{
    static QList<QStringList> answers;
    return answers;
}

} // namespace

QString chooseFolder(QWidget *parent)
{
    if (!queuedAnswers().isEmpty())
        return queuedAnswers().takeFirst().value_or(QString());
    return QFileDialog::getExistingDirectory(parent, QString(), folderChooserStart(), QFileDialog::ShowDirsOnly);
}

QStringList chooseApkFiles(QWidget *parent)
{
    if (!queuedFiles().isEmpty())
        return queuedFiles().takeFirst();
    // The kinds a drop or a folder search lists (isPackageFileName).
    const QString filter =
        QCoreApplication::translate("FileDialog", "Пакеты Android (%1)").arg(u"*.apk *.apks *.xapk *.apkm"_s);
    return QFileDialog::getOpenFileNames(parent, QCoreApplication::translate("FileDialog", "Открыть APK"),
                                         folderChooserStart(), filter);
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

void setNextFilesForTesting(const QStringList &files)
{
    queuedFiles().append(files);
}

void clearFolderAnswersForTesting()
{
    queuedAnswers().clear();
    queuedFiles().clear();
}

} // namespace vestrel
