#include "lists/RowFilterModel.h"

#include "lists/CheckedListModel.h"

#include <algorithm>

namespace vestrel {

RowFilterModel::RowFilterModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    // The model sorts itself (its order is what image k for row k follows).
    setDynamicSortFilter(true);
}

void RowFilterModel::setSourceModel(QAbstractItemModel *source)
{
    if (m_rows)
        disconnect(m_rows, nullptr, this, nullptr);
    m_folded.clear();
    m_rows = qobject_cast<CheckedListModel *>(source);
    // The folded texts follow the model as rows come, change and go, so the
    // first keystroke over a long list only matches. Connected before the
    // base class connects its own handlers: the texts are folded before it
    // filters the changed rows again.
    if (m_rows) {
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &tl, const QModelIndex &br, const QList<int> &roles) {
                    if (roles.isEmpty() || roles.contains(Qt::DisplayRole))
                        foldRows(tl.row(), br.row());
                });
        connect(source, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
            if (size_t(first) > m_folded.size())
                return foldEvery();
            m_folded.insert(m_folded.begin() + first, size_t(last - first + 1), QString());
            foldRows(first, last);
        });
        connect(source, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
            if (size_t(first) < m_folded.size())
                m_folded.erase(m_folded.begin() + first,
                               m_folded.begin() + std::min<size_t>(last + 1, m_folded.size()));
        });
        connect(source, &QAbstractItemModel::layoutChanged, this, [this] { foldEvery(); });
        connect(source, &QAbstractItemModel::modelReset, this, [this] { foldEvery(); });
    }
    QSortFilterProxyModel::setSourceModel(source);
    foldEvery();
}

void RowFilterModel::setSearchText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_needle = text.toCaseFolded();
    m_matcher.setPattern(m_needle);
    // One layout change, not a removal per run of hidden rows: a text that
    // hides every fifth of 65,536 rows would send the view thousands of them.
    invalidate();
}

bool RowFilterModel::isShown(int r) const
{
    return sourceModel() && mapFromSource(sourceModel()->index(r, 0)).isValid();
}

bool RowFilterModel::isPicked(int r) const
{
    return m_rows && m_rows->isChecked(r) && (!filtering() || isShown(r));
}

int RowFilterModel::hiddenTickedCount() const
{
    if (!m_rows || !filtering())
        return 0;
    int hidden = 0;
    for (int r = 0, n = m_rows->rowCount(); r < n; ++r)
        hidden += m_rows->isChecked(r) && !isShown(r);
    return hidden;
}

QString RowFilterModel::leftOutText(int hiddenTicked)
{
    return tr("%n отмеченных строк скрыто поиском и пропущено", nullptr, hiddenTicked);
}

int RowFilterModel::heldCount() const
{
    return sourceModel() ? sourceModel()->rowCount() : 0;
}

bool RowFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    if (m_needle.isEmpty() || !m_rows)
        return true;
    return m_matcher.indexIn(foldedAt(sourceRow)) >= 0;
}

const QString &RowFilterModel::foldedAt(int r) const
{
    // Kept whole by the handlers above; a model that changed without telling is folded anew.
    if (size_t(r) >= m_folded.size() || m_folded.size() != size_t(m_rows->rowCount()))
        foldEvery();
    return m_folded[size_t(r)];
}

void RowFilterModel::foldRows(int first, int last)
{
    if (!m_rows)
        return;
    if (m_folded.size() != size_t(m_rows->rowCount()))
        return foldEvery();
    for (int r = std::max(first, 0); r <= last && size_t(r) < m_folded.size(); ++r)
        m_folded[size_t(r)] = m_rows->searchText(r).toCaseFolded();
}

void RowFilterModel::foldEvery() const
{
    m_folded.clear();
    if (!m_rows)
        return;
    const int n = m_rows->rowCount();
    m_folded.reserve(size_t(n));
    for (int r = 0; r < n; ++r)
        m_folded.push_back(m_rows->searchText(r).toCaseFolded());
}

} // namespace vestrel
