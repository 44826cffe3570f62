// What the web engine writes to standard error, which is the terminal that
// started the app.
#pragma once

namespace app {

// Keeps the engine's start-up report (the sandbox, the GL set-up and its
// switches, about 25 lines each time a process starts it) and the pages'
// console messages out of standard error. Logging rules of the person's own
// win: QT_LOGGING_RULES is applied after these, and with a rules file
// (QT_LOGGING_CONF, or qtlogging.ini in the QtProject configuration folder)
// none are set. Before the web engine starts.
void quietWebEngineReports();

}  // namespace app
