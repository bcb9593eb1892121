// The neutral-atom device model: site names, the operate-area graph, the preparation shared by
// both strategies and the choice of home sites.
#include "mapping/na_device.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mapping/na_single_route.hpp"
#include "support/case_name.hpp"
#include "support/na_devices.hpp"

namespace vexa {
namespace {

// Each case names a site and gives either the index expected from parse_site_index or a negative
// code selecting the exception type.
struct SiteCase {
    const char* label;
    const char* name;
    int index;  // -1: std::invalid_argument, -2: std::out_of_range
};

class ParseSiteIndex : public ::testing::TestWithParam<SiteCase> {};

// Per the cases, the number after the first character is read with leading blanks and a sign
// allowed and trailing letters ignored; a missing number throws invalid_argument, and one too
// large for int throws out_of_range.
TEST_P(ParseSiteIndex, ConvertsAfterTheFirstCharacter) {
    const SiteCase& c = GetParam();
    if (c.index == -1) {
        EXPECT_THROW(parse_site_index(c.name), std::invalid_argument);
    } else if (c.index == -2) {
        EXPECT_THROW(parse_site_index(c.name), std::out_of_range);
    } else {
        EXPECT_EQ(parse_site_index(c.name), c.index);
    }
}

INSTANTIATE_TEST_SUITE_P(Names,
                         ParseSiteIndex,
                         ::testing::Values(SiteCase{"Plain", "S12", 12},
                                           SiteCase{"TrailingLetters", "Q7a", 7},
                                           SiteCase{"LeadingBlankAndSign", "S +3", 3},
                                           SiteCase{"Zero", "S0", 0},
                                           SiteCase{"OneCharacter", "S", -1},
                                           SiteCase{"NoNumber", "Sx1", -1},
                                           SiteCase{"TooLarge", "S99999999999", -2}),
                         test_support::CaseName{});

// An empty name fails before any character is skipped and has its own message.
TEST(ParseSiteIndex, EmptyNameHasItsOwnMessage) {
    try {
        parse_site_index("");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid position: empty string");
    }
}

TEST(NAGraph, EdgesAreUndirectedAndCollapse) {
    NAGraph graph;
    graph.add_edge("O1", "O2");
    // Adding the reverse of an existing edge changes nothing, so O2 ends with two neighbours, O1
    // and O3.
    graph.add_edge("O2", "O1");
    graph.add_edge("O2", "O3");
    EXPECT_TRUE(graph.is_adjacent("O1", "O2"));
    EXPECT_TRUE(graph.is_adjacent("O2", "O1"));
    EXPECT_FALSE(graph.is_adjacent("O1", "O3"));
    EXPECT_EQ(graph.neighbors("O2").size(), 2u);
    EXPECT_TRUE(graph.neighbors("O9").empty());
    // Unknown sites return a reference to one shared empty set, even from a temporary graph.
    EXPECT_EQ(&graph.neighbors("O9"), &NAGraph{}.neighbors("O8"));  // one shared empty set
    // NAGraph itself accepts a self-loop; only the preparation below filters it out.
    graph.add_edge("O5", "O5");
    EXPECT_TRUE(graph.is_adjacent("O5", "O5"));
}

TEST(NARoutePreparation, GraphKeepsOperateCouplersOnly) {
    // The couplers O100-O101, O101-O102 and O102-O102 are combined with two extra couplers that
    // each touch a site outside the operate area.
    NAQpuConfig config = test_support::na_device({0.01, 0.02}, 4, {{0, 1}, {1, 2}, {2, 2}});
    config.coupler_map.push_back({"", {"S0", "O100"}});
    config.coupler_map.push_back({"", {"O103", "X7"}});
    NASingleRoute route;
    route.prepare_data(2, {}, config);
    const auto& adjacency = route.graph.adjacency;
    // Every coupler touching S0 or X7 is dropped, and the self-coupler too, so O103 never becomes
    // a key.
    EXPECT_EQ(adjacency.size(), 3u);  // O100, O101, O102; O103 touches no kept coupler
    EXPECT_TRUE(route.graph.is_adjacent("O100", "O101"));
    EXPECT_TRUE(route.graph.is_adjacent("O102", "O101"));
    // A coupler from a site to itself is no place for a pair.
    EXPECT_FALSE(route.graph.is_adjacent("O102", "O102"));
    EXPECT_EQ(adjacency.count("S0"), 0u);
    EXPECT_TRUE(route.graph.neighbors("O103").empty());
}

TEST(NARoutePreparation, StorageMustHoldEveryQubit) {
    const NAQpuConfig config = test_support::na_device({0.01, 0.02, 0.03}, 0, {});
    NASingleRoute fits;
    // Three storage sites with readout errors hold exactly three qubits; one more throws
    // runtime_error.
    EXPECT_NO_THROW(fits.prepare_data(3, {}, config));
    NASingleRoute short_of_one;
    try {
        short_of_one.prepare_data(4, {}, config);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "not enough qubits, need 4, but only 3");
    }
}

TEST(NARoutePreparation, RejectsNegativeCountsAndNaNErrors) {
    NAQpuConfig config = test_support::na_device({0.01}, 0, {});
    NASingleRoute route;
    try {
        // The same route object is reused after this failed preparation for the NaN check.
        route.prepare_data(-1, {}, config);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "qbit_num must not be negative, got -1");
    }
    config.readout_error["S0"] = std::numeric_limits<double>::quiet_NaN();
    try {
        route.prepare_data(1, {}, config);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "readout_error of site S0 is not a number");
    }
}

TEST(NARouteStorageSelection, LowestErrorFirstThenName) {
    NAQpuConfig config;
    config.storage_area = {"S3", "S5", "S1", "S7"};
    config.operate_area = {"O9"};
    config.readout_error = {{"S3", 0.02}, {"S5", 0.01}, {"S1", 0.01}, {"O9", 0.0}};
    NASingleRoute route;
    // Ascending error with ties broken by name: S1 and S5 share 0.01, so S1 goes to qubit 0 and S5
    // to qubit 1, then S3 at 0.02; the O9 entry is ignored because O9 is an operate site.
    route.prepare_data(3, {}, config);
    EXPECT_EQ(route.storage_mapping,
              (std::unordered_map<int, std::string>{{0, "S1"}, {1, "S5"}, {2, "S3"}}));

    NASingleRoute fewer;  // S7 has no readout error: qubit 3 gets no home
    // Four storage sites pass the capacity check, but S7 has no error, so preparation succeeds
    // with only three homes.
    fewer.prepare_data(4, {}, config);
    EXPECT_EQ(fewer.storage_mapping.size(), 3u);

    NASingleRoute none;
    none.prepare_data(0, {}, config);
    EXPECT_TRUE(none.storage_mapping.empty());
}

struct ConfigCase {
    const char* label;
    std::vector<std::string> storage;
    std::vector<std::string> operate;
    std::pair<std::string, std::string> coupler;
    // Empty when the configuration is accepted.
    std::string message;
};

class NAConfigCheck : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(NAConfigCheck, NamesTheSiteAtFault) {
    const ConfigCase& c = GetParam();
    NAQpuConfig config;
    config.storage_area = c.storage;
    config.operate_area = c.operate;
    config.coupler_map.push_back({"", c.coupler});
    // Every storage site gets an error, so only the site checks in check_na_config can reject a
    // case.
    for (const auto& site : c.storage) config.readout_error[site] = 0.01;
    if (c.message.empty()) {
        EXPECT_NO_THROW(check_na_config(1, config));
        return;
    }
    try {
        check_na_config(1, config);
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(e.what(), c.message);
    }
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Sites,
    NAConfigCheck,
    ::testing::Values(
        ConfigCase{"distinct_indices", {"S0", "S1"}, {"O10", "O11"}, {"O10", "O11"}, ""},
        ConfigCase{"nul_in_storage",
                   {"S0\0O10"s, "S1"},
                   {"O10", "O11"},
                   {"O10", "O11"},
                   "site name in storage_area contains a NUL byte"},
        ConfigCase{"nul_in_coupler",
                   {"S0"},
                   {"O10", "O11"},
                   {"O10\0x"s, "O11"},
                   "site name in coupler_map contains a NUL byte"},
        ConfigCase{"site_in_both_areas",
                   {"S0", "S1"},
                   {"S1", "O11"},
                   {"S1", "O11"},
                   "site S1 is in both storage_area and operate_area"},
        ConfigCase{"shared_index",
                   {"S0", "S11"},
                   {"O10", "O11"},
                   {"O10", "O11"},
                   "storage_area site S11 and operate_area site O11 share the site index 11"},
        ConfigCase{"operate_without_index",
                   {"S0"},
                   {"O10", "Ox"},
                   {"O10", "Ox"},
                   "invalid position: site name Ox has no decimal site index after its first "
                   "character"}),
    test_support::CaseName{});

}  // namespace
}  // namespace vexa
