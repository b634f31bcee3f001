#include "console/interrupt.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t typing_interrupted = 0;

}  // namespace

void noteTypingInterrupt() { typing_interrupted = 1; }

bool takeTypingInterrupt() {
  const bool noted = typing_interrupted != 0;
  typing_interrupted = 0;
  return noted;
}
