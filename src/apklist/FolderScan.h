#pragma once

#include "apk/ApkRow.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <vector>

namespace vestrel {

// True when the extension of name (from its last dot to the end, when no '\',
// '/' or ':' follows that dot) is ".apk" in any case of the ASCII letters:
// Game.APK and .apk are APK names, game.apk.bak is not.
bool hasApkExtension(QStringView name);

// What the search, drops and start-up take: APK files and split packages.
bool isPackageFileName(QStringView name);

// How a search reads one file: AddApkRow, unless a test holds reads back
// (the reads are in-process and too quick to catch one running otherwise).
using RowReader = ApkRow (*)(const QString &path, const QString &name, FileStamp stamp);
// nullptr restores AddApkRow. Set it only while no search runs.
void setRowReaderForTesting(RowReader reader);

// Finds APK files and reads each into an ApkRow with AddApkRow. Enumeration
// runs on the calling thread; the reads run beside it, several at a time,
// and the rows come back in enumeration order. Blocking: call it from a worker
// thread, never from the UI thread. One call at a time per object.
class FolderScan
{
public:
    // Called on the calling thread for each row in enumeration order, as soon as
    // the row and all rows before it are read; found counts the rows of the
    // current call (1, 2, ...).
    using Progress = std::function<void(int found, const ApkRow &row)>;

    // threads: how many reads at a time.
    explicit FolderScan(int threads = QThread::idealThreadCount());
    ~FolderScan();
    FolderScan(const FolderScan &) = delete;
    FolderScan &operator=(const FolderScan &) = delete;

    // ScanDir on each folder in turn, with one budget of maxRows rows for all.
    std::vector<ApkRow> scan(const QStringList &folders, int maxRows, const Progress &progress = {});

    // Rows for every APK file in path and all its subfolders, depth first, in
    // the order the file system lists entries (hidden and system entries too):
    // a subfolder's APKs come where the subfolder comes in its parent. Folder
    // links are followed, but each folder is searched once, so a link loop
    // ends. Unreadable folders are passed over. The path may end with '/' or
    // not; an empty path searches the current folder (the rows then hold
    // relative paths). Special files (pipes, devices) and broken links are
    // passed over.
    std::vector<ApkRow> ScanDir(const QString &path, int maxRows, const Progress &progress = {});

    // Rows for dropped items or files named on the command line, in their
    // order: a package file (isPackageFileName) is read, a folder is searched as
    // ScanDir searches it, in its place; other files are passed over, and an
    // item that does not exist is noted in missing().
    std::vector<ApkRow> readFiles(const QStringList &paths, int maxRows, const Progress &progress = {});

    // The files the list holds already, as they were read. A file whose path is
    // among them, or that the call met before, is not read again unless its
    // stamp differs; the files passed over take nothing of maxRows.
    void setListed(QHash<QString, FileStamp> listed) { m_listed = std::move(listed); }

    // True when the last call met more APK files than maxRows and passed over
    // the rest.
    bool limitReached() const { return m_limitReached; }
    // The items of the last readFiles call that did not exist, in their order.
    const QStringList &missing() const { return m_missing; }

    // Thread-safe. Ends a running call early: no further read starts, and the
    // call returns the rows read so far (a prefix of the enumeration order). The
    // object stays stopped. The end of the program stops every call the same way.
    void stop() { m_stop.store(true); }
    bool stopRequested() const { return m_stop.load(); }

private:
    class Reader;
    struct Walk;

    void search(const QString &folder, Walk &state);
    void walk(const QString &path, Walk &walk);
    // Queues a package file for reading unless it is listed as it is; false
    // once maxRows files are queued.
    bool queue(Walk &state, const QString &path, const QString &name, FileStamp stamp);
    // A stop request, or the program ending: nothing may keep it waiting for a
    // walk through a large tree whose reads all come back empty.
    bool stopping() const;

    QThreadPool m_pool;
    std::atomic_bool m_stop{false};
    bool m_limitReached = false;
    QStringList m_missing;
    QHash<QString, FileStamp> m_listed;
};

} // namespace vestrel
