/*
 * Draws a bar that only moves forward: Update turns a time into thousandths of the total and
 * redraws when they exceed the value last shown, and Finish adds the full bar and a newline. Draw
 * relies on its callers to hold the lock.
 */
#include "tools/flvdmx/progress_bar.h"

#include <unistd.h>

namespace {

constexpr int kWidth = 40;

}  // namespace

CProgressBar::CProgressBar(FILE* out, REFERENCE_TIME total)
    : out_(out), enabled_(isatty(fileno(out)) != 0), total_(total) {}

void CProgressBar::Update(REFERENCE_TIME t) {
    if (!enabled_ || total_ <= 0) return;
    const double done = t <= 0 ? 0.0 : t >= total_ ? 1.0 : static_cast<double>(t) / static_cast<double>(total_);
    const int permille = static_cast<int>(done * 1000.0);
    std::lock_guard<std::mutex> hold(lock_);
    if (permille > shown_) Draw(permille);
}

void CProgressBar::Draw(int permille) {
    char bar[kWidth + 1];
    // 505 thousandths fill 505 * 40 / 1000 = 20 cells and print as 50.5%.
    const int filled = permille * kWidth / 1000;
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(out_, "\r[%s] %3d.%d%%", bar, permille / 10, permille % 10);
    std::fflush(out_);
    shown_ = permille;
}

void CProgressBar::Finish() {
    if (!enabled_) return;
    std::lock_guard<std::mutex> hold(lock_);
    if (shown_ < 0) return;
    // This leaves shown_ at 1000, so a later Update draws nothing.
    Draw(1000);
    std::fputc('\n', out_);
    std::fflush(out_);
}
