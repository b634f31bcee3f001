#ifndef PGMENU_CONSOLE_STOP_CANCEL_H_
#define PGMENU_CONSOLE_STOP_CANCEL_H_

#include <cstring>

#include "console/stop_signals.h"

// The part of the stop handlers that both platforms share. Only the handlers include it.

// Calls `cancel` on `target` and, when the request could not be sent, reports why through
// `write_error`, which writes a text to standard error in a way safe in the handler.
template <typename WriteError>
void askForCancel(CancelAction cancel, void* target, WriteError write_error) {
  char reason[256] = {};
  if (cancel == nullptr || cancel(target, reason, sizeof reason)) return;
  write_error("Cancel request failed: ");
  write_error(reason);
  const std::size_t length = std::strlen(reason);
  if (length == 0 || reason[length - 1] != '\n') write_error("\n");
}

#endif  // PGMENU_CONSOLE_STOP_CANCEL_H_
