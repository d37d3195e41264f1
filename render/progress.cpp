#include "render/progress.h"

#include <algorithm>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "common/before_exit.h"

namespace {

// Whether the line is on the terminal, for the program's early end (a
// message or a signal) to clear it first.
volatile sig_atomic_t lineDrawn = 0;

void clearDrawnLine()
{
    if (lineDrawn) {
        static const char clear[] = "\r\033[K";
        [[maybe_unused]] auto n = write(STDERR_FILENO, clear, sizeof clear - 1);
        lineDrawn = 0;
    }
}

// The terminal's width; 80 where it does not say.
int terminalColumns()
{
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace

Progress::Progress(std::uint64_t total)
    : total_(total), enabled_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()), lastDraw_(start_)
{
    setBeforeExit(clearDrawnLine);
}

double Progress::elapsedSeconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::row(std::uint64_t done)
{
    if (!enabled_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100))
        return;
    lastDraw_ = now;
    draw(done);
}

void Progress::draw(std::uint64_t done)
{
    // The line stays a column short of the terminal's width, so that it
    // never wraps: the bar takes what the numbers leave, or goes.
    const int columns = terminalColumns();
    char numbers[96];
    if (total_ == 0) {
        std::snprintf(numbers, sizeof numbers, "%llu rows  %.1fs",
                      static_cast<unsigned long long>(done), elapsedSeconds());
    } else {
        const std::uint64_t shown = done > total_ ? total_ : done;
        std::snprintf(numbers, sizeof numbers, "%llu/%llu rows %3d%%  %.1fs",
                      static_cast<unsigned long long>(shown),
                      static_cast<unsigned long long>(total_),
                      static_cast<int>(shown * 100 / total_), elapsedSeconds());
    }
    std::string line = numbers;
    const int barWidth = std::min(30, columns - 1 - static_cast<int>(line.size()) - 3);
    if (total_ != 0 && barWidth >= 5) {
        const std::uint64_t shown = done > total_ ? total_ : done;
        const auto filled = static_cast<int>(shown * static_cast<std::uint64_t>(barWidth) / total_);
        line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
               std::string(static_cast<std::size_t>(barWidth - filled), '-') + "] " + line;
    }
    if (static_cast<int>(line.size()) > columns - 1)
        line.resize(static_cast<std::size_t>(std::max(columns - 1, 0)));
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
    lineDrawn = 1;
}

void Progress::clear()
{
    if (drawn_)
        std::fprintf(stderr, "\r\033[K");
    drawn_ = false;
    lineDrawn = 0;
}
