"""na_routing and cpp_na_default_routing as they reach Python: signatures, docstrings, keyword
names and defaults, the calls into the platform module's create_gate and their argument types,
the qpu_cfg conversions, and the order in which errors are reported."""

import sys
import textwrap

import pytest

import high_performance as hp

PLATFORM = "zu_vexa.common.krvs.gate_operation"


@pytest.fixture(autouse=True)
def platform_stand_in(gate_module):
    """Every call here may reach the platform module: the stand-in is importable in each test."""
    return gate_module

NA_ROUTING_DOC = """
Execute neutral atom routing.

Dispatches to a concrete NARoute strategy based on na_support_move and
na_mapping_type, mirroring the Python-side MappingFactory dispatch:

* na_support_move=False -> NASingleRoute: single-qubit-only layout that
  maps logical qubits to the storage area by ascending readout error.
* na_support_move=True, na_mapping_type="default" -> NADefaultRoute:
  full two-qubit routing that inserts MOVE operations to shuttle atoms
  between the storage and operate areas so two-qubit gates act on
  adjacent sites.

Args:
    gates_list (list[BaseOperation]): Logical operation sequence.
        Each operation's targets are logical qubit indices.
    qpu_cfg (dict): QPU configuration with keys ``storage_area``,
        ``operate_area``, ``coupler_map`` and ``readout_error``.
    qbit_num (int): Number of logical qubits.
    na_support_move (bool, optional): Whether the device supports MOVE
        + two-qubit gates. False selects NASingleRoute; True selects
        NADefaultRoute (requires na_mapping_type="default"). Defaults to
        False.
    na_mapping_type (str, optional): NA mapping algorithm type; only
        "default" is supported by the C++ backend. Defaults to
        "default".
    optimize (bool, optional): Whether to enable the overlap
        optimization (``execute_with_opt``). Strategies without one fall
        back to ``execute_with_order``. Defaults to False.

Returns:
    tuple[list[BaseOperation], dict]: The mapped operation sequence
    (with MOVE operations and physical qubit targets when
    na_support_move is True) and an empty final layout dict.
"""

DEFAULT_ROUTING_DOC = """
Execute neutral-atom default routing (NADefaultRoute).

Thin wrapper around ``na_routing`` fixed to the "default" NA mapping
strategy with MOVE support enabled, exposing only the inputs a
single-circuit neutral-atom mapping needs. Inserts MOVE operations to
shuttle atoms between the storage and operate areas so that two-qubit
gates act on adjacent sites.

Args:
    gates_list (list[BaseOperation]): Logical operation sequence.
        Each operation's targets are logical qubit indices.
    qpu_cfg (dict): QPU configuration with keys ``storage_area``,
        ``operate_area``, ``coupler_map`` and ``readout_error``.
    qbit_num (int): Number of logical qubits.
    optimize (bool, optional): Whether to enable the overlap
        optimization (``execute_with_opt``). Defaults to False.

Returns:
    tuple[list[BaseOperation], dict]: The mapped operation sequence
    (with MOVE operations and physical qubit targets) and an empty
    final layout dict.
"""

OPS = "collections.abc.Sequence[high_performance.BaseOperation]"


def stored(doc):
    """The docstring as written in the source: eight blanks of indentation, trailing blanks."""
    return textwrap.indent(doc, " " * 8) + " " * 8


def device():
    """Homes S0 (0.01) and S1 (0.02); operate sites O10 and O11 with one coupler."""
    return {
        "storage_area": ["S0", "S1"],
        "operate_area": ["O10", "O11"],
        "coupler_map": {"c0": ["O10", "O11"]},
        "readout_error": {"S0": 0.01, "S1": 0.02},
    }


def bell():
    return [hp.H([0]), hp.CZ([0, 1]), hp.Measure([0]), hp.Measure([1])]


BELL_ROUTED = [
    ("h", [0], []),
    ("move", [0], [0.0, 10.0]),
    ("move", [1], [1.0, 11.0]),
    ("cz", [10, 11], []),
    ("measure", [10], []),
    ("measure", [11], []),
]


@pytest.mark.parametrize(
    "function, signature, doc",
    [
        (hp.na_routing,
         f"na_routing(gates_list: {OPS}, qpu_cfg: dict, qbit_num: int, "
         "na_support_move: bool = False, na_mapping_type: str = 'default', "
         "optimize: bool = False) -> tuple", NA_ROUTING_DOC),
        (hp.cpp_na_default_routing,
         f"cpp_na_default_routing(gates_list: {OPS}, qpu_cfg: dict, qbit_num: int, "
         "optimize: bool = False) -> tuple", DEFAULT_ROUTING_DOC),
    ],
    ids=["na_routing", "cpp_na_default_routing"],
)
def test_signature_and_docstring(function, signature, doc):
    assert function.__doc__ == signature + "\n" + stored(doc)


@pytest.mark.parametrize(
    "call",
    [
        lambda ops, cfg: hp.na_routing(ops, cfg, 2, True),
        lambda ops, cfg: hp.na_routing(gates_list=ops, qpu_cfg=cfg, qbit_num=2,
                                       na_support_move=True, na_mapping_type="default",
                                       optimize=True),
        lambda ops, cfg: hp.cpp_na_default_routing(ops, cfg, 2),
        lambda ops, cfg: hp.cpp_na_default_routing(gates_list=tuple(ops), qpu_cfg=cfg,
                                                   qbit_num=2, optimize=True),
    ],
    ids=["positional", "keywords", "default_routing", "default_routing_keywords"],
)
def test_routes_through_create_gate(call, gate_module):
    ops = bell()
    routed, layout = call(ops, device())
    assert gate_module.calls == BELL_ROUTED
    for name, targets, params in gate_module.calls:
        assert type(name) is str and type(targets) is list and type(params) is list
        assert all(type(t) is int for t in targets)
        assert all(type(p) is float for p in params)
    # The result holds create_gate's own return values, in routing order.
    assert type(routed) is list
    assert all(isinstance(g, gate_module.StandInGate) for g in routed)
    assert [(g.name, g.targets, g.params) for g in routed] == BELL_ROUTED
    assert layout == {} and type(layout) is dict
    # The caller's objects keep their logical targets.
    assert [op.targets for op in ops] == [[0], [0, 1], [0], [1]]


@pytest.mark.parametrize(
    "call",
    [
        lambda ops, cfg: hp.na_routing(ops, cfg, 2, True),
        lambda ops, cfg: hp.na_routing(ops, cfg, 2, True, optimize=True),
        lambda ops, cfg: hp.cpp_na_default_routing(ops, cfg, 2),
        lambda ops, cfg: hp.cpp_na_default_routing(ops, cfg, 2, optimize=True),
    ],
    ids=["na_routing", "na_routing_optimize", "default_routing", "default_routing_optimize"],
)
def test_a_measurement_before_reuse_stays_in_place(call, gate_module):
    ops = [hp.X([0]), hp.Measure([0], [0]), hp.X([0]), hp.CZ([0, 1]), hp.Measure([0], [1])]
    call(ops, device())
    assert gate_module.calls == [
        ("x", [0], []),
        ("measure", [0], []),
        ("x", [0], []),
        ("move", [0], [0.0, 10.0]),
        ("move", [1], [1.0, 11.0]),
        ("cz", [10, 11], []),
        ("measure", [10], []),
    ]


def test_defaults_route_without_moves(gate_module):
    ops = [hp.X([1]), hp.H([0]), hp.Measure([0])]
    routed, _ = hp.na_routing(ops, device(), 2)
    assert sorted(gate_module.calls[:2]) == [("h", [0], []), ("x", [1], [])]
    assert gate_module.calls[2] == ("measure", [0], [])
    # Without moves the mapping type is not looked at.
    gate_module.calls.clear()
    hp.na_routing(ops, device(), 2, na_mapping_type="xyz")
    assert len(gate_module.calls) == 3


def test_layout_is_a_new_dict_each_call():
    first = hp.na_routing([], device(), 2)
    second = hp.na_routing([], device(), 2)
    assert first == ([], {}) and second == ([], {})
    assert first[1] is not second[1]


def test_sequence_and_cfg_conversions(gate_module):
    cfg = device()
    cfg["storage_area"] = ["S0", "S1", "S2"]
    cfg["operate_area"] = ["Q10", "Q11", "Q12"]
    # Keys are never read; values may be any sequence of two names.
    cfg["coupler_map"] = {"c0": ("Q10", "Q11"), 5: ["Q11", "Q12"]}
    cfg["readout_error"] = {"S0": 0, "S1": 0.02, "S2": 0.5}
    cfg["unused"] = object()
    hp.na_routing([hp.CZ([0, 1]), hp.CZ([1, 2])], cfg, 3, True)
    gates = [c for c in gate_module.calls if c[0] == "cz"]
    assert len(gates) == 2
    for _, targets, _ in gates:
        assert sorted(targets) in ([10, 11], [11, 12])

    class Config(dict):
        def __missing__(self, key):
            return []

    with pytest.raises(KeyError, match="coupler_map"):
        hp.na_routing([], Config(storage_area=["S0"], operate_area=[]), 1)


@pytest.mark.parametrize(
    "change, error, message",
    [
        ({"storage_area": ("S0", "S1")}, TypeError,
         'qpu_cfg["storage_area"] must be a list of str'),
        ({"operate_area": ["O10", 11]}, TypeError, 'qpu_cfg["operate_area"] must be a list of str'),
        ({"coupler_map": [("O10", "O11")]}, TypeError,
         'qpu_cfg["coupler_map"] must be a dict whose values are pairs of str'),
        ({"coupler_map": {"c0": ["S1"]}}, ValueError, "coupler_map entry must have 2 endpoints"),
        ({"coupler_map": {"c0": ["O10", "O11", "O12"]}}, ValueError,
         "coupler_map entry must have 2 endpoints"),
        ({"coupler_map": {"c0": "Q0Q1"}}, TypeError,
         'qpu_cfg["coupler_map"] must be a dict whose values are pairs of str'),
        ({"coupler_map": {"c0": "Q0"}}, TypeError,
         'qpu_cfg["coupler_map"] must be a dict whose values are pairs of str'),
        ({"coupler_map": {"c0": ["O10", 11]}}, TypeError,
         'qpu_cfg["coupler_map"] must be a dict whose values are pairs of str'),
        ({"coupler_map": {"c0": (None, "O11")}}, TypeError,
         'qpu_cfg["coupler_map"] must be a dict whose values are pairs of str'),
        ({"storage_area": ["S0", "S\ud800"]}, TypeError,
         'qpu_cfg["storage_area"] must be a list of str'),
        ({"readout_error": {"S0": "0.01"}}, TypeError,
         'qpu_cfg["readout_error"] must be a dict of str to float'),
        ({"readout_error": {0: 0.01}}, TypeError,
         'qpu_cfg["readout_error"] must be a dict of str to float'),
        ({"readout_error": {"S0": float("nan")}}, ValueError,
         "readout_error of site S0 is not a number"),
    ],
    ids=["storage_tuple", "operate_int_item", "couplers_list", "one_endpoint", "three_endpoints",
         "endpoints_str", "endpoints_short_str", "endpoint_int", "endpoint_none_in_tuple",
         "storage_unencodable", "error_str", "site_int", "error_nan"],
)
def test_cfg_errors(change, error, message, gate_module):
    cfg = device()
    cfg.update(change)
    with pytest.raises(error) as info:
        hp.na_routing([hp.H([0])], cfg, 2)
    if message is not None:
        assert str(info.value) == message
    assert gate_module.calls == []


def test_missing_keys_in_order():
    cfg = device()
    del cfg["operate_area"], cfg["readout_error"]
    with pytest.raises(KeyError) as info:
        hp.na_routing([], cfg, 2)
    assert info.value.args == ("operate_area",)


def test_null_operation_before_cfg():
    for function in (hp.na_routing, hp.cpp_na_default_routing):
        with pytest.raises(ValueError, match="^na_routing received a null BaseOperation$"):
            function([hp.H([0]), None], {}, 2)


@pytest.mark.parametrize(
    "kwargs",
    [
        {"na_support_move": 1},
        {"optimize": 0},
        {"na_mapping_type": None},
        {"qbit_num": 2.0},
        {"qbit_num": 2**31},
        {"qpu_cfg": list(device().items())},
        {"gates_list": [1]},
        {"gates_list": "h"},
    ],
    ids=["move_int", "optimize_int", "type_none", "count_float", "count_range", "cfg_list",
         "ops_int", "ops_str"],
)
def test_argument_type_errors(kwargs):
    args = {"gates_list": [], "qpu_cfg": device(), "qbit_num": 2, **kwargs}
    with pytest.raises(TypeError):
        hp.na_routing(**args)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: hp.na_routing([hp.H([0])], device(), 2, True, "xyz"), ValueError,
         "na_mapping_type 'xyz' is not supported by the C++ backend; only 'default' is "
         "available"),
        (lambda: hp.na_routing([hp.H([0])], device(), 3), RuntimeError,
         "not enough qubits, need 3, but only 2"),
        (lambda: hp.na_routing([hp.CZ([0, 1])], device(), 2), RuntimeError,
         "invalid targets num: 2, Gate cz must have exactly one target"),
        (lambda: hp.cpp_na_default_routing([hp.CCX([0, 1, 2])], device(), 2), ValueError,
         "operation ccx has 3 targets; neutral-atom routing takes one or two"),
        (lambda: hp.cpp_na_default_routing([hp.BaseOperation("x", [], [], 1)], device(), 2),
         ValueError, "operation x has no targets"),
        (lambda: hp.cpp_na_default_routing([hp.GateOperation("cz", [1, 1], [], 2)], device(),
                                           2), ValueError, "operation cz names qubit 1 twice"),
        (lambda: hp.cpp_na_default_routing([hp.CZ([0, 1])], device(), -1), ValueError,
         "qbit_num must not be negative, got -1"),
        (lambda: hp.cpp_na_default_routing([hp.CZ([0, 1])], dict(device(), coupler_map={}), 2),
         RuntimeError,
         "cannot place operation cz on qubits 0 and 1: the operate area has no coupler"),
    ],
    ids=["unsupported_type", "too_few_sites", "two_qubits_without_moves", "three_targets",
         "no_targets", "qubit_twice", "negative_count", "no_coupler"],
)
def test_mapping_errors(call, error, message, gate_module):
    with pytest.raises(error) as info:
        call()
    assert str(info.value) == message
    assert gate_module.calls == []


def test_mapping_error_wins_over_import_error(monkeypatch):
    monkeypatch.setitem(sys.modules, PLATFORM, None)
    with pytest.raises(ValueError, match="not supported by the C\\+\\+ backend"):
        hp.na_routing([hp.H([0])], device(), 2, True, "xyz")
    # Once the mapping succeeds the failed import is reported, also for an empty result.
    with pytest.raises(ImportError):
        hp.na_routing([hp.H([0])], device(), 2)
    with pytest.raises(ImportError):
        hp.cpp_na_default_routing([], device(), 2)


def test_platform_module_failures(monkeypatch, gate_module):
    monkeypatch.delattr(gate_module, "create_gate")
    with pytest.raises(AttributeError):
        hp.na_routing([], device(), 2)
    monkeypatch.undo()

    class Refused(Exception):
        pass

    def refuse(name, targets, params):
        raise Refused(name)

    monkeypatch.setattr(gate_module, "create_gate", refuse)
    with pytest.raises(Refused, match="^h$"):
        hp.na_routing([hp.H([0])], device(), 2)

