#pragma once

#include "lists/CheckedListModel.h"
#include "phoneapps/AppListing.h"

#include <QList>

#include <vector>

namespace vestrel {

// One row of the installed-applications list: the listed application and how
// the last removal run ended for it.
struct ListedApp
{
    AppRow app;
    RowOutcome outcome = RowOutcome::None;
    QString failReason;
};

// The installed-applications list (sListView2): one AppRow per row, addressed
// by position. Column 0 "C" holds the check box and an empty caption, columns
// 1 to 3 show name, file name and icon address; column 1 shows image r of the
// image list (PngList2). A removal or saving outcome colours its row green or
// red (the colours of the APK list), or silver for a file kept; a red or
// silver row's tool tip says why. Used on the UI thread only.
class AppListModel : public CheckedRowsModel<ListedApp>
{
    Q_OBJECT
public:
    static constexpr int ColumnCount = 4;

    explicit AppListModel(QObject *parent = nullptr);
    ~AppListModel() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Row i; an empty row when i is out of range.
    const AppRow &row(int i) const;
    QString searchText(int r) const override;
    QList<AppRow> rows() const;

    // Appends the rows as one insertion (the list is redrawn once); added rows start unticked.
    void appendRows(const QList<AppRow> &rows);
    void clear();

    // Name and icon address of several rows as one change. A row is changed only
    // while it still holds the file name the change was made for. An empty name
    // says that the row's APK was read and names no label.
    struct NameChange
    {
        int row = -1;
        QString fileName;
        QString name;
        QString iconUrl;
    };
    void applyNames(const QList<NameChange> &changes);

    // Removal outcomes: they move and end with their rows; rows appended later
    // start without one.
    void setOutcome(int i, RowOutcome outcome, const QString &failReason = {});
    RowOutcome outcome(int i) const;
    QString failReason(int i) const;
    // Every row back to no outcome (a new run begins).
    void clearOutcomes();

    // Removes the rows at the given positions (any order; positions out of
    // range are ignored), their ticks, outcomes and images with them.
    void removeRowsAt(QList<int> positions);

    static QString columnCaption(int column);

private:
    QString caption(int column) const override { return columnCaption(column); }
};

} // namespace vestrel
