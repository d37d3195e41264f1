// A fake /dev/dsp for the tests, loaded with LD_PRELOAD into the unmodified
// zub_play. Opening /dev/dsp opens the capture file instead, so every sample
// written to the "device" lands there, and each request can be refused or
// bent. Nothing happens unless ZUB_FAKEDSP_CAPTURE names the capture file.
//
//   ZUB_FAKEDSP_CAPTURE   file that receives the samples
//   ZUB_FAKEDSP_LOG       file that receives one line per device call
//   ZUB_FAKEDSP_FAIL      open | setfmt | channels | speed: that call fails
//   ZUB_FAKEDSP_FORMAT    answer to the format request (default: as asked)
//   ZUB_FAKEDSP_CHANNELS  answer to the channel request
//   ZUB_FAKEDSP_RATE      answer to the rate request
//   ZUB_FAKEDSP_MAXWRITE  accept at most this many bytes per write
//   ZUB_FAKEDSP_EINTR     1: every other write fails with EINTR first
//   ZUB_FAKEDSP_FAILAFTER writes fail with EIO once this many bytes are in
//
// Apart from the device, for any program:
//
//   ZUB_FAKEDSP_READFAIL  N:PATH: reads of the file PATH fail with EIO once N
//                         bytes of it have been read (a read that would pass
//                         N returns the bytes up to N, as a disk does)

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/soundcard.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int deviceFd = -1;
long written = 0;
bool interruptNext = true;
int failingReadFd = -1;
long readSoFar = 0;

const char *setting(const char *name)
{
    const char *v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : nullptr;
}

bool failing(const char *what)
{
    const char *f = setting("ZUB_FAKEDSP_FAIL");
    return f != nullptr && std::strcmp(f, what) == 0;
}

template <typename F> F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void logLine(const std::string &line)
{
    const char *path = setting("ZUB_FAKEDSP_LOG");
    if (path == nullptr)
        return;
    static auto realOpen = next<int (*)(const char *, int, ...)>("open");
    static auto realWrite = next<ssize_t (*)(int, const void *, size_t)>("write");
    int fd = realOpen(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return;
    std::string text = line + "\n";
    realWrite(fd, text.data(), text.size());
    close(fd);
}

bool isDevice(const char *path)
{
    return setting("ZUB_FAKEDSP_CAPTURE") != nullptr && path != nullptr &&
           std::strcmp(path, "/dev/dsp") == 0;
}

int openDevice(int flags)
{
    std::string mode = (flags & O_ACCMODE) == O_RDWR     ? "O_RDWR"
                       : (flags & O_ACCMODE) == O_WRONLY ? "O_WRONLY"
                                                         : "O_RDONLY";
    if (flags & O_NONBLOCK)
        mode += "|O_NONBLOCK";
    logLine("open " + mode);
    if (failing("open")) {
        errno = ENOENT;
        return -1;
    }
    static auto realOpen = next<int (*)(const char *, int, ...)>("open");
    deviceFd = realOpen(setting("ZUB_FAKEDSP_CAPTURE"), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    return deviceFd;
}

// Where path is the file of ZUB_FAKEDSP_READFAIL, its reads are counted.
void watchReads(const char *path, int fd)
{
    const char *failing = setting("ZUB_FAKEDSP_READFAIL");
    const char *colon = failing != nullptr ? std::strchr(failing, ':') : nullptr;
    if (colon != nullptr && path != nullptr && fd >= 0 && std::strcmp(colon + 1, path) == 0) {
        failingReadFd = fd;
        readSoFar = 0;
    }
}

int answer(const char *name, int asked)
{
    const char *v = setting(name);
    return v != nullptr ? std::atoi(v) : asked;
}

} // namespace

extern "C" {

// The mode argument, present when the call may create a file.
#define ZUB_MODE_ARGUMENT(flags)                                                                 \
    mode_t mode = 0;                                                                             \
    if ((flags) & (O_CREAT | O_TMPFILE)) {                                                       \
        va_list ap;                                                                              \
        va_start(ap, flags);                                                                     \
        mode = static_cast<mode_t>(va_arg(ap, int));                                             \
        va_end(ap);                                                                              \
    }

int openat(int dirfd, const char *path, int flags, ...)
{
    ZUB_MODE_ARGUMENT(flags)
    if (isDevice(path))
        return openDevice(flags);
    static auto real = next<int (*)(int, const char *, int, ...)>("openat");
    const int fd = real(dirfd, path, flags, mode);
    watchReads(path, fd);
    return fd;
}

int openat64(int dirfd, const char *path, int flags, ...)
{
    ZUB_MODE_ARGUMENT(flags)
    if (isDevice(path))
        return openDevice(flags);
    static auto real = next<int (*)(int, const char *, int, ...)>("openat64");
    const int fd = real(dirfd, path, flags, mode);
    watchReads(path, fd);
    return fd;
}

// open is openat relative to the working folder.
int open(const char *path, int flags, ...)
{
    ZUB_MODE_ARGUMENT(flags)
    return openat(AT_FDCWD, path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    ZUB_MODE_ARGUMENT(flags)
    return openat64(AT_FDCWD, path, flags, mode);
}

// The fortified entry points that _FORTIFY_SOURCE builds call.
int __open_2(const char *path, int flags)
{
    return open(path, flags);
}
int __open64_2(const char *path, int flags)
{
    return open64(path, flags);
}
int __openat_2(int dirfd, const char *path, int flags)
{
    return openat(dirfd, path, flags);
}
int __openat64_2(int dirfd, const char *path, int flags)
{
    return openat64(dirfd, path, flags);
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (fd != deviceFd || deviceFd < 0) {
        static auto real = next<int (*)(int, unsigned long, ...)>("ioctl");
        return real(fd, request, arg);
    }
    int *value = static_cast<int *>(arg);
    const char *what = request == SNDCTL_DSP_SETFMT     ? "setfmt"
                       : request == SNDCTL_DSP_CHANNELS ? "channels"
                       : request == SNDCTL_DSP_SPEED    ? "speed"
                                                        : "other";
    logLine(std::string("ioctl ") + what + " " + std::to_string(*value));
    if (failing(what)) {
        errno = EINVAL;
        return -1;
    }
    if (request == SNDCTL_DSP_SETFMT)
        *value = answer("ZUB_FAKEDSP_FORMAT", *value);
    else if (request == SNDCTL_DSP_CHANNELS)
        *value = answer("ZUB_FAKEDSP_CHANNELS", *value);
    else if (request == SNDCTL_DSP_SPEED)
        *value = answer("ZUB_FAKEDSP_RATE", *value);
    return 0;
}

ssize_t write(int fd, const void *buf, size_t n)
{
    static auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    if (fd != deviceFd || deviceFd < 0)
        return real(fd, buf, n);
    logLine("write " + std::to_string(n));
    if (setting("ZUB_FAKEDSP_EINTR") != nullptr) {
        interruptNext = !interruptNext;
        if (!interruptNext) {
            errno = EINTR;
            return -1;
        }
    }
    if (const char *limit = setting("ZUB_FAKEDSP_FAILAFTER");
        limit != nullptr && written >= std::atol(limit)) {
        errno = EIO;
        return -1;
    }
    if (const char *max = setting("ZUB_FAKEDSP_MAXWRITE"))
        if (n > static_cast<size_t>(std::atol(max)))
            n = static_cast<size_t>(std::atol(max));
    ssize_t r = real(fd, buf, n);
    if (r > 0)
        written += r;
    return r;
}

ssize_t read(int fd, void *buf, size_t n)
{
    static auto real = next<ssize_t (*)(int, void *, size_t)>("read");
    if (fd != failingReadFd || fd < 0)
        return real(fd, buf, n);
    const long limit = std::atol(setting("ZUB_FAKEDSP_READFAIL"));
    if (readSoFar >= limit) {
        errno = EIO;
        return -1;
    }
    if (static_cast<long>(n) > limit - readSoFar)
        n = static_cast<size_t>(limit - readSoFar);
    const ssize_t r = real(fd, buf, n);
    if (r > 0)
        readSoFar += r;
    return r;
}

int close(int fd)
{
    static auto real = next<int (*)(int)>("close");
    if (fd == failingReadFd)
        failingReadFd = -1;
    if (fd == deviceFd && deviceFd >= 0) {
        logLine("close");
        deviceFd = -1;
    }
    return real(fd);
}

} // extern "C"
