# The Python extension module high_performance: the binding sources linked against hp_core.
find_package(Python 3.11 REQUIRED COMPONENTS Interpreter Development.Module)
if(NOT nanobind_DIR)
  execute_process(
    COMMAND "${Python_EXECUTABLE}" -m nanobind --cmake_dir
    OUTPUT_STRIP_TRAILING_WHITESPACE
    OUTPUT_VARIABLE nanobind_DIR
    COMMAND_ERROR_IS_FATAL ANY)
endif()
find_package(nanobind CONFIG REQUIRED)

# Shared by the real module and the test-only modules that exercise the execution step.
set(HP_BINDINGS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/bindings)

# NOMINSIZE: the library compiles the module's sources for size (-Os) unless told not to, and
# the bindings hold hot loops (copying the caller's operations, freeing the copies, building
# the result list) as well as inline code of the native library that the link may take from
# them; those run as fast as the rest of the native code only at the build's own level.
nanobind_add_module(high_performance NB_STATIC NB_SUPPRESS_WARNINGS NOMINSIZE
  bindings/module.cpp
  bindings/execution_step.cpp
  bindings/interpreter_lock.cpp
  bindings/operation_list.cpp
  bindings/operation_snapshot.cpp
  bindings/returned_operations.cpp
  bindings/platform_operations.cpp
  bindings/operations_bindings.cpp
  bindings/routing_bindings.cpp
  bindings/na_routing_bindings.cpp
  bindings/na_qpu_config.cpp
  bindings/file_loader_bindings.cpp
  bindings/mcts_routing_bindings.cpp
  bindings/qasm_to_ir_bindings.cpp
  bindings/decomposer_bindings.cpp
  bindings/optimize_bindings.cpp
  bindings/transpile_bindings.cpp
  bindings/verifier_bindings.cpp
)
target_link_libraries(high_performance PRIVATE hp_core hp_warnings)
# Hidden visibility leaves the instantiations of standard templates over standard types
# exported; the version script keeps the entry point as the module's only dynamic symbol.
set(HP_MODULE_EXPORTS ${CMAKE_CURRENT_BINARY_DIR}/high_performance.exports)
file(WRITE ${HP_MODULE_EXPORTS} "{\n  global: PyInit_high_performance;\n  local: *;\n};\n")
target_link_options(high_performance PRIVATE -Wl,--version-script=${HP_MODULE_EXPORTS})
set_property(TARGET high_performance APPEND PROPERTY LINK_DEPENDS ${HP_MODULE_EXPORTS})

if(SKBUILD)
  install(TARGETS high_performance LIBRARY DESTINATION .)
endif()

# Test-only modules that check how a failing registration surfaces on import.
if(HP_BUILD_PYTHON_TEST_MODULES)
  set(HP_PYTHON_TEST_MODULE_DIR ${CMAKE_BINARY_DIR}/python_test_modules)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/python/stubs ${HP_PYTHON_TEST_MODULE_DIR}/build)
endif()
