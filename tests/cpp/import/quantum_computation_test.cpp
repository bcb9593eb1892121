/*
 * Checks how QuantumComputation grows its registers. Each add call places the new register after
 * the existing ones and raises the matching count; quantum and ancillary registers also get
 * identity entries in initialLayout and outputPermutation and one ancillary and one garbage flag
 * per qubit. A repeated qubit or ancillary name grows that register only when it ends the circuit,
 * a repeated classical name is refused, and refused calls are expected to leave registers, counts
 * and layouts unchanged.
 */
#include "import/quantum_computation.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qc {
namespace {

// Runs `action`, which must throw QFRException with `message`.
template <class Action>
void expect_qfr_error(Action action, const std::string& message) {
    try {
        action();
        // FAIL leaves this helper; other exception types are not caught and reach the test.
        FAIL() << "no exception, expected: " << message;
    } catch (const QFRException& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST(QuantumComputation, StartsEmpty) {
    const QuantumComputation qc;
    EXPECT_EQ(qc.getNops(), 0U);
    EXPECT_EQ(qc.nqubits + qc.nbits + qc.nancillae, 0U);
    EXPECT_TRUE(qc.name.empty());
    EXPECT_TRUE(qc.qregs.empty() && qc.cregs.empty() && qc.ancregs.empty());
    EXPECT_TRUE(qc.initialLayout.empty() && qc.outputPermutation.empty());
    EXPECT_TRUE(qc.ancillary.empty() && qc.garbage.empty());
}

TEST(QuantumComputation, QubitRegistersAreLaidOutInOrderAndOnlyTheLastGrows) {
    QuantumComputation qc;
    qc.addQubitRegister(3, "q");
    EXPECT_EQ(qc.nqubits, 3U);
    EXPECT_EQ(qc.qregs.at("q").start, 0U);
    EXPECT_EQ(qc.qregs.at("q").size, 3U);
    EXPECT_EQ(qc.initialLayout, (Permutation{{0, 0}, {1, 1}, {2, 2}}));
    // Both maps start as identity maps over the new physical qubits.
    EXPECT_EQ(qc.outputPermutation, qc.initialLayout);
    EXPECT_EQ(qc.ancillary, std::vector<bool>(3, false));
    EXPECT_EQ(qc.garbage, std::vector<bool>(3, false));

    qc.addQubitRegister(2, "r");
    EXPECT_EQ(qc.qregs.at("r").start, 3U);
    EXPECT_EQ(qc.nqubits, 5U);
    EXPECT_EQ(qc.initialLayout.at(4), 4U);

    const QuantumComputation before = qc;
    // r, not q, is now the last register, so growing q is refused.
    expect_qfr_error([&] { qc.addQubitRegister(1, "q"); },
                     "[addQubitRegister] Augmenting existing qubit registers is only supported "
                     "for the last register in a circuit");
    EXPECT_EQ(qc.qregs, before.qregs);
    EXPECT_EQ(qc.nqubits, before.nqubits);
    EXPECT_EQ(qc.initialLayout, before.initialLayout);

    // r ends the circuit, so it grows in place to (3,3) and physical 5 gets identity entries.
    qc.addQubitRegister(1, "r");
    EXPECT_EQ(qc.qregs.at("r").start, 3U);
    EXPECT_EQ(qc.qregs.at("r").size, 3U);
    EXPECT_EQ(qc.nqubits, 6U);
    EXPECT_EQ(qc.outputPermutation.at(5), 5U);

    // A size-0 qubit register is accepted at the next free start, 6, and adds nothing; the
    // classical test below shows size 0 refused there.
    qc.addQubitRegister(0, "e");
    EXPECT_EQ(qc.qregs.at("e").start, 6U);
    EXPECT_EQ(qc.qregs.at("e").size, 0U);
    EXPECT_EQ(qc.nqubits, 6U);
    EXPECT_EQ(qc.initialLayout.size(), 6U);
}

TEST(QuantumComputation, RegisterMapsIterateFromTheLargestName) {
    QuantumComputation qc;
    qc.addQubitRegister(1, "c");
    qc.addQubitRegister(1, "q_l");
    qc.addQubitRegister(1, "r");
    qc.addQubitRegister(1, "q");
    std::string order;
    for (const auto& [reg_name, reg] : qc.qregs) order += reg_name + " ";
    // Names come out in descending order, and q_l sorts above q because q is its prefix.
    EXPECT_EQ(order, "r q_l q c ");
}

TEST(QuantumComputation, ExistingLayoutEntriesAreKept) {
    QuantumComputation qc;
    qc.initialLayout[1] = 7;
    // Entries are only added for physical qubits without one: physical 1 keeps logical 7, while
    // the empty output map gets the full identity.
    qc.addQubitRegister(2, "q");
    EXPECT_EQ(qc.initialLayout, (Permutation{{0, 0}, {1, 7}}));
    EXPECT_EQ(qc.outputPermutation, (Permutation{{0, 0}, {1, 1}}));
}

TEST(QuantumComputation, ClassicalRegisters) {
    QuantumComputation qc;
    qc.addClassicalRegister(2, "c");
    qc.addClassicalRegister(3, "d");
    EXPECT_EQ(qc.cregs.at("c").start, 0U);
    EXPECT_EQ(qc.cregs.at("d").start, 2U);
    EXPECT_EQ(qc.cregs.at("d").size, 3U);
    EXPECT_EQ(qc.nbits, 5U);
    expect_qfr_error([&] { qc.addClassicalRegister(1, "c"); },
                     "[addClassicalRegister] Augmenting existing classical registers is "
                     "currently not supported");
    // The name test comes first.
    expect_qfr_error([&] { qc.addClassicalRegister(0, "c"); },
                     "[addClassicalRegister] Augmenting existing classical registers is "
                     "currently not supported");
    expect_qfr_error([&] { qc.addClassicalRegister(0, "e"); },
                     "[addClassicalRegister] New register size must be larger than 0");
    EXPECT_EQ(qc.nbits, 5U);
    EXPECT_EQ(qc.cregs.size(), 2U);
}

TEST(QuantumComputation, AncillaryRegistersFollowTheQubits) {
    QuantumComputation qc;
    qc.addQubitRegister(2, "q");
    qc.addAncillaryRegister(2, "anc");
    // Ancillae start after the qubits, at 2, with true ancillary flags but false garbage flags.
    EXPECT_EQ(qc.ancregs.at("anc").start, 2U);
    EXPECT_EQ(qc.ancregs.at("anc").size, 2U);
    EXPECT_EQ(qc.nancillae, 2U);
    EXPECT_EQ(qc.nqubits, 2U);
    EXPECT_EQ(qc.ancillary, (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(qc.garbage, std::vector<bool>(4, false));
    EXPECT_EQ(qc.initialLayout.at(3), 3U);

    qc.addAncillaryRegister(1, "anc");
    EXPECT_EQ(qc.ancregs.at("anc").size, 3U);
    EXPECT_EQ(qc.outputPermutation.at(4), 4U);
    EXPECT_TRUE(qc.ancillary[4]);

    // A quantum register may share an ancillary register's name.
    qc.addQubitRegister(1, "anc");
    // The quantum anc now ends the circuit, so q can no longer grow.
    expect_qfr_error([&] { qc.addQubitRegister(1, "q"); },
                     "[addQubitRegister] Augmenting existing qubit registers is only supported "
                     "for the last register in a circuit");

    QuantumComputation other;
    other.addAncillaryRegister(1, "a");
    other.addAncillaryRegister(1, "b");
    // a is followed by b, so it cannot grow, and nancillae stays 2.
    expect_qfr_error([&] { other.addAncillaryRegister(1, "a"); },
                     "[addAncillaryRegister] Augmenting existing ancillary registers is only "
                     "supported for the last register in a circuit");
    EXPECT_EQ(other.nancillae, 2U);
}

TEST(QFRException, IsAnInvalidArgumentWithItsOwnMessage) {
    try {
        // Catching as std::invalid_argument shows the base class; what() is the given text
        // unchanged.
        throw QFRException("[op] went wrong");
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "[op] went wrong");
    }
}

TEST(QuantumComputation, GetNopsCountsEmptyPointers) {
    QuantumComputation qc;
    // resize adds three empty pointers, and getNops counts them all.
    qc.ops.resize(3);
    EXPECT_EQ(qc.getNops(), 3U);
}

}  // namespace
}  // namespace qc
