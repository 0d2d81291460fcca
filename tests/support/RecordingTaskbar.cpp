/*
 * Appends taskbar calls to two separate lists, so the order between a value and a state is not
 * kept.
 */
#include "support/RecordingTaskbar.h"

namespace quarnel::test {

void RecordingTaskbar::setProgressValue(std::uint64_t completed, std::uint64_t total) {
    values.emplace_back(completed, total);
}

void RecordingTaskbar::setProgressState(TaskbarState state) {
    states.push_back(state);
}

}  // namespace quarnel::test
