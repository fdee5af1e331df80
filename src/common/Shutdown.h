#pragma once

namespace vestrel {

// Set once when the program ends: workers and running commands stop early so
// that nothing outlives the windows.
void requestShutdown();
bool shutdownRequested();

// Tests run several "programs" in one process.
void resetShutdownForTesting();

// Sleeps up to ms milliseconds; returns false (early) when shutdown was requested.
bool sleepUnlessShutdown(int ms);

} // namespace vestrel
