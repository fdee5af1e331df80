/*
 * Defines the catalogue's log category, with debug messages off by default.
 */
#include "catalogue/Log.h"

Q_LOGGING_CATEGORY(lcCatalogue, "vestrel.catalogue", QtWarningMsg)
