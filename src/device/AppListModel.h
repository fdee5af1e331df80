#pragma once

#include "catalogue/CheckedListModel.h"
#include "device/AppListing.h"

#include <QList>

#include <vector>

namespace vestrel {

// The installed-applications list (sListView2): one AppRow per row, addressed
// by position. Column 0 "C" holds the check box and an empty caption, columns
// 1 to 3 show name, file name and icon address; column 1 shows image r of the
// image list (PngList2). Used on the UI thread only.
class AppListModel : public CheckedRowsModel<AppRow>
{
    Q_OBJECT
public:
    static constexpr int ColumnCount = 4;

    explicit AppListModel(QObject *parent = nullptr);
    ~AppListModel() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Row i; an empty row when i is out of range.
    const AppRow &row(int i) const;
    QList<AppRow> rows() const;

    // Appends the rows as one insertion (the list is redrawn once); added rows start unticked.
    void appendRows(const QList<AppRow> &rows);
    void clear();

    // Name and icon address of several rows as one change. A row is changed only
    // while it still holds the file name the change was made for.
    struct NameChange
    {
        int row = -1;
        QString fileName;
        QString name;
        QString iconUrl;
    };
    void applyNames(const QList<NameChange> &changes);

    static QString columnCaption(int column);

private:
    QString caption(int column) const override { return columnCaption(column); }
};

} // namespace vestrel
