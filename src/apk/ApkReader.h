#pragma once

#include "apk/Badging.h"

#include <QByteArray>
#include <QLocale>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace android {
class ResTable;
}

namespace vestrel {

// What an APK says about itself, read in-process with Android's own resource
// library (libandroidfw, the one aapt is built on). Every text is the value
// "aapt dump badging" prints, before it escapes and quotes it.
struct ApkFacts
{
    QString packageName;
    qint64 versionCode = 0; // 0 when the manifest gives none above 0, as aapt prints it
    QString versionName;
    // The label aapt prints on "application:": the default one, else the first
    // localized one; empty when the manifest has no <application>.
    QString label;
    // "ru", "pt-BR" -> non-empty label, for the reader's label locale alone
    QMap<QString, QString> localeLabels;
    int minSdk = 1;                  // uses-sdk minSdkVersion; 1 when absent, 0 for a codename
    QStringList nativeCodes;         // as aapt's native-code and alt-native-code lines, merged
    QString icon;                    // the application icon at aapt's own configuration
    QMap<int, QString> densityIcons; // the icon per density of the table, as "application-icon-N"
    bool hasApplication = false;
};

// The label for the locale's language and region, else its language, else
// facts.label (the fall-back localizedLabel() applies to aapt's lines).
QString localizedLabel(const ApkFacts &facts, const QLocale &locale);

// Reads one APK from the bytes of its AndroidManifest.xml and resources.arsc.
// A reader is used by one thread at a time; readers share nothing, so several
// may run at once. Of the labels per locale it keeps the default one and
// those of labelLocale (the window's language): one long label in thousands
// of locales would otherwise take hundreds of MB.
class ApkReader
{
public:
    // Neither entry is read into memory beyond this: a large game's resource
    // table is tens of MB, a hostile archive may claim gigabytes.
    static constexpr qint64 MaxEntryBytes = 128 * 1024 * 1024;

    explicit ApkReader(const QLocale &labelLocale = QLocale());
    ~ApkReader();
    ApkReader(const ApkReader &) = delete;
    ApkReader &operator=(const ApkReader &) = delete;

    // entryNames: every entry of the archive (lib/<abi>/ gives the native code).
    // resources may be empty (an APK without a resource table). False with
    // errorString() (for the log; rows show notApkText()) when the bytes are
    // no manifest or resource table, or aapt would fail on them.
    bool read(const QByteArray &manifest, const QByteArray &resources, const QStringList &entryNames);

    QString errorString() const { return m_error; }
    const ApkFacts &facts() const { return m_facts; }

    // The label in the language of the reader's label locale.
    QString label() const { return localizedLabel(m_facts, m_labelLocale); }

    // The launcher icon's entry for a screen density (dpi) and API level, as a
    // phone of that configuration resolves it; empty when there is none.
    QString iconFor(int density, int sdkVersion);

    // The resource table set for a phone of that density and API level, to
    // resolve what an icon's XML refers to; null before a successful read().
    // The next call of iconFor() or tableFor() may set it otherwise.
    const android::ResTable *tableFor(int density, int sdkVersion);

    // The fields as parseBadging() takes them from aapt's output.
    Badging badging() const;

private:
    bool parse(const QByteArray &manifest, const QByteArray &resources, const QStringList &entryNames);

    struct Table;
    QLocale m_labelLocale;
    std::unique_ptr<Table> m_table;
    ApkFacts m_facts;
    QString m_error;
};

} // namespace vestrel
