#include "core/operation_copy.hpp"

#include <typeinfo>
#include <unordered_map>

#include "core/gates.hpp"
#include "core/non_gate_operations.hpp"

namespace vexa {

namespace {

using Copier = std::shared_ptr<BaseOperation> (*)(const BaseOperation&);

template <class Op>
std::shared_ptr<BaseOperation> copy_as(const BaseOperation& op) {
    return std::make_shared<Op>(static_cast<const Op&>(op));
}

/// The copier of each class of ours by the address of its type information. Equal types share
/// one type_info object within a binary (it is emitted once, with the class's vtable), so the
/// address finds the class without comparing the mangled names that typeid's == compares when
/// the addresses differ.
const std::unordered_map<const std::type_info*, Copier>& copiers_by_address() {
    // Never destroyed: worker threads of a call still running at exit may read it.
    static const auto& table = *[] {
        auto* t = new std::unordered_map<const std::type_info*, Copier>();
#define VEXA_GATE(Class, nm, qubits, herm) t->emplace(&typeid(Class), &copy_as<Class>);
#include "core/gate_table.def"
#undef VEXA_GATE
        t->emplace(&typeid(GateOperation), &copy_as<GateOperation>);
        t->emplace(&typeid(Measure), &copy_as<Measure>);
        t->emplace(&typeid(Sync), &copy_as<Sync>);
        t->emplace(&typeid(Move), &copy_as<Move>);
        t->emplace(&typeid(Reset), &copy_as<Reset>);
        t->emplace(&typeid(BaseOperation), &copy_as<BaseOperation>);
        return t;
    }();
    return table;
}

}  // namespace

std::shared_ptr<BaseOperation> copy_of_same_class(const BaseOperation& op) {
    const std::type_info& cls = typeid(op);
    const auto& copiers = copiers_by_address();
    if (const auto found = copiers.find(&cls); found != copiers.end()) {
        return found->second(op);
    }
    // Another binary's copy of a class of ours has its own type_info: compared by name.
#define VEXA_GATE(Class, nm, qubits, herm) \
    if (cls == typeid(Class)) return copy_as<Class>(op);
#include "core/gate_table.def"
#undef VEXA_GATE
    if (cls == typeid(GateOperation)) return copy_as<GateOperation>(op);
    if (cls == typeid(Measure)) return copy_as<Measure>(op);
    if (cls == typeid(Sync)) return copy_as<Sync>(op);
    if (cls == typeid(Move)) return copy_as<Move>(op);
    if (cls == typeid(Reset)) return copy_as<Reset>(op);
    return std::make_shared<BaseOperation>(op);
}

}  // namespace vexa
