#pragma once

// What the programs read from the name of an output: its extension names
// the kind of file to write (.sc, .zubsong, .mid, ...).

#include <cstring>
#include <string>
#include <strings.h>

// Whether name ends in extension (".sc"), in any case, with at least one
// character before it: "song.SC" does, ".sc" and "song.score" do not.
inline bool hasExtension(const std::string &name, const char *extension)
{
    const std::size_t n = std::strlen(extension);
    return name.size() > n && strcasecmp(name.c_str() + name.size() - n, extension) == 0;
}
