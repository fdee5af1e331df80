#pragma once

#include "common/Worker.h"
#include "runner/TextBuffer.h"

#include "adb/Devices.h"
#include "phoneapps/AppListing.h"
#include "phoneapps/PhoneApk.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace vestrel {

class AppListModel;
class ImageList;
class ListImageCache;
class PhoneAppCache;

// What a run of the installed-applications worker reads from the windows and
// shows in them. Every method is called on the UI thread (the thread of the
// worker's context object), while the worker waits.
class AppListView
{
public:
    virtual ~AppListView() = default;

    // The settings window's connection choice is "WiFi".
    virtual bool wifiChosen() = 0;
    // The device menu's choice.
    virtual DeviceChoice deviceChoice() { return {}; }
    // The device the rows came from (its serial), once the listing is taken.
    virtual void setListedDevice(const QString &serial) { Q_UNUSED(serial); }
    virtual void setStatus(const QString &text) = 0; // Label3
    virtual TextBuffer &memo() = 0;                  // Memo3
    virtual AppListModel *model() = 0;               // the rows of sListView2
    virtual ImageList *images() = 0;                 // PngList2
};

// Lists the APK files in the phone's application folder, looks each package up
// on the catalogue site for its name and icon address, downloads the icons into
// the icon cache and rebuilds the image list in row order.
class TGetApp : public ViewWorker<AppListView>
{
    Q_OBJECT
public:
    // clearFirst: the press found an earlier run still going, so the list and the
    // buffer are emptied when this run begins instead of under the earlier one.
    TGetApp(QObject *context, AppListView *view, bool clearFirst = false);

    void Execute() override;

    // APKs read from the phone at a time.
    static constexpr int PhoneReaders = 4;
    // The memory those reads share: the largest APK the PC reads fits alone
    // (MaxPiecesMemory, 440 MiB), and hostile ones side by side wait their turn
    // rather than add up to gigabytes.
    static constexpr qint64 PhoneReadMemoryBytes = 512 * 1024 * 1024;
    static_assert(MaxPiecesMemory <= PhoneReadMemoryBytes);
    // What one stat command may print.
    static constexpr qint64 StatOutputBytes = 1024 * 1024;

private:
    // The steps of a run, in order; each returns false when the run must end
    // (the program is closing).
    bool begin();
    bool readListing();
    // The device to list (m_device); false when there is none, which the
    // status label then says.
    bool chooseDevice(TextBuffer &lines);
    // Names the rows whose APK the listing named out of the phone's own APKs.
    bool nameFromPhone();
    // What naming from the phone carries from the cache look-up to the write-back.
    struct PhoneNaming
    {
        QHash<QString, PhoneFileStat> stats; // by APK path
        QString locale;
        bool cacheFolder = false; // the icon cache folder exists
        QList<int> toRead;        // rows the cache file could not name
    };
    // What one APK read from the phone said, and whether its icon is cached.
    struct PhoneRead
    {
        PhoneAppInfo info;
        bool iconCached = false;
    };
    // Shows the names and icons the cache file holds for rows; the rest go to
    // naming.toRead. False when the run must end.
    bool showCachedNames(const QList<int> &rows, const PhoneAppCache &cache, PhoneNaming &naming);
    // Reads naming.toRead's APKs, several at a time, caching each icon and
    // showing each row as it is read; one result per row of naming.toRead.
    std::vector<PhoneRead> readApksOnPhone(const PhoneNaming &naming, qint64 *bytesRead);
    // Puts what the reads said into the cache file and saves it.
    void writeBackToCache(const PhoneNaming &naming, const std::vector<PhoneRead> &reads, qint64 bytesRead,
                          PhoneAppCache &cache);
    // A row named from the phone: its label (may be empty) and the cached icon
    // file (empty: none); unlabelled: the APK was read and names no label.
    struct Named
    {
        int row = -1;
        QString label;
        QString iconFile;
        bool unlabelled = false;
    };
    // Shows the rows' names and icons at once; false when the run must end.
    bool showNamed(const QList<Named> &named);
    QHash<QString, PhoneFileStat> statOnPhone(const QStringList &paths);
    bool fetchNames();
    bool fetchIcons();
    bool showImages();
    void finish();

    bool m_clearFirst;
    // State carried from step to step.
    bool m_wifi = false;
    DeviceChoice m_choice;
    std::shared_ptr<ListImageCache> m_imageCache;
    // The device listed, and whether commands must name it with `-s`.
    QString m_device;
    bool m_plannedNamed = false;
    // The naming status is showing since the phone's APKs were read.
    bool m_namingShown = false;
    QList<AppRow> m_rows;
};

} // namespace vestrel
