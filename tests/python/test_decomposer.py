"""ParamGate and Decomposer as they reach Python: the value class and its properties, the
positional-only table builder, tables passed back by value, shared pass-through objects and
the error types."""

import pytest

import high_performance as hp

IBM_BASIS = ["cx", "rz", "sx", "x"]


def gate(name, qubits, params=()):
    g = hp.ParamGate()
    g.name = name
    g.qubits = list(qubits)
    g.params = list(params)
    return g


def fields(g):
    return (g.name, g.qubits, g.params)


def test_param_gate_is_an_empty_value_with_list_properties():
    g = hp.ParamGate()
    assert fields(g) == ("", [], [])
    g.qubits = ("q0", "q1")
    assert g.qubits == ["q0", "q1"] and type(g.qubits) is list
    held = g.params
    g.params = ["theta"]
    assert held == [] and g.params == ["theta"]
    with pytest.raises(TypeError):
        g.qubits = ["q0", 1]
    assert g.qubits == ["q0", "q1"]
    with pytest.raises(TypeError):
        g.name = 3
    # No comparison of its own: equal fields are still two objects.
    assert gate("h", ["q0"]) != gate("h", ["q0"])
    assert len({gate("h", ["q0"]), gate("h", ["q0"])}) == 2
    assert hp.ParamGate.__doc__ is None and hp.Decomposer.__doc__ is None


def test_get_decompose_rules_returns_table_and_sizes():
    table, sizes = hp.Decomposer().get_decompose_rules(["h"], IBM_BASIS)
    assert type(table) is dict and type(sizes) is dict
    assert sizes == {"h": 6, "swap": 4}
    by_name = {key.name: (key, value) for key, value in table.items()}
    assert set(by_name) == {"h", "swap"}
    key, expansion = by_name["h"]
    assert fields(key) == ("h", ["q0"], [])
    assert [fields(g) for g in expansion] == [
        ("rz", ["q0"], ["((pi))"]),
        ("sx", ["q0"], []),
        ("rz", ["q0"], ["(pi/2)+pi"]),
        ("sx", ["q0"], []),
        ("rz", ["q0"], ["((0))+3*pi"]),
    ]
    assert all(type(g) is hp.ParamGate for g in expansion)
    # Any sequence of str is accepted.
    assert hp.Decomposer().get_decompose_rules(("cx",), ("cx", "rz", "sx"))[1]["cx"] == 1


def test_get_decompose_rules_is_positional_only():
    decomposer = hp.Decomposer()
    with pytest.raises(TypeError):
        decomposer.get_decompose_rules(gate_names=["h"], basis=IBM_BASIS)
    with pytest.raises(TypeError):
        decomposer.get_decompose_rules(["h", 1], IBM_BASIS)
    with pytest.raises(TypeError):
        decomposer.get_decompose_rules("h", IBM_BASIS)


def test_swap_is_always_requested():
    with pytest.raises(RuntimeError) as error:
        hp.Decomposer().get_decompose_rules(["h"], ["rz", "sx"])
    assert str(error.value) == (
        "Cannot decompose gate(s) [swap] into target basis [measure, move, reset, rz, sx, sync]. "
        "SWAP decomposition requires a two-qubit gate (cx or cz) in the target basis "
        "(swap -> cx -> cz), but neither is present; either add cx/cz to the basis gate set or "
        "disable mapping for this device"
    )


def test_apply_decompose_rules_translates_and_shares_the_rest():
    decomposer = hp.Decomposer()
    table, _ = decomposer.get_decompose_rules(["h", "cp"], IBM_BASIS)
    cx = hp.create_gate("cx", [0, 1])
    measure = hp.Measure([1])
    h = hp.create_gate("h", [1])
    cp = hp.create_gate("cp", [1, 0], [0.5])
    out = decomposer.apply_decompose_rules(circuit=[cx, h, cp, measure], table=table)
    assert out[0] is cx and out[-1] is measure
    assert [type(op) for op in out[1:6]] == [hp.RZ, hp.SX, hp.RZ, hp.SX, hp.RZ]
    assert all(op.name in IBM_BASIS for op in out[:-1])
    assert out[1].targets == [1] and out[1].arg_value == [pytest.approx(3.141592653589793)]

    only_basis = [hp.create_gate("x", [0]), hp.create_gate("cx", [1, 0])]
    passed = decomposer.apply_decompose_rules(only_basis, table)
    assert all(a is b for a, b in zip(passed, only_basis)) and len(passed) == 2
    assert decomposer.apply_decompose_rules([], table) == []
    assert decomposer.apply_decompose_rules((cx,), {})[0] is cx


def test_table_keys_equal_by_value_first_one_wins():
    first = gate("h", ["q0"])
    second = gate("h", ["q0"])
    table = {first: [gate("x", ["q0"])], second: [gate("z", ["q0"])]}
    out = hp.Decomposer().apply_decompose_rules([hp.create_gate("h", [2])], table)
    assert [type(op) for op in out] == [hp.X]
    assert out[0].targets == [2]


def test_tables_built_in_python_evaluate_expressions():
    table = {gate("p", ["q0"], ["theta"]): [gate("rz", ["q0"], ["-(theta)/2 + pi"])]}
    out = hp.Decomposer().apply_decompose_rules([hp.create_gate("p", [0], [1.0])], table)
    assert out[0].arg_value == [pytest.approx(3.141592653589793 - 0.5)]


@pytest.mark.parametrize(
    "expansion, error_type, message",
    [
        ([gate("x", ["q1"])], RuntimeError, "Unknown qubit: q1"),
        ([gate("cx", ["q0"])], ValueError, "Invalid number of targets for gate: cx"),
        ([gate("foo", ["q0"])], RuntimeError, "foo is not supported"),
        ([gate("rz", ["q0"], ["a^2"])], RuntimeError, "Expr parse error: a^2"),
        ([gate("rz", ["q0"], ["lam"])], RuntimeError, "Unknown parameter: lam"),
    ],
)
def test_application_errors(expansion, error_type, message):
    with pytest.raises(error_type) as error:
        hp.Decomposer().apply_decompose_rules(
            [hp.create_gate("h", [0])], {gate("h", ["q0"]): expansion}
        )
    assert str(error.value) == message


@pytest.mark.parametrize(
    "circuit, table",
    [
        ([hp.create_gate("h", [0])], [("h", [])]),
        ([hp.create_gate("h", [0])], {"h": []}),
        ([hp.create_gate("h", [0])], {gate("h", ["q0"]): ["x"]}),
        ([hp.create_gate("h", [0])], {gate("h", ["q0"]): None}),
        ([1], {}),
        ([None], {}),
        (hp.create_gate("h", [0]), {}),
    ],
)
def test_arguments_that_do_not_convert(circuit, table):
    with pytest.raises(TypeError):
        hp.Decomposer().apply_decompose_rules(circuit, table)
