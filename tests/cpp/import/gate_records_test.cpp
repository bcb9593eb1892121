/*
 * Checks the importer's table of built-in gate names. The parameterised test looks up each name
 * and compares its record's control, target and parameter counts and operation kind field by
 * field. Further tests show that keys match exactly, case and spacing included, and that two
 * spellings of one gate hold separate records. A user-defined compound gate is checked to take its
 * counts from its name lists. opTypeName is checked to name exactly 64 of the values 0 to 255 and
 * to throw for the rest.
 */
#include "import/gate_records.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "import/op_type.hpp"
#include "support/case_name.hpp"

namespace qasm {
namespace {

using qc::OpType;

// Counts are what the record reports, not the gate's meaning. For example, c3x reports no controls
// and four targets, while c4x reports one control and four targets.
struct BuiltinCase {
    const char* label;
    const char* name;
    std::size_t controls;
    std::size_t targets;
    std::size_t parameters;
    OpType type;
};

class BuiltinGateTableTest : public ::testing::TestWithParam<BuiltinCase> {};

TEST_P(BuiltinGateTableTest, RecordHasItsCountsAndKind) {
    const BuiltinCase& c = GetParam();
    const auto it = BuiltinGateTable.find(c.name);
    ASSERT_NE(it, BuiltinGateTable.end());
    // Every expected row must be a StandardGate record; a different record type gives nullptr here
    // and stops before any field is read.
    const auto* gate = dynamic_cast<const StandardGate*>(it->second.get());
    ASSERT_NE(gate, nullptr);
    // 0 marks a standard record; the compound-gate test below expects 1.
    EXPECT_EQ(gate->gateType, 0);
    EXPECT_EQ(gate->getNControls(), c.controls);
    EXPECT_EQ(gate->getNTargets(), c.targets);
    EXPECT_EQ(gate->getNParameters(), c.parameters);
    EXPECT_EQ(gate->type, c.type);
}

INSTANTIATE_TEST_SUITE_P(
    Rows,
    BuiltinGateTableTest,
    ::testing::Values(BuiltinCase{"cy", "cy", 1, 1, 0, OpType::CY},
                      BuiltinCase{"CY", "CY", 1, 1, 0, OpType::CY},
                      BuiltinCase{"c3x", "c3x", 0, 4, 0, OpType::C3X},
                      BuiltinCase{"C3X", "C3X", 0, 4, 0, OpType::C3X},
                      BuiltinCase{"c4x", "c4x", 1, 4, 0, OpType::C4X},
                      BuiltinCase{"c3sqrtx", "c3sqrtx", 1, 3, 0, OpType::C3SQRTX},
                      BuiltinCase{"rccx", "rccx", 0, 3, 0, OpType::RCCX},
                      BuiltinCase{"rc3x", "rc3x", 0, 4, 0, OpType::RC3X},
                      BuiltinCase{"swap", "swap", 0, 2, 0, OpType::SWAP},
                      BuiltinCase{"iswap", "iswap", 0, 2, 0, OpType::iSWAP},
                      BuiltinCase{"u", "u", 0, 1, 3, OpType::U3},
                      BuiltinCase{"U3", "U3", 0, 1, 3, OpType::U3},
                      BuiltinCase{"u1", "u1", 0, 1, 1, OpType::P},
                      BuiltinCase{"phase", "phase", 0, 1, 1, OpType::P},
                      BuiltinCase{"cu1", "cu1", 1, 1, 1, OpType::CP},
                      BuiltinCase{"CPHASE", "CPHASE", 1, 1, 1, OpType::CP},
                      BuiltinCase{"cu", "cu", 1, 1, 4, OpType::CU},
                      BuiltinCase{"u0", "u0", 0, 1, 0, OpType::I},
                      BuiltinCase{"I", "I", 0, 1, 0, OpType::I},
                      BuiltinCase{"cnot", "cnot", 1, 1, 0, OpType::CNOT},
                      BuiltinCase{"toffoli", "toffoli", 2, 1, 0, OpType::TOFFOLI},
                      BuiltinCase{"gphase", "gphase", 0, 0, 1, OpType::GPhase},
                      BuiltinCase{"teleport", "teleport", 0, 3, 0, OpType::Teleportation},
                      BuiltinCase{"Sdg", "Sdg", 0, 1, 0, OpType::Sdg},
                      BuiltinCase{"CSdg", "CSdg", 1, 1, 0, OpType::CSdg},
                      BuiltinCase{"XXMinusYY", "XXMinusYY", 0, 2, 2, OpType::XXminusYY},
                      BuiltinCase{"r", "r", 0, 1, 2, OpType::R},
                      BuiltinCase{"w", "w", 0, 1, 0, OpType::W}),
    test_support::CaseName());

TEST(BuiltinGateTable, HoldsExactCaseSensitiveKeys) {
    // sdg, Sdg and SDG are all separate keys, yet CSDG and XXminusYY are absent, so lookups are
    // neither case-folded nor trimmed ("sx " misses).
    EXPECT_EQ(BuiltinGateTable.size(), 122U);
    for (const char* absent : {"CSDG", "XXminusYY", "XXplusYY", "mcx", "Cx", "sx "}) {
        EXPECT_FALSE(BuiltinGateTable.contains(absent)) << absent;
    }
    for (const char* present : {"sdg", "Sdg", "SDG", "SXdg", "XXPlusYY"}) {
        EXPECT_TRUE(BuiltinGateTable.contains(present)) << present;
    }
}

TEST(BuiltinGateTable, NamesOfOneRowHoldDistinctRecords) {
    // Two spellings of one gate compare by pointer, so each key owns its own record object.
    EXPECT_NE(BuiltinGateTable.at("cx").get(), BuiltinGateTable.at("CX").get());
}

TEST(CompoundGate, CountsComeFromTheNames) {
    // Two parameter names and three qubit names give 2 parameters, 3 targets and no controls.
    const CompoundGate gate({"a", "b"}, {"x", "y", "z"}, {});
    EXPECT_EQ(gate.gateType, 1);
    EXPECT_EQ(gate.getNControls(), 0U);
    EXPECT_EQ(gate.getNTargets(), 3U);
    EXPECT_EQ(gate.getNParameters(), 2U);
}

TEST(OpTypeName, PrintsEveryNamedKindAndRejectsTheRest) {
    EXPECT_EQ(qc::opTypeName(OpType::CNOT), "CNOT");
    EXPECT_EQ(qc::opTypeName(OpType::Barrier), "BARRIER");
    EXPECT_EQ(qc::opTypeName(OpType::CSdg), "CSdg");
    EXPECT_EQ(qc::opTypeName(OpType::XXplusYY), "xx_plus_yy");
    EXPECT_EQ(qc::opTypeName(OpType::W), "W");
    int named = 0;
    // Tries every value 0..255; named values must lie in 0..69 outside 40..44 and other than 50.
    // That range holds 70 - 5 - 1 = 64 values, so the count of 64 means every one of them is
    // named.
    for (int value = 0; value < 256; ++value) {
        try {
            qc::opTypeName(static_cast<OpType>(value));
            ++named;
            EXPECT_TRUE(value <= 69 && (value < 40 || value > 44) && value != 50) << value;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Invalid OpType!");
        }
    }
    EXPECT_EQ(named, 64);
}

}  // namespace
}  // namespace qasm
