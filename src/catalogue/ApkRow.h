#pragma once

#include <QString>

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
