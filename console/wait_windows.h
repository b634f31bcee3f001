#ifndef PGMENU_CONSOLE_WAIT_WINDOWS_H_
#define PGMENU_CONSOLE_WAIT_WINDOWS_H_

// What the Windows wait knows beyond wait.h, for the console's control handler.

// True when the main flow will see a stop, whatever it does now (waits through the one
// wait, reads the console, whose read the stop ends, formats rows, writes), as it asks for
// stops wherever it waits and once per block of rows. False only while a PipeRead lives:
// a read of a pipe, which nothing can wake.
bool mainFlowSeesStops();

// Marks a blocking read of a pipe or a file for as long as it lives. One at a time.
class PipeRead {
 public:
  PipeRead();
  PipeRead(const PipeRead&) = delete;
  PipeRead& operator=(const PipeRead&) = delete;
  ~PipeRead();
};

#endif  // PGMENU_CONSOLE_WAIT_WINDOWS_H_
