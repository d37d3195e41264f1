#include "common/fail.h"
#include "fuzz/fail_throws.h"

#include <string>

void fail(const char *message)
{
    // The message may live in a string that the unwinding destroys.
    static std::string kept;
    kept = message;
    throw Failure{kept.c_str()};
}
