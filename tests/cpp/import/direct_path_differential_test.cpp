// The importer's shortcuts (the parser's literal-operand reading, the importer's direct gate
// calls and folded-argument calls) against the general road on seeded random programs: both
// must give the same operations, operation by operation, or the same error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/non_gate_operations.hpp"
#include "import/gate_records.hpp"
#include "import/openqasm_parser.hpp"
#include "import/quantum_computation.hpp"
#include "qasm/compiler_error.hpp"
#include "qasm/parser.hpp"

namespace {

struct Outcome {
    vexa::OperationList ops;
    std::size_t qubits = 0;
    std::string error;  // "<type>: <text>" of the exception, empty on success
};

// Runs one program through the parser and the importer and returns what was built. `shortcuts`
// switches on the parser's literal-operand reading and the importer's direct calls together, so
// `false` gives the general road alone. Stderr is captured and then thrown away, so diagnostics
// from faulty programs do not flood the test output.
Outcome import_with(const std::string& text, bool shortcuts) {
    Outcome outcome;
    qc::QuantumComputation computation;
    ::testing::internal::CaptureStderr();
    try {
        // The importer is declared before the parser, so it is destroyed after it and outlives
        // every direct call the parser makes through `directGateCalls`.
        OpenQasmParser importer(&computation);
        // The limit depends only on the text's length, so both roads get the same limit for the
        // same program.
        importer.operationLimit = OpenQasmParser::operationLimitFor(text.size());
        importer.directCalls = shortcuts;
        qasm::Parser parser(text);
        parser.literalOperandsAfterArguments = shortcuts;
        parser.directGateCalls = &importer;
        // Statements reach the importer one by one, in source order, so the operation list follows
        // the program's order.
        parser.parseProgram([&importer](std::shared_ptr<qasm::Statement> statement) {
            importer.processStatement(std::move(statement));
        });
    } catch (const qasm::CompilerError& e) {
        // CompilerError gets a fixed label, while any other exception is labelled by its dynamic
        // class name. Two roads that throw different classes with the same text therefore still
        // compare unequal.
        outcome.error = std::string("CompilerError: ") + e.what();
    } catch (const std::exception& e) {
        outcome.error = std::string(typeid(e).name()) + ": " + e.what();
    }
    ::testing::internal::GetCapturedStderr();
    // This runs after the try block, even when an exception was thrown. The operations appended
    // before a fault are kept and compared too.
    outcome.ops = std::move(computation.ops);
    // Counts ancillae with the ordinary qubits, so a difference in either count shows up.
    outcome.qubits = computation.nqubits + computation.nancillae;
    return outcome;
}

// Equal down to the bits of every parameter.
void expect_same_operation(const vexa::BaseOperation& a,
                           const vexa::BaseOperation& b,
                           std::size_t index) {
    // Labels every failure below with the operation's index and name, so a broken seed points at
    // one operation.
    SCOPED_TRACE("operation " + std::to_string(index) + " (" + a.name + ")");
    // Compares the dynamic classes, so a road that builds a generic operation where the other
    // builds a specific class fails here even when every field matches.
    EXPECT_EQ(typeid(a), typeid(b));
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.targets, b.targets);
    EXPECT_EQ(a.operation_type, b.operation_type);
    // ASSERT returns from this function on a size mismatch, so the loop below never indexes past
    // the shorter vector.
    ASSERT_EQ(a.arg_value.size(), b.arg_value.size());
    for (std::size_t i = 0; i < a.arg_value.size(); ++i) {
        std::uint64_t bits_a = 0;
        std::uint64_t bits_b = 0;
        // Compares each parameter's bit pattern rather than its value. With ==, -0.0 would equal
        // 0.0 and a NaN would never equal itself; here -0.0 and 0.0 differ, and identical NaNs
        // match.
        std::memcpy(&bits_a, &a.arg_value[i], sizeof bits_a);
        std::memcpy(&bits_b, &b.arg_value[i], sizeof bits_b);
        EXPECT_EQ(bits_a, bits_b) << "parameter " << i;
    }
    // Classical bits are checked only when both operations are measurements. The typeid check
    // above already reports a measurement paired with anything else.
    const auto* measure_a = dynamic_cast<const vexa::Measure*>(&a);
    const auto* measure_b = dynamic_cast<const vexa::Measure*>(&b);
    if (measure_a != nullptr && measure_b != nullptr) {
        EXPECT_EQ(measure_a->cbits, measure_b->cbits);
    }
}

// Describes how one built-in gate is called: its name, the number of qubit operands (controls plus
// targets) and the number of parameters.
struct GateShape {
    std::string name;
    std::size_t qubits;
    std::size_t parameters;
};

// Every built-in gate, in name order so that a seed always draws the same program; those that
// cannot be imported (no operation class) separately, for rare faulty calls.
std::vector<GateShape> probe_shapes(bool importable) {
    std::vector<GateShape> shapes;
    for (const auto& [name, gate] : qasm::BuiltinGateTable) {
        // A call lists controls and targets alike as operands, so both counts are added together.
        GateShape shape{name, gate->getNControls() + gate->getNTargets(), gate->getNParameters()};
        // The probe is a version-3 program calling the gate once, with every parameter 0.5, on
        // q[0], q[1] and so on. For two parameters on two qubits it reads `name(0.5, 0.5) q[0],
        // q[1];`.
        std::string probe = "OPENQASM 3.0;\ninclude \"stdgates.inc\";\nqubit[8] q;\n" + name;
        if (shape.parameters > 0) {
            probe += "(0.5";
            for (std::size_t i = 1; i < shape.parameters; ++i) probe += ", 0.5";
            probe += ")";
        }
        for (std::size_t i = 0; i < shape.qubits; ++i) {
            probe += (i == 0 ? " q[" : ", q[") + std::to_string(i) + "]";
        }
        probe += ";\n";
        // The probe is imported through the general road only. `true` keeps the gates whose probe
        // imports without error, and `false` keeps those whose probe throws.
        if (import_with(probe, false).error.empty() == importable) shapes.push_back(shape);
    }
    // Sorting by name makes the list order independent of the table's iteration order, so
    // `below(n)` picks the same gate for the same seed.
    std::sort(shapes.begin(), shapes.end(), [](const GateShape& a, const GateShape& b) {
        return a.name < b.name;
    });
    return shapes;
}

// The first call to this function probes the whole table twice and fills both lists. Every later
// call, from every ProgramWriter, reuses them.
const std::vector<GateShape>& builtin_shapes(bool importable) {
    static const std::vector<GateShape> kImportable = probe_shapes(true);
    static const std::vector<GateShape> kFaulty = probe_shapes(false);
    return importable ? kImportable : kFaulty;
}

// Random programs over three registers, with user gates, broadcasting, measurements and
// occasional faults (wrong counts, repeated or missing qubits, bad indices, unknown names).
class ProgramWriter {
  public:
    // The seed fully determines the Mersenne Twister's draws, so the same seed and version always
    // give the same program text.
    ProgramWriter(std::uint32_t seed, bool version3)
        : rng_(seed),
          version3_(version3),
          shapes_(builtin_shapes(true)),
          unsupported_(builtin_shapes(false)) {}

    // Writes a header for the chosen version, two user gates, the register declarations, and then
    // `statements` random statements, each on its own line.
    std::string program(std::size_t statements) {
        std::string text = version3_ ? "OPENQASM 3.0;\ninclude \"stdgates.inc\";\n"
                                     : "OPENQASM 2.0;\ninclude \"qelib1.inc\";\n";
        // `pair` takes one parameter on two qubits and `trio` none on three; `statement()` calls
        // them with exactly those counts.
        text +=
            "gate pair(theta) a, b { h a; cx a, b; rz(theta/2) b; cx a, b; }\n"
            "gate trio a, b, c { ccx a, b, c; u3(pi/2, -pi/4, 0.5) c; barrier a, c; }\n";
        if (version3_) {
            text += "qubit[4] q;\nqubit[3] r;\nqubit[1] s1;\nbit[4] c;\nbit[3] d;\n";
            // Only version 3 declares the constants n, m and phi, which is why `angle()` draws the
            // expressions that use them only when `version3_` is set.
            text += "const int n = 3;\nconst uint m = 2;\nconst float phi = 0.3;\n";
        } else {
            text += "qreg q[4];\nqreg r[3];\nqreg s1[1];\ncreg c[4];\ncreg d[3];\n";
        }
        for (std::size_t i = 0; i < statements; ++i) text += statement() + "\n";
        return text;
    }

  private:
    // Returns true with probability p.
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    // Returns a uniform value in [0, n-1]; callers pass n of at least one.
    std::size_t below(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }

    // Returns the text of one parameter expression. A quarter of the draws come from the product
    // or named-constant lists, with the named ones, in version 3 only, taking half of that
    // quarter, 12.5% in all. The rest split evenly over a nine-decimal number, a 17-digit number,
    // a small integer and the fixed forms.
    std::string angle() {
        static const char* const kForms[] = {
            "pi/4", "-pi/2",      "3*pi/8",  "pi",    "2*tau/3", "-(pi/16)",   "euler",
            "1/3",  "(1+2)*0.25", "2",       "-7",    "1e-3",    "pi/4 + 0.1", "0.5^2",
            "-0.0", "0",          "1.0/0.0", "pi*-1", "4/2",     "true",       "theta"};
        // Products and quotients of literals and named constants, with and without a leading
        // sign: integer division in OpenQASM 3, real arithmetic in 2, wrapping and division by
        // zero at the edges, more factors than the direct form takes.
        static const char* const kProducts[] = {"-5*pi/32",
                                                "7/2*pi",
                                                "2*3/4",
                                                "pi/4/2",
                                                "-pi*2/3",
                                                "\u03c0/8",
                                                "-tau/3",
                                                "1/0",
                                                "1.5/0",
                                                "-0/3",
                                                "0*-1.0",
                                                "-3/-2",
                                                "-euler*2",
                                                "pi*-2",
                                                "2*2*2*2*2",
                                                "6/4*1.0",
                                                "-6/4",
                                                "-1",
                                                "- 2*-3",
                                                "- 7/-2",
                                                "--4",
                                                "- -5*pi",
                                                "4294967296*4294967296*3",
                                                "9223372036854775807*2",
                                                "-9223372036854775808/-1"};
        // These expressions use the constants n, m and phi declared by `program()` for version 3.
        static const char* const kNamed[] = {"pi/n",
                                             "phi*2",
                                             "-phi/n",
                                             "m/0",
                                             "-m",
                                             "-m*pi",
                                             "n*m/4",
                                             "-n/m",
                                             "pi/n/m",
                                             "-n",
                                             "phi",
                                             "-n*n",
                                             "m*phi*n*n*n"};
        if (chance(0.25)) {
            if (version3_ && chance(0.5)) return kNamed[below(sizeof kNamed / sizeof kNamed[0])];
            return kProducts[below(sizeof kProducts / sizeof kProducts[0])];
        }
        switch (below(4)) {
            case 0: {
                char buffer[40];
                // Nine fixed decimals in [-3.2, 3.2], e.g. "-1.234567890".
                std::snprintf(buffer,
                              sizeof buffer,
                              "%.9f",
                              std::uniform_real_distribution<double>(-3.2, 3.2)(rng_));
                return buffer;
            }
            case 1: {
                char buffer[40];
                // `%.17g` prints enough digits to give back the exact double, so a literal read on
                // the short road must match the general road bit for bit.
                std::snprintf(buffer,
                              sizeof buffer,
                              "%.17g",
                              std::uniform_real_distribution<double>(-10, 10)(rng_));
                return buffer;
            }
            case 2:
                // Subtracting 3 from a draw in 0..6 gives the integers -3 to 3.
                return std::to_string(static_cast<int>(below(7)) - 3);
            default: {
                const std::size_t count = sizeof kForms / sizeof kForms[0];
                // The last two (a boolean, an unknown name) are faults: keep them rare.
                return kForms[chance(0.005) ? below(count) : below(count - 2)];
            }
        }
    }

    // One qubit of q or s1; on broadcast, the whole register r may stand for one operand.
    std::string operand(bool whole) {
        // Only r is ever used as a whole register in an operand.
        if (whole) return "r";
        static const char* const kRegisters[] = {"q", "r", "s1"};
        static const std::size_t kSizes[] = {4, 3, 1};
        const std::size_t reg = below(3);
        // The index is drawn inside the register's size, and rarely it is set to the size itself,
        // e.g. q[4] or s1[1].
        std::size_t index = below(kSizes[reg]);
        if (chance(0.002)) index = kSizes[reg];  // out of range
        std::string name = kRegisters[reg];
        // Names a register the programs never declare.
        if (chance(0.001)) name = "nowhere";
        return name + "[" + std::to_string(index) + "]";
    }

    // Joins `count` operands with commas. On broadcast, the position `whole = below(count)`
    // becomes the bare register r. Without broadcast, `whole` equals `count`, which no index
    // reaches.
    std::string operands(std::size_t count, bool broadcast) {
        std::string out;
        std::vector<std::string> used;
        const std::size_t whole = broadcast ? below(count) : count;
        for (std::size_t i = 0; i < count; ++i) {
            std::string next;
            // Mostly distinct qubits outside r, so that most programs run long before a fault.
            for (int attempt = 0; attempt < 16; ++attempt) {
                // On broadcast, any other position may also become the whole of r, with chance
                // 0.01.
                next = operand(i == whole || (broadcast && chance(0.01)));
                // An operand clashes when it repeats an earlier one, or, on broadcast, when it is
                // a single qubit of r that the whole register would overlap. That second case lets
                // 1% through.
                const bool clash = std::find(used.begin(), used.end(), next) != used.end() ||
                                   (broadcast && next.starts_with("r[") && !chance(0.01));
                // A clash is accepted with chance 0.005. After 16 attempts the last draw is kept,
                // clashing or not.
                if (!clash || chance(0.005)) break;
            }
            used.push_back(next);
            // Writes the comma with or without a blank, even odds, so both spellings reach the
            // parser.
            if (i > 0) out += chance(0.5) ? ", " : ",";
            out += next;
        }
        return out;
    }

    std::string call(const std::string& name, std::size_t qubits, std::size_t parameters) {
        // Rarely adds one parameter or drops one qubit. A zero-qubit shape gets one qubit instead,
        // so the call stays wrong by one.
        if (chance(0.002)) ++parameters;
        if (chance(0.002)) qubits = qubits > 0 ? qubits - 1 : 1;
        std::string text;
        if (version3_ && chance(0.05)) text += chance(0.5) ? "inv @ " : "ctrl @ ";
        // `ctrl @` adds one control operand, so one more qubit is listed; `inv @` leaves the count
        // unchanged.
        if (version3_ && text == "ctrl @ ") ++qubits;
        text += name;
        if (parameters > 0) {
            text += "(";
            for (std::size_t i = 0; i < parameters; ++i) {
                if (i > 0) text += ", ";
                text += angle();
            }
            text += ")";
        }
        // One call in ten is written as a broadcast.
        return text + " " + operands(qubits, chance(0.1)) + ";";
    }

    std::string statement() {
        // `kind` is drawn from 0 to 99 and picks the statement type. 0–79 is a built-in gate (0.3%
        // of these from the faulty list), 80–85 is pair, 86–89 is trio, 90–92 is barrier, 93–94 is
        // reset, 95–96 is a comment, 97–98 measures one qubit of q and 99 measures r into d.
        const std::size_t kind = below(100);
        if (kind < 80) {
            const bool faulty = !unsupported_.empty() && chance(0.003);
            const GateShape& shape =
                faulty ? unsupported_[below(unsupported_.size())] : shapes_[below(shapes_.size())];
            return call(shape.name, shape.qubits, shape.parameters);
        }
        if (kind < 86) return call("pair", 2, 1);
        if (kind < 90) return call("trio", 3, 0);
        if (kind < 93) return "barrier " + operands(1 + below(3), true) + ";";
        if (kind < 95) return "reset " + operand(chance(0.3)) + ";";
        if (kind < 97) return "// comment " + std::to_string(below(1000));
        if (kind < 99) {
            // The qubit and bit share one index below 4, the size of both q and c.
            const std::size_t bit = below(4);
            return "measure q[" + std::to_string(bit) + "] -> c[" + std::to_string(bit) + "];";
        }
        return "measure r -> d;";
    }

    // This engine is the only source of randomness, so the order of draws above decides each
    // program.
    std::mt19937 rng_;
    bool version3_;
    std::vector<GateShape> shapes_;
    std::vector<GateShape> unsupported_;
};

// Covers 400 seeds. Every third seed is written as version 3, 133 programs in all, and every
// program has 40 statements.
TEST(DirectPathDifferentialTest, SameOperationsOrSameErrorOnRandomPrograms) {
    std::size_t failed = 0;
    std::size_t compared = 0;
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        const bool version3 = seed % 3 == 0;
        const std::string text = ProgramWriter(seed, version3).program(40);
        // On failure, the trace prints the seed and the whole program text.
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + text);
        const Outcome fast = import_with(text, true);
        const Outcome general = import_with(text, false);
        // The error must match in both its class label and its message.
        EXPECT_EQ(fast.error, general.error);
        EXPECT_EQ(fast.qubits, general.qubits);
        // ASSERT ends the whole test on a count mismatch, so the loop never indexes past the
        // shorter list.
        ASSERT_EQ(fast.ops.size(), general.ops.size());
        for (std::size_t i = 0; i < fast.ops.size(); ++i) {
            expect_same_operation(*fast.ops[i], *general.ops[i], i);
        }
        // Counts operations across all seeds, including those emitted before a fault.
        compared += fast.ops.size();
        if (!fast.error.empty()) ++failed;
    }
    // Both outcomes must be exercised: most programs import, some fail.
    EXPECT_GT(compared, 4000u);
    // The program must fail in more than 20 and fewer than 360 of the 400 seeds.
    EXPECT_GT(failed, 20u);
    EXPECT_LT(failed, 360u);
}

// Faults the random programs meet rarely, each through both roads.
TEST(DirectPathDifferentialTest, SameErrorForEachFault) {
    // Each body is imported under a version-2 and a version-3 header with q of four qubits and r
    // of three. Several bodies put a valid statement before the faulty one, so operations emitted
    // before the error are compared as well.
    const char* const kBodies[] = {"cx q[0] q[1];",
                                   "rz(0.5) q[0] q[1];",
                                   "cx q[0], q[0];",
                                   "ccx q[0], q[1], q[0];",
                                   "rz(0.5) q[9];",
                                   "rz(pi/4) nowhere[0];",
                                   "rz(pi/4, 1) q[0];",
                                   "cx q[0];",
                                   "rz(true) q[0];",
                                   "rz(1/0) q[0];",
                                   "u3(pi,0,pi/2) q[0],;",
                                   "h q[0],, q[1];",
                                   "rz(0.5) q[0], q[1]",
                                   "cx q[0], r[1], q[2];",
                                   "rz(-pi) q[0]; cu1(pi/8) q[1], q[1];",
                                   "x q;",
                                   "rz(pi/2) q;",
                                   "cx q, r[0];",
                                   "cx q, q;",
                                   "swap q[0], q[1]; rx(-0.0) q[3];"};
    for (const char* body : kBodies) {
        for (const char* header :
             {"OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg q[4];\nqreg r[3];\n",
              "OPENQASM 3.0;\ninclude \"stdgates.inc\";\nqubit[4] q;\nqubit[3] r;\n"}) {
            // A newline is added after the body, but the body's own semicolon is left as written,
            // so the body with no final semicolon stays faulty.
            const std::string text = std::string(header) + body + "\n";
            SCOPED_TRACE(text);
            const Outcome fast = import_with(text, true);
            const Outcome general = import_with(text, false);
            EXPECT_EQ(fast.error, general.error);
            // Both roads must emit the same operations even when the import fails partway through.
            ASSERT_EQ(fast.ops.size(), general.ops.size());
            for (std::size_t i = 0; i < fast.ops.size(); ++i) {
                expect_same_operation(*fast.ops[i], *general.ops[i], i);
            }
        }
    }
}

}  // namespace
