// The touch log of the multigraph: the change log's ids kept across the orders' restarts.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "optimizer/multi_graph.hpp"

namespace vexa {

void MultiGraph::start_touch_log(std::size_t limit) {
    touch_log_.clear();
    // A limit of 0 would read as off, so the smallest limit is 1.
    touch_log_limit_ = std::max<std::size_t>(limit, 1);
    // Started while the change log is off, the touch log cannot see the edits and reports an
    // overflow from the start.
    touch_log_overflow_ = !change_log_on();
    // Only change-log entries made after this start are taken over; with 5 entries now, a later
    // take of 8 copies entries 5 to 7.
    touch_log_taken_ = change_log_.size();
}

void MultiGraph::stop_touch_log() noexcept {
    touch_log_.clear();
    touch_log_limit_ = 0;
    touch_log_overflow_ = false;
    touch_log_taken_ = 0;
}

void MultiGraph::take_change_log_into_touches() {
    if (touch_log_limit_ == 0 || touch_log_overflow_) {
        return;
    }
    // For example, 3 held, limit 10, and 7 new entries gives exactly 10, which still fits; one
    // more overflows.
    if (!change_log_on() ||
        touch_log_.size() + (change_log_.size() - touch_log_taken_) > touch_log_limit_) {
        touch_log_overflow_ = true;
        return;
    }
    touch_log_.insert(touch_log_.end(),
                      change_log_.begin() + static_cast<std::ptrdiff_t>(touch_log_taken_),
                      change_log_.end());
    touch_log_taken_ = change_log_.size();
}

void MultiGraph::note_past_change_log(int id) { note_touched(id); }

const std::vector<int>& MultiGraph::touch_log() {
    take_change_log_into_touches();
    return touch_log_;
}

}  // namespace vexa
