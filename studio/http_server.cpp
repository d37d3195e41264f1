/*
 * Serves the files of one folder over HTTP to clients on this machine. The calls go in order:
 * listenOnLoopback makes the socket, portOf tells its port, and serve accepts clients for good,
 * handing each to a detached thread. That thread reads up to the blank line, has answerRequest
 * make the whole answer as one string, sends it and closes the socket. The threads share the
 * connections count and the StudioSite, which they hold by reference, so it must live as long as
 * serve runs.
 */
#include "studio/http_server.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// The page's own policy, as its development server sends it.
constexpr const char *contentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; "
    "img-src 'self' data: blob:; media-src 'self' blob:; connect-src 'self'; worker-src 'self' blob:; "
    "object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

// Looked at before each recv, not after, so a request can grow to 16383 + 4096 = 20479 bytes; one
// that stops here without its blank line is answered 400.
constexpr std::size_t largestRequest = 16 * 1024;
constexpr unsigned mostConnections = 32;
constexpr int idleSeconds = 10;

// headers must be empty or end in CRLF, as Content-Length is put right behind it. For a HEAD the
// length is still that of the body left out: a 404 from plain says 10, for "Not Found" and its
// newline.
std::string status(int code, const char *reason, const std::string &headers, const std::string &body,
                   bool head)
{
    std::ostringstream out;
    out << "HTTP/1.1 " << code << ' ' << reason << "\r\n"
        << headers << "Content-Length: " << body.size() << "\r\n"
        << "Connection: close\r\n\r\n";
    if (!head)
        out << body;
    return out.str();
}

std::string plain(int code, const char *reason, bool head)
{
    return status(code, reason, "Content-Type: text/plain; charset=utf-8\r\n",
                  std::string(reason) + "\n", head);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The path of a request target, %-escapes decoded, without its query;
// false for a broken escape or a NUL.
bool decodePath(const std::string &target, std::string &path)
{
    // Cut before decoding, so that an escaped ? or # (%3F, %23) stays part of the path.
    const std::string raw = target.substr(0, target.find_first_of("?#"));
    path.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '%') {
            // Both digits must be there: in "/%4" i is 1, and 1 + 2 reaches the size, 3, so it is
            // refused.
            if (i + 2 >= raw.size())
                return false;
            const int high = hexDigit(raw[i + 1]);
            const int low = hexDigit(raw[i + 2]);
            if (high < 0 || low < 0)
                return false;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // A NUL would end the name early in the c_str() that stat is given.
        if (c == '\0')
            return false;
        path += c;
    }
    return !path.empty() && path[0] == '/';
}

// Whether a decoded path stays inside the folder: no segment is "..".
bool staysInside(const std::string &path)
{
    std::size_t start = 0;
    // With <= the segment after a last slash is looked at too: "/a/.." gives "", "a" and "..".
    // Whole segments are compared, so "a..b" and "..." pass.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

bool readWhole(const std::string &file, std::string &body)
{
    struct stat st;
    // Anything but a regular file is turned away before it is opened: opening a FIFO would block
    // the thread until a writer came.
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::atomic<unsigned> connections{0};

void answerConnection(int client, const StudioSite &site)
{
    timeval idle{idleSeconds, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &idle, sizeof idle);
    std::string request;
    char block[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < largestRequest) {
        const ssize_t n = recv(client, block, sizeof block, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        request.append(block, static_cast<std::size_t>(n));
    }
    if (!request.empty()) {
        const std::string answer = answerRequest(request, site);
        std::size_t sent = 0;
        while (sent < answer.size()) {
            // Without MSG_NOSIGNAL a client that has gone could raise SIGPIPE, whose default
            // action ends the whole program.
            const ssize_t n = send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
    }
    close(client);
}

} // namespace

const char *contentType(const std::string &path)
{
    static const struct {
        const char *extension, *type;
    } types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".score", "text/plain; charset=utf-8"},
        {".zubsong", "text/plain; charset=utf-8"},
    };
    // The dot counts only in the last segment: "/x.min.js" is a script, while "/a.b/c" has no
    // extension and falls to the general type.
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        for (const auto &t : types)
            if (path.compare(dot, std::string::npos, t.extension) == 0)
                return t.type;
    return "application/octet-stream";
}

std::string answerRequest(const std::string &request, const StudioSite &site)
{
    const std::string line = request.substr(0, request.find("\r\n"));
    const std::size_t first = line.find(' ');
    // In "GET /a HTTP/1.1" the spaces are at 3 and 6, which leaves "/a" between them. Without a
    // first space second is npos as well, so one test covers both.
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos || line.compare(second + 1, 5, "HTTP/") != 0 ||
        request.find("\r\n\r\n") == std::string::npos)
        return plain(400, "Bad Request", false);
    const std::string method = line.substr(0, first);
    const std::string target = line.substr(first + 1, second - first - 1);
    const bool head = method == "HEAD";
    if (method != "GET" && !head)
        return status(405, "Method Not Allowed", "Allow: GET, HEAD\r\nContent-Type: text/plain; charset=utf-8\r\n",
                      "Method Not Allowed\n", false);
    std::string path;
    if (!decodePath(target, path))
        return plain(400, "Bad Request", head);
    if (!staysInside(path))
        return plain(403, "Forbidden", head);
    // Comes before the files, so /open hides a file of that name while there is a link; without
    // one it is looked up like any other path.
    if (path == "/open" && !site.openLink.empty())
        return status(303, "See Other", "Location: " + site.openLink + "\r\nCache-Control: no-store\r\n", "", head);
    std::string file = site.root + path;
    struct stat st;
    // The type is later taken from file, not path, so that "/" is sent as HTML.
    if (stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        file += (file.back() == '/' ? "" : "/") + std::string("index.html");
    std::string body;
    if (!readWhole(file, body))
        return plain(404, "Not Found", head);
    return status(200, "OK",
                  std::string("Content-Type: ") + contentType(file) + "\r\nContent-Security-Policy: " +
                      contentSecurityPolicy + "\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-cache\r\n",
                  body, head);
}

int listenOnLoopback(std::uint16_t port, std::string &problem)
{
    const int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0) {
        problem = std::strerror(errno);
        return -1;
    }
    const int yes = 1;
    // Lets a restarted server have its port again while connections of the last run are still in
    // TIME_WAIT.
    setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listening, 64) != 0) {
        // The message is taken before close, which may change errno.
        problem = std::strerror(errno);
        close(listening);
        return -1;
    }
    return listening;
}

std::uint16_t portOf(int listening)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(listening, reinterpret_cast<sockaddr *>(&address), &size);
    return ntohs(address.sin_port);
}

void serve(int listening, const StudioSite &site)
{
    for (;;) {
        const int client = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // Out of descriptors, for instance: let the others finish.
            if (errno != EINTR)
                usleep(10000);
            continue;
        }
        if (connections >= mostConnections) {
            close(client);
            continue;
        }
        // Counted before the thread starts: a quick thread could otherwise take the unsigned count
        // below 0. Only this loop adds to it, so the test above cannot be overtaken by another
        // addition.
        ++connections;
        try {
            std::thread([client, &site] {
                answerConnection(client, site);
                --connections;
            }).detach();
        } catch (const std::system_error &) {
            // No thread took the client over, so its count and its descriptor are given back here.
            --connections;
            close(client);
        }
    }
}
