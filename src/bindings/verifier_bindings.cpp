// Python bindings of the verifiers. verify runs without the interpreter lock: a verifier is
// immutable and keeps each call's state apart, so Python threads may share one object.
#include <nanobind/nanobind.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "bindings/interpreter_lock.hpp"
#include "bindings/registration.hpp"
#include "transpile/krvs_verifier.hpp"
#include "transpile/pelta_verifier.hpp"
#include "transpile/qpu_verifier.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace vexa::bindings {

namespace {

// clang-format off
constexpr const char* kPeltaVerifyDoc = R"(
Verify whether a circuit can execute on the Pelta chip.

Args:
    qasm_string (str): OpenQASM 2.0 circuit source.
    verbose (bool): If True, print failure message to stdout.

Returns:
    VerifyResult: Result with passed (bool) and message (str).
          )";

constexpr const char* kKrvsVerifyDoc = R"(
Verify whether a circuit can execute for KRVS.

Args:
    qasm_string (str): OpenQASM 2.0 circuit source.
    verbose (bool): If True, print failure message to stdout.

Returns:
    VerifyResult: Result with passed (bool) and message (str).
          )";
// clang-format on

template <class Verifier>
void bind_verifier(nb::module_& m,
                   const char* name,
                   const char* class_doc,
                   const char* verify_doc) {
    // The registration shared by both verifiers: a constructor from VerifyParams and a verify
    // method, with one docstring for the class and one for verify.
    nb::class_<Verifier>(m, name, class_doc)
        .def(nb::init<const VerifyParams&>(), "params"_a)
        .def(
            "verify",
            [](Verifier& verifier, const std::string& qasm_string, bool verbose) {
                // The verifier is used by reference inside the lock-free call; nanobind keeps the
                // Python object, and with it the verifier, alive for the duration of the call.
                return without_interpreter_lock(
                    [&] { return verifier.verify(qasm_string, verbose); });
            },
            "qasm_string"_a,
            "verbose"_a = false,
            verify_doc);
}

}  // namespace

// Registers the parameter and result records before the verifier classes, which take and return
// them.
void bind_verifiers(nb::module_& m) {
    // Python builds an empty VerifyParams and assigns each field, since all six are read-write.
    nb::class_<VerifyParams>(
        m, "VerifyParams", "Verification parameters, populated by Python from the API request.")
        .def(nb::init<>())
        .def_rw("bits", &VerifyParams::bits)
        .def_rw("basis_gates", &VerifyParams::basis_gates)
        .def_rw("coupling_list", &VerifyParams::coupling_list)
        .def_rw("edge_fidelities", &VerifyParams::edge_fidelities)
        .def_rw("single_qubit_fidelities", &VerifyParams::single_qubit_fidelities)
        .def_rw("target_bits", &VerifyParams::target_bits);

    // Read-only from Python: passed and message can be read but not assigned.
    nb::class_<VerifyResult>(
        m, "VerifyResult", "Verification result with pass/fail status and failure messages.")
        .def(nb::init<>())
        .def_ro("passed", &VerifyResult::passed)
        .def_ro("message", &VerifyResult::message);

    // One instantiation of bind_verifier per verifier type; each gets its own class doc and verify
    // doc.
    bind_verifier<PeltaVerifier>(
        m, "PeltaVerifier", "Pelta (佩尔塔) superconducting chip verifier.", kPeltaVerifyDoc);
    bind_verifier<KRVSVerifier>(
        m, "KRVSVerifier", "KRVS (compilation service) verifier.", kKrvsVerifyDoc);
}

}  // namespace vexa::bindings
