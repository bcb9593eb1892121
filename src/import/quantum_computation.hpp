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
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base_operation.hpp"
#include "import/file_format.hpp"
#include "import/qc_operation.hpp"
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

    /// Adds `n` qubits after all present qubits and ancillae as register `name`, or extends
    /// `name` when it is the register that ends the circuit. New qubits get identity layout entries
    /// unless an entry exists. A width of 0 is stored as an empty register. Throws QFRException
    /// when `name` exists and does not end the circuit; nothing changes.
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
    void importOpenQASM(std::string_view text);
    /// The same for the remaining content of `input`, which stays the caller's.
    void importOpenQASM(std::istream& input);

    // ---- Queries. Register maps are searched from the largest name down. ----

    /// The number of operations, a qc::CompoundOperation element counted by its members.
    std::size_t getNindividualOps() const;
    /// The quantum register holding qubit `qubit`, else the ancillary register holding it.
    /// Throws QFRException "[getQubitRegister] QBit index <q> not found in any register".
    std::string getQubitRegister(Qubit qubit) const;
    /// That register's name and the qubit's position in it; throws as getQubitRegister.
    std::pair<std::string, Qubit> getQubitRegisterAndIndex(Qubit qubit) const;
    /// The classical register holding bit `bit`. Throws QFRException
    /// "[getClassicalRegister] Classical index <b> not found in any register".
    std::string getClassicalRegister(std::uint64_t bit) const;
    /// That register's name and the bit's position in it; throws as getClassicalRegister.
    std::pair<std::string, std::uint64_t> getClassicalRegisterAndIndex(std::uint64_t bit) const;
    /// The start of quantum register `element.first` plus `element.second`. Throws
    /// std::out_of_range for an unknown name.
    Qubit getIndexFromQubitRegister(const std::pair<std::string, Qubit>& element) const;
    /// The start of classical register `element.first` plus `element.second`. Throws
    /// std::out_of_range for an unknown name.
    std::uint64_t getIndexFromClassicalRegister(
        const std::pair<std::string, std::uint64_t>& element) const;
    /// The smallest physical qubit the initial layout maps to `logical`. Throws QFRException
    /// "[getPhysicalQubitIndex] Logical qubit index <l> not found in initial layout".
    Qubit getPhysicalQubitIndex(Qubit logical) const;
    /// (true, that physical qubit) when the initial layout maps one to `logical`, else
    /// (false, nothing).
    std::pair<bool, std::optional<Qubit>> containsLogicalQubit(Qubit logical) const;
    /// The largest logical qubit of `permutation`, 0 when it is empty.
    static Qubit getHighestLogicalQubitIndex(const Permutation& permutation);

    // ---- Register maintenance. Logical qubit flags are indexed by logical qubit. ----

    /// Marks `logical` ancillary, moving it from the qubit count to the ancilla count unless
    /// it is marked already. Throws QFRException when `logical` has no flag; nothing changes.
    void setLogicalQubitAncillary(Qubit logical);
    /// setLogicalQubitAncillary for min..max in ascending order; nothing for max < min.
    /// Throws QFRException, before any change, when max has no flag.
    void setLogicalQubitsAncillary(Qubit minLogical, Qubit maxLogical);
    /// Marks `logical` garbage and drops the first output-permutation entry that maps to it.
    /// Throws QFRException when `logical` has no flag; nothing changes.
    void setLogicalQubitGarbage(Qubit logical);
    /// setLogicalQubitGarbage for min..max in ascending order; nothing for max < min.
    /// Throws QFRException, before any change, when max has no flag.
    void setLogicalQubitsGarbage(Qubit minLogical, Qubit maxLogical);
    /// Inserts logical qubit `logical` at physical qubit `physical` (output position `output`
    /// when given) into the quantum registers; the flags at and above `logical` move up one.
    /// Throws QFRException when `physical` is in either layout or `logical` exceeds the qubit
    /// count; nothing changes then.
    void addQubit(Qubit logical, Qubit physical, std::optional<Qubit> output);
    /// Appends one ancillary qubit at physical qubit `physical`; without an output position it
    /// is garbage. Throws QFRException when `physical` is in either layout; nothing changes.
    void addAncillaryQubit(Qubit physical, std::optional<Qubit> output);
    /// Records physical qubit `physical` in `regs`: the first register it adjoins grows,
    /// otherwise a new one-qubit register `defaultName` (or `defaultName`_<physical> when
    /// `regs` is not empty) is made; split register pairs are merged afterwards.
    static void addQubitToQubitRegister(QubitRegisterMap& regs,
                                        Qubit physical,
                                        const std::string& defaultName);
    /// Removes position `index` of register `reg` from `regs`, shrinking it at either end or
    /// splitting it into `reg`_l and `reg`_h. Throws QFRException when `reg` is not in `regs`
    /// or `index` is not below its size; nothing changes then.
    static void removeQubitfromQubitRegister(QubitRegisterMap& regs,
                                             const std::string& reg,
                                             Qubit index);
    /// Merges adjacent `name`_l / `name`_h pairs back into `name`, first pair in map order
    /// first, until the first remaining pair cannot be merged.
    template <class RegisterType>
    static void consolidateRegister(std::map<std::string, RegisterType, std::greater<>>& regs);
    /// Replaces all quantum and ancillary registers by the one quantum register `regName`
    /// over every qubit; flags and layouts stay.
    void unifyQuantumRegisters(const std::string& regName);

    // ---- Printing, dumps and file import. ----

    /// "QC Statistics:" with the qubit, ancilla and operation counts, and a rule.
    virtual std::ostream& printStatistics(std::ostream& os) const;
    /// One line per register kind: "qregs: {q, {0, 3}}", "ancregs: ..." when there are any,
    /// "cregs: ...".
    std::ostream& printRegisters(std::ostream& os) const;
    /// "\t<key>: <value>\n" per entry of `permutation`, in key order.
    static std::ostream& printPermutation(const Permutation& permutation, std::ostream& os);
    /// Fills `names` with ("q", "q[0]"), ("q", "q[1]"), ... for the registers in ascending
    /// start order; of registers sharing a start only the largest name is kept.
    static void createRegisterArray(const QubitRegisterMap& regs, RegisterElementNames& names);
    static void createRegisterArray(const ClassicalRegisterMap& regs, RegisterElementNames& names);

    /// Writes to `filename`, in `format`. Throws QFRException "[dump] Error opening file: "
    /// + name when it cannot be opened, and as the stream form does.
    virtual void dump(const std::string& filename, Format format);
    /// Writes to `filename` in the format its extension names ("real", "qasm", "qc", "tfc",
    /// "tensor", any case). Throws QFRException "[dump] Extension <ext> not recognized/supported
    /// for dumping." for another extension, before creating the file.
    virtual void dump(const std::string& filename);
    /// The same as the stream form below.
    virtual void dump(std::ostream& os, Format format);
    /// Writes the OpenQASM 2.0 or 3.0 skeleton, or prints on standard error that the format is
    /// not supported for dumping. Throws QFRException "[dump] Format not recognized/supported
    /// for dumping." for Tensor and unknown values.
    virtual void dump(std::ostream&& os, Format format);
    /// Writes the layout comments ("// i ...", "// o ..."), the OpenQASM header and the register
    /// declarations; no statements. Gaps in the initial layout are first filled with new
    /// qubits (addQubit, whose failure propagates before anything is written).
    virtual void dumpOpenQASM(std::ostream& os, bool openQASM3);
    /// Back to no operations, counts, registers and layouts; the name and flags stay.
    virtual void reset();

    /// Imports `filename` in the format its extension names ("real", "qasm", "txt", "tfc",
    /// "qc", any case). Throws QFRException "[import] extension <ext> not recognized".
    void import(const std::string& filename);
    /// Sets the name to the file's base name and imports the file. Throws QFRException
    /// "[import] Error processing input stream: " + base name when it cannot be opened (only
    /// the name has changed then).
    void import(const std::string& filename, Format format);
    /// Resets the container, then reads `is` when `format` is an OpenQASM format (other known
    /// formats read nothing). Throws QFRException "[import] format not recognized" for Tensor
    /// and unknown values, and what importOpenQASM throws.
    void import(std::istream&& is, Format format);
};

}  // namespace qc
