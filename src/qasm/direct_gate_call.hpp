// The direct form of a gate call: what the parser hands the importer for a statement-level call
// simple enough to need no syntax tree, and the interface of the importer that takes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qasm {

/// One factor of a direct argument: a literal, or a name the importer resolves among its
/// named constants. Left uninitialised, as the call's arrays are: one is read per gate call.
struct DirectFactor {
    enum class Kind : std::uint8_t { Real, Integer, Name };

    Kind kind;
    /// The integer literal's signed flag, as its constant would carry it.
    bool isSigned;
    double real;
    std::int64_t integer;
    std::string_view name;
};

/// A gate argument of the form `[-] f (* f | / f)...`: factors combined from the left, then
/// negated as a whole when a minus sign leads, as the expression's tree would be evaluated.
struct DirectArgument {
    static constexpr std::size_t kMaxFactors = 4;

    bool negated = false;
    std::size_t factorCount = 0;
    DirectFactor factors[kMaxFactors];
    /// Whether factor i (from the second on) divides rather than multiplies.
    bool divides[kMaxFactors];

    /// A lone real literal without a sign: the value is the literal's.
    bool isRealLiteral() const {
        return !negated && factorCount == 1 && factors[0].kind == DirectFactor::Kind::Real;
    }
};

/// A gate call read without building its statement: no modifiers, every argument of the direct
/// form, every operand a register name indexed by an integer literal, as in
/// `rz(0.785398163) q[3];`, `u1(-3*pi/8) a[1];` or `cx q[0], r[1];`. The views point into the
/// input text. Only the first argumentCount arguments and operandCount operands are set.
struct DirectGateCall {
    static constexpr std::size_t kMaxArguments = 4;
    static constexpr std::size_t kMaxOperands = 4;

    std::string_view name;
    std::size_t argumentCount = 0;
    DirectArgument arguments[kMaxArguments];
    std::size_t operandCount = 0;
    std::string_view registers[kMaxOperands];
    /// Each index as the unsigned value its literal constant would give.
    std::uint64_t indices[kMaxOperands];
};

/// Takes the gate calls the parser reads in the direct form.
class DirectGateCallSink {
  public:
    virtual ~DirectGateCallSink() = default;
    /// Whether a call of the gate `name` may be taken in the direct form at all; the parser
    /// asks before reading one, so that calls of other gates are read only once.
    virtual bool takesDirectCallsOf(std::string_view name) = 0;
    /// Imports `call` and returns true, or returns false having changed nothing visible, and the
    /// parser builds the call's statement as usual (so every fault is reported by the statement).
    virtual bool takeDirectGateCall(const DirectGateCall& call) = 0;
};

}  // namespace qasm
