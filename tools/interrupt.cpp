#include "interrupt.h"

#include <csignal>

namespace aacdec {

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void on_signal(int signal) {
  stopSignal = signal;
}

} // namespace

void catch_interrupts() {
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read from a pipe that waits returns at once.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int interrupt_signal() {
  return stopSignal;
}

} // namespace aacdec
