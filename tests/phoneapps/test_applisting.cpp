// The phone's listing read into rows, and the names the icon cache takes.
#include "phoneapps/AppListing.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace vestrel;

// Feeds lines of phone output to appRowsFromListing() and appRowsFromPackageList(), and file names
// to packageNameOf(), and compares the outcome with tables. No phone, server or files are needed.
// Each test function runs once per row of the table built by the function of the same name ending
// in _data.
class TestAppListing : public QObject
{
    Q_OBJECT
private slots:
    void listing_data();
    void listing();
    void packageList_data();
    void packageList();
    void packageName_data();
    void packageName();
};

// A line becomes a row when the text after its last dot is exactly "apk"; the rest of the name is
// not judged here.
void TestAppListing::listing_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("fileNames");
    QTest::newRow("package, dash, digit")
        << QStringList{u"com.example.notes-1.apk"_s} << QStringList{u"com.example.notes-1.apk"_s};
    // The extension is compared with case, so "APK" and "Apk" are refused.
    QTest::newRow("capital extension makes no row")
        << QStringList{u"com.example-1.APK"_s, u"com.example-2.Apk"_s} << QStringList{};
    // In "a.apk.bak" the last dot introduces "bak", and in "x.apk\y" the text after the last dot
    // is "apk\y", so neither counts as an APK.
    QTest::newRow("other output makes no row")
        << QStringList{QString(),      u"com.example-1"_s, u"ls: data/app: Permission denied"_s,
                       u"a.apk.bak"_s, u"x.apk\\y"_s,      u"lib.so"_s}
        << QStringList{};
    // A backslash or colon after the last dot hides the extension; before it, it does not.
    QTest::newRow("separators before the dot") << QStringList{u"dir\\app.apk"_s, u"c:app.apk"_s, u"a.apk:1"_s}
                                               << QStringList{u"dir\\app.apk"_s, u"c:app.apk"_s};
    // Hostile names still make rows (they are what the phone said); they never become file names.
    QTest::newRow("hostile names") << QStringList{u"../x.apk"_s, u"a/b.apk"_s, u"bad\u0007name-1.apk"_s}
                                   << QStringList{u"../x.apk"_s, u"a/b.apk"_s, u"bad\u0007name-1.apk"_s};
    // The dropped line leaves no gap and the rows are not sorted.
    QTest::newRow("order kept") << QStringList{u"b-1.apk"_s, u"junk"_s, u"a-1.apk"_s}
                                << QStringList{u"b-1.apk"_s, u"a-1.apk"_s};
}

// A fresh row has the placeholder texts "none" and "N\A" until a name and an icon address are
// found.
void TestAppListing::listing()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, fileNames);
    const QList<AppRow> rows = appRowsFromListing(lines);
    QStringList names;
    for (const AppRow &row : rows) {
        QCOMPARE(row.name, u"none"_s);
        QCOMPARE(row.iconUrl, u"N\\A"_s);
        names << row.fileName;
    }
    QCOMPARE(names, fileNames);
}

void TestAppListing::packageList_data()
{
    // `pm list packages -f`: "package:" + path + "=" + name (PackageManagerShellCommand.runListPackages).
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("packages");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("Android 5 to 7") << QStringList{u"package:/data/app/com.example-1/base.apk=com.example"_s}
                                    << QStringList{u"com.example"_s}
                                    << QStringList{u"/data/app/com.example-1/base.apk"_s};
    // The split is at the last "=", because a folder may contain the sign itself.
    // "package:/data/app/a=b/base.apk=x.y_2" gives the path "/data/app/a=b/base.apk"; splitting at
    // the first "=" would cut the path to "/data/app/a".
    QTest::newRow("Android 11 folders hold '='")
        << QStringList{u"package:/data/app/~~Xq3n_u7A==/org.demo.app-Kx1p9Q==/base.apk=org.demo.app"_s,
                       u"package:/data/app/a=b/base.apk=x.y_2"_s}
        << QStringList{u"org.demo.app"_s, u"x.y_2"_s}
        << QStringList{u"/data/app/~~Xq3n_u7A==/org.demo.app-Kx1p9Q==/base.apk"_s, u"/data/app/a=b/base.apk"_s};
    const QString longest = u"a."_s + QString(253, u'b'); // 255 characters, as long as a file name may be
    // Two characters plus 253 make 255, the longest name accepted. The table below has the same
    // form with 254, 256 in total, which is refused.
    QTest::newRow("longest name") << QStringList{u"package:/a/base.apk="_s + longest} << QStringList{longest}
                                  << QStringList{u"/a/base.apk"_s};
    // Each line breaks one rule: the "package:" prefix, a path before the "=", an absolute path,
    // permitted characters, at least one dot, no part starting with a digit, no empty parts, at
    // most 255 characters, and a line that is not empty.
    QTest::newRow("no row from anything else") << QStringList{u"Error: java.lang.SecurityException"_s,
                                                              u"package:com.nopath"_s,
                                                              u"package:relative/base.apk=com.x"_s,
                                                              u"package:/a/base.apk=com.x;rm -rf"_s,
                                                              u"package:/a/base.apk=nodot"_s,
                                                              u"package:/a/base.apk=com.1x"_s,
                                                              u"package:/a/base.apk=."_s,
                                                              u"package:/a/base.apk=.."_s,
                                                              u"package:/a/base.apk=a."_s + QString(254, u'b'),
                                                              u""_s}
                                               << QStringList{} << QStringList{};
}

void TestAppListing::packageList()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, packages);
    QFETCH(QStringList, paths);
    QStringList gotPackages;
    QStringList gotPaths;
    for (const AppRow &row : appRowsFromPackageList(lines)) {
        QCOMPARE(row.name, u"none"_s);
        QCOMPARE(row.iconUrl, u"N\\A"_s);
        // This form of listing names the package directly, so it also serves as the file name.
        // Rows from the plain listing hold the APK's file name there instead.
        QCOMPARE(row.fileName, row.package);
        gotPackages << row.package;
        gotPaths << row.apkPath;
    }
    QCOMPARE(gotPackages, packages);
    QCOMPARE(gotPaths, paths);
}

// The package is the file name without its last six characters, the length of "-1.apk". Nothing is
// parsed, so the number after the dash affects the result.
void TestAppListing::packageName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("package");
    QTest::newRow("one digit") << u"com.example-1.apk"_s << u"com.example"_s;
    // "-12.apk" has seven characters; cutting six leaves "com.example-" with its dash. The
    // catalogue requests in test_applist.cpp rely on the same result.
    QTest::newRow("two digits keep the dash") << u"com.example-12.apk"_s << u"com.example-"_s;
    // Exactly six characters leave nothing, and a shorter name must also give an empty package
    // instead of a cut of negative length.
    QTest::newRow("six characters") << u"ab.apk"_s << QString();
    QTest::newRow("shorter") << u".apk"_s << QString();
}

void TestAppListing::packageName()
{
    QFETCH(QString, fileName);
    QFETCH(QString, package);
    QCOMPARE(packageNameOf(fileName), package);
}

QTEST_GUILESS_MAIN(TestAppListing)
#include "test_applisting.moc"
