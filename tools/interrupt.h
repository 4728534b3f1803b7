// SIGINT and SIGTERM end decoding at the next buffer instead of killing aacdec, so that the
// output written so far is finished.
#ifndef AACDEC_INTERRUPT_H
#define AACDEC_INTERRUPT_H

namespace aacdec {

// A second signal of the same kind ends the process at once.
void catch_interrupts();
// The signal that asked to stop, 0 for none.
int interrupt_signal();

} // namespace aacdec

#endif
