#include "widgets/ListColumns.h"

#include <QAbstractProxyModel>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableView>

#include <algorithm>
#include <vector>

namespace vestrel {

void applyColumnWidths(QTableView *view, std::span<const ColumnWidth> columns)
{
    QHeaderView *header = view->horizontalHeader();
    header->setMinimumSectionSize(0);
    for (size_t c = 0; c < columns.size(); ++c)
        view->setColumnWidth(int(c), columns[c].width);
    std::vector<ColumnWidth> limits(columns.begin(), columns.end());
    QObject::connect(header, &QHeaderView::sectionResized, header, [header, limits](int c, int, int size) {
        if (c < 0 || size_t(c) >= limits.size())
            return;
        const int clamped = std::clamp(size, limits[size_t(c)].min, limits[size_t(c)].max);
        if (clamped != size)
            header->resizeSection(c, clamped);
    });
}

void showLabelText(QLabel *label, const QString &text)
{
    label->setText(text);
    label->adjustSize();
}

void popUpRowMenu(QTableView *list, const QPoint &pos, const std::function<QMenu *(int row)> &menuFor)
{
    QModelIndex at = list->indexAt(pos);
    if (!at.isValid())
        return;
    if (const auto *shown = qobject_cast<const QAbstractProxyModel *>(list->model()))
        at = shown->mapToSource(at);
    // Not exec(): the runs go on changing the list while the menu is open.
    if (QMenu *menu = menuFor(at.row()))
        menu->popup(list->viewport()->mapToGlobal(pos));
}

} // namespace vestrel
