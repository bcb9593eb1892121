// Constructors and representation texts of the gate classes, generated from the gate table.
#include "core/gates.hpp"

#include "core/gate_names.hpp"

namespace vexa {

// Takes no operation type: one-qubit classes always pass SINGLE_QUBIT_OPERATION, and the name
// comes from the gate_name constant given in the table row.
#define VEXA_GATE_CTOR_1(Class, nm, herm)                                       \
    Class::Class(std::vector<int> targets_in, std::vector<double> arg_value_in) \
        : GateOperation(TakenLists{},                                           \
                        gate_name::nm,                                          \
                        std::move(targets_in),                                  \
                        std::move(arg_value_in),                                \
                        SINGLE_QUBIT_OPERATION,                                 \
                        herm) {}

// Forwards the caller's operation type, which the declared default sets to the class's arity, for
// example 3 for CCX.
#define VEXA_GATE_CTOR_N(Class, nm, herm)                                                  \
    Class::Class(                                                                          \
        std::vector<int> targets_in, std::vector<double> arg_value_in, OperationType type) \
        : GateOperation(TakenLists{},                                                      \
                        gate_name::nm,                                                     \
                        std::move(targets_in),                                             \
                        std::move(arg_value_in),                                           \
                        type,                                                              \
                        herm) {}

// Aliases for two to five qubits, so that pasting the table's qubits column onto VEXA_GATE_CTOR_
// picks one of these five macros; that column must therefore be a literal from 1 to 5.
#define VEXA_GATE_CTOR_2 VEXA_GATE_CTOR_N
#define VEXA_GATE_CTOR_3 VEXA_GATE_CTOR_N
#define VEXA_GATE_CTOR_4 VEXA_GATE_CTOR_N
#define VEXA_GATE_CTOR_5 VEXA_GATE_CTOR_N

// Each row of gate_table.def becomes a constructor plus a to_string whose prefix is the class name
// turned into text, so CCX gives repr_with_prefix("CCX").
#define VEXA_GATE(Class, nm, qubits, herm)                                          \
    VEXA_GATE_CTOR_##qubits(Class, nm, herm) std::string Class::to_string() const { \
        return repr_with_prefix(#Class);                                            \
    }
#include "core/gate_table.def"

}  // namespace vexa
