#include "shell/CommandLine.h"

#include <QByteArrayView>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace vestrel {

CommandLine parseCommandLine()
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate("CommandLine", "Установка программ на Android"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption verbose(
        u"verbose"_s,
        QCoreApplication::translate("CommandLine", "Писать пропущенные ошибки в стандартный вывод ошибок."));
    parser.addOption(verbose);
    parser.addPositionalArgument(u"files"_s,
                                 QCoreApplication::translate("CommandLine", "Файлы APK, добавляемые в список."),
                                 QCoreApplication::translate("CommandLine", "[файлы...]"));
    parser.process(QCoreApplication::arguments());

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
