// Operations that the exchange between the phase gates and rz took out of a DAG, kept for the
// exchange the other way. Every level-2 sweep turns the same gates into rz and back; an
// operation that nothing else holds, of the very class and with the fields a new one would be
// built with, is that new one in all but its address, and spares an allocation and a free of
// the operation and of its two lists.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/base_operation.hpp"
#include "core/gates.hpp"

namespace vexa {

/// Whether `op` may take new targets and parameters in place of a new operation of
/// `prototype`'s class: nothing else holds it, and it is of that class with the name, operation
/// type and hermitian flag a new one gets, so no one can tell the two apart.
inline bool reusable_as(const std::shared_ptr<BaseOperation>& op, const GateOperation& prototype) {
    if (op.use_count() != 1 || typeid(*op) != typeid(prototype)) {
        return false;
    }
    const auto& gate = static_cast<const GateOperation&>(*op);
    return gate.name == prototype.name && gate.operation_type == prototype.operation_type &&
           gate.hermitian == prototype.hermitian;
}

/// The rz a merge or the exchange would build, to test reusable_as against.
inline const GateOperation& rz_prototype() {
    // Never destroyed: worker threads of a call still running at exit may read it.
    static const RZ& kPrototype = *new RZ({0}, {0.0});
    return kPrototype;
}

class PhaseExchangePool {
  public:
    /// One shelf per gate class of the exchange.
    static constexpr int kShelves = 6;

    /// Keeps `op`, which left the DAG, on `shelf` when the pool is its only holder and it is
    /// of `prototype`'s class with its name, operation type and hermitian flag; otherwise lets
    /// it go. Returns whether it kept it.
    bool give(int shelf, const GateOperation& prototype, std::shared_ptr<BaseOperation>&& op) {
        std::shared_ptr<BaseOperation> held = std::move(op);
        if (!reusable_as(held, prototype)) {
            return false;
        }
        shelves_[shelf].push_back(std::move(held));
        return true;
    }

    /// An operation of `shelf` set to `targets` and `args`, or null when the shelf is empty or
    /// the targets do not fit the class (a new one would throw, and must).
    std::shared_ptr<BaseOperation> take(int shelf,
                                        const GateOperation& prototype,
                                        const std::vector<int>& targets,
                                        std::initializer_list<double> args) {
        std::vector<std::shared_ptr<BaseOperation>>& shelf_ops = shelves_[shelf];
        if (shelf_ops.empty() ||
            targets.size() != static_cast<std::size_t>(prototype.operation_type)) {
            return nullptr;
        }
        std::shared_ptr<BaseOperation> op = std::move(shelf_ops.back());
        shelf_ops.pop_back();
        op->targets.assign(targets.begin(), targets.end());
        op->arg_value.assign(args.begin(), args.end());
        return op;
    }

    /// Asks memory for what the next take from `shelf` writes (the lists of the operation it
    /// hands out) and for the object of the one after it: a shelf's operations lie scattered
    /// over the heap, and a walk takes the next one a few nodes later. Changes nothing.
    [[gnu::always_inline]] void fetch_next(int shelf) const {
        const std::vector<std::shared_ptr<BaseOperation>>& shelf_ops = shelves_[shelf];
        const std::size_t left = shelf_ops.size();
        if (left >= 1) {
            const BaseOperation& next = *shelf_ops[left - 1];
            __builtin_prefetch(next.targets.data(), 1);
            __builtin_prefetch(next.arg_value.data(), 1);
        }
        if (left >= 2) {
            __builtin_prefetch(shelf_ops[left - 2].get(), 1);
        }
    }

  private:
    std::vector<std::shared_ptr<BaseOperation>> shelves_[kShelves];
};

}  // namespace vexa
