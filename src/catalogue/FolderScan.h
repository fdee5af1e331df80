#pragma once

#include "catalogue/ApkRow.h"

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

// Finds APK files and reads each into an ApkRow with AddApkRow. Enumeration
// runs on the calling thread; the aapt runs run beside it, several at a time,
// and the rows come back in enumeration order. Blocking: call it from a worker
// thread, never from the UI thread. One call at a time per object.
class FolderScan
{
public:
    // Called on the calling thread for each row in enumeration order, as soon as
    // the row and all rows before it are read; found counts the rows of the
    // current call (1, 2, ...).
    using Progress = std::function<void(int found, const ApkRow &row)>;

    // threads: how many aapt runs at a time.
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

    // Rows for dropped items, in drop order: only names with the .apk
    // extension. A folder named x.apk is read like a file of size 0; an item
    // whose size cannot be read gets size 0 and is read all the same.
    std::vector<ApkRow> readFiles(const QStringList &paths, int maxRows, const Progress &progress = {});

    // True when the last call met more APK files than maxRows and passed over
    // the rest.
    bool limitReached() const { return m_limitReached; }

    // Thread-safe. Ends a running call early: no further aapt run starts, and the
    // call returns the rows read so far (a prefix of the enumeration order). The
    // object stays stopped. The end of the program stops every call the same way.
    void stop() { m_stop.store(true); }
    bool stopRequested() const { return m_stop.load(); }

private:
    class Reader;
    struct Walk;

    void walk(const QString &path, Walk &walk);
    // A stop request, or the program ending: nothing may keep it waiting for a
    // walk through a large tree whose reads all come back empty.
    bool stopping() const;

    QThreadPool m_pool;
    std::atomic_bool m_stop{false};
    bool m_limitReached = false;
};

} // namespace vestrel
