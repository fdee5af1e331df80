#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <memory>

class QFileInfo;

namespace vestrel {

// Size and modification time of a file when it was read. With its path they
// tell whether the file changed since, and name its icon cache file.
struct FileStamp
{
    quint64 size = 0;
    qint64 modified = 0; // milliseconds since the epoch (UTC); 0: unknown

    bool operator==(const FileStamp &) const = default;
};

// The stamp of a file as the file system gives it now (all 0 when it is gone).
FileStamp fileStamp(const QFileInfo &info);

// A text that few rows carry (a problem, a warning): one pointer while it is
// empty, so that 65,536 rows without one cost little.
class RareText
{
public:
    RareText() = default;
    RareText(const QString &text) { *this = text; } // implicit: set like a QString
    RareText(const RareText &other) { *this = other.text(); }
    RareText(RareText &&) noexcept = default;
    RareText &operator=(const RareText &other)
    {
        if (this != &other)
            *this = other.text();
        return *this;
    }
    RareText &operator=(RareText &&) noexcept = default;
    RareText &operator=(const QString &text)
    {
        m_text = text.isEmpty() ? nullptr : std::make_unique<QString>(text);
        return *this;
    }
    ~RareText() = default;

    const QString &text() const { return m_text ? *m_text : empty(); }
    operator const QString &() const { return text(); } // implicit: read like a QString
    bool isEmpty() const { return !m_text; }

    friend bool operator==(const RareText &a, const RareText &b) { return a.text() == b.text(); }
    friend bool operator==(const RareText &a, const QString &b) { return a.text() == b; }

private:
    static const QString &empty()
    {
        static const QString none;
        return none;
    }
    std::unique_ptr<QString> m_text;
};

// One row of the APK list: an empty caption (the check box) and seven text
// cells, sub-items 0..6: label, file name, version, size, path, icon entry and
// image file. The file name and the size text follow from the path and the
// size, so the row keeps no copy of them.
struct ApkRow
{
    static constexpr int SubItemCount = 7;

    QString label;        // 0: the application's label, empty if the APK has none
    QString filePath;     // 4: full path of the APK; sub-item 1 is its last part
    QString version;      // 2: version name, empty if none
    QString iconPath;     // 5: icon entry inside the APK, '/' separated, may be empty
    QString realIconPath; // 6: image file shown for the row
    FileStamp stamp;      // the file as read; sub-item 3 is sizeText(stamp.size)
    // Why the file cannot be used (damaged, no APK, an encrypted split
    // package); the row's tool tip while no install outcome says more.
    RareText problem;
    // What a phone must offer for the APK, from its badging: the check before
    // installing compares them with the chosen device(s).
    QString packageName;
    qint64 versionCode = 0;  // 0: unknown
    QStringList nativeCodes; // ABIs the APK has native code for; empty: none, fits every phone
    int minSdk = 0;          // minimum API level; 0: unknown
    // Why the row may not install on the chosen device(s); the row's tool tip
    // while no install outcome or problem says more.
    RareText warning;

    // Sub-item 1: the part of the path after its last '/'.
    QString fileName() const;
    // Sub-item 3: "1.5 Mb" in the current locale (sizeText in Badging.h).
    QString sizeText() const;
    // Sub-item i (0..6); an index out of range gives the empty text.
    QString subItem(int i) const;

    bool operator==(const ApkRow &) const = default;
};

// The texts every row keeps, for those that trim their spare room.
inline constexpr std::array<QString ApkRow::*, 6> ApkRowTexts{&ApkRow::label,        &ApkRow::filePath,
                                                              &ApkRow::version,      &ApkRow::iconPath,
                                                              &ApkRow::realIconPath, &ApkRow::packageName};

} // namespace vestrel
