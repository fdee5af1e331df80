#pragma once

namespace vestrel {

// Installs the texts for the language of QLocale() (the system's, from
// LC_ALL/LC_MESSAGES/LANG, unless a default was set). Russian: the program's
// own texts stay, with the Russian plural forms of those that count something,
// and Qt's Russian texts (the folder chooser) are loaded so that every text
// the user sees is Russian. Any other language: the program's English
// translation, and Qt's texts stay English with it. Call after the application
// object exists; a second call replaces what the first installed. False when
// a translation the language needs (the program's Russian plurals and
// qtbase_ru, or its English) could not be loaded.
bool installQtTranslations();

// Takes out what installQtTranslations installed: the texts are the sources' again.
void removeQtTranslations();

} // namespace vestrel
