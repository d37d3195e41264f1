#pragma once

// The fuzzing build's fail: it throws this instead of ending the process.
struct Failure {
    const char *message;
};
