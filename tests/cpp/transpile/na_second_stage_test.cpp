// The second neutral-atom optimizer stage against a plain oracle: each stretch between MOVEs
// optimized on its own by a fresh optimizer call on dense labels. The routed lists repeat
// stretches (the same gates on other sites, shared objects, mergeable rotations), so that
// results reused from an earlier stretch must still match, and every operation the optimizer
// made must be an object of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/non_gate_operations.hpp"
#include "optimizer/optimizer.hpp"
#include "transpile/transpile_na.hpp"

namespace vexa {
namespace {

// What a result entry shows: its class, name, targets, parameters and classical bits.
struct Shown {
    std::string type;
    std::string name;
    std::vector<int> targets;
    std::vector<double> params;
    std::vector<int> bits;
    bool operator==(const Shown&) const = default;
};

Shown shown(const BaseOperation& op) {
    return {typeid(op).name(), op.name, op.targets, op.arg_value, classical_bits_of(op)};
}

// The stretch put on sites 0.. in site order in place, optimized by a fresh call, and every
// object given its sites back.
std::vector<Shown> oracle_stretch(const OperationList& stretch,
                                  int level,
                                  const BasisGates& basis) {
    std::set<int> used;
    for (const auto& op : stretch) used.insert(op->targets.begin(), op->targets.end());
    const std::vector<int> sites(used.begin(), used.end());
    std::set<BaseOperation*> moved;
    for (const auto& op : stretch) {
        if (!moved.insert(op.get()).second) continue;
        for (int& t : op->targets) {
            t = static_cast<int>(std::lower_bound(sites.begin(), sites.end(), t) - sites.begin());
        }
    }
    const OperationList optimized = optimize(stretch, level, false, basis, 1, false);
    std::vector<Shown> result;
    for (const auto& op : optimized) {
        Shown entry = shown(*op);
        for (int& t : entry.targets) t = sites[static_cast<std::size_t>(t)];
        result.push_back(entry);
    }
    for (BaseOperation* op : moved) {
        for (int& t : op->targets) t = sites[static_cast<std::size_t>(t)];
    }
    return result;
}

std::vector<Shown> oracle(const OperationList& routed, int level, const BasisGates& basis) {
    std::vector<Shown> result;
    OperationList stretch;
    for (const auto& op : routed) {
        if (op->name == "move") {
            const std::vector<Shown> done = oracle_stretch(stretch, level, basis);
            result.insert(result.end(), done.begin(), done.end());
            stretch.clear();
            result.push_back(shown(*op));
        } else {
            stretch.push_back(op);
        }
    }
    const std::vector<Shown> done = oracle_stretch(stretch, level, basis);
    result.insert(result.end(), done.begin(), done.end());
    return result;
}

// A routed-looking list: MOVEs between short stretches drawn from a few patterns, each put on
// random sites, with rotations that merge or cancel, an object listed twice and measurements.
OperationList routed_list(std::mt19937& rng) {
    std::uniform_int_distribution<int> site(100, 130);
    std::uniform_int_distribution<int> pattern(0, 8);
    OperationList routed;
    for (int s = 0; s < 60; ++s) {
        routed.push_back(
            std::make_shared<Move>(std::vector<int>{s % 7}, std::vector<double>{1.0, 2.0}));
        const int a = site(rng);
        int b = site(rng);
        while (b == a) b = site(rng);
        switch (pattern(rng)) {
            case 0:
                routed.push_back(create_gate("cz", {a, b}, {}, false));
                break;
            case 1:
                routed.push_back(create_gate("cz", {a, b}, {}, false));
                routed.push_back(create_gate("rz", {a}, {0.3}, false));
                routed.push_back(create_gate("rz", {a}, {0.4}, false));
                break;
            case 2:
                routed.push_back(create_gate("h", {b}, {}, false));
                routed.push_back(create_gate("h", {b}, {}, false));
                routed.push_back(create_gate("cx", {a, b}, {}, false));
                break;
            case 3: {
                auto shared = create_gate("x", {a}, {}, false);
                routed.push_back(shared);
                routed.push_back(create_gate("cz", {a, b}, {}, false));
                routed.push_back(shared);
                break;
            }
            case 4:
                routed.push_back(create_gate("rx", {b}, {0.5}, false));
                routed.push_back(
                    std::make_shared<Measure>(std::vector<int>{b}, std::vector<int>{0}));
                routed.push_back(create_gate("rx", {b}, {0.5}, false));
                break;
            case 5:
                routed.push_back(create_gate("s", {a}, {}, false));
                routed.push_back(create_gate("cx", {b, a}, {}, false));
                routed.push_back(create_gate("t", {a}, {}, false));
                break;
            case 6:
                routed.push_back(create_gate("measure", {a}, {}, false));
                routed.push_back(create_gate("measure", {b}, {}, false));
                break;
            case 7:
                routed.push_back(create_gate("measure", {a}, {}, false));
                routed.push_back(create_gate("measure", {a}, {}, false));
                break;
            default:
                break;
        }
    }
    return routed;
}

TEST(NASecondStage, MatchesEachStretchOptimizedAlone) {
    const std::vector<BasisGates> bases{std::nullopt,
                                        std::set<std::string>{"cz", "rx", "ry", "rz"},
                                        std::set<std::string>{"cx", "rz", "sx", "x"},
                                        std::set<std::string>{"cz", "u3"}};
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        const OperationList routed = routed_list(rng);
        for (int level = 0; level <= 3; ++level) {
            for (std::size_t b = 0; b < bases.size(); ++b) {
                const std::string label = "seed " + std::to_string(seed) + " level " +
                                          std::to_string(level) + " basis " + std::to_string(b);
                const std::vector<Shown> expected = oracle(routed, level, bases[b]);
                const OperationList actual =
                    detail::optimize_between_moves(routed, level, bases[b], 1, false);
                ASSERT_EQ(actual.size(), expected.size()) << label;
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    const Shown got = shown(*actual[i]);
                    EXPECT_EQ(got.type, expected[i].type) << label << " op " << i;
                    EXPECT_EQ(got.name, expected[i].name) << label << " op " << i;
                    EXPECT_EQ(got.targets, expected[i].targets) << label << " op " << i;
                    EXPECT_EQ(got.params, expected[i].params) << label << " op " << i;
                    EXPECT_EQ(got.bits, expected[i].bits) << label << " op " << i;
                }
                // A made operation is never handed out twice; a given one only as often as it
                // was given.
                for (std::size_t i = 0; i < actual.size(); ++i) {
                    const auto given = std::count(routed.begin(), routed.end(), actual[i]);
                    const auto handed = std::count(actual.begin(), actual.end(), actual[i]);
                    if (given == 0) {
                        EXPECT_EQ(handed, 1) << label << " op " << i;
                    } else {
                        EXPECT_LE(handed, given) << label << " op " << i;
                    }
                }
            }
        }
    }
}

// The last stretch of a routed circuit: gates after the last MOVE, then the measurement of every
// atom. Each case has a tail that the optimizer holds out, or one it must not (a qubit measured
// twice, a bit written twice, a measurement or a classical bit before the tail).
TEST(NASecondStage, LastStretchWithMeasurementsMatchesOracle) {
    struct Case {
        const char* name;
        bool measure_in_gates;
        bool repeat_qubit;
        bool repeat_bit;
    };
    const Case cases[] = {{"plain tail", false, false, false},
                          {"measurement among the gates", true, false, false},
                          {"qubit measured twice", false, true, false},
                          {"bit written twice", false, false, true}};
    const BasisGates basis = std::set<std::string>{"cz", "rx", "ry", "rz"};
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            std::mt19937 rng(seed);
            OperationList routed = routed_list(rng);
            routed.push_back(
                std::make_shared<Move>(std::vector<int>{3}, std::vector<double>{1.0, 2.0}));
            std::uniform_int_distribution<int> site(200, 260);
            for (int g = 0; g < 12; ++g) {
                const int a = site(rng);
                int b = site(rng);
                while (b == a) b = site(rng);
                routed.push_back(create_gate("rz", {a}, {0.25}, false));
                routed.push_back(create_gate("rz", {a}, {0.5}, false));
                routed.push_back(create_gate("cz", {a, b}, {}, false));
                if (c.measure_in_gates && g == 5) {
                    routed.push_back(
                        std::make_shared<Measure>(std::vector<int>{a}, std::vector<int>{7}));
                }
            }
            for (int q = 200; q <= 260; ++q) {
                routed.push_back(
                    std::make_shared<Measure>(std::vector<int>{q}, std::vector<int>{q}));
            }
            if (c.repeat_qubit) {
                routed.push_back(
                    std::make_shared<Measure>(std::vector<int>{230}, std::vector<int>{999}));
            }
            if (c.repeat_bit) {
                routed.push_back(
                    std::make_shared<Measure>(std::vector<int>{261}, std::vector<int>{230}));
            }
            for (int level = 0; level <= 3; ++level) {
                const std::string label = std::string(c.name) + " seed " + std::to_string(seed) +
                                          " level " + std::to_string(level);
                const std::vector<Shown> expected = oracle(routed, level, basis);
                const OperationList actual =
                    detail::optimize_between_moves(routed, level, basis, 1, false);
                ASSERT_EQ(actual.size(), expected.size()) << label;
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    EXPECT_EQ(shown(*actual[i]), expected[i]) << label << " op " << i;
                }
            }
        }
    }
}

// Measurements alone still reach the optimizer's refusal of an unsupported level.
TEST(NASecondStage, MeasurementsAloneAtAnUnsupportedLevelAreRefused) {
    const OperationList routed{create_gate("measure", {100}, {}, false),
                               create_gate("measure", {101}, {}, false)};
    for (int level : {-1, 4}) {
        try {
            detail::optimize_between_moves(routed, level, std::nullopt, 1, false);
            ADD_FAILURE() << "level " << level << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Unsupported optimization level: " + std::to_string(level));
        }
    }
}

}  // namespace
}  // namespace vexa
