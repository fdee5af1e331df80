#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace vestrel {

// Texts a row holds until the catalogue has answered for it.
inline QString noAppName()
{
    return QStringLiteral("none");
}
inline QString noIconUrl()
{
    return QStringLiteral("N\\A");
}
// The icon address of a catalogue page that names none: never fetched.
inline QString placeholderIconUrl()
{
    return QStringLiteral("http://none");
}

// A row of the installed-applications list: name, the file name exactly as the
// phone listed it, icon address.
struct AppRow
{
    QString name = noAppName();
    QString fileName;
    QString iconUrl = noIconUrl();
    // The package as the listing gave it: what look-ups and removal use, and
    // nothing else ever is.
    QString package;
    // The package's APK on the phone, where the listing told it.
    QString apkPath;
    // That APK was read and names no label: the package name shows in place
    // of the name, as Android's settings show such an application.
    bool unlabelled = false;

    bool operator==(const AppRow &) const = default;
};

// The text from the line's last "." to its end; empty when there is no "." or
// when "\" or ":" follows the last one.
QString lineExtension(const QString &line);

// One row per listing line whose extension is exactly ".apk", in listing order.
QList<AppRow> appRowsFromListing(const QStringList &lines);

// Rows from `pm list packages -f`: "package:" + APK path + "=" + package per
// line. The path may hold "=" itself (Android 11's "~~...==" folders), so the
// package is what follows the last one. Lines naming no valid package or no
// absolute path make no row.
QList<AppRow> appRowsFromPackageList(const QStringList &lines);

// The file name less its last six characters: "com.example-1.apk" -> "com.example".
QString packageNameOf(const QString &fileName);

} // namespace vestrel
