// A concrete qc::Operation for tests: it keeps its own controls, writes a compact text of
// itself as its OpenQASM form ("h 0 c1+;") and marks an inversion with a trailing "'".
#pragma once

#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "import/compound_operation.hpp"
#include "import/qc_operation.hpp"

namespace test_support {

class TestOperation : public qc::Operation {
  public:
    TestOperation(qc::OpType kind,
                  qc::Targets operationTargets,
                  qc::Controls operationControls = {},
                  std::vector<double> parameters = {}) {
        setGate(kind);
        targets = std::move(operationTargets);
        controls = std::move(operationControls);
        parameter = std::move(parameters);
    }

    bool nonUnitary = false;
    bool symbolic = false;

    std::unique_ptr<qc::Operation> clone() const override {
        return std::make_unique<TestOperation>(*this);
    }
    void addControl(qc::Control control) override { controls.insert(control); }
    void clearControls() override { controls.clear(); }
    void removeControl(qc::Control control) override { controls.erase(control); }
    qc::Controls::iterator removeControl(qc::Controls::const_iterator it) override {
        return controls.erase(it);
    }
    bool isNonUnitaryOperation() const override { return nonUnitary; }
    bool isSymbolicOperation() const override { return symbolic; }
    void dumpOpenQASM(std::ostream& os,
                      const qc::RegisterElementNames& /*qreg*/,
                      const qc::RegisterElementNames& /*creg*/,
                      std::size_t /*indent*/,
                      bool /*openQASM3*/) const override {
        os << name;
        for (const qc::Qubit target : targets) os << ' ' << target;
        for (const qc::Control& control : controls) {
            os << " c" << control.qubit
               << (control.type == qc::Control::Type::Positive ? '+' : '-');
        }
        os << ';';
    }
    void dumpKestrelIR(std::ostream& os,
                       const qc::RegisterElementNames& /*qreg*/,
                       const qc::RegisterElementNames& /*creg*/,
                       std::size_t /*indent*/) const override {
        os << "k:" << name << ';';
    }
    void invert() override { name += "'"; }
};

/// The members of `compound` as their OpenQASM test texts, in order.
inline std::string members_text(const qc::CompoundOperation& compound) {
    std::ostringstream out;
    compound.dumpOpenQASM(out, {}, {}, 0, false);
    return out.str();
}

/// A compound of the given test operations.
template <class... Operations>
qc::CompoundOperation compound_of(Operations&&... operations) {
    std::vector<std::unique_ptr<qc::Operation>> members;
    (members.push_back(std::make_unique<TestOperation>(std::forward<Operations>(operations))), ...);
    return qc::CompoundOperation(std::move(members));
}

}  // namespace test_support
