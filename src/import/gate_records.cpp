/*
 * Implements the two kinds of gate record and builds the table of built-in gates. StandardGate
 * keeps the counts and kind it was given and reports them unchanged. CompoundGate takes its target
 * and parameter counts from its name lists and reports no controls, so every operand of a call
 * binds to one of the body's target names. The built-in table is filled from rows of spellings
 * that share one record shape. It is published through a reference to a heap object that is never
 * deleted.
 */
#include "import/gate_records.hpp"

#include <utility>

namespace qasm {

// Passes 0 to Gate. Gate application reads that tag to treat this record as a built-in gate and
// not as a gate with a body.
StandardGate::StandardGate(std::size_t n_controls,
                           std::size_t n_targets,
                           std::size_t n_parameters,
                           qc::OpType op_type)
    : Gate(0),
      nControls(n_controls),
      nTargets(n_targets),
      nParameters(n_parameters),
      type(op_type) {}

std::size_t StandardGate::getNControls() const { return nControls; }
std::size_t StandardGate::getNTargets() const { return nTargets; }
std::size_t StandardGate::getNParameters() const { return nParameters; }

// Passes 1 to Gate, the tag for a gate with a body. The body's statements stay shared with the
// syntax tree.
CompoundGate::CompoundGate(std::vector<std::string> parameter_names,
                           std::vector<std::string> target_names,
                           std::vector<std::shared_ptr<QuantumStatement>> body_statements)
    : Gate(1),
      parameterNames(std::move(parameter_names)),
      targetNames(std::move(target_names)),
      body(std::move(body_statements)) {}

// A defined gate has no leading control operands, so a call with added controls must supply them
// through modifiers.
std::size_t CompoundGate::getNControls() const { return 0; }
// One target per declared qubit name. A gate declared over a, b, c therefore takes exactly three
// operands.
std::size_t CompoundGate::getNTargets() const { return targetNames.size(); }
std::size_t CompoundGate::getNParameters() const { return parameterNames.size(); }

namespace {

using qc::OpType;

// One row of the table: several names sharing equal records (each name gets its own).
struct BuiltinRow {
    // Every spelling that resolves to this record shape. Names are matched exactly and
    // case-sensitively, so lower and upper case forms each need their own entry.
    std::vector<std::string> names;
    // The control, target and parameter counts and the kind are copied unchanged into the
    // StandardGate made for each name.
    std::size_t controls;
    std::size_t targets;
    std::size_t parameters;
    OpType type;
};

// Builds the map once from the rows below. The result moves into the heap object that
// BuiltinGateTable refers to.
GateTable build_builtin_gate_table() {
    // Later duplicates ("cy", "CY" appear twice) leave the first record in place.
    const std::vector<BuiltinRow> rows = {
        {{"gphase"}, 0, 0, 1, OpType::GPhase},
        {{"u", "U", "u3", "U3"}, 0, 1, 3, OpType::U3},
        {{"p", "P", "u1", "U1", "phase"}, 0, 1, 1, OpType::P},
        {{"cu", "CU"}, 1, 1, 4, OpType::CU},
        {{"cu3", "CU3"}, 1, 1, 3, OpType::CU3},
        {{"cphase", "cp", "cu1", "CPHASE", "CP", "CU1"}, 1, 1, 1, OpType::CP},
        {{"id", "i", "I", "u0"}, 0, 1, 0, OpType::I},
        {{"u2", "U2"}, 0, 1, 2, OpType::U2},
        {{"x", "X"}, 0, 1, 0, OpType::X},
        {{"cx", "CX", "cnot", "CNOT"}, 1, 1, 0, OpType::CNOT},
        {{"ccx", "CCX", "toffoli", "TOFFOLI"}, 2, 1, 0, OpType::TOFFOLI},
        {{"ccz", "CCZ"}, 2, 1, 0, OpType::CCZ},
        {{"c4x", "C4X"}, 1, 4, 0, OpType::C4X},
        {{"rx", "RX"}, 0, 1, 1, OpType::RX},
        {{"crx", "CRX"}, 1, 1, 1, OpType::CRX},
        {{"y", "Y"}, 0, 1, 0, OpType::Y},
        {{"cy", "CY"}, 1, 1, 0, OpType::CY},
        {{"ry", "RY"}, 0, 1, 1, OpType::RY},
        {{"cry", "CRY"}, 1, 1, 1, OpType::CRY},
        {{"z", "Z"}, 0, 1, 0, OpType::Z},
        {{"cz", "CZ"}, 1, 1, 0, OpType::CZ},
        {{"rz", "RZ"}, 0, 1, 1, OpType::RZ},
        {{"crz", "CRZ"}, 1, 1, 1, OpType::CRZ},
        {{"h", "H"}, 0, 1, 0, OpType::H},
        {{"ch", "CH"}, 1, 1, 0, OpType::CH},
        {{"cy", "CY"}, 1, 1, 0, OpType::CY},
        {{"s", "S"}, 0, 1, 0, OpType::S},
        {{"cs", "CS"}, 1, 1, 0, OpType::CS},
        {{"csdg", "CSdg"}, 1, 1, 0, OpType::CSdg},
        {{"sdg", "Sdg", "SDG"}, 0, 1, 0, OpType::Sdg},
        {{"t", "T"}, 0, 1, 0, OpType::T},
        {{"tdg", "Tdg", "TDG"}, 0, 1, 0, OpType::Tdg},
        {{"sx", "SX"}, 0, 1, 0, OpType::SX},
        {{"csx", "CSX"}, 1, 1, 0, OpType::CSX},
        {{"sxdg", "SXdg", "SXDG"}, 0, 1, 0, OpType::SXdg},
        {{"teleport"}, 0, 3, 0, OpType::Teleportation},
        {{"swap", "SWAP"}, 0, 2, 0, OpType::SWAP},
        {{"cswap", "CSWAP"}, 1, 2, 0, OpType::CSWAP},
        {{"c3sqrtx", "C3SQRTX"}, 1, 3, 0, OpType::C3SQRTX},
        {{"iswap"}, 0, 2, 0, OpType::iSWAP},
        {{"iswapdg"}, 0, 2, 0, OpType::iSWAPdg},
        {{"rxx", "RXX"}, 0, 2, 1, OpType::RXX},
        {{"ryy", "RYY"}, 0, 2, 1, OpType::RYY},
        {{"rzz", "RZZ"}, 0, 2, 1, OpType::RZZ},
        {{"rzx", "RZX"}, 0, 2, 1, OpType::RZX},
        {{"RCCX", "rccx"}, 0, 3, 0, OpType::RCCX},
        {{"RC3X", "rc3x"}, 0, 4, 0, OpType::RC3X},
        {{"C3X", "c3x"}, 0, 4, 0, OpType::C3X},
        {{"dcx", "DCX"}, 0, 2, 0, OpType::DCX},
        {{"ecr", "ECR"}, 0, 2, 0, OpType::ECR},
        {{"R", "r"}, 0, 1, 2, OpType::R},
        {{"xx_minus_yy", "XXMinusYY"}, 0, 2, 2, OpType::XXminusYY},
        {{"xx_plus_yy", "XXPlusYY"}, 0, 2, 2, OpType::XXplusYY},
        {{"V", "v"}, 0, 1, 0, OpType::V},
        {{"W", "w"}, 0, 1, 0, OpType::W},
    };
    GateTable table;
    // Each name gets a freshly made StandardGate, so no two names share a record object.
    for (const BuiltinRow& row : rows) {
        for (const std::string& gate_name : row.names) {
            // try_emplace does nothing when the name is already present. A repeated row therefore
            // cannot replace the record of the first row that used the name.
            table.try_emplace(gate_name,
                              std::make_shared<StandardGate>(
                                  row.controls, row.targets, row.parameters, row.type));
        }
    }
    return table;
}

}  // namespace

// The map is allocated and never deleted, so no destructor runs for it at exit. Readers hold only
// this reference, and an import copies the table before adding its own gates.
const GateTable& BuiltinGateTable = *new GateTable(build_builtin_gate_table());

}  // namespace qasm
