#pragma once

#include <functional>
#include <span>

class QLabel;
class QMenu;
class QPoint;
class QString;
class QTableView;

namespace vestrel {

// Width of a list column and the limits a dragged border keeps it in.
struct ColumnWidth
{
    int width, min, max;
};

// Gives each column of the list its width and keeps it within its limits
// when the user drags a border.
void applyColumnWidths(QTableView *view, std::span<const ColumnWidth> columns);

// Labels are placed by hand, so each text change sizes the label to fit it.
void showLabelText(QLabel *label, const QString &text);

// The context menu asked for at pos of the list's viewport: menuFor gets the
// row of the model under the search's filter, and its menu (if any) pops up.
void popUpRowMenu(QTableView *list, const QPoint &pos, const std::function<QMenu *(int row)> &menuFor);

} // namespace vestrel
