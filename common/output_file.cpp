#include "common/output_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fail.h"

namespace {

// What an early end undoes. A signal handler reads these, so they are
// plain and set before they are needed.
char pendingTemporary[PATH_MAX + 1];
volatile sig_atomic_t statusLineDrawn = 0;

void clearStatusLine()
{
    if (statusLineDrawn) {
        static const char clear[] = "\r\033[K";
        [[maybe_unused]] auto n = write(STDERR_FILENO, clear, sizeof clear - 1);
        statusLineDrawn = 0;
    }
}

void removeTemporary()
{
    if (pendingTemporary[0] != '\0')
        unlink(pendingTemporary);
    pendingTemporary[0] = '\0';
}

void endBySignal(int signal)
{
    removeTemporary();
    clearStatusLine();
    std::signal(signal, SIG_DFL);
    raise(signal);
}

std::string folderOf(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool inDeviceTree(const std::string &name)
{
    return name.rfind("/dev/", 0) == 0 || name.rfind("/proc/", 0) == 0;
}

} // namespace

std::string followLinks(const std::string &name)
{
    std::string path = name;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        char target[PATH_MAX + 1];
        const ssize_t n = readlink(path.c_str(), target, PATH_MAX);
        if (n < 0)
            return path;
        target[n] = '\0';
        path = target[0] == '/' ? std::string(target) : folderOf(path) + "/" + target;
    }
    return path;
}

bool sameFile(int fd, const std::string &path)
{
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool sameFile(int fd, int other)
{
    struct stat a, b;
    return fstat(fd, &a) == 0 && fstat(other, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino && S_ISREG(a.st_mode);
}

void refuseSameFile(int input, const std::string &outputPath)
{
    if (sameFile(input, outputPath))
        fail("input and output are the same file");
}

void refuseSameFile(int input, int output)
{
    if (sameFile(input, output))
        fail("input and output are the same file");
}

void handleEndingSignals()
{
    std::atexit(removeTemporary);
    setBeforeFail(clearStatusLine);
    struct sigaction action {};
    action.sa_handler = endBySignal;
    sigemptyset(&action.sa_mask);
    // SIGXFSZ comes with a write past the file size limit, SIGPIPE with one
    // into a pipe nobody reads (standard error, say, while the output is a
    // file).
    const int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGPIPE};
    for (int s : ending)
        sigaddset(&action.sa_mask, s);
    // A signal the caller ignores (nohup, a shell that ignores SIGPIPE)
    // stays ignored: a failed write is then reported as any other.
    for (int s : ending) {
        struct sigaction before {};
        if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(s, &action, nullptr);
    }
}

void setStatusLineDrawn(bool drawn)
{
    statusLineDrawn = drawn ? 1 : 0;
}

OutputFile::OutputFile(const std::string &target, mode_t newFileMode, const char *createFailure)
{
    path_ = inDeviceTree(target) ? target : followLinks(target);
    struct stat st;
    const bool exists = stat(path_.c_str(), &st) == 0;
    // A loop of links is refused rather than replaced by a file.
    if (!exists && errno == ELOOP)
        fail(std::string(createFailure) + ": " + target + ": too many levels of symbolic links");
    if (exists && S_ISDIR(st.st_mode))
        fail(std::string(createFailure) + ": " + target + " is a directory");
    if (inDeviceTree(target) || (exists && !S_ISREG(st.st_mode))) {
        fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, newFileMode);
        if (fd_ < 0)
            fail(createFailure);
        return;
    }

    std::string pattern = folderOf(path_) + "/.zub-XXXXXX";
    if (pattern.size() > PATH_MAX)
        fail(createFailure);
    // The name is registered before the file exists, so that a signal
    // between the two removes it too.
    std::strcpy(pendingTemporary, pattern.c_str());
    fd_ = mkstemp(pendingTemporary);
    if (fd_ < 0) {
        pendingTemporary[0] = '\0';
        fail(createFailure);
    }
    temporary_ = pendingTemporary;
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
        // Keep the owner too where we may; an ordinary user cannot give a
        // file away, and then it is theirs.
        [[maybe_unused]] int ignored = fchown(fd_, st.st_uid, st.st_gid);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = newFileMode & ~mask;
    }
    fchmod(fd_, mode);
}

void OutputFile::commit(const char *writeFailure)
{
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0)
        fail(writeFailure);
    if (temporary_.empty())
        return;
    if (rename(temporary_.c_str(), path_.c_str()) != 0)
        fail(writeFailure);
    pendingTemporary[0] = '\0';
    temporary_.clear();
}
