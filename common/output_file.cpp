#include "common/output_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/before_exit.h"

namespace {

// What an early end undoes. A signal handler reads these, so a slot holds
// its temporary file's name (a buffer of its own) before the file exists,
// and lets go of it only once the file is in place or gone.
constexpr std::size_t maxTemporaries = 1024;
char *volatile pendingTemporaries[maxTemporaries];

// Removes the temporary files; only what a signal handler may do.
void removeTemporaries()
{
    for (std::size_t i = 0; i < maxTemporaries; ++i) {
        char *name = pendingTemporaries[i];
        if (name != nullptr)
            unlink(name);
    }
}

// A slot holding a copy of name, or why there is none.
Result<std::size_t> takeSlot(const std::string &name)
{
    for (std::size_t i = 0; i < maxTemporaries; ++i)
        if (pendingTemporaries[i] == nullptr) {
            char *copy = static_cast<char *>(std::malloc(name.size() + 1));
            if (copy == nullptr)
                return outOfMemory();
            std::memcpy(copy, name.c_str(), name.size() + 1);
            pendingTemporaries[i] = copy;
            return i;
        }
    return invalidInput("too many output files at once");
}

void releaseSlot(std::size_t slot)
{
    char *name = pendingTemporaries[slot];
    pendingTemporaries[slot] = nullptr;
    std::free(name);
}

// At the end through exit (fail among others), for the files not yet in
// place or gone.
void removeTemporariesAtExit()
{
    removeTemporaries();
    for (std::size_t i = 0; i < maxTemporaries; ++i)
        if (pendingTemporaries[i] != nullptr)
            releaseSlot(i);
}

void endBySignal(int signal)
{
    removeTemporaries();
    runBeforeExit();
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

namespace {

std::optional<Problem> sameFileIf(bool same)
{
    if (same)
        return invalidInput("input and output are the same file");
    return std::nullopt;
}

} // namespace

std::optional<Problem> sameFileProblem(int input, const std::string &outputPath)
{
    return sameFileIf(sameFile(input, outputPath));
}

std::optional<Problem> sameFileProblem(int input, int output)
{
    return sameFileIf(sameFile(input, output));
}

void handleEndingSignals()
{
    std::atexit(removeTemporariesAtExit);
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

Result<std::unique_ptr<OutputFile>> OutputFile::open(const std::string &target, mode_t newFileMode)
{
    std::unique_ptr<OutputFile> file(new OutputFile);
    file->path_ = inDeviceTree(target) ? target : followLinks(target);
    const std::string &path = file->path_;
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    // A loop of links is refused rather than replaced by a file.
    if (!exists && errno == ELOOP)
        return systemProblem(ELOOP);
    if (exists && S_ISDIR(st.st_mode))
        return systemProblem(EISDIR);
    if (inDeviceTree(target) || (exists && !S_ISREG(st.st_mode))) {
        file->fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, newFileMode);
        if (file->fd_ < 0)
            return systemProblem(errno);
        return file;
    }

    const std::string pattern = folderOf(path) + "/.zub-XXXXXX";
    if (pattern.size() > PATH_MAX)
        return systemProblem(ENAMETOOLONG);
    // The name is registered before the file exists, so that a signal
    // between the two removes it too.
    Result<std::size_t> slot = takeSlot(pattern);
    if (!slot)
        return slot.problem();
    file->fd_ = mkstemp(pendingTemporaries[*slot]);
    if (file->fd_ < 0) {
        const int error = errno;
        releaseSlot(*slot);
        return systemProblem(error);
    }
    file->slot_ = *slot;
    file->temporary_ = pendingTemporaries[*slot];
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
        // Keep the owner too where we may; an ordinary user cannot give a
        // file away, and then it is theirs.
        [[maybe_unused]] int ignored = fchown(file->fd_, st.st_uid, st.st_gid);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = newFileMode & ~mask;
    }
    fchmod(file->fd_, mode);
    return file;
}

OutputFile::~OutputFile()
{
    discard();
}

std::optional<Problem> OutputFile::close()
{
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0)
        return systemProblem(errno);
    return std::nullopt;
}

std::optional<Problem> OutputFile::commit()
{
    if (std::optional<Problem> problem = close())
        return problem;
    if (temporary_.empty())
        return std::nullopt;
    if (rename(temporary_.c_str(), path_.c_str()) != 0)
        return systemProblem(errno);
    releaseSlot(slot_);
    temporary_.clear();
    return std::nullopt;
}

void OutputFile::discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (temporary_.empty())
        return;
    unlink(temporary_.c_str());
    releaseSlot(slot_);
    temporary_.clear();
}
