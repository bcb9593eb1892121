// The register-aware circuit container that one OpenQASM text is imported into: quantum,
// classical and ancillary registers laid out on consecutive indices, the identity layouts of
// the added qubits, and the operation list the importer appends to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base_operation.hpp"
#include "qasm/permutation.hpp"

namespace qc {

/// First qubit and width of one quantum or ancillary register.
struct QubitRegister {
    std::uint32_t start = 0;
    std::uint64_t size = 0;
    bool operator==(const QubitRegister&) const = default;
};

/// First bit and width of one classical register.
struct ClassicalRegister {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    bool operator==(const ClassicalRegister&) const = default;
};

// Walked from the largest name to the smallest ("q" before "c").
using QubitRegisterMap = std::map<std::string, QubitRegister, std::greater<>>;
using ClassicalRegisterMap = std::map<std::string, ClassicalRegister, std::greater<>>;

/// The container's own failure. what() is the specific message, which begins with the failing
/// operation's name in square brackets; it reaches Python as ValueError.
class QFRException : public std::invalid_argument {
  public:
    explicit QFRException(std::string message);
    const char* what() const noexcept override;

  private:
    std::string message_;
};

class QuantumComputation {
  public:
    vexa::OperationList ops;
    std::uint64_t nqubits = 0;
    std::uint64_t nbits = 0;
    std::uint64_t nancillae = 0;
    std::string name;
    QubitRegisterMap qregs;
    ClassicalRegisterMap cregs;
    QubitRegisterMap ancregs;
    Permutation initialLayout;
    Permutation outputPermutation;
    std::vector<bool> ancillary;
    std::vector<bool> garbage;

    QuantumComputation() = default;
    QuantumComputation(const QuantumComputation&) = default;
    QuantumComputation& operator=(const QuantumComputation&) = default;
    QuantumComputation(QuantumComputation&&) = default;
    QuantumComputation& operator=(QuantumComputation&&) = default;
    virtual ~QuantumComputation() = default;

    /// The number of entries of `ops`, empty pointers included.
    virtual std::size_t getNops() const;

    /// Adds `n` qubits after all present qubits as register `name`, or extends `name` when it
    /// is the register that ends the circuit. New qubits get identity layout entries unless an
    /// entry exists. A width of 0 is stored as an empty register.
    /// Throws QFRException when `name` exists and does not end the circuit; nothing changes.
    void addQubitRegister(std::size_t n, const std::string& name);

    /// Adds `n` classical bits after all present bits as the new register `name`.
    /// Throws QFRException for an existing name (tested first) or for `n` = 0; nothing changes.
    void addClassicalRegister(std::size_t n, const std::string& name);

    /// Adds `n` ancillary qubits after all qubits and ancillae as register `name`, or extends
    /// `name` when it ends the circuit; the new qubits are marked ancillary, not garbage.
    /// Throws QFRException when `name` exists and does not end the circuit; nothing changes.
    void addAncillaryRegister(std::size_t n, const std::string& name);

    /// Parses `text` and appends its registers and operations to this container. Throws
    /// qasm::CompilerError for syntax and import errors (printed on standard error first),
    /// QFRException for register errors; what was added before the failure stays.
    void importOpenQASM(const std::string& text);
    /// The same for the remaining content of `input`, which stays the caller's.
    void importOpenQASM(std::istream& input);
};

}  // namespace qc
