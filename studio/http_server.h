#pragma once

// A small HTTP server for the installed page: the files of one folder on
// 127.0.0.1, with the page's Content-Security-Policy (only its own scripts
// run), and one redirect, /open, to the address that opens a song. GET and
// HEAD only; every connection answers one request and closes. Nothing a
// client sends leaves the folder or stops the server: a path with .. or a
// broken % escape is refused, a client that sends nothing is dropped after
// a while, and at most a few dozen connections are served at once.

#include <cstdint>
#include <string>

struct StudioSite {
    std::string root;      // the page's folder
    std::string openLink;  // where /open leads ("/#song=..."); empty: /open is not found
};

// The listening socket on 127.0.0.1:port (0: a free port the system
// picks); -1 with problem set where it cannot be had.
int listenOnLoopback(std::uint16_t port, std::string &problem);
// The port a listening socket has.
std::uint16_t portOf(int listening);

// Answers connections on the socket until the program ends.
[[noreturn]] void serve(int listening, const StudioSite &site);

// The answer to one request (the bytes up to its blank line), whole: what
// serve sends back. Exposed for the tests' sake as the one place that
// decides.
std::string answerRequest(const std::string &request, const StudioSite &site);

// The content type of a file by its extension.
const char *contentType(const std::string &path);
