#include "render/progress.h"

#include <cstdio>
#include <unistd.h>

Progress::Progress(std::uint64_t total)
    : total_(total), enabled_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()), lastDraw_(start_)
{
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
    constexpr int width = 30;
    if (total_ == 0) {
        std::fprintf(stderr, "\r%llu rows  %.1fs", static_cast<unsigned long long>(done),
                     elapsedSeconds());
    } else {
        const std::uint64_t shown = done > total_ ? total_ : done;
        const int filled = static_cast<int>(shown * width / total_);
        char bar[width + 1];
        for (int i = 0; i < width; ++i)
            bar[i] = i < filled ? '#' : '-';
        bar[width] = '\0';
        std::fprintf(stderr, "\r[%s] %llu/%llu rows %3d%%  %.1fs", bar,
                     static_cast<unsigned long long>(shown),
                     static_cast<unsigned long long>(total_),
                     static_cast<int>(shown * 100 / total_), elapsedSeconds());
    }
    drawn_ = true;
}

void Progress::clear()
{
    if (drawn_)
        std::fprintf(stderr, "\r\033[K");
    drawn_ = false;
}
