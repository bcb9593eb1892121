// Include handling, run in a fresh temporary working directory per test, since include names
// resolve against the working directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "qasm/builtin_includes.hpp"
#include "qasm/parser.hpp"
#include "qasm/tree_printer.hpp"

namespace {

namespace fs = std::filesystem;

// Fixture that gives each test its own empty temporary working directory, so files made by write()
// are the ones include names resolve to and no file leaks from one test into another. Stderr is
// captured for the whole test to keep parser messages out of the log.
class IncludeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Saved so TearDown can leave the temporary directory before deleting it; otherwise later
        // tests would run in a removed path.
        previous_ = fs::current_path();
        // mkdtemp fills in the trailing XXXXXX in place, so the pattern must be a writable buffer,
        // which std::string::data() gives since C++17.
        std::string pattern = (fs::temp_directory_path() / "qasm_include_XXXXXX").string();
        // A failure here ends SetUp before the working directory is changed, so TearDown still has
        // a valid directory to return to.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        fs::current_path(directory_);
        ::testing::internal::CaptureStderr();
    }

    void TearDown() override {
        ::testing::internal::GetCapturedStderr();
        // The working directory is restored before remove_all, so the directory is never deleted
        // while it is still current.
        fs::current_path(previous_);
        fs::remove_all(directory_);
    }

    // Binary mode hands the bytes to the lexer unchanged, including a missing final newline. The
    // temporary stream closes at the end of the statement, so the file is complete before any
    // parser opens it.
    static void write(const std::string& name, const std::string& text) {
        std::ofstream(name, std::ios::binary) << text;
    }

    // Parses `text` and returns the statements, or the error's full text taken after the
    // parser is gone.
    static std::string run(const std::string& text) {
        std::optional<qasm::CompilerError> caught;
        std::string printed;
        {
            // The parser is scoped so that what() is read only after it is destroyed. The error is
            // copied into the optional for that reason.
            qasm::Parser parser(text);
            try {
                printed = test_support::printStatements(parser.parseProgram(nullptr));
            } catch (const qasm::CompilerError& error) {
                caught = error;
            }
        }
        // Errors get an "error: " prefix so each test compares one string for either outcome. A
        // program with no statements yields "".
        return caught ? std::string("error: ") + caught->what() : printed;
    }

    fs::path previous_;
    fs::path directory_;
};

// Pins the exact lengths, first bytes and final newline of the built-in texts. The positions
// checked below, such as qelib1.inc:8:1 and stdgates.inc:2:1, rest on these bytes.
TEST_F(IncludeTest, BuiltinTextsAreByteExact) {
    EXPECT_EQ(qasm::stdgatesIncludeText.size(), 147u);
    EXPECT_EQ(qasm::qelib1IncludeText.size(), 1095u);
    EXPECT_EQ(qasm::stdgatesIncludeText.substr(0, 55),
              "// four parameter controlled-U gate with relative phase");
    EXPECT_EQ(qasm::qelib1IncludeText.substr(0, 48),
              "gate rccx a, b, c {\n  u2(0, pi) c; u1(pi/4) c; \n");
    EXPECT_EQ(qasm::qelib1IncludeText.back(), '\n');
}

TEST_F(IncludeTest, BuiltinTextsAreServedWhenNoFileExists) {
    // The fresh directory holds no files, so both names are served from the built-in texts. Five
    // qelib1.inc gates, one stdgates.inc gate and h q; make the seven statements.
    qasm::Parser parser(std::string("include \"qelib1.inc\";\ninclude \"stdgates.inc\";\nh q;"));
    const auto statements = parser.parseProgram(nullptr);
    ASSERT_EQ(statements.size(), 7u);
    std::string names;
    for (std::size_t i = 0; i < 6; ++i) {
        names += std::static_pointer_cast<qasm::GateDeclaration>(statements[i])->identifier + " ";
    }
    EXPECT_EQ(names, "rccx rc3x c3x c3sqrtx c4x cu ");
    // A statement from an include carries its own file position, with a parent holding the
    // directive's position. Top-level statements have a null parent.
    const qasm::DebugInfo& inside = statements[1]->debugInfo;
    EXPECT_EQ(inside.toString(), "qelib1.inc:8:1");
    ASSERT_NE(inside.parent, nullptr);
    EXPECT_EQ(inside.parent->toString(), "<input>:1:1");
    EXPECT_EQ(statements[5]->debugInfo.toString(), "stdgates.inc:2:1");
    EXPECT_EQ(statements[5]->debugInfo.parent->toString(), "<input>:2:1");
    EXPECT_EQ(statements[6]->debugInfo.toString(), "<input>:3:1");
    EXPECT_EQ(statements[6]->debugInfo.parent, nullptr);
}

TEST_F(IncludeTest, FileOnDiskWinsOverBuiltinText) {
    // A file of the same name in the working directory replaces the built-in text entirely, so
    // only its one gate is printed.
    write("qelib1.inc", "gate mine q { }\n");
    EXPECT_EQ(run("include \"qelib1.inc\";"), "gate mine q { }\n");
}

TEST_F(IncludeTest, MissingFileFailsAtTheTokenAfterTheDirective) {
    EXPECT_EQ(run("include \"missing.inc\";\nh q;"),
              "error: <input>:2:1\n  (included from <input>:1:1):\nFailed to open file "
              "missing.inc.");
}

TEST_F(IncludeTest, DirectoryIsNoReadableFile) {
    // A directory named like an include cannot be read and gives the same message as a missing
    // file.
    fs::create_directory("dir.inc");
    EXPECT_EQ(run("include \"dir.inc\";\nh q;"),
              "error: <input>:2:1\n  (included from <input>:1:1):\nFailed to open file dir.inc.");
}

TEST_F(IncludeTest, ErrorTextNamesTheWholeChainAfterTheParserIsGone) {
    write("a.inc", "x a[0];\n\n\ninclude \"b.inc\";\n");
    write("b.inc", "y b[0];\nfor");
    EXPECT_EQ(run("include \"a.inc\";\n"),
              "error: b.inc:2:1\n  (included from a.inc:4:1)\n  (included from <input>:1:1):\n"
              "Expected statement, got 'for'.");
}

TEST_F(IncludeTest, EmptyIncludeHasNoEffect) {
    // Only a comment and whitespace. The checks cover an empty include first, last, alone, and
    // twice in a row.
    write("empty.inc", "// only a comment\n  \n");
    EXPECT_EQ(run("include \"empty.inc\";\nh q;"), "h q;\n");
    EXPECT_EQ(run("h q;\ninclude \"empty.inc\";"), "h q;\n");
    EXPECT_EQ(run("include \"empty.inc\";"), "");
    EXPECT_EQ(run("h q;\ninclude \"empty.inc\";\ninclude \"empty.inc\";\n"), "h q;\n");
}

TEST_F(IncludeTest, LexicalFaultNamesItsFile) {
    // A lexer error inside an include names the included file, at the line where the unclosed
    // comment starts.
    write("bad.inc", "h q;\n/* never closed");
    EXPECT_EQ(run("include \"bad.inc\";"),
              "error: bad.inc:2:1\n  (included from <input>:1:1):\nUnterminated block comment");
}

TEST_F(IncludeTest, VersionInIncludedFileIsRejected) {
    // When OPENQASM is the first line of an include it is not taken as a version, and it fails as
    // a bad statement. After another statement it gets the version-position message.
    write("v.inc", "OPENQASM 2.0;\n");
    EXPECT_EQ(run("include \"v.inc\";"),
              "error: v.inc:1:1\n  (included from <input>:1:1):\nExpected statement, got "
              "'OPENQASM'.");
    write("w.inc", "h q;\nOPENQASM 2.0;\n");
    EXPECT_EQ(run("include \"w.inc\";"),
              "error: w.inc:2:1\n  (included from <input>:1:1):\nVersion declaration must be "
              "at the beginning of the file.");
    // Repeating the same run checks that the outcome does not depend on what was parsed before.
    EXPECT_EQ(run("include \"w.inc\";"), run("include \"w.inc\";"));
}

TEST_F(IncludeTest, VersionAfterIncludeIsRejected) {
    // The version token is in <input>, so the message has no include chain.
    EXPECT_EQ(run("include \"stdgates.inc\";\nOPENQASM 3.0;"),
              "error: <input>:2:1:\nVersion declaration must be at the beginning of the file.");
}

TEST_F(IncludeTest, LastStatementOfAnIncludedFileNamesThatFile) {
    // The file ends without a newline; its gate still gets the a.inc position, and the next
    // statement is back in <input>.
    write("a.inc", "h q;\ngate g q { x q; }");
    qasm::Parser parser(std::string("include \"a.inc\";\nh r;"));
    const auto statements = parser.parseProgram(nullptr);
    ASSERT_EQ(statements.size(), 3u);
    EXPECT_EQ(statements[1]->debugInfo.toString(), "a.inc:2:1");
    EXPECT_EQ(statements[2]->debugInfo.toString(), "<input>:2:1");
}

TEST_F(IncludeTest, StatementsContinueAcrossTheEndOfAnIncludedFile) {
    // The gate name ends the included file: the simple form must not back out into a closed
    // input, and the name's text must stay readable.
    write("name.inc", "cx");
    // The file holds only the gate name, and the operands and ';' come from the outer input.
    EXPECT_EQ(run("include \"name.inc\";\n q[0], r[1];"), "cx q[0], r[1];\n");
    write("half.inc", "cx q[0]");
    EXPECT_EQ(run("include \"half.inc\";\n, r[1];"), "cx q[0], r[1];\n");
    write("gate.inc", "gate g a { x");
    EXPECT_EQ(run("include \"gate.inc\";\n a; }"), "gate g a { x a; }\n");
}

TEST_F(IncludeTest, RecursiveIncludesAreErrors) {
    write("self.inc", "h q;\ninclude \"self.inc\";\nh r;\n");
    EXPECT_EQ(run("include \"self.inc\";"),
              "error: self.inc:2:1\n  (included from <input>:1:1):\nRecursive include of file "
              "self.inc.");
    // The directive is the file's last statement: its input is closed before the file opens
    // again, and the cycle is still found.
    write("tail.inc", "h q;\ninclude \"tail.inc\";");
    EXPECT_EQ(run("include \"tail.inc\";"),
              "error: tail.inc:2:1\n  (included from <input>:1:1):\nRecursive include of file "
              "tail.inc.");
    // Mutual cycle: the error is raised in b.inc at its directive naming a.inc, which is still
    // open further up the chain.
    write("a.inc", "include \"b.inc\";");
    write("b.inc", "include \"a.inc\";");
    EXPECT_EQ(run("include \"a.inc\";"),
              "error: b.inc:1:1\n  (included from a.inc:1:1)\n  (included from <input>:1:1):\n"
              "Recursive include of file a.inc.");
    // The same file included twice one after the other is no cycle.
    write("gates.inc", "gate g q { }\n");
    EXPECT_EQ(run("include \"gates.inc\";\ninclude \"gates.inc\";"),
              "gate g q { }\ngate g q { }\n");
}

TEST_F(IncludeTest, IncludeDepthIsBounded) {
    // 100 files chained one inside the next, far deeper than the nesting limit of 64.
    for (int i = 0; i < 100; ++i) {
        write("f" + std::to_string(i) + ".inc",
              "include \"./f" + std::to_string(i + 1) + ".inc\";\nh q;\n");
    }
    const std::string result = run("include \"f0.inc\";");
    EXPECT_NE(result.find("Include nesting exceeds the limit of 64 files."), std::string::npos);
}

TEST_F(IncludeTest, LongRunOfIncludesDoesNotRecurse) {
    std::string program;
    // kMaxIncludes directives, each ending before the next starts. Each stdgates.inc gives one
    // gate, so the count is 1024 + 1 with h q;.
    for (std::size_t i = 0; i < qasm::Parser::kMaxIncludes; ++i) {
        program += "include \"stdgates.inc\";\n";
    }
    program += "h q;";
    qasm::Parser parser(program);
    std::size_t count = 0;
    parser.parseProgram([&](const std::shared_ptr<qasm::Statement>&) { ++count; });
    EXPECT_EQ(count, qasm::Parser::kMaxIncludes + 1);
}

TEST_F(IncludeTest, IncludeCountIsBounded) {
    EXPECT_EQ(qasm::Parser::kMaxIncludes, 1024u);
    // Each file includes the next one twice: 2^21 includes in all without a bound.
    for (int i = 0; i < 20; ++i) {
        write("d" + std::to_string(i) + ".inc",
              "include \"d" + std::to_string(i + 1) + ".inc\";\ninclude \"d" +
                  std::to_string(i + 1) + ".inc\";\n");
    }
    write("d20.inc", "h q;\n");
    EXPECT_EQ(run("include \"d0.inc\";").substr(0, 31), "error: d18.inc:2:1\n  (included ");
    EXPECT_NE(
        run("include \"d0.inc\";").find("Include directives exceed the limit of 1024 per program."),
        std::string::npos);

    // Counted across the whole program, not per file: one more than the limit fails at its own
    // directive, the limit itself passes.
    write("empty.inc", "");
    std::string program;
    for (std::size_t i = 0; i < qasm::Parser::kMaxIncludes; ++i) {
        program += "include \"empty.inc\";\n";
    }
    EXPECT_EQ(run(program + "h q;"), "h q;\n");
    EXPECT_EQ(run(program + "include \"empty.inc\";"),
              "error: <input>:1025:1:\nInclude directives exceed the limit of 1024 per program.");
}

}  // namespace
