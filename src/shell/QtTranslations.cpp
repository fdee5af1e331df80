#include "shell/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

QList<QPointer<QTranslator>> &installed()
{
    static QList<QPointer<QTranslator>> translators;
    return translators;
}

bool install(QTranslator *translator, bool loaded)
{
    if (!loaded || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    installed().append(translator);
    return true;
}

} // namespace

bool installQtTranslations()
{
    removeQtTranslations();
    // Qt's own texts (the folder chooser) speak the language the program shows:
    // Russian with Russian; English, which they are already, with any other.
    if (QLocale().language() == QLocale::Russian) {
        // The sources' texts stay; only those that count something need the
        // translation's Russian plural forms.
        auto *plurals = new QTranslator(QCoreApplication::instance());
        const bool pluralsLoaded = install(plurals, plurals->load(u":/i18n/vestrel_ru.qm"_s));
        auto *qt = new QTranslator(QCoreApplication::instance());
        const bool qtLoaded = install(qt, qt->load(u"qtbase_ru"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        return pluralsLoaded && qtLoaded;
    }
    auto *english = new QTranslator(QCoreApplication::instance());
    return install(english, english->load(u":/i18n/vestrel_en.qm"_s));
}

void removeQtTranslations()
{
    for (const QPointer<QTranslator> &translator : std::as_const(installed())) {
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    installed().clear();
}

} // namespace vestrel
