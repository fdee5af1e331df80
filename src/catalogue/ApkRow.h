#pragma once

#include <QString>
#include <QStringList>

#include <array>

namespace vestrel {

// One row of the APK list: an empty caption (the check box) and seven text
// cells, addressed as sub-items 0..6 in the order of the members.
struct ApkRow
{
    static constexpr int SubItemCount = 7;

    QString label;        // 0: the application's label, empty if aapt reports none
    QString fileName;     // 1: file name with extension, without folder
    QString version;      // 2: version name, empty if none
    QString sizeText;     // 3: "1.5 Mb"
    QString filePath;     // 4: full path of the APK
    QString iconPath;     // 5: icon entry inside the APK, '/' separated, may be empty
    QString realIconPath; // 6: image file shown for the row
    // Why the file could not be read (a damaged or encrypted split package);
    // the row's tool tip while no install outcome says more. Not a sub-item.
    QString problem;
    // What a phone must offer for the APK, from its badging (not sub-items):
    // the check before installing compares them with the chosen device(s).
    // (Initialized here, so that the rows built from their cells need not name them.)
    QString packageName = {};
    qint64 versionCode = 0;       // 0: unknown
    int minSdk = 0;               // minimum API level; 0: unknown
    QStringList nativeCodes = {}; // ABIs the APK has native code for; empty: none, fits every phone
    // Why the row may not install on the chosen device(s); the row's tool tip
    // while no install outcome or problem says more. Not a sub-item.
    QString warning = {};

    // Sub-item i (0..6); an index out of range gives the empty text.
    QString subItem(int i) const;
    // Sets sub-item i (0..6); an index out of range is ignored.
    void setSubItem(int i, const QString &text);

    bool operator==(const ApkRow &) const = default;
};

// The one table of the row's cells: sub-item i is the member ApkRowFields[i],
// and column c >= 1 of the APK list shows sub-item c - 1.
inline constexpr std::array<QString ApkRow::*, ApkRow::SubItemCount> ApkRowFields{
    &ApkRow::label,    &ApkRow::fileName, &ApkRow::version,     &ApkRow::sizeText,
    &ApkRow::filePath, &ApkRow::iconPath, &ApkRow::realIconPath};

inline QString ApkRow::subItem(int i) const
{
    if (i < 0 || i >= SubItemCount)
        return {};
    return this->*ApkRowFields[size_t(i)];
}

inline void ApkRow::setSubItem(int i, const QString &text)
{
    if (i < 0 || i >= SubItemCount)
        return;
    this->*ApkRowFields[size_t(i)] = text;
}

} // namespace vestrel
