// Names the rows of a parameterised test after their `label` field, so that a failure names
// its input.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace test_support {

struct CaseName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return std::string(row.param.label);
    }
};

}  // namespace test_support
