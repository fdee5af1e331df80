#pragma once

#include "lists/ImageList.h"
#include "phoneapps/AppListModel.h"
#include "phoneapps/TGetApp.h"
#include "runner/TextBuffer.h"

#include <QHash>
#include <QObject>
#include <QStringList>

namespace vestrel::test {

// The installed-applications page as the listing run sees it: it records the
// statuses, the listed device and how often rows came and were named.
class AppListRecorder : public QObject, public AppListView
{
public:
    AppListRecorder()
    {
        list.setImageList(&pngList);
        connect(&list, &QAbstractItemModel::rowsInserted, this, [this] { ++insertions; });
        connect(&list, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                    if (roles.contains(Qt::DisplayRole))
                        ++nameChanges;
                });
    }

    bool wifi = false;
    DeviceChoice choice;
    QString listedDevice;
    QStringList statuses;
    TextBuffer memo3;
    AppListModel list;
    ImageList pngList;
    int insertions = 0;
    int nameChanges = 0;

    bool wifiChosen() override { return wifi; }
    DeviceChoice deviceChoice() override { return choice; }
    void setListedDevice(const QString &serial) override { listedDevice = serial; }
    void setStatus(const QString &text) override { statuses << text; }
    TextBuffer &memo() override { return memo3; }
    AppListModel *model() override { return &list; }
    ImageList *images() override { return &pngList; }

    QStringList fileNames() const
    {
        QStringList names;
        for (const AppRow &row : list.rows())
            names << row.fileName;
        return names;
    }

    // The name of each row by its file name.
    QHash<QString, QString> names() const
    {
        QHash<QString, QString> byFile;
        for (const AppRow &row : list.rows())
            byFile.insert(row.fileName, row.name);
        return byFile;
    }
};

} // namespace vestrel::test
