#include "core/operation_copy.hpp"

#include <typeinfo>

#include "core/gates.hpp"
#include "core/non_gate_operations.hpp"

namespace vexa {

std::shared_ptr<BaseOperation> copy_of_same_class(const BaseOperation& op) {
    const std::type_info& cls = typeid(op);
#define VEXA_GATE(Class, nm, qubits, herm) \
    if (cls == typeid(Class)) return std::make_shared<Class>(static_cast<const Class&>(op));
#include "core/gate_table.def"
#undef VEXA_GATE
    if (cls == typeid(GateOperation)) {
        return std::make_shared<GateOperation>(static_cast<const GateOperation&>(op));
    }
    if (cls == typeid(Measure)) return std::make_shared<Measure>(static_cast<const Measure&>(op));
    if (cls == typeid(Sync)) return std::make_shared<Sync>(static_cast<const Sync&>(op));
    if (cls == typeid(Move)) return std::make_shared<Move>(static_cast<const Move&>(op));
    if (cls == typeid(Reset)) return std::make_shared<Reset>(static_cast<const Reset&>(op));
    return std::make_shared<BaseOperation>(op);
}

}  // namespace vexa
