#include "core/operation_copy.hpp"

#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "core/gates.hpp"
#include "core/non_gate_operations.hpp"

namespace vexa {

namespace {

using Copier = std::shared_ptr<BaseOperation> (*)(const BaseOperation&);

template <class Op>
std::shared_ptr<BaseOperation> copy_as(const BaseOperation& op) {
    return std::make_shared<Op>(static_cast<const Op&>(op));
}

struct CopierEntry {
    const std::type_info* type;
    Copier copy;
};

/// Every class of ours with its copier.
const std::vector<CopierEntry>& copiers() {
    // Never destroyed: worker threads of a call still running at exit may read it.
    static const auto& list = *new std::vector<CopierEntry>{
#define VEXA_GATE(Class, nm, qubits, herm) {&typeid(Class), &copy_as<Class>},
#include "core/gate_table.def"
#undef VEXA_GATE
        {&typeid(GateOperation), &copy_as<GateOperation>},
        {&typeid(Measure), &copy_as<Measure>},
        {&typeid(Sync), &copy_as<Sync>},
        {&typeid(Move), &copy_as<Move>},
        {&typeid(Reset), &copy_as<Reset>},
        {&typeid(BaseOperation), &copy_as<BaseOperation>},
    };
    return list;
}

/// The copiers by the address of their class's type information. Equal types share one
/// type_info object within a binary (it is emitted once, with the class's vtable), so the
/// address finds the class without comparing the mangled names that typeid's == compares when
/// the addresses differ.
const std::unordered_map<const std::type_info*, Copier>& copiers_by_address() {
    static const auto& table = *[] {
        auto* t = new std::unordered_map<const std::type_info*, Copier>();
        for (const CopierEntry& entry : copiers()) {
            t->emplace(entry.type, entry.copy);
        }
        return t;
    }();
    return table;
}

}  // namespace

std::shared_ptr<BaseOperation> copy_of_same_class(const BaseOperation& op) {
    const std::type_info& cls = typeid(op);
    const auto& by_address = copiers_by_address();
    if (const auto found = by_address.find(&cls); found != by_address.end()) {
        return found->second(op);
    }
    // Another binary's copy of a class of ours has its own type_info: compared by name.
    for (const CopierEntry& entry : copiers()) {
        if (*entry.type == cls) {
            return entry.copy(op);
        }
    }
    return std::make_shared<BaseOperation>(op);
}

}  // namespace vexa
