/*
 * Starts programs for the tests with chosen streams, folder and environment, and collects how they
 * ended and what they wrote. The central runner spawns the program, lets the caller act on the
 * live process, then polls until it ends or its time is up, and reads the captured streams back.
 * Playback tests go through the same runner, with a preloaded library that is set up through
 * environment variables. Scratch folders remove themselves when they go out of scope, so results
 * are copied into memory before that happens.
 */
#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

Terminal::Terminal(unsigned short columns)
{
    // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test program.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // The other end can't be opened until it is granted and unlocked. On failure the constructor
    // returns early without setting slave.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        return;
    slave = ptsname(master_);
    struct winsize size {};
    size.ws_col = columns;
    size.ws_row = 24;
    ioctl(master_, TIOCSWINSZ, &size);
}

Terminal::~Terminal()
{
    if (master_ >= 0)
        close(master_);
}

// Returns what was written to the terminal since the last call, because reading consumes it.
std::string Terminal::screen() const
{
    // Without this the last read would block once the waiting output is used up, instead of ending
    // the loop.
    fcntl(master_, F_SETFL, O_NONBLOCK);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

TempDir::TempDir()
{
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string and
    // afterwards holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "zub-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // A test may have taken rights away from its folder, which would stop the removal, so the
    // owner's are restored first. Errors go into a variable because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

// A file that is missing or can't be opened reads as an empty string, with no error.
std::string readText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes readBytes(const std::string &path)
{
    std::string text = readText(path);
    return {text.begin(), text.end()};
}

void writeBytes(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void writeText(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool fileExists(const std::string &path)
{
    struct stat st;
    // lstat doesn't follow links, so a symbolic link whose target is missing still counts as
    // existing.
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> filesIn(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // The directory iterator gives names in no particular order; sorting lets tests compare
    // against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Runs argv[0], which must be present and is not searched for in PATH, and returns its status and
// output. It throws if the program can't be started.
RunResult run(const std::vector<std::string> &argv, const RunOptions &options)
{
    // Holds the captured streams and lives until the function returns, so they are read before it
    // is removed.
    TempDir streams;
    const std::string outPath =
        options.stdoutPath.empty() ? streams.file("stdout") : options.stdoutPath;
    const std::string errPath =
        options.stderrPath.empty() ? streams.file("stderr") : options.stderrPath;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, options.stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Actions run in the order they were added, so relative stream paths are opened from the
    // test's own folder before the change to cwd.
    if (!options.cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

    std::vector<std::string> envStrings;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto &setting : options.env)
            replaced = replaced || entry.rfind(setting.first + "=", 0) == 0;
        if (!replaced)
            envStrings.push_back(entry);
    }
    for (const auto &[name, value] : options.env)
        envStrings.push_back(name + "=" + value);
    std::vector<char *> envp;
    // The pointers lead into the strings themselves, so envStrings must not change from here until
    // the spawn.
    for (auto &s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> args = argv;
    std::vector<char *> argp;
    for (auto &s : args)
        argp.push_back(s.data());
    argp.push_back(nullptr);

    pid_t pid;
    int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    // The caller's function runs before the deadline below is set, so the time it takes is not
    // counted against timeoutSeconds.
    if (options.whileRunning)
        options.whileRunning(pid);
    int wstatus = 0;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(options.timeoutSeconds);
    for (;;) {
        const pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            break;
        // The kill is sent once and the loop goes on, because the ended process still has to be
        // collected by waitpid.
        if (!timedOut && std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            timedOut = true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    RunResult result;
    result.timedOut = timedOut;
    if (timedOut)
        ADD_FAILURE() << argv[0] << " ran out of its " << options.timeoutSeconds << " seconds";
    // A signal is reported as in a shell, so SIGTERM gives 143 and the SIGKILL of a timeout 137.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    // A stream sent to the caller's own path is not read back; the caller reads that file.
    result.out = options.stdoutPath.empty() ? readText(outPath) : std::string();
    result.err = options.stderrPath.empty() ? readText(errPath) : std::string();
    return result;
}

bool waitUntil(const std::function<bool()> &holds, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the clock, so it is tried at least once even when seconds is
    // 0.
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::uintmax_t bytesIn(const std::string &folder)
{
    std::uintmax_t total = 0;
    // Only files directly in the folder are added up; subfolders are not entered.
    for (const auto &e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file())
            total += e.file_size();
    return total;
}

std::string programPath(const std::string &name)
{
    return std::string(ZUB_BIN_DIR) + "/" + name;
}

std::string conformancePath(const std::string &name)
{
    return std::string(ZUB_CONFORMANCE_DIR) + "/" + name;
}

std::string fakeDevicePath()
{
    return std::string(ZUB_LIB_DIR) + "/fakedsp.so";
}

Played playWithFakeDevice(const std::string &path,
                          const std::vector<std::pair<std::string, std::string>> &settings)
{
    TempDir dir;
    RunOptions options;
    options.env = {{"LD_PRELOAD", fakeDevicePath()},
                   {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                   {"ZUB_FAKEDSP_CAPTURE", dir.file("capture")},
                   {"ZUB_FAKEDSP_LOG", dir.file("log")}};
    // A setting is named without its prefix, so RATE would become ZUB_FAKEDSP_RATE.
    for (const auto &[name, value] : settings)
        options.env.emplace_back("ZUB_FAKEDSP_" + name, value);
    Played p;
    p.result = run({programPath("zub_play"), path}, options);
    // Both files must be read before dir is removed on return; one that was never written gives an
    // empty result.
    p.samples = readBytes(dir.file("capture"));
    p.log = readText(dir.file("log"));
    return p;
}
