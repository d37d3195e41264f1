#pragma once

// What a program does just before it ends early, through fail or by one of
// the signals that handleEndingSignals catches: clear its progress line from
// the terminal, for instance. The hook may run inside a signal handler, so
// it does only what a handler may (write(2) on a descriptor, say).

// The one hook; nullptr for none.
void setBeforeExit(void (*hook)());

// Runs the hook, if any.
void runBeforeExit();
