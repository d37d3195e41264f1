#include "common/fail.h"
#include "fuzz/fail_throws.h"

void fail(const char *message)
{
    throw Failure{message};
}
