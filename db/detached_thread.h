#ifndef PGMENU_DB_DETACHED_THREAD_H_
#define PGMENU_DB_DETACHED_THREAD_H_

#include <functional>

// Runs `work` on a thread of its own, detached. The thread starts with every signal
// blocked, so that the stop handlers always run on the main thread. Where no thread can
// be had, `work` runs here instead, with the signals as they were, so that the handlers
// still record what comes meanwhile; false then.
bool runDetached(const std::function<void()>& work);

#endif  // PGMENU_DB_DETACHED_THREAD_H_
