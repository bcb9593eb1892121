/*
 * Checks two lookup tables used by import. _binary_operation maps an operator symbol to a function
 * of two doubles. opTypeByName maps gate names and aliases to OpType, and it is checked by its
 * exact size, by spot checks, and against opTypeName.
 */
#include "import/qc_tables.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qc {
namespace {

TEST(BinaryOperationTable, FourOperatorsInByteOrder) {
    std::string keys;
    for (const auto& [symbol, apply] : _binary_operation) keys += symbol;
    // Iteration is sorted by symbol, in ASCII order: '*' 42, '+' 43, '-' 45, '/' 47.
    EXPECT_EQ(keys, "*+-/");
    EXPECT_EQ(_binary_operation.at("+")(0.5, 0.25), 0.75);
    EXPECT_EQ(_binary_operation.at("-")(0.5, 0.25), 0.25);
    EXPECT_EQ(_binary_operation.at("*")(0.5, 0.25), 0.125);
    EXPECT_EQ(_binary_operation.at("/")(0.5, 0.25), 2.0);
    // Division follows floating-point rules with no zero check: 1/0 gives positive infinity and
    // 0/0 gives NaN.
    EXPECT_EQ(_binary_operation.at("/")(1.0, 0.0), HUGE_VAL);
    EXPECT_TRUE(std::isnan(_binary_operation.at("/")(0.0, 0.0)));
}

struct NameCase {
    const char* name;
    OpType kind;
};

TEST(OpTypeByName, NamesAndAliases) {
    // The size is exact, so adding or removing any name or alias must update this count.
    EXPECT_EQ(opTypeByName.size(), 104U);
    const NameCase cases[] = {{"cx", OpType::CNOT},
                              {"CNOT", OpType::CNOT},
                              {"cnot", OpType::CNOT},
                              {"u1", OpType::P},
                              {"cu1", OpType::CP},
                              {"u3", OpType::U},
                              {"W", OpType::W},
                              {"w", OpType::W},
                              {"cz", OpType::Z},
                              {"mcx", OpType::X},
                              {"csxdg", OpType::SXdg},
                              {"id", OpType::I},
                              {"barrier", OpType::Barrier},
                              {"XXMinusYY", OpType::XXminusYY},
                              {"cu3", OpType::CU3},
                              {"classic_controlled", OpType::ClassicControlled}};
    for (const NameCase& row : cases) EXPECT_EQ(opTypeByName.at(row.name), row.kind) << row.name;
    // Lookup is exact and some common spellings have no entry: ccx, toffoli, U and U3 are absent,
    // while cx, u3 and W are present.
    for (const char* absent : {"ccx", "toffoli", "U", "U3", "Barrier", "cy3"}) {
        EXPECT_FALSE(opTypeByName.contains(absent)) << absent;
    }
}

TEST(OpTypeByName, EveryKindHasAPrintedName) {
    // opTypeName must accept every kind that can be reached through a name.
    for (const auto& [name, kind] : opTypeByName) EXPECT_NO_THROW(opTypeName(kind)) << name;
}

}  // namespace
}  // namespace qc
