#include "shell/CommandLine.h"

#include <QByteArrayView>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace vestrel {

QString licenceNotice()
{
    return QCoreApplication::translate(
        "CommandLine", "Лицензия: GNU GPL версии 3 или более поздней <https://gnu.org/licenses/gpl.html>.\n"
                       "Это свободная программа; гарантий нет в той мере, в какой это допускает закон.");
}

CommandLine parseCommandLine()
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate("CommandLine", "Установка программ на Android"));
    parser.addHelpOption();
    // Qt's own version option prints the name and version only: this one adds the licence.
    const QCommandLineOption version(QStringList{u"v"_s, u"version"_s},
                                     QCoreApplication::translate("CommandLine", "Показать версию и лицензию."));
    parser.addOption(version);
    const QCommandLineOption verbose(
        u"verbose"_s,
        QCoreApplication::translate("CommandLine", "Писать пропущенные ошибки в стандартный вывод ошибок."));
    parser.addOption(verbose);
    parser.addPositionalArgument(u"files"_s,
                                 QCoreApplication::translate("CommandLine", "Файлы APK, добавляемые в список."),
                                 QCoreApplication::translate("CommandLine", "[файлы...]"));
    parser.process(QCoreApplication::arguments());
    if (parser.isSet(version)) {
        const QString text = QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() +
                             u'\n' + licenceNotice() + u'\n';
        std::fputs(qPrintable(text), stdout);
        std::exit(EXIT_SUCCESS);
    }

    CommandLine line;
    line.verbose = parser.isSet(verbose);
    // Absolute now: a second start hands them to a program in another folder.
    for (const QString &file : parser.positionalArguments())
        line.files << QFileInfo(file).absoluteFilePath();
    return line;
}

bool onlyPrints(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView arg(argv[i]);
        if (arg == "--")
            return false;
        if (arg == "-h" || arg == "--help" || arg == "-?" || arg == "--help-all" || arg == "-v" || arg == "--version")
            return true;
    }
    return false;
}

} // namespace vestrel
