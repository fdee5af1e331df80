#pragma once

namespace vestrel {

// Loads Qt's own Russian texts (the folder chooser, standard buttons), so that
// every text the user sees is Russian like the program's own. Call once after
// the application object exists; false when the translation is not installed
// (Qt's texts then stay English).
bool installQtTranslations();

} // namespace vestrel
