/*
 * Turns an operation list into an OpenQASM 2.0 or 3.0 program. write_body walks the list once,
 * converting each operation with detail::convert_op_to_qasm2 and tracking the largest qubit index
 * and measured classical bit. to_qasm2 and to_qasm3 then put their own header and register
 * declarations in front of that shared body. Measurements and resets are spelled out here, and
 * every other operation writes its own statement through to_openqasm.
 */
#include "core/qasm_writer.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "core/non_gate_operations.hpp"

namespace vexa {

namespace {

[[noreturn]] void throw_no_targets() {
    throw std::runtime_error("targets cannot be empty when generating OpenQASM statement.");
}

/// The classical bit a measurement statement writes to.
int measured_cbit(const BaseOperation& operation) {
    // A Measure with classical bits writes to its first one. Any other measurement, or a Measure
    // without cbits, uses its first qubit's index, so targets must not be empty.
    const auto* measure = dynamic_cast<const Measure*>(&operation);
    if (measure != nullptr && !measure->cbits.empty()) return measure->cbits.front();
    return operation.targets.front();
}

bool is_measure(const BaseOperation& operation) {
    // Case-insensitive, like convert_op_to_qasm2, so that "MEASURE" also widens the classical
    // register.
    return detail::to_lower(operation.name) == "measure";
}

struct Body {
    std::string text;
    long long qubits = 0;  // largest qubit index + 1
    long long clbits = 0;  // largest classical bit written + 1, at least `qubits`
};

Body write_body(const OperationList& operations) {
    Body body;
    long long largest_qubit = -1;
    long long largest_cbit = -1;
    for (const auto& operation : operations) {
        if (!operation) throw std::invalid_argument("Invalid operation type!");
        // The statement is written first, so a measurement without targets throws there before
        // measured_cbit reads its first target.
        body.text += detail::convert_op_to_qasm2(*operation);
        body.text += '\n';
        for (int t : operation->targets) largest_qubit = std::max<long long>(largest_qubit, t);
        if (is_measure(*operation)) {
            largest_cbit = std::max<long long>(largest_cbit, measured_cbit(*operation));
        }
    }
    // In long long so that index INT_MAX still gives its register size.
    body.qubits = largest_qubit + 1;
    // Example: qubits 0 to 4 and a measurement into bit 7 give qubits 5 and clbits 8. An empty
    // list gives 0 and 0, because both largest values start at -1.
    body.clbits = std::max(largest_qubit, largest_cbit) + 1;
    return body;
}

}  // namespace

namespace detail {

std::string to_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string convert_op_to_qasm2(const BaseOperation& operation) {
    const std::string name = to_lower(operation.name);
    if (name == "measure" || name == "reset") {
        if (operation.targets.empty()) throw_no_targets();
    }
    if (name == "measure") {
        return "measure q[" + std::to_string(operation.targets.front()) + "] -> c[" +
               std::to_string(measured_cbit(operation)) + "];";
    }
    if (name == "reset") {
        std::string out;
        // Resetting targets {2, 0} writes "reset q[2];\nreset q[0];". There is no line end after
        // the last statement; write_body adds it.
        for (size_t i = 0; i < operation.targets.size(); ++i) {
            if (i > 0) out += '\n';
            out += "reset q[" + std::to_string(operation.targets[i]) + "];";
        }
        return out;
    }
    return operation.to_openqasm("q");
}

std::string convert_op_to_qasm3(const BaseOperation& operation) {
    return convert_op_to_qasm2(operation);
}

}  // namespace detail

std::string to_qasm2(const OperationList& operations) {
    const Body body = write_body(operations);
    return "OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg q[" + std::to_string(body.qubits) +
           "];\ncreg c[" + std::to_string(body.clbits) + "];\n\n" + body.text;
}

std::string to_qasm3(const OperationList& operations) {
    const Body body = write_body(operations);
    return "OPENQASM 3.0;\ninclude \"stdgates.inc\";\nqubit[" + std::to_string(body.qubits) +
           "] q;\nbit[" + std::to_string(body.clbits) + "] c;\n\n" + body.text;
}

void save_qasm(const std::string& path,
               const OperationList& operations,
               const std::string& version) {
    std::string text;
    // Only the first character is read, so "2.0" and "2" both pick version 2.
    if (!version.empty() && version.front() == '2') {
        text = to_qasm2(operations);
    } else if (!version.empty() && version.front() == '3') {
        text = to_qasm3(operations);
    } else {
        throw std::invalid_argument("Unknown QASM version: " + version);
    }
    // The file API stops at the first NUL: "out.qasm\0.bak" would silently name "out.qasm".
    if (path.find('\0') != std::string::npos) throw std::invalid_argument("embedded null byte");
    std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file.is_open()) throw std::runtime_error("Failed to open file: " + path);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // The write's state is taken before close, and the stream is checked again after close,
    // because buffered bytes may fail only when they are flushed.
    const bool written = static_cast<bool>(file);
    file.close();
    if (!written || !file) throw std::runtime_error("Failed to write file: " + path);
}

}  // namespace vexa
