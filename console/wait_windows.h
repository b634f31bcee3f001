#ifndef PGMENU_CONSOLE_WAIT_WINDOWS_H_
#define PGMENU_CONSOLE_WAIT_WINDOWS_H_

// What the Windows wait knows beyond wait.h, for the console's control handler.

// True when the main flow will see a stop: it reads the console, whose read the stop
// ends, or it waits through the one wait. Elsewhere (a pipe read) it would not.
bool mainFlowSeesStops();

#endif  // PGMENU_CONSOLE_WAIT_WINDOWS_H_
