#pragma once

#include "catalogue/ImageList.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <vector>

namespace vestrel {

// What the two lists share: rows addressed by position, a check box in
// column 0, the image of row r from an image list shown in column 1, fixed
// column captions, no in-place editing. A subclass keeps one tick per row in
// m_checked, in step with its own rows. Used on the UI thread only.
class CheckedListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // The model repaints the icons when the image list changes.
    void setImageList(ImageList *images);
    ImageList *imageList() const { return m_images; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    bool isChecked(int i) const;
    void setChecked(int i, bool checked);

protected:
    CheckedListModel(int columns, QObject *parent);

    // Check state of column 0 and image of column 1; null for other roles and cells.
    QVariant sharedData(int row, int column, int role) const;
    virtual QString caption(int column) const = 0;

    std::vector<quint8> m_checked;

private:
    void imagesChanged();

    const int m_columns;
    QPointer<ImageList> m_images;
};

} // namespace vestrel
