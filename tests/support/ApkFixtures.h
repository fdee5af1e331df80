#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace vestrel::test {

// APK files built at test time by make_apks.py with the real `aapt package`,
// in a temporary folder that lives as long as the object.
//
// Keys of shared(): notes, lexicon, mipmap, adaptive, drawablexml, bare, big,
// modern (minimum Android 11), x86only (native code for x86 only),
// caps (CAPS.APK), quoted (My "Quoted" App.apk), hidden (.hidden/Hidden.apk),
// looped (loopdir/Looped.apk beside the link loopdir/loop -> loopdir), injected
// (its manifest names the package "a.b;echo INJECTED"), and the
// broken ones notzip, truncated, slip (an entry path climbing out with "../").
class ApkFixtures
{
public:
    struct Apk
    {
        QString key;
        QString path;
        QString fileName;
        // What the badging reader should make of the APK.
        QString label;
        QString version;
        QString icon;       // icon entry inside the APK, empty when there is none
        QString iconSha256; // hex digest of that entry's bytes
        int iconSize = 0;   // width = height of the icon in pixels, 0 if it is no PNG
        // The largest PNG icon in the APK (differs from icon for adaptive icons).
        QString pngIcon;
        QString pngIconSha256;
        int pngIconSize = 0;
        QString iconColor; // "#rrggbb", the colour that fills the icon
        // "#rrggbb" at the centre of the icon drawn from its adaptive-icon XML; empty without one.
        QString drawnColor;
        qint64 size = 0;
        bool valid = false; // false for the files that are no readable APK
        // What the check before installing reads (built APKs only; 0 and empty otherwise).
        QString packageName;
        qint64 versionCode = 0;
        int minSdk = 0;
        QStringList nativeCode;
        // Split packages: the base APK's entry, the other APK entries and OBB files.
        QString base;
        QStringList splits;
        QStringList obb;
        // Size of the uncompressed resources.arsc (resourceTable() only; 0 otherwise).
        qint64 tableSize = 0;
    };

    // Builds the fixture set; bigMb sets the size of the assets of "big".
    explicit ApkFixtures(double bigMb = 3.0);
    ~ApkFixtures();
    ApkFixtures(const ApkFixtures &) = delete;
    ApkFixtures &operator=(const ApkFixtures &) = delete;

    // One set per test program, built on first use.
    static const ApkFixtures &shared();

    // Builds count copies of one small APK in dir (app-0001.apk, ...); returns
    // their paths in name order and sets expected to the values every copy has.
    static QStringList makeCopies(const QString &dir, int count, Apk *expected = nullptr, QString *error = nullptr);

    // Split packages instead of APKs: Split.apks, Split.XAPK (with an OBB file),
    // Split.apkm, NoBase.apks, Encrypted.apkm, Damaged.xapk (keys apks, xapk, apkm,
    // nobase, encrypted, damaged), from one base APK of baseMb of assets and its
    // config splits (arm64_v8a, x86, xxhdpi, mdpi, ru) and feature split "chat".
    // obbMb sizes the OBB file; xapkStored stores the .xapk's base and OBB
    // uncompressed (as the benchmark's big package has them).
    static ApkFixtures splitPackages(double baseMb = 0, double obbMb = 0.0625, bool xapkStored = false);

    // One APK only, Table.apk (key table), whose resources.arsc is about tableMb
    // MB: thousands of distinct strings in eight languages.
    static ApkFixtures resourceTable(double tableMb);

    // APKs whose labels, versions and icons are hard to print or read back (line
    // breaks and carriage returns, quotes and backslashes, thousands of characters, an empty label, a
    // version that is a reference, Cyrillic, launcher activities with icons of their
    // own): keys linebreak, escapes, longlabel, emptylabel, versionref, cyrillic,
    // activityicon, activitysplit, activitytv, activityxml, carriagereturn.
    static ApkFixtures edgeCases();

    // APKs whose launcher icons must be drawn or decoded, one shape each (package
    // com.icons.<key>; what each should look like is stated in tests/apk/test_icondrawing.cpp):
    // webp (lossless WebP per density, transparent corner), webplossy (lossy WebP), template
    // (Android Studio's: WebP per density and an adaptive icon of two vectors), vectoronly
    // (adaptive, vectors only, no bitmap), inset, layerlist, bitmap, shape, color (adaptive
    // icons whose layers are those drawables), vectorgroups, vectorpaint, vectorgradient
    // (vector features: group transforms and clip-path; colour forms, colour state list,
    // alpha, fill types and stroke caps; gradient colours), vectordirect (a vector as the
    // icon itself), and hostile adaptive icons with a bitmap in mipmap-xxhdpi for older
    // phones: badpath (malformed pathData, PNG), badxml (the foreground's binary XML cut in
    // half, PNG), deepgroups (groups 1000 deep, WebP), looplist (a layer list holding itself,
    // PNG), hugevector (a vector of 100000 dp, WebP), and selfadaptive (its own foreground,
    // no bitmap at all).
    static ApkFixtures iconShapes();

    ApkFixtures(ApkFixtures &&) = default;
    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }

    QString dir() const;
    Apk apk(const QString &key) const; // a default Apk when the key is unknown
    QString path(const QString &key) const { return apk(key).path; }
    QList<Apk> all() const { return m_apks; }
    QString loopLink() const; // the link loopdir/loop
    QJsonObject manifest() const { return m_manifest; }

    // Path of make_apks.py.
    static QString scriptPath();

private:
    ApkFixtures(const QStringList &scriptArgs, bool);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_error;
    QList<Apk> m_apks;
    QJsonObject m_manifest;
};

} // namespace vestrel::test
