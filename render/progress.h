#pragma once

// The render's progress bar on standard error: drawn only while standard
// error is a terminal, redrawn at most ten times a second, and cleared at the
// end.

#include <chrono>
#include <cstdint>

class Progress {
public:
    // total is 0 when the row count is not known in advance.
    explicit Progress(std::uint64_t total);
    void row(std::uint64_t done);
    void clear();
    double elapsedSeconds() const;

private:
    void draw(std::uint64_t done);
    std::uint64_t total_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};
