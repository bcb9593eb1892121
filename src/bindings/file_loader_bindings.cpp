// Python bindings of the line-based file loaders. Both hold the interpreter lock while they
// read: the files are small and the results are built as Python objects right away.
#include <nanobind/nanobind.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "bindings/registration.hpp"
#include "bindings/returned_operations.hpp"
#include "import/file_loaders.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace vexa::bindings {

namespace {

constexpr const char* kLoadConfigFileDoc = R"(
从配置文件中加载量子芯片耦合列表.

Args:
    filename (str): 配置文件路径

Returns:
    list[tuple[int,int]]: 耦合对列表
)";

constexpr const char* kLoadQasmToGateListDoc = R"(
将QASM文件加载为门操作列表.

Args:
    filename (str): QASM文件路径

Returns:
    list[GateOperation]: 解析得到的门操作列表
)";

// The Python form of a file that cannot be opened: OSError picks its subclass from the error
// number (FileNotFoundError, IsADirectoryError, PermissionError) and carries the path.
template <class Load>
auto raising_os_error(Load load) {
    return [load](const std::string& filename) {
        try {
            return load(filename);
        } catch (const std::filesystem::filesystem_error& e) {
            errno = e.code().value();
            PyErr_SetFromErrnoWithFilename(PyExc_OSError, filename.c_str());
            throw nb::python_error();
        }
    };
}

}  // namespace

void bind_file_loaders(nb::module_& m) {
    m.def("load_config_file",
          raising_os_error(&vexa::load_config_file),
          nb::sig("def load_config_file(filename: str) -> list[tuple[int, int]]"),
          "filename"_a,
          kLoadConfigFileDoc);
    // Each gate is moved into its new Python GateOperation.
    m.def(
        "load_qasm_to_gate_list",
        [](const std::string& filename) {
            return returned_gates(raising_os_error(&vexa::load_qasm_to_gate_list)(filename));
        },
        nb::sig("def load_qasm_to_gate_list(filename: str) -> list[GateOperation]"),
        "filename"_a,
        kLoadQasmToGateListDoc);
}

}  // namespace vexa::bindings
