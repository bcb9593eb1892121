#include "core/operation_checks.hpp"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/gate_names.hpp"
#include "core/packed_name.hpp"

namespace vexa {

namespace {

// Every gate name fits one word (packed_name), so a name is found with one multiply and usually
// one comparison; a hash table of strings would hash and compare the text of every operation a
// stage checks.
class ParameterCounts {
  public:
    ParameterCounts() {
        const std::pair<std::string_view, int> counts[] = {
            {"p", 1},       {"r", 2},   {"rx", 1},    {"ry", 1},   {"rz", 1},   {"u1", 1},
            {"u2", 2},      {"u3", 3},  {"u", 3},     {"crx", 1},  {"cry", 1},  {"crz", 1},
            {"cu1", 1},     {"cp", 1},  {"cu3", 3},   {"cu", 4},   {"rxx", 1},  {"ryy", 1},
            {"rzz", 1},     {"rzx", 1}, {"h", 0},     {"x", 0},    {"y", 0},    {"z", 0},
            {"s", 0},       {"sdg", 0}, {"t", 0},     {"tdg", 0},  {"sx", 0},   {"sxdg", 0},
            {"id", 0},      {"cz", 0},  {"cx", 0},    {"cy", 0},   {"swap", 0}, {"iswap", 0},
            {"ch", 0},      {"cs", 0},  {"csdg", 0},  {"csx", 0},  {"ecr", 0},  {"dcx", 0},
            {"ccx", 0},     {"ccz", 0}, {"cswap", 0}, {"rccx", 0}, {"rc3x", 0}, {"c3x", 0},
            {"c3sqrtx", 0}, {"c4x", 0}};
        for (const auto& [name, count] : counts) {
            table_.add(name, count);
        }
    }

    /// The parameter count of `name`; -1 for a name not in the table.
    int find(std::string_view name) const {
        const int* count = table_.find(name);
        return count == nullptr ? -1 : *count;
    }

  private:
    PackedNameTable<int, 7> table_;
};

std::string format_value(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

const ParameterCounts& parameter_counts() {
    // Never destroyed: optimizer workers still running at exit may read it.
    static const ParameterCounts& counts = *new ParameterCounts();
    return counts;
}

// The faults are thrown out of line: sharing the check's frame, the message building made every
// check of a good operation save and restore six registers and reserve half a kilobyte of stack.
[[noreturn, gnu::noinline, gnu::cold]] void throw_negative_target(int target,
                                                                  const BaseOperation& op) {
    // The type stays what the stages raised for such an index before.
    throw std::out_of_range("Invalid qubit index " + std::to_string(target) +
                            " in operation: " + op.name);
}

[[noreturn, gnu::noinline, gnu::cold]] void throw_parameter_count(const BaseOperation& op,
                                                                  int expected) {
    throw std::invalid_argument("Invalid number of parameters for gate " + op.name + ": expected " +
                                std::to_string(expected) + ", got " +
                                std::to_string(op.arg_value.size()));
}

[[noreturn, gnu::noinline, gnu::cold]] void throw_not_finite(const BaseOperation& op,
                                                             double value) {
    throw std::invalid_argument("Invalid parameter for gate " + op.name + ": " +
                                format_value(value) + " is not a finite angle");
}

}  // namespace

int gate_qubit_count(std::string_view name) {
    // Never destroyed, like the table above.
    static const auto& table = *new std::unordered_map<std::string_view, int>([] {
        std::unordered_map<std::string_view, int> map;
#define VEXA_GATE(Class, nm, qubits, herm) map.emplace(gate_name::nm, qubits);
#include "core/gate_table.def"
        return map;
    }());
    const auto it = table.find(name);
    return it == table.end() ? -1 : it->second;
}

int gate_parameter_count(std::string_view name) { return parameter_counts().find(name); }

void check_operation(const BaseOperation& op) {
    for (int target : op.targets) {
        if (target < 0) {
            throw_negative_target(target, op);
        }
    }
    const int expected = parameter_counts().find(op.name);
    if (expected >= 0 && static_cast<int>(op.arg_value.size()) != expected) {
        throw_parameter_count(op, expected);
    }
    for (double value : op.arg_value) {
        if (!std::isfinite(value)) {
            throw_not_finite(op, value);
        }
    }
}

void check_operations(const OperationList& operations) {
    for (const auto& op : operations) check_operation(*op);
}

}  // namespace vexa
