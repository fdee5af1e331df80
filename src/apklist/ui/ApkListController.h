#pragma once

#include "common/Worker.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QLineEdit;
class QTableView;
class QWidget;

namespace vestrel {

class ApkListModel;
class ImageList;
class RowFilterModel;

// The controls the APK list shows its work in.
struct ApkListControls
{
    QWidget *window = nullptr;        // parent of the folder chooser
    QTableView *apkList = nullptr;    // sListView1
    QLabel *foundLabel = nullptr;     // Label1: "Файлов найдено: N"
    QLabel *statusLabel = nullptr;    // Label2
    QLineEdit *searchField = nullptr; // FilterEdit1
};

// The APK list: its model and image list, folder searches and drops, and the
// icon runs that follow them, each kind on its own worker lane. Lives on the
// UI thread.
class ApkListController : public QObject
{
    Q_OBJECT
public:
    explicit ApkListController(const ApkListControls &controls, QObject *parent = nullptr);
    ~ApkListController() override;

    // "Выделить все".
    void tickAll();
    // A header click: sorts and rebuilds the images in the new row order.
    void sortByColumn(int column);
    // "Очистить список".
    void clear();
    // "Поиск в папке": asks for a folder and searches it, counting from 0.
    void chooseAndSearch();
    // "Открыть APK…": asks for package files, which join the list as a drop of
    // them would.
    void chooseAndAddFiles();
    // Items dropped on the window or named on the command line: package files
    // are read, folders searched; the status line names items that do not exist.
    void addDropped(const QStringList &paths);
    // Searches folders off the UI thread, rows shown as they are read, then an
    // icon run.
    void startFolderSearch(const QStringList &folders);
    void startIconRun();

    // The context menu of the row at position row (null for none): open its
    // folder, copy its package name, take it off the list. The items act on
    // the row's file wherever the row is by then.
    QMenu *rowMenu(int row);
    // While held() is true no row is taken off the list: an install run
    // colours its rows by position.
    void setRowsHeldWhile(std::function<bool()> held) { m_rowsHeld = std::move(held); }
    void openFolderOf(const QString &path);
    void copyPackageName(const QString &path);
    void removeFromList(const QString &path);

    ApkListModel *model() const { return m_model; }
    ImageList *images() const { return m_images; }
    // What sListView1 shows: the rows the search field lets through.
    RowFilterModel *filter() const { return m_filter; }
    // FilesFound: the files in the list, however they came (Label1).
    int filesFound() const;
    WorkerLane &scanLane() { return m_scanLane; }
    WorkerLane &iconLane() { return m_iconLane; }
    // The most recently started icon run (null once it has ended).
    Worker *iconWorker() const { return m_iconWorker; }
    // A folder search or drop is running or waiting on its lane.
    bool searching() const { return m_searches > 0; }

signals:
    // searching() may have changed.
    void searchingChanged();

private:
    class IconAdapter;
    class ScanAdapter;

    void startIcons(const QString &closing);
    Worker *newScanJob(QStringList folders, QStringList dropped);
    void showCount();
    void showShown();

    ApkListControls m_controls;
    ApkListModel *m_model;
    ImageList *m_images;
    RowFilterModel *m_filter;
    std::function<bool()> m_rowsHeld;
    bool m_shownCounted = false;
    int m_searches = 0;
    QPointer<Worker> m_iconWorker;
    std::unique_ptr<IconAdapter> m_iconView;
    std::unique_ptr<ScanAdapter> m_scanView;
    // Declared last: destroyed first, so no worker outlives what it uses.
    WorkerLane m_scanLane;
    WorkerLane m_iconLane;
};

} // namespace vestrel
