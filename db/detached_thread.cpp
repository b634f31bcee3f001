/*
 * Starts `work` on a new thread under a fully blocked signal mask, restoring the caller's mask
 * whether or not the start succeeds.
 */
#include "db/detached_thread.h"

#include <system_error>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

bool runDetached(const std::function<void()>& work) {
#ifndef _WIN32
  // The thread starts with the mask it is created with.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
#endif
  bool started = true;
  try {
    // The thread holds its own copy of `work`, so the caller's may go first.
    std::thread(work).detach();
  } catch (const std::system_error&) {
    started = false;
  }
#ifndef _WIN32
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
  if (!started) work();
  return started;
}
