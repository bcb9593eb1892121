#include "bindings/operation_snapshot.hpp"

#include <exception>

#include "bindings/interpreter_lock.hpp"
#include "core/operation_copy.hpp"
#include "core/stop_point.hpp"

namespace vexa::bindings {

OperationSnapshot::OperationSnapshot(const OperationList& originals)
    : originals_(originals), uncaught_at_start_(std::uncaught_exceptions()) {
    // Before the copies take memory: see prepare_thread_for_exceptions.
    prepare_thread_for_exceptions();
    copies_.reserve(originals.size());
    for (const auto& op : originals) copies_.push_back(copy_of_same_class(*op));
}

OperationSnapshot::~OperationSnapshot() {
    if (std::uncaught_exceptions() > uncaught_at_start_) free_on_another_thread(copies_);
}

OperationList OperationSnapshot::restore(OperationList result) const {
    // Work passes most operations on in their order, so the next copy is tried first and the
    // table is built only for the first operation out of order.
    std::unordered_map<const BaseOperation*, std::size_t> index;
    std::size_t next = 0;
    for (auto& op : result) {
        if (next < copies_.size() && copies_[next] == op) {
            op = originals_[next++];
            continue;
        }
        if (index.empty()) {
            index.reserve(copies_.size());
            for (std::size_t i = 0; i < copies_.size(); ++i) index.emplace(copies_[i].get(), i);
        }
        const auto found = index.find(op.get());
        if (found != index.end()) {
            op = originals_[found->second];
            next = found->second + 1;
        }
    }
    return result;
}

}  // namespace vexa::bindings
