#include "shell/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// A wrong option ends the program as command-line tools do: the usage and status 2.
constexpr int UsageExitCode = 2;

// Options QApplication takes for itself and removes from the arguments (Qt's
// documentation of QGuiApplication and QApplication: "Supported Command Line
// Options", with the X11 ones). They reach the parser only before the window
// system is started, and are skipped there as QApplication will take them.
constexpr QLatin1StringView QtOptionsWithValue[] = {
    "platform"_L1,        "platformpluginpath"_L1, "platformtheme"_L1, "plugin"_L1,
    "qwindowgeometry"_L1, "qwindowicon"_L1,        "qwindowtitle"_L1,  "session"_L1,
    "display"_L1,         "geometry"_L1,           "title"_L1,         "icon"_L1,
    "style"_L1,           "stylesheet"_L1,         "qmljsdebugger"_L1};
constexpr QLatin1StringView QtFlags[] = {"reverse"_L1, "widgetcount"_L1, "testability"_L1, "nograb"_L1, "dograb"_L1};

bool isOneOf(QStringView name, const auto &names)
{
    return std::any_of(std::begin(names), std::end(names), [name](QLatin1StringView n) { return name == n; });
}

// The arguments without Qt's own options, which Qt takes with one dash or two.
QStringList withoutQtOptions(const QStringList &arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (i == 0 || arg.size() < 2 || !arg.startsWith(u'-')) {
            kept << arg;
            continue;
        }
        if (arg == u"--") {
            kept << arguments.mid(i);
            break;
        }
        QStringView name = QStringView(arg).mid(arg.startsWith(u"--") ? 2 : 1);
        const qsizetype equals = name.indexOf(u'=');
        if (isOneOf(equals < 0 ? name : name.first(equals), QtOptionsWithValue)) {
            if (equals < 0)
                ++i; // the value is the next argument
            continue;
        }
        if (!isOneOf(name, QtFlags))
            kept << arg;
    }
    return kept;
}

// The program's options, for both readings of the command line.
QCommandLineOption addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QCoreApplication::translate("CommandLine", "Установка программ на Android"));
    parser.addHelpOption();
    // Qt's own version option prints the name and version only: this one adds the licence.
    parser.addOption(QCommandLineOption(QStringList{u"v"_s, u"version"_s},
                                        QCoreApplication::translate("CommandLine", "Показать версию и лицензию.")));
    const QCommandLineOption verbose(
        u"verbose"_s,
        QCoreApplication::translate("CommandLine", "Писать пропущенные ошибки в стандартный вывод ошибок."));
    parser.addOption(verbose);
    parser.addPositionalArgument(u"files"_s,
                                 QCoreApplication::translate("CommandLine", "Файлы APK, добавляемые в список."),
                                 QCoreApplication::translate("CommandLine", "[файлы...]"));
    return verbose;
}

} // namespace

QString licenceNotice()
{
    return QCoreApplication::translate(
        "CommandLine", "Лицензия: GNU GPL версии 3 или более поздней <https://gnu.org/licenses/gpl.html>.\n"
                       "Это свободная программа; гарантий нет в той мере, в какой это допускает закон.");
}

CommandLine parseCommandLine()
{
    QCommandLineParser parser;
    const QCommandLineOption verbose = addOptions(parser);
    const QStringList arguments = withoutQtOptions(QCoreApplication::arguments());
    if (!parser.parse(arguments)) {
        std::fputs(qPrintable(parser.errorText() + u"\n\n"_s + parser.helpText()), stderr);
        std::exit(UsageExitCode);
    }
    if (parser.isSet(u"version"_s)) {
        const QString text = QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() +
                             u'\n' + licenceNotice() + u'\n';
        std::fputs(qPrintable(text), stdout);
        std::exit(EXIT_SUCCESS);
    }
    // Prints the help and ends, when asked.
    parser.process(arguments);

    CommandLine line;
    line.verbose = parser.isSet(verbose);
    // Absolute now: a second start hands them to a program in another folder.
    for (const QString &file : parser.positionalArguments())
        line.files << QFileInfo(file).absoluteFilePath();
    return line;
}

bool onlyPrints(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    addOptions(parser);
    if (!parser.parse(withoutQtOptions(arguments)))
        return true;
    return parser.isSet(u"help"_s) || parser.isSet(u"help-all"_s) || parser.isSet(u"version"_s);
}

} // namespace vestrel
