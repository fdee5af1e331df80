#pragma once

#include <QString>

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

    // Sub-item i (0..6); an index out of range gives the empty text.
    QString subItem(int i) const
    {
        switch (i) {
        case 0:
            return label;
        case 1:
            return fileName;
        case 2:
            return version;
        case 3:
            return sizeText;
        case 4:
            return filePath;
        case 5:
            return iconPath;
        case 6:
            return realIconPath;
        default:
            return {};
        }
    }

    // Sets sub-item i (0..6); an index out of range is ignored.
    void setSubItem(int i, const QString &text)
    {
        switch (i) {
        case 0:
            label = text;
            break;
        case 1:
            fileName = text;
            break;
        case 2:
            version = text;
            break;
        case 3:
            sizeText = text;
            break;
        case 4:
            filePath = text;
            break;
        case 5:
            iconPath = text;
            break;
        case 6:
            realIconPath = text;
            break;
        default:
            break;
        }
    }

    bool operator==(const ApkRow &) const = default;
};

} // namespace vestrel
