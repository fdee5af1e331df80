#pragma once

#include <QSortFilterProxyModel>
#include <QStringMatcher>

#include <vector>

namespace vestrel {

class CheckedListModel;

// What a list view shows of a CheckedListModel while a search text is set:
// the rows whose searchText contains it, case-insensitive (full case folding,
// so Cyrillic too), in the model's own order. The model keeps every row, its
// tick and its image at its own position (image k for row k), so workers and
// image lists never see the filter; only what the view shows is mapped. Used
// on the UI thread only.
class RowFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit RowFilterModel(QObject *parent = nullptr);

    // source must be a CheckedListModel (anything else shows every row).
    void setSourceModel(QAbstractItemModel *source) override;

    // An empty text shows every row.
    void setSearchText(const QString &text);
    QString searchText() const { return m_text; }
    bool filtering() const { return !m_needle.isEmpty(); }

    // Whether the model's row r is shown.
    bool isShown(int r) const;
    // What "Выделить все" and the run buttons act on: the model's row r is
    // ticked and shown. Hidden ticks are kept for when the search is cleared.
    bool isPicked(int r) const;
    // Ticked rows the search hides (none without a search).
    int hiddenTickedCount() const;
    // The line a run's summary adds when it left such rows out.
    static QString leftOutText(int hiddenTicked);
    // The rows shown and the rows held.
    int shownCount() const { return rowCount(); }
    int heldCount() const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    const QString &foldedAt(int r) const;
    void foldRows(int first, int last);
    void foldEvery() const;

    CheckedListModel *m_rows = nullptr;
    QString m_text;
    QString m_needle; // m_text case-folded
    QStringMatcher m_matcher;
    // The case-folded search text of every model row, kept in step with the model.
    mutable std::vector<QString> m_folded;
};

} // namespace vestrel
