#pragma once

// Helpers for the program-level tests: a temporary folder, whole-file reads
// and writes, and running a real binary with its streams captured.

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readText(const std::string &path);
Bytes readBytes(const std::string &path);
void writeBytes(const std::string &path, const Bytes &bytes);
void writeText(const std::string &path, const std::string &text);
bool fileExists(const std::string &path);
// The names in a folder, sorted.
std::vector<std::string> filesIn(const std::string &folder);

struct RunResult {
    int status;          // exit status, or 128 + signal number
    std::string out;     // standard output
    std::string err;     // standard error
    bool timedOut = false;  // killed when its time ran out
};

struct RunOptions {
    std::vector<std::pair<std::string, std::string>> env;  // added variables
    std::string stdinPath = "/dev/null";
    std::string stdoutPath;   // empty: captured into RunResult::out
    std::string stderrPath;   // empty: captured into RunResult::err
    std::string cwd;
    // Every run has a limit, so that a hang fails its test instead of
    // stalling the suite: the program is killed then.
    double timeoutSeconds = 120;
    // Called with the program's process id once it runs (for sending it
    // signals); the run waits for it to end afterwards.
    std::function<void(pid_t)> whileRunning;
};

RunResult run(const std::vector<std::string> &argv, const RunOptions &options = {});

// Waits until holds() is true, looking every few milliseconds, for at most
// seconds (generous: a busy machine may take long); whether it came true. A
// test that waits for something waits so, never a fixed time.
bool waitUntil(const std::function<bool()> &holds, double seconds = 60);

// The size of a folder's files, every one, hidden ones included.
std::uintmax_t bytesIn(const std::string &folder);

// Runs zub_play on the soundcode file with the fake sound device preloaded;
// settings are extra ZUB_FAKEDSP_ variables (without the prefix).
struct Played {
    RunResult result;
    Bytes samples;   // everything written to the device
    std::string log; // one line per device call
};
Played playWithFakeDevice(const std::string &path,
                          const std::vector<std::pair<std::string, std::string>> &settings = {});
std::string fakeDevicePath();

// A pseudo-terminal of the given width, for a program's standard error or
// output (RunOptions::stderrPath = slave); screen() is what it has shown.
class Terminal {
public:
    explicit Terminal(unsigned short columns = 80);
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;
    ~Terminal();
    bool opened() const { return master_ >= 0; }
    std::string screen() const;
    std::string slave;

private:
    int master_ = -1;
};

// Paths of the build's programs and of the fixture folders.
std::string programPath(const std::string &name);
std::string conformancePath(const std::string &name);
