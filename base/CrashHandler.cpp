/*
 * Gathers at install what the signal handler may not look up itself, and turns an uncaught
 * exception into a log line followed by SIGABRT, which that handler then dumps.
 */
#include "base/CrashHandler.h"

#include "base/CrashSignals.h"
#include "base/Log.h"
#include "base/UserFolders.h"
#include "pelorin/core/Time.h"

#include <cstdlib>
#include <exception>
#include <string>

namespace lirvo {

void installCrashHandlers()
{
    crash::Setup setup;
    const pelorin::File log = logFilePath();
    setup.logPath = log.getPath();
    setup.dumpFolder = log.isEmpty() ? logsDir().getPath() : log.getParent().getPath();
    // Read once, so crash times keep this offset even if daylight saving changes during the run.
    setup.utcOffsetSeconds = pelorin::Time::now().utcOffsetSeconds();
    crash::installSignalHandlers(setup);
    std::set_terminate(onTerminate);
}

void onTerminate()
{
    std::string description = "unknown";
    // Null when std::terminate runs with no exception in flight, as when a joinable std::thread is
    // destroyed; the text stays "unknown".
    if (const std::exception_ptr inFlight = std::current_exception()) {
        try {
            std::rethrow_exception(inFlight);
        } catch (const std::exception& error) {
            description = error.what();
        } catch (...) {
        }
    }
    logMessage("FATAL: unhandled C++ exception: {}", description);
    std::abort();
}

} // namespace lirvo
