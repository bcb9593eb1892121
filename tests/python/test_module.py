"""The module itself: initialisation, registered names, the class tree and class options."""

import ctypes
import enum
import textwrap
import weakref

import pytest

import high_performance as hp
from helpers import run_python

ONE_QUBIT = ["H", "X", "Y", "Z", "S", "SDG", "T", "TDG", "P", "R", "RX", "RY", "RZ", "SX",
             "SXDG", "I"]
TWO_QUBIT = ["CZ", "CX", "CY", "SWAP", "ISWAP", "CH", "CS", "CSDG", "CRX", "CRY", "CRZ", "CU1",
             "CP", "CU3", "CSX", "CU", "ECR", "DCX", "RXX", "RYY", "RZZ", "RZX"]
MULTI_QUBIT = ["CCX", "CCZ", "CSWAP", "RCCX", "RC3X", "C3X", "C3SQRTX", "C4X"]
U_FAMILY = ["U1", "U2", "U3", "U"]
GATE_CLASSES = ONE_QUBIT + TWO_QUBIT + MULTI_QUBIT + U_FAMILY
NON_GATE_CLASSES = ["Sync", "Measure", "Move", "Reset"]
ENUM_MEMBERS = ["MEASURE", "SINGLE_QUBIT_OPERATION", "DOUBLE_QUBIT_OPERATION",
                "TRIPLE_QUBIT_OPERATION", "FOUR_QUBIT_OPERATION", "FIVE_QUBIT_OPERATION",
                "SYNC", "MOVE", "RESET"]
# Module attributes in the order the execution step registers them.
REGISTRATION_ORDER = (["OperationType", *ENUM_MEMBERS, "BaseOperation", "GateOperation",
                       *GATE_CLASSES, *NON_GATE_CLASSES, "create_gate", "QuantumCircuit",
                       "to_qasm2", "to_qasm3", "save_qasm"])


def test_docstring():
    assert hp.__doc__ == "Binding vexa transpiler cpp functions."


def test_every_name_is_registered_in_order():
    names = [n for n in vars(hp) if n in set(REGISTRATION_ORDER)]
    assert names == REGISTRATION_ORDER


def test_class_tree():
    assert hp.GateOperation.__bases__ == (hp.BaseOperation,)
    assert hp.BaseOperation.__bases__ == (object,)
    for name in GATE_CLASSES:
        assert getattr(hp, name).__bases__ == (hp.GateOperation,), name
    for name in NON_GATE_CLASSES:
        cls = getattr(hp, name)
        assert cls.__bases__ == (hp.BaseOperation,), name
        assert not issubclass(cls, hp.GateOperation), name
    assert hp.QuantumCircuit.__bases__ == (object,)
    assert hp.OperationType.__bases__ == (enum.Enum,)


def test_docstrings_only_where_given():
    assert hp.create_gate.__doc__.rstrip().endswith("Create a gate or operation instance by name.")
    for name in ["BaseOperation", "GateOperation", "CX", "Measure", "QuantumCircuit"]:
        assert getattr(hp, name).__doc__ is None, name
    # The rendered signature names every parameter with its default.
    assert hp.create_gate.__doc__.startswith(
        "create_gate(name: str, targets: collections.abc.Sequence[int] = [], "
        "arg_value: collections.abc.Sequence[float] = [], allow_undefined: bool = False) -> ")


@pytest.mark.parametrize("make", [
    pytest.param(lambda: hp.CX([0, 1]), id="gate"),
    pytest.param(lambda: hp.Measure([0]), id="measure"),
    pytest.param(lambda: hp.QuantumCircuit(), id="circuit"),
])
def test_instances_have_no_dictionary_and_no_weak_references(make):
    obj = make()
    with pytest.raises(AttributeError):
        obj.extra = 1
    with pytest.raises(TypeError):
        weakref.ref(obj)


def test_python_subclass_of_a_gate():
    class Tagged(hp.CX):
        def tag(self):
            return "tagged " + self.name

    gate = Tagged([0, 1])
    assert isinstance(gate, hp.GateOperation)
    assert gate.tag() == "tagged cx"
    assert repr(gate) == "CX(targets=[0, 1], arg_value=[])"


def test_pyinit_returns_the_same_definition_twice():
    library = ctypes.PyDLL(hp.__file__)
    entry = library.PyInit_high_performance
    # A borrowed definition: compare addresses only, never take ownership.
    entry.restype = ctypes.c_void_p
    first = entry()
    assert first is not None
    assert entry() == first


def test_second_import_returns_the_same_module():
    import importlib

    assert importlib.import_module("high_performance") is hp


class TestGateClassTable:
    QUBITS = {**{c: 1 for c in ONE_QUBIT + U_FAMILY}, **{c: 2 for c in TWO_QUBIT},
              "CCX": 3, "CCZ": 3, "CSWAP": 3, "RCCX": 3, "RC3X": 4, "C3X": 4, "C3SQRTX": 4,
              "C4X": 5}
    HERMITIAN = {"H", "X", "Y", "Z", "I", "CZ", "CX", "CY", "SWAP", "CH", "CCX", "CCZ"}

    @pytest.mark.parametrize("class_name", GATE_CLASSES)
    def test_gate_class(self, class_name):
        cls = getattr(hp, class_name)
        qubits = self.QUBITS[class_name]
        gate = cls(list(range(qubits)))
        assert gate.name == ("id" if class_name == "I" else class_name.lower())
        assert gate.operation_type.value == qubits
        assert gate.hermitian == (class_name in self.HERMITIAN)
        assert gate.arg_value == []
        assert repr(gate) == f"{class_name}(targets={list(range(qubits))}, arg_value=[])"
        own = set(vars(cls))
        assert {"__init__", "to_matrix", "default_decompose", "__repr__"} <= own
        assert ("decompose_to_1q2q" in own) == (qubits >= 3)
        assert "__deepcopy__" not in own
        # Two constructors from two qubits on: the second takes the operation type.
        assert cls.__init__.__doc__.count("__init__(") == (1 if qubits == 1 else 2)


class TestOperationType:
    def test_members_values_and_order(self):
        assert [m.name for m in hp.OperationType] == ENUM_MEMBERS
        assert [m.value for m in hp.OperationType] == [0, 1, 2, 3, 4, 5, -1, -2, -3]

    def test_is_a_plain_enum(self):
        assert not issubclass(hp.OperationType, int)
        assert hp.OperationType.MEASURE != 0
        assert hp.OperationType.__doc__ is None
        assert hp.OperationType.__module__ == "high_performance"
        assert hp.OperationType.__qualname__ == "OperationType"

    def test_lookup_by_value(self):
        assert hp.OperationType(-1) is hp.OperationType.SYNC
        assert hp.OperationType(-3) is hp.OperationType.RESET
        with pytest.raises(ValueError):
            hp.OperationType(-4)

    def test_members_are_module_attributes(self):
        for name in ENUM_MEMBERS:
            assert getattr(hp, name) is hp.OperationType[name]

    def test_text_forms(self):
        assert str(hp.MOVE) == repr(hp.MOVE) == "OperationType.MOVE"


class TestFailingExecutionStep:
    """A test-only module runs the same execution step with a failing registration."""

    def test_python_error_becomes_import_error_with_cause(self, test_module_dir):
        code = textwrap.dedent("""
            import sys
            try:
                import hp_init_fails_with_python_error
            except ImportError as error:
                cause = error.__cause__
                print("message:", error)
                print("cause:", type(cause).__name__, cause)
                print("context is cause:", error.__context__ is cause)
                print("in sys.modules:", "hp_init_fails_with_python_error" in sys.modules)
        """)
        result = run_python(code, test_module_dir)
        assert result.returncode == 0, result.stderr
        assert "nanobind: leaked" not in result.stderr
        assert result.stdout.splitlines() == [
            "registration ran: first",
            "registration ran: python_error",
            "message: Encountered an error while initializing the extension.",
            "cause: AttributeError 'NoneType' object has no attribute 'registered'",
            "context is cause: True",
            "in sys.modules: False",
        ]

    def test_native_exception_becomes_import_error_with_its_message(self, test_module_dir):
        code = textwrap.dedent("""
            try:
                import hp_init_fails_with_std_exception
            except ImportError as error:
                print("message:", error)
                print("cause:", error.__cause__)
        """)
        result = run_python(code, test_module_dir)
        assert result.returncode == 0, result.stderr
        assert "nanobind: leaked" not in result.stderr
        assert result.stdout.splitlines() == [
            "registration ran: first",
            "registration ran: std_exception",
            "message: registration failed on purpose",
            "cause: None",
        ]
