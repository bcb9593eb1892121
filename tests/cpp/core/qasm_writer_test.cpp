/*
 * Tests the OpenQASM 2 and 3 writers and save_qasm. The program helpers rebuild the expected text
 * as header, quantum and classical register declarations, a blank line and the statement body, so
 * each test states only register sizes and statements. Writer tests cover register sizing,
 * measurement and reset forms, and errors for empty targets or null items. The save tests work in
 * a per-process temporary directory and check version choice, error messages, and that failures
 * leave an existing file as it was.
 */
#include "core/qasm_writer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/gates.hpp"
#include "core/non_gate_operations.hpp"

namespace vexa {
namespace {

// Angles that are simple fractions of pi are written as pi expressions, as the u3 line shows.
constexpr double kPi = 3.141592653589793;

const char* kHeader2 = "OPENQASM 2.0;\ninclude \"qelib1.inc\";\n";
const char* kHeader3 = "OPENQASM 3.0;\ninclude \"stdgates.inc\";\n";

// Expected OpenQASM 2 program: header, qreg and creg of the given sizes, a blank line, then the
// body.
std::string program2(int qubits, int clbits, const std::string& body) {
    return std::string(kHeader2) + "qreg q[" + std::to_string(qubits) + "];\ncreg c[" +
           std::to_string(clbits) + "];\n\n" + body;
}

// The OpenQASM 3 form declares qubit[n] q and bit[n] c instead of qreg and creg.
std::string program3(int qubits, int clbits, const std::string& body) {
    return std::string(kHeader3) + "qubit[" + std::to_string(qubits) + "] q;\nbit[" +
           std::to_string(clbits) + "] c;\n\n" + body;
}

TEST(QasmWriter, EmptyList) {
    // With no operations both registers have size 0 and the body is empty.
    EXPECT_EQ(to_qasm2({}), program2(0, 0, ""));
    EXPECT_EQ(to_qasm3({}), program3(0, 0, ""));
}

TEST(QasmWriter, WholeProgram) {
    OperationList ops = {
        std::make_shared<H>(std::vector<int>{0}),
        std::make_shared<CX>(std::vector<int>{0, 1}),
        std::make_shared<U3>(std::vector<int>{1}, std::vector<double>{kPi / 2, 0.1, -kPi}),
        std::make_shared<Sync>(std::vector<int>{0, 1}),
        std::make_shared<Measure>(std::vector<int>{1}, std::vector<int>{0}),
    };
    // The body is the same for both versions; only the header and declarations differ. 0.1 is
    // printed with eight decimals and -kPi as -pi.
    const std::string body =
        "h q[0];\n"
        "cx q[0],q[1];\n"
        "u3(pi/2,0.10000000,-pi) q[1];\n"
        "barrier q[0],q[1];\n"
        "measure q[1] -> c[0];\n";
    // The largest qubit index is 1, so there are 2 qubits; the classical register is also 2
    // although only bit 0 is written.
    EXPECT_EQ(to_qasm2(ops), program2(2, 2, body));
    EXPECT_EQ(to_qasm3(ops), program3(2, 2, body));
}

TEST(QasmWriter, MeasurementsAndResets) {
    // A reset of several qubits resets each of them.
    OperationList resets = {std::make_shared<Reset>(std::vector<int>{2, 3})};
    // Targets 2 and 3 give four qubits, and the classical register matches at four although
    // nothing is measured.
    EXPECT_EQ(to_qasm2(resets), program2(4, 4, "reset q[2];\nreset q[3];\n"));

    // The classical register covers every classical bit written.
    OperationList far_bit = {std::make_shared<Measure>(std::vector<int>{0}, std::vector<int>{5})};
    // Qubit 0 alone needs one qubit but bit 5 needs six bits, so the classical size is the larger
    // of the qubit count and the highest bit plus one.
    EXPECT_EQ(to_qasm2(far_bit), program2(1, 6, "measure q[0] -> c[5];\n"));
    EXPECT_EQ(to_qasm3(far_bit), program3(1, 6, "measure q[0] -> c[5];\n"));

    // Recognised by name: any class named "MEASURE" is a measurement of its first target.
    OperationList by_name = {std::make_shared<BaseOperation>(
                                 "MEASURE", std::vector<int>{3}, std::vector<double>{}, MEASURE),
                             std::make_shared<Measure>(std::vector<int>{2})};
    // With cbits cleared, this Measure writes to the bit matching its target, just as the base
    // operation named MEASURE does.
    std::static_pointer_cast<Measure>(by_name[1])->cbits.clear();
    EXPECT_EQ(to_qasm2(by_name), program2(4, 4, "measure q[3] -> c[3];\nmeasure q[2] -> c[2];\n"));
}

TEST(QasmWriter, StatementsWithoutTargetsFail) {
    auto empty_measure = std::make_shared<Measure>(std::vector<int>{0});
    empty_measure->targets.clear();
    // A measure emptied after construction, and a reset and a sync built empty, must each fail
    // with the same runtime_error when written.
    const std::vector<std::shared_ptr<BaseOperation>> bad = {
        empty_measure,
        std::make_shared<Reset>(std::vector<int>{}),
        std::make_shared<Sync>(std::vector<int>{}),
    };
    for (const auto& op : bad) {
        try {
            to_qasm2({op});
            FAIL() << op->name;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "targets cannot be empty when generating OpenQASM statement.");
        }
    }
}

TEST(QasmWriter, RegistersFollowTheLargestIndexUsed) {
    // Target order is kept in the output; the register size comes from the largest index, 1,
    // giving 2.
    OperationList ops = {std::make_shared<CX>(std::vector<int>{1, 0})};
    EXPECT_EQ(to_qasm2(ops), program2(2, 2, "cx q[1],q[0];\n"));
    OperationList negative = {std::make_shared<BaseOperation>(
        "x", std::vector<int>{-2}, std::vector<double>{}, SINGLE_QUBIT_OPERATION)};
    // A negative index does not grow the registers, which stay at 0, yet is still written out as
    // q[-2].
    EXPECT_EQ(to_qasm2(negative), program2(0, 0, "x q[-2];\n"));
}

TEST(QasmWriter, NullItemIsRejected) {
    const OperationList ops = {std::make_shared<X>(std::vector<int>{0}), nullptr};
    // Both writers must reject the null item with invalid_argument even though a valid X comes
    // before it.
    for (const auto& write : {to_qasm2, to_qasm3}) {
        try {
            write(ops);
            FAIL() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Invalid operation type!");
        }
    }
}

TEST(QasmWriter, ToLowerTouchesAsciiLettersOnly) {
    EXPECT_EQ(detail::to_lower("MeAsUrE"), "measure");
    // Bytes outside ASCII are left unchanged; only the ASCII X is lowered, and the digit and
    // underscore stay.
    EXPECT_EQ(detail::to_lower("\xC3\x89X_1"), "\xC3\x89x_1");
}

class SaveQasm : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps concurrent test processes from sharing a directory; TearDown
        // removes it with all its files.
        dir_ =
            std::filesystem::temp_directory_path() / ("hp_save_qasm_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Reads the whole file in binary mode, so the text is compared byte for byte.
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path dir_;
    OperationList ops_ = {std::make_shared<X>(std::vector<int>{0})};
};

TEST_F(SaveQasm, VersionsByFirstCharacter) {
    // Only the first character chooses the writer: 2 and 2.0 give OpenQASM 2, while 3 and 3.1 give
    // OpenQASM 3.
    for (const char* version : {"2", "2.0", "3", "3.1"}) {
        const auto path = dir_ / (std::string("out_") + version + ".qasm");
        save_qasm(path.string(), ops_, version);
        EXPECT_EQ(read(path), version[0] == '2' ? to_qasm2(ops_) : to_qasm3(ops_));
    }
}

TEST_F(SaveQasm, Errors) {
    const auto path = dir_ / "never.qasm";
    // 4.0, the empty string and v2 all fail, and the message repeats the version as given.
    for (const char* version : {"4.0", "", "v2"}) {
        try {
            save_qasm(path.string(), ops_, version);
            FAIL() << version;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Unknown QASM version: ") + version);
        }
    }
    // No file is created when the version is rejected.
    EXPECT_FALSE(std::filesystem::exists(path));

    // The parent directory does not exist, so opening fails with the full path in the message.
    const std::string missing_dir = (dir_ / "no_such_dir" / "x.qasm").string();
    try {
        save_qasm(missing_dir, ops_, "2");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to open file: " + missing_dir);
    }

    // A failing statement leaves an existing file untouched.
    const auto kept = dir_ / "kept.qasm";
    std::ofstream(kept) << "old";
    // The empty sync throws while the text is being built, so the existing file keeps its
    // contents.
    EXPECT_THROW(save_qasm(kept.string(), {std::make_shared<Sync>(std::vector<int>{})}, "3"),
                 std::runtime_error);
    EXPECT_EQ(read(kept), "old");
}

TEST_F(SaveQasm, PathWithNulByteIsRefused) {
    const auto target = dir_ / "out.qasm";
    std::ofstream(target) << "old";
    // The path holds a NUL byte followed by .bak; it is refused, and out.qasm, which the part
    // before the NUL names, keeps its contents.
    const std::string path = target.string() + std::string("\0.bak", 5);
    try {
        save_qasm(path, ops_, "2");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "embedded null byte");
    }
    // The part before the NUL names an existing file, which stays as it was.
    EXPECT_EQ(read(target), "old");
    // This list also holds a null item; either fault gives invalid_argument, so only the exception
    // type is checked.
    EXPECT_THROW(save_qasm(dir_.string() + std::string("/\0", 2), {nullptr}, "3"),
                 std::invalid_argument);
}

TEST_F(SaveQasm, FullDeviceIsReported) {
    // /dev/full opens normally but fails every write, so the error can only come from writing.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    OperationList many;
    // Many statements give enough output that data must actually be written to the device.
    for (int i = 0; i < 10000; ++i) many.push_back(std::make_shared<H>(std::vector<int>{i % 7}));
    try {
        save_qasm("/dev/full", many, "2");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to write file: /dev/full");
    }
}

}  // namespace
}  // namespace vexa
