// The two callbacks of the files.xml transfer.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>

#include "engine/ports/Display.h"
#include "engine/ports/Handoff.h"
#include "engine/ports/ProgressFormat.h"
#include "engine/job/UpdateJob.h"

namespace quarnel {

namespace {

// The shortest time between two progress updates while pieces arrive, so at most about 66 a second
// however small the pieces are.
constexpr std::chrono::milliseconds frame{15};

}  // namespace

// Takes one piece of the body: returns n when it was stored, 0 when the limit refuses it. The
// signature is that of a libcurl write callback, where a count other than n aborts the transfer.
std::size_t onManifestData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& job = *static_cast<UpdateJob*>(user);
    const std::size_t n = size * count;
    // Checked before the append, so the text never grows past the limit. With a limit of 100 and
    // 90 bytes held, a piece of 10 is taken and one of 11 is refused.
    if (static_cast<std::int64_t>(job.manifest.size() + n) > job.context.maxManifestBytes) {
        job.manifestTooLarge = true;
        return 0;
    }
    job.manifest.append(data, n);
    const auto now = std::chrono::steady_clock::now();
    // A shown length of 0 means nothing has been shown yet, so the first piece skips the wait.
    if (job.manifestShownLength != 0 && now - job.manifestShownAt < frame) {
        return n;  // shown with a later piece, or when the transfer ends
    }
    job.manifestShownAt = now;
    showManifestProgress(job);
    return n;
}

void showManifestProgress(UpdateJob& job) {
    job.manifestShownLength = job.manifest.size();
    const auto length = static_cast<std::int64_t>(job.manifest.size());
    // The rate is the average since rateStart; the lower bound keeps the division below from
    // dividing by zero.
    const double elapsed = std::max(
        1e-9,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - job.rateStart).count());
    job.update.setFilePosition(length).setTotalPosition(length).setRateText(
        formatRate(static_cast<double>(length) / elapsed));
    // The transfer text reads the total bar's maximum as it stands: the content length when the
    // header came, otherwise whatever the bar held before.
    Display* display = job.settings.display;
    Taskbar* taskbar = job.taskbarSlot ? *job.taskbarSlot : nullptr;
    // The lambda holds this function's locals by reference, so it has to have run by the time
    // synchronize returns.
    job.context.handoff->synchronize([&] {
        if (display) {
            job.update.setTransferText(formatManifestTransfer(length, display->totalMax()));
            applyDisplayUpdate(job.update, *display, taskbar);
        } else {
            job.update = DisplayUpdate{};
        }
    });
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& job = *static_cast<UpdateJob*>(user);
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    if (line.find("Content-Length:") == std::string_view::npos) {
        return n;
    }
    std::size_t i = line.find(':') + 1;
    while (i < n && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    std::int64_t length = 0;
    bool any = false;
    // The bound is tested before each step, so length * 10 + 9 still fits in 64 bits; a longer
    // number stops early with a huge value, which then meets the limit check.
    while (i < n && line[i] >= '0' && line[i] <= '9' && length <= (INT64_MAX - 9) / 10) {
        length = length * 10 + (line[i] - '0');
        any = true;
        ++i;
    }
    if (!any) {
        return n;
    }
    if (length > job.context.maxManifestBytes) {
        job.manifestTooLarge = true;
        return 0;
    }
    // Room for the whole announced body at once, so the appends need not move the text as it
    // grows.
    job.manifest.reserve(static_cast<std::size_t>(length));
    job.update.setFilePosition(0).setFileMax(length).setTotalPosition(0).setTotalMax(length);
    job.apply();
    return n;
}

}  // namespace quarnel
