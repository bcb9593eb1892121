// Printing, the OpenQASM skeleton, dumps by format or extension and file import of the import
// container.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>

#include "import/quantum_computation.hpp"
#include "support/case_name.hpp"
#include "support/loader_scratch_dir.hpp"

namespace qc {
namespace {

// Runs action and requires a QFRException whose what() equals message exactly. Only QFRException
// is caught, and the test fails if action returns normally.
template <class Action>
void expect_qfr_error(Action action, const std::string& message) {
    try {
        action();
        FAIL() << "no exception, expected: " << message;
    } catch (const QFRException& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// Starting state for many tests: quantum register q and classical register c, two elements each,
// both starting at index 0.
QuantumComputation two_qubits_two_bits() {
    QuantumComputation qc;
    qc.addQubitRegister(2, "q");
    qc.addClassicalRegister(2, "c");
    return qc;
}

// Returns the header text dumpOpenQASM writes for a circuit with no operations. qc is non-const
// because dumping can rewrite its layout, as LayoutGapsBecomeQubits shows.
std::string skeleton(QuantumComputation& qc, bool openQASM3) {
    std::ostringstream out;
    qc.dumpOpenQASM(out, openQASM3);
    return out.str();
}

TEST(QuantumComputationPrinting, Statistics) {
    std::ostringstream fresh;
    QuantumComputation().printStatistics(fresh);
    EXPECT_EQ(fresh.str(), "QC Statistics:\n\tn: 0\n\tanc: 0\n\tm: 0\n--------------\n");

    QuantumComputation qc = two_qubits_two_bits();
    qc.addAncillaryRegister(1, "anc");
    // m counts entries in ops, not real gates, so four empty slots print m: 4. anc counts
    // ancillary qubits apart from n.
    qc.ops.resize(4);
    std::ostringstream out;
    qc.printStatistics(out);
    EXPECT_EQ(out.str(), "QC Statistics:\n\tn: 2\n\tanc: 1\n\tm: 4\n--------------\n");
}

TEST(QuantumComputationPrinting, Registers) {
    std::ostringstream fresh;
    QuantumComputation().printRegisters(fresh);
    EXPECT_EQ(fresh.str(), "qregs:\ncregs:\n");

    QuantumComputation qc;
    qc.addQubitRegister(3, "q");
    qc.addClassicalRegister(3, "c");
    std::ostringstream out;
    qc.printRegisters(out);
    // Each register prints as {name, {start, size}}.
    EXPECT_EQ(out.str(), "qregs: {q, {0, 3}}\ncregs: {c, {0, 3}}\n");

    qc.addQubitRegister(1, "a");
    qc.addAncillaryRegister(2, "anc");
    std::ostringstream more;
    qc.printRegisters(more);
    // a starts at 3, after q's three qubits, and anc continues the same numbering at 4. Ancillary
    // registers get their own line between qregs and cregs.
    EXPECT_EQ(more.str(),
              "qregs: {q, {0, 3}} {a, {3, 1}}\nancregs: {anc, {4, 2}}\ncregs: {c, {0, 3}}\n");
}

TEST(QuantumComputationPrinting, Permutation) {
    std::ostringstream out;
    // Entries print sorted by key, so {3→0, 0→2} writes 0: 2 before 3: 0.
    QuantumComputation::printPermutation({{3, 0}, {0, 2}}, out);
    EXPECT_EQ(out.str(), "\t0: 2\n\t3: 0\n");
}

TEST(QuantumComputationPrinting, RegisterArrays) {
    RegisterElementNames names = {{"stale", "stale[0]"}};
    // Worked: q {0,2} fills slots 0 and 1, r {2,1} fills slot 2, e of size 0 fills nothing, and
    // the stale entry is dropped, leaving exactly three entries.
    QuantumComputation::createRegisterArray(
        QubitRegisterMap{{"r", {2, 1}}, {"q", {0, 2}}, {"e", {0, 0}}}, names);
    EXPECT_EQ(names, (RegisterElementNames{{"q", "q[0]"}, {"q", "q[1]"}, {"r", "r[0]"}}));
    QuantumComputation::createRegisterArray(ClassicalRegisterMap{{"c", {0, 1}}, {"d", {1, 2}}},
                                            names);
    // The second call replaces the previous result, so only the classical elements remain.
    EXPECT_EQ(names, (RegisterElementNames{{"c", "c[0]"}, {"d", "d[0]"}, {"d", "d[1]"}}));
}

// The two dialects differ only in the version line, the include and the declaration keywords. The
// i and o lines give the identity initial layout and output permutation of the two qubits.
TEST(QuantumComputationDump, OpenQasmSkeletons) {
    QuantumComputation qc = two_qubits_two_bits();
    EXPECT_EQ(skeleton(qc, true),
              "// i 0 1\n"
              "// o 0 1\n"
              "OPENQASM 3.0;\n"
              "include \"stdgates.inc\";\n"
              "qubit[2] q;\n"
              "bit[2] c;\n");
    EXPECT_EQ(skeleton(qc, false),
              "// i 0 1\n"
              "// o 0 1\n"
              "OPENQASM 2.0;\n"
              "include \"qelib1.inc\";\n"
              "qreg q[2];\n"
              "creg c[2];\n");
}

// Registers appear by start index, not by name: z (start 0) comes before c (start 1). The
// zero-width e is not written.
TEST(QuantumComputationDump, RegistersInStartOrderWithAncillae) {
    QuantumComputation qc;
    qc.addQubitRegister(0, "e");
    qc.addQubitRegister(2, "q");
    qc.addQubitRegister(1, "a");
    qc.addAncillaryRegister(1, "anc");
    qc.addAncillaryRegister(1, "q");  // shares a quantum register's name: left out
    qc.addClassicalRegister(1, "z");
    qc.addClassicalRegister(2, "c");
    qc.outputPermutation = {{0, 1}, {1, 0}, {2, 0}};
    // The i line lists all five qubits (q 2, a 1, anc 1, and the ancilla named q 1), even though
    // the last one gets no declaration.
    EXPECT_EQ(skeleton(qc, false),
              "// i 0 1 2 3 4\n"
              "// o 1 0\n"
              "OPENQASM 2.0;\n"
              "include \"qelib1.inc\";\n"
              "qreg q[2];\n"
              "qreg a[1];\n"
              "qreg anc[1];\n"
              "creg z[1];\n"
              "creg c[2];\n");
}

// The initial layout uses physical 0 and 3, leaving physical 1 and 2 unmapped. Dumping fills each
// gap with a new logical qubit (2 and 3), raising nqubits from 2 to 4 and rewriting initialLayout
// in place.
TEST(QuantumComputationDump, LayoutGapsBecomeQubits) {
    QuantumComputation qc = two_qubits_two_bits();
    qc.initialLayout = {{0, 0}, {3, 1}};
    qc.outputPermutation = {{0, 0}, {3, 1}};
    const std::string text = skeleton(qc, true);
    EXPECT_EQ(text.substr(0, text.find('\n')), "// i 0 3 1 2");
    EXPECT_EQ(qc.nqubits, 4U);
    EXPECT_EQ(qc.initialLayout, (Permutation{{0, 0}, {1, 2}, {2, 3}, {3, 1}}));
    EXPECT_NE(text.find("// o 0 3\n"), std::string::npos);
}

TEST(QuantumComputationDump, UnfillableGapFailsBeforeWriting) {
    QuantumComputation qc = two_qubits_two_bits();
    qc.initialLayout = {{0, 0}, {2, 1}};
    // The gap at physical 1 cannot be filled because the output permutation already uses physical
    // 1, so addQubit throws.
    qc.outputPermutation = {{0, 0}, {1, 1}};  // physical 1 is taken in the output
    std::ostringstream out;
    expect_qfr_error([&] { qc.dumpOpenQASM(out, true); },
                     "[addQubit] Attempting to insert physical qubit that is already assigned");
    // No text reaches the stream, because the layout is completed before any header line is
    // written.
    EXPECT_EQ(out.str(), "");
}

// One DumpByExtension row: the file name in a scratch directory, the expected standard-error text,
// the expected exception text, whether the file exists afterward, and its expected contents.
struct DumpCase {
    const char* label;
    const char* file;
    const char* notice;  // on standard error
    const char* error;   // empty: no exception
    bool created;
    const char* contents;
};

class DumpByExtension : public ::testing::TestWithParam<DumpCase> {};

TEST_P(DumpByExtension, WritesNotifiesOrFails) {
    const DumpCase& row = GetParam();
    const test_support::ScratchDirectory dir;
    QuantumComputation qc = two_qubits_two_bits();
    const std::string path = dir.path(row.file);
    ::testing::internal::CaptureStderr();
    try {
        qc.dump(path);
        EXPECT_STREQ(row.error, "");
    } catch (const QFRException& e) {
        // A name without '.' is its own extension, directories included, lower-cased.
        std::string expected = row.error;
        // "{path}" is 6 characters. For "circuit" it is replaced by the whole scratch path,
        // lower-cased.
        if (const std::size_t at = expected.find("{path}"); at != std::string::npos) {
            std::string lowered = path;
            for (char& c : lowered)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            expected.replace(at, 6, lowered);
        }
        EXPECT_EQ(std::string(e.what()), expected);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), row.notice);
    // Known formats that cannot be dumped (real, qc, tfc) and tensor still leave an empty file.
    // The unrecognized names "circuit" and txt fail with no file created.
    EXPECT_EQ(std::filesystem::exists(path), row.created);
    if (row.created) {
        EXPECT_EQ(dir.read(row.file), row.contents);
    }
}

constexpr const char* kQasm3Skeleton =
    "// i 0 1\n// o 0 1\nOPENQASM 3.0;\ninclude \"stdgates.inc\";\nqubit[2] q;\nbit[2] c;\n";

INSTANTIATE_TEST_SUITE_P(
    Cases,
    DumpByExtension,
    ::testing::Values(
        DumpCase{"qasm", "out.qasm", "", "", true, kQasm3Skeleton},
        DumpCase{"upper_case_qasm", "out.QASM", "", "", true, kQasm3Skeleton},
        DumpCase{
            "real", "out.REAL", "Dumping in real format currently not supported\n", "", true, ""},
        DumpCase{"qc", "out.qc", "Dumping in QC format currently not supported\n", "", true, ""},
        DumpCase{"tfc", "out.tfc", "Dumping in TFC format currently not supported\n", "", true, ""},
        DumpCase{"tensor",
                 "out.tensor",
                 "",
                 "[dump] Format not recognized/supported for dumping.",
                 true,
                 ""},
        DumpCase{"no_extension",
                 "circuit",
                 "",
                 "[dump] Extension {path} not recognized/supported for dumping.",
                 false,
                 ""},
        DumpCase{"txt",
                 "out.TXT",
                 "",
                 "[dump] Extension txt not recognized/supported for dumping.",
                 false,
                 ""}),
    test_support::CaseName());

// The stream overloads take the format explicitly: OpenQASM2 writes creg declarations, GRCS only
// prints a notice, and the out-of-range value 7 throws.
TEST(QuantumComputationDump, StreamsAndFormats) {
    QuantumComputation qc = two_qubits_two_bits();
    std::ostringstream out;
    qc.dump(out, Format::OpenQASM2);
    EXPECT_NE(out.str().find("creg c[2];\n"), std::string::npos);
    std::ostringstream grcs;
    ::testing::internal::CaptureStderr();
    qc.dump(std::move(grcs), Format::GRCS);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Dumping in GRCS format currently not supported\n");
    std::ostringstream unknown;
    expect_qfr_error([&] { qc.dump(unknown, static_cast<Format>(7)); },
                     "[dump] Format not recognized/supported for dumping.");

    const test_support::ScratchDirectory dir;
    // The parent directory does not exist, so opening fails, and the message ends with the full
    // path.
    const std::string unwritable = dir.path("no_such_dir/out.qasm");
    expect_qfr_error([&] { qc.dump(unwritable, Format::OpenQASM3); },
                     "[dump] Error opening file: " + unwritable);
}

// Import resets the container first. The five-qubit "old" register and the three placeholder ops
// are gone, leaving only what the file declares. The extension match ignores case (.QASM), and
// name is the base name without its extension.
TEST(QuantumComputationImport, OpenQasmFileReplacesTheContents) {
    const test_support::ScratchDirectory dir;
    const std::string path = dir.write("bell.QASM",
                                       "OPENQASM 2.0;\ninclude \"qelib1.inc\";\n"
                                       "qreg q[2];\ncreg c[2];\nh q[0];\ncx q[0], q[1];\n");
    QuantumComputation qc;
    qc.addQubitRegister(5, "old");
    qc.ops.resize(3);
    qc.import(path);
    EXPECT_EQ(qc.name, "bell");
    EXPECT_EQ(qc.nqubits, 2U);
    EXPECT_EQ(qc.nbits, 2U);
    EXPECT_EQ(qc.qregs.size(), 1U);
    EXPECT_EQ(qc.qregs.at("q").size, 2U);
    ASSERT_EQ(qc.getNops(), 2U);
    EXPECT_EQ(qc.ops[1]->name, "cx");
}

// A .txt file raises no error but leaves the container reset and empty, with name taken from the
// base name.
TEST(QuantumComputationImport, OtherFormatsReadNothing) {
    const test_support::ScratchDirectory dir;
    const std::string path = dir.write("c.txt", "anything");
    QuantumComputation qc = two_qubits_two_bits();
    qc.import(path);
    EXPECT_EQ(qc.name, "c");
    EXPECT_EQ(qc.nqubits, 0U);
    EXPECT_TRUE(qc.qregs.empty() && qc.cregs.empty());

    qc = two_qubits_two_bits();
    // Tensor is rejected for import, and the container was already reset before the format was
    // checked.
    expect_qfr_error([&] { qc.import(std::istringstream("x"), Format::Tensor); },
                     "[import] format not recognized");
    EXPECT_TRUE(qc.qregs.empty());  // the reset came first
}

// When the file cannot be opened, name is already set but the reset has not happened, so the
// registers survive.
TEST(QuantumComputationImport, MissingFileKeepsAllButTheName) {
    const test_support::ScratchDirectory dir;
    QuantumComputation qc = two_qubits_two_bits();
    expect_qfr_error([&] { qc.import(dir.path("missing.qasm")); },
                     "[import] Error processing input stream: missing");
    EXPECT_EQ(qc.name, "missing");
    EXPECT_EQ(qc.nqubits, 2U);
    EXPECT_EQ(qc.qregs.size(), 1U);
    // Here the unknown extension is what gets reported, not the missing file.
    expect_qfr_error([&] { qc.import(dir.path("circuit.foo")); },
                     "[import] extension foo not recognized");
}

// The base name is the part after the last '/' with the final extension dropped: x.y.qasm gives
// x.y, and a.b/c gives c because a dot in a directory name is not an extension.
TEST(QuantumComputationImport, BaseNames) {
    const std::pair<const char*, const char*> cases[] = {{"dir/bell.qasm", "bell"},
                                                         {"dir/x.y.qasm", "x.y"},
                                                         {"noext", "noext"},
                                                         {"./dir/file", "file"},
                                                         {"a.b/c", "c"}};
    for (const auto& [file, base] : cases) {
        QuantumComputation qc;
        // Each path lies under a directory that does not exist, so import throws, but name is set
        // before that, so only the base-name derivation is checked.
        EXPECT_THROW(qc.import(std::string("/nonexistent_hp_dir/") + file, Format::Real),
                     QFRException);
        EXPECT_EQ(qc.name, base) << file;
    }
}

}  // namespace
}  // namespace qc
