/*
 * Opens and names inputs, treating "-" as standard input in both, and tests the first bytes of an
 * input for score text.
 */
#include "common/input.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

Result<int> openInput(const std::string &name)
{
    if (isStandardStream(name))
        return STDIN_FILENO;
    const int fd = open(name.c_str(), O_RDONLY);
    if (fd < 0)
        return systemProblem(errno);
    return fd;
}

std::string shownInputName(const std::string &name)
{
    return isStandardStream(name) ? "standard input" : name;
}

bool looksLikeScoreText(std::span<const std::uint8_t> head)
{
    // A head under four bytes gives no warning, and one foreign byte settles the matter: "12 3"
    // passes, "-12 3" does not.
    if (head.size() < 4)
        return false;
    for (auto b : head)
        if (!((b >= '0' && b <= '9') || b == ' ' || b == '\t' || b == '\n' || b == '\r'))
            return false;
    return true;
}

void warnIfScoreText(DescriptorSource &soundcode, const std::string &name)
{
    if (looksLikeScoreText(soundcode.peek(sniffLength)))
        std::fprintf(stderr, "%s looks like a score text: convert it with zub_convert first\n",
                     shownInputName(name).c_str());
}
