"""Bad input is refused with an exception naming it; the valid case beside each shows the
result it always gave."""

import math

import pytest

import high_performance as hp

BASIS = ["cx", "rz", "sx", "x"]
LINE = [(0, 1), (1, 2)]


def na_device():
    return {
        "storage_area": ["S0", "S1"],
        "operate_area": ["O10", "O11"],
        "coupler_map": {"c0": ["O10", "O11"]},
        "readout_error": {"S0": 0.01, "S1": 0.02},
    }


# ---------------------------------------------------------------------------------------------
# Gates: parameter counts, angles and qubits, refused where a stage first reads them.

GATE_CASES = [
    ("u3_one_parameter", lambda: hp.U3([0], [0.5]), ValueError,
     "Invalid number of parameters for gate u3: expected 3, got 1"),
    ("u3_three", lambda: hp.U3([0], [0.5, 0.1, 0.2]), None, None),
    ("rz_no_angle", lambda: hp.RZ([0], []), ValueError,
     "Invalid number of parameters for gate rz: expected 1, got 0"),
    ("rz_angle", lambda: hp.RZ([0], [0.3]), None, None),
    ("cx_with_angle", lambda: hp.CX([0, 1], [0.3]), ValueError,
     "Invalid number of parameters for gate cx: expected 0, got 1"),
    ("created_u2_short", lambda: hp.create_gate("u2", [0], [0.1]), ValueError,
     "Invalid number of parameters for gate u2: expected 2, got 1"),
    ("created_u2", lambda: hp.create_gate("u2", [0], [0.1, 0.2]), None, None),
    ("nan_angle", lambda: hp.RX([0], [math.nan]), ValueError,
     "Invalid parameter for gate rx: nan is not a finite angle"),
    ("inf_angle", lambda: hp.RZZ([0, 1], [math.inf]), ValueError,
     "Invalid parameter for gate rzz: inf is not a finite angle"),
    ("negative_qubit", lambda: hp.CX([0, -1]), IndexError,
     "Invalid qubit index -1 in operation: cx"),
]

SURFACES = {
    "transpile_from_ir": lambda ops: hp.transpile_from_ir(ops, 3, BASIS, 1, LINE),
    "transpile_from_ir_level3": lambda ops: hp.transpile_from_ir(ops, 3, BASIS, 3, LINE),
    "transpile_na_from_ir": lambda ops: hp.transpile_na_from_ir(ops, 2, BASIS + ["cz"],
                                                                na_device()),
    "optimize": lambda ops: hp.optimize(ops, 3),
    "to_qasm2": lambda ops: hp.to_qasm2(ops),
    "to_qasm3": lambda ops: hp.to_qasm3(ops),
    "circuit_to_qasm2": lambda ops: hp.to_qasm2(hp.QuantumCircuit.from_ir(ops, 3)),
    "sabre_routing": lambda ops: hp.sabre_routing(ops, LINE),
    "decomposer": lambda ops: hp.Decomposer().apply_decompose_rules(
        ops, hp.Decomposer().get_decompose_rules(["u3", "rz", "u2", "rx", "rzz", "cx"],
                                                 BASIS)[0]),
}


@pytest.mark.parametrize("surface", sorted(SURFACES))
@pytest.mark.parametrize("case", GATE_CASES, ids=[c[0] for c in GATE_CASES])
def test_gates_with_wrong_parameters(case, surface):
    _, make, error, message = case
    call = SURFACES[surface]
    ops = [make()]
    if error is None:
        call(ops)
        return
    with pytest.raises(error) as info:
        call(ops)
    assert str(info.value) == message


def test_gate_parameters_may_be_set_after_construction():
    gate = hp.U3([0])
    gate.arg_value = [0.1, 0.2, 0.3]
    assert hp.to_qasm2([gate]).endswith("u3(0.10000000,0.20000000,0.30000000) q[0];\n")


def test_save_qasm_refuses_before_writing(tmp_path):
    target = tmp_path / "out.qasm"
    with pytest.raises(ValueError, match="gate rz: expected 1, got 0"):
        hp.save_qasm(str(target), hp.QuantumCircuit.from_ir([hp.RZ([0], [])], 1))
    assert not target.exists()
    hp.save_qasm(str(target), hp.QuantumCircuit.from_ir([hp.RZ([0], [0.5])], 1))
    assert "rz(0.50000000) q[0];" in target.read_text()


# ---------------------------------------------------------------------------------------------
# Verifier parameters.

def verify_params(bits, coupling):
    params = hp.VerifyParams()
    params.bits = bits
    params.coupling_list = coupling
    return params


VERIFIER_CASES = [
    ("line_on_the_chip", 3, [(0, 1), (1, 2)], None),
    ("line_longer_than_bits", 3, [(q, q + 1) for q in range(9)],
     "coupling_list edge (2, 3) has a qubit outside [0, 3)"),
    ("negative_id", 3, [(0, 1), (-1, 2)], "coupling_list edge (-1, 2) has a qubit outside [0, 3)"),
    ("negative_bits", -2, [], "bits must not be negative, got -2"),
]


@pytest.mark.parametrize("verifier", [hp.PeltaVerifier, hp.KRVSVerifier])
@pytest.mark.parametrize("case", VERIFIER_CASES, ids=[c[0] for c in VERIFIER_CASES])
def test_verifier_parameters(case, verifier):
    _, bits, coupling, message = case
    params = verify_params(bits, coupling)
    if message is None:
        result = verifier(params).verify(
            'OPENQASM 2.0;\ninclude "qelib1.inc";\nqreg q[3];\ncx q[0],q[1];\ncx q[1],q[2];\n')
        assert result.passed, result.message
        return
    with pytest.raises(ValueError) as info:
        verifier(params)
    assert str(info.value) == "Invalid VerifyParams: " + message


def test_pelta_without_bits_fails_a_cx():
    result = hp.PeltaVerifier(hp.VerifyParams()).verify(
        'OPENQASM 2.0;\ninclude "qelib1.inc";\nqreg q[2];\ncx q[0],q[1];\n')
    assert not result.passed


# ---------------------------------------------------------------------------------------------
# Neutral-atom configurations and classical bits.

NA_CASES = [
    ("valid", {}, None, None),
    ("nul_in_storage", {"storage_area": ["S0\0O10", "S1"]}, ValueError,
     "site name in storage_area contains a NUL byte"),
    ("nul_in_operate", {"operate_area": ["O10", "O11\0"]}, ValueError,
     "site name in operate_area contains a NUL byte"),
    ("nul_in_coupler", {"coupler_map": {"c0": ["O10\0S0", "O11"]}}, ValueError,
     "site name in coupler_map contains a NUL byte"),
    ("site_in_both_areas", {"operate_area": ["O10", "S1"]}, ValueError,
     "site S1 is in both storage_area and operate_area"),
    ("shared_index", {"operate_area": ["O10", "O1"]}, ValueError,
     "storage_area site S1 and operate_area site O1 share the site index 1"),
    ("site_without_index", {"operate_area": ["O10", "Ox"]}, ValueError,
     "invalid position: site name Ox has no decimal site index after its first character"),
]


@pytest.mark.parametrize("case", NA_CASES, ids=[c[0] for c in NA_CASES])
def test_na_configurations(case, gate_module):
    _, change, error, message = case
    cfg = na_device()
    cfg.update(change)
    ops = [hp.H([0]), hp.CZ([0, 1])]
    calls = [
        lambda: hp.na_routing(ops, cfg, 2, True),
        lambda: hp.cpp_na_default_routing(ops, cfg, 2),
        lambda: hp.transpile_na_from_ir(ops, 2, BASIS + ["cz"], cfg),
    ]
    for call in calls:
        if error is None:
            call()
            continue
        with pytest.raises(error) as info:
            call()
        assert str(info.value) == message


@pytest.mark.parametrize("function", [
    lambda ops, cfg: hp.na_routing(ops, cfg, 2, True),
    lambda ops, cfg: hp.na_routing(ops, cfg, 2, False),
    lambda ops, cfg: hp.cpp_na_default_routing(ops, cfg, 2),
], ids=["na_routing_move", "na_routing_single", "cpp_na_default_routing"])
def test_na_routing_keeps_classical_bits(function, gate_module):
    ops = [hp.H([0]), hp.X([1]), hp.Measure([0], [1]), hp.Measure([1], [0])]
    routed, _ = function(ops, na_device())
    measures = [op for op in routed if op.name == "measure"]
    assert [getattr(op, "cbits", None) for op in measures] == [[1], [0]]


# ---------------------------------------------------------------------------------------------
# Calibration files.

HEADER = "id,name,t1,t2,fidelity,edges\n"

CALIBRATION_CASES = [
    ("valid", "0,Q0,x,x,0.99,0_1:0.98\n1,Q1,x,x,0.97,\n", None),
    ("nan_fidelity", "0,Q0,x,x,nan,\n", "line 2: single-qubit fidelity not in [0, 1]: nan"),
    ("fidelity_above_one", "0,Q0,x,x,0.9,0_1:1.5\n1,Q1,x,x,0.9,\n",
     "line 2: fidelity of edge 0_1 not in [0, 1]: 1.5"),
    ("id_beyond_int", "4294967296,Q,x,x,0.9,\n", "line 2: qubit id out of the int range: 4294967296"),
    ("second_row", "0,Q0,x,x,0.9,\n0,Q0,x,x,0.8,\n", "line 3: second row for qubit 0 (first on line 2)"),
    ("edge_without_row", "0,Q0,x,x,0.9,0_3:0.9\n", "line 2: edge to qubit 3, which has no row"),
    ("unterminated_quote", '0,Q0,x,x,0.9,"0_1:0.9\n1,Q1,x,x,0.9,\n',
     "line 2: quote opened here is never closed"),
    ("binary", "0,Q0,x,x,0.9,\n\x00\x01", "line 3: NUL byte: binary content is not a calibration table"),
]


@pytest.mark.parametrize("case", CALIBRATION_CASES, ids=[c[0] for c in CALIBRATION_CASES])
def test_calibration_files(case, tmp_path):
    _, rows, message = case
    path = tmp_path / "chip.csv"
    path.write_bytes((HEADER + rows).encode())
    if message is None:
        chip = hp.load_chip_calibration(str(path))
        assert chip.coupling_list == [(0, 1)]
        assert chip.single_qubit_fidelities == [0.99, 0.97]
        return
    with pytest.raises(ValueError) as info:
        hp.load_chip_calibration(str(path))
    assert str(info.value) == f"{path}, {message}"


def test_calibration_paths(tmp_path):
    path = tmp_path / "chip.csv"
    path.write_text("")
    # An empty file is an empty calibration.
    assert hp.load_chip_calibration(str(path)).coupling_list == []
    with pytest.raises(ValueError, match="^embedded null byte$"):
        hp.load_chip_calibration(str(path) + "\0junk")
    with pytest.raises(RuntimeError) as info:
        hp.load_chip_calibration(str(tmp_path))
    assert str(info.value) == "无法打开标定文件: " + str(tmp_path)


# ---------------------------------------------------------------------------------------------
# Router, layout and transpile settings.

LINE4 = [(0, 1), (1, 2), (2, 3)]
NAN = math.nan

SETTING_CASES = [
    ("sabre_valid", lambda: hp.SABRE(LINE4, [0.9] * 3, [0.99] * 4, decay=0.01), None, None),
    ("sabre_nan_threshold", lambda: hp.SABRE(LINE4, fidelity_threshold=NAN), ValueError,
     "fidelity_threshold must be a number, got nan"),
    ("sabre_nan_fidelity_weight", lambda: hp.SABRE(LINE4, fidelity_weight=NAN), ValueError,
     "fidelity_weight must be a number, got nan"),
    ("sabre_nan_weight", lambda: hp.SABRE(LINE4, weight=NAN), ValueError,
     "weight must be a number, got nan"),
    ("sabre_nan_decay", lambda: hp.SABRE(LINE4, decay=NAN), ValueError,
     "decay must be a number, got nan"),
    ("sabre_short_edge_fidelities", lambda: hp.SABRE(LINE4, [0.9, 0.9], target_bits=[0, 1]),
     ValueError, "ChipCalibration: coupling_list size (3) != edge_fidelities size (2)"),
    ("sabre_short_single_fidelities", lambda: hp.SABRE(LINE4, [], [0.99] * 3), ValueError,
     "single_qubit_fidelities has 3 entries, but coupling_list reaches qubit 3"),
    ("sabre_routing_nan_decay",
     lambda: hp.sabre_routing([hp.CX([0, 1])], LINE4, decay=NAN), ValueError,
     "decay must be a number, got nan"),
    ("sabre_routing_huge_extension",
     lambda: hp.sabre_routing([hp.CX([0, 3])], LINE4, extension_size=2**31 - 1), None, None),
    ("dense_valid", lambda: hp.dense_layout_mapping([hp.CX([0, 1])], LINE4, [], [], 2), None, None),
    ("dense_target_beyond_num_logical",
     lambda: hp.dense_layout_mapping([hp.CX([0, 5])], LINE4 + [(3, 4), (4, 5)], [], [], 2),
     ValueError, "Logical qubit 5 of gate cx is not below num_logical (2)"),
    ("dense_nan_weight",
     lambda: hp.dense_layout_mapping([hp.CX([0, 1])], LINE4, [], [], 2, NAN), ValueError,
     "fidelity_weight must be a number, got nan"),
    ("transpile_nan_weight",
     lambda: hp.transpile_from_ir([hp.CX([0, 1])], 2, BASIS, 1, LINE4, fidelity_weight=NAN),
     ValueError, "fidelity_weight must be a number, got nan"),
    ("transpile_negative_num_qubits",
     lambda: hp.transpile_from_ir([hp.CX([0, 1])], -1, BASIS, 1, LINE4), ValueError,
     "num_qubits must be in [0, 1048576], got -1"),
    ("transpile_num_qubits_at_the_bound",
     lambda: hp.transpile_from_ir([hp.CX([0, 1])], 2**20, BASIS, 1, LINE4), None, None),
    ("transpile_num_qubits_beyond_the_bound",
     lambda: hp.transpile_from_ir([hp.CX([0, 1])], 2**20 + 1, BASIS, 1, LINE4), ValueError,
     "num_qubits must be in [0, 1048576], got 1048577"),
    ("transpile_num_qubits_beyond_int",
     lambda: hp.transpile_from_ir([hp.CX([0, 1])], 2**31, BASIS), ValueError,
     "num_qubits must be in [0, 1048576], got 2147483648"),
    ("transpile_num_qubits_far_below_int",
     lambda: hp.transpile_from_ir([hp.CX([0, 1])], -10**30, BASIS), ValueError,
     "num_qubits must be in [0, 1048576], got -1000000000000000000000000000000"),
    ("transpile_na_valid_num_qubits",
     lambda: hp.transpile_na_from_ir([hp.CX([0, 1])], 2, BASIS + ["cz"], na_device()), None,
     None),
    ("transpile_na_negative_num_qubits",
     lambda: hp.transpile_na_from_ir([hp.CX([0, 1])], -3, BASIS + ["cz"], na_device()),
     ValueError, "num_qubits must be in [0, 1048576], got -3"),
    ("transpile_na_num_qubits_beyond_int",
     lambda: hp.transpile_na_from_ir([hp.CX([0, 1])], 10**12, BASIS + ["cz"], na_device()),
     ValueError, "num_qubits must be in [0, 1048576], got 1000000000000"),
    ("transpile_na_user_move",
     lambda: hp.transpile_na_from_ir([hp.H([0]), hp.Move([0], [0.0, 10.0])], 2,
                                     BASIS + ["cz"], na_device()),
     ValueError, "operation move is a MOVE: MOVE operations are placed by routing, not given "
                 "in the circuit"),
]


@pytest.mark.parametrize("case", SETTING_CASES, ids=[c[0] for c in SETTING_CASES])
def test_settings(case):
    _, call, error, message = case
    if error is None:
        call()
        return
    with pytest.raises(error) as info:
        call()
    assert str(info.value) == message


def test_num_qubits_within_the_range_is_returned_as_given():
    def described(result):
        return [(op.name, op.targets, op.arg_value) for op in result.basis_gate_list]

    ops = [hp.H([0]), hp.CX([0, 2]), hp.RZ([1], [0.4])]
    base = hp.transpile_from_ir(ops, 3, BASIS, 1, LINE4)
    for num_qubits in (0, 3, 2**20):
        result = hp.transpile_from_ir(ops, num_qubits, BASIS, 1, LINE4)
        assert result.num_qubits == num_qubits
        assert described(result) == described(base)


def test_na_routing_refuses_user_moves(gate_module):
    with pytest.raises(ValueError, match="operation move is a MOVE"):
        hp.na_routing([hp.Move([0], [0.0, 10.0])], na_device(), 2, True)
    assert gate_module.calls == []


# ---------------------------------------------------------------------------------------------
# MCTS search options.

MCTS_CASES = [
    ("defaults", lambda t: None, None),
    ("score_layer_zero", lambda t: setattr(t, "score_layer", 0), None),
    ("score_layer_negative", lambda t: setattr(t, "score_layer", -1),
     "score_layer must be 0 or more, got -1"),
    ("no_rollouts", lambda t: setattr(t, "mode_sim", ["fix_cx_num", [0, 10]]),
     "mode_sim rollouts and window must be at least 1, got (0, 10)"),
    ("no_window", lambda t: setattr(t, "mode_sim", ["fix_cx_num", [50, 0]]),
     "mode_sim rollouts and window must be at least 1, got (50, 0)"),
    ("nan_exploration", lambda t: setattr(t, "select_mode", ["KS", NAN]),
     "select_mode constant must be a number, got nan"),
    ("nan_decay", lambda t: setattr(t, "score_decay_rate_size", NAN),
     "score_decay_rate_size must be a number, got nan"),
]


@pytest.mark.parametrize("case", MCTS_CASES, ids=[c[0] for c in MCTS_CASES])
def test_mcts_settings(case, gate_module):
    from test_mcts_routing import NO_SWAP_GATES, identity, line, search_tree_of

    _, mutate, message = case
    tree = search_tree_of(NO_SWAP_GATES, 3)
    mutate(tree)
    call = lambda: hp.CppMCTSRouting().execute_routing(tree, line(3), identity(3), 3, [])
    if message is None:
        operations, layout = call()
        assert [op.name for op in operations] == ["h", "cx", "rz", "cz"]
        return
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == message
    assert gate_module.calls == []


@pytest.mark.parametrize("layout", [{0: 0, 1: "1", 2: 2}, {0: 0, "1": 1, 2: 2}, {0: 0.5}],
                         ids=["str_value", "str_key", "float_value"])
def test_mcts_initial_layout_types(layout, gate_module):
    from test_mcts_routing import NO_SWAP_GATES, identity, line, search_tree_of

    router = hp.CppMCTSRouting()
    _, valid = router.execute_routing(search_tree_of(NO_SWAP_GATES, 3), line(3), identity(3), 3, [])
    assert valid == identity(3)
    with pytest.raises(TypeError, match="^initial_layout must map int to int$"):
        router.execute_routing(search_tree_of(NO_SWAP_GATES, 3), line(3), layout, 3, [])


# ---------------------------------------------------------------------------------------------
# Messages that name the input.

MESSAGE_CASES = [
    ("sabre_initial_mapping_valid",
     lambda: hp.sabre_initial_mapping([hp.CX([0, 1])], LINE4), None, None),
    ("sabre_initial_mapping_largest_int",
     lambda: hp.sabre_initial_mapping([hp.CX([0, 2**31 - 1])], LINE4), ValueError,
     "Logical qubit 2147483647 of gate cx is too large to count qubits up to"),
    ("greedy_empty_chip", lambda: hp.GreedyRouting([]).execute([hp.CX([0, 1])]), ValueError,
     "Logical qubit out of range in gate: cx (qubit 1, the coupling list couples no qubits)"),
    ("greedy_largest_int_id", lambda: hp.GreedyRouting([(0, 2**31 - 1)]), ValueError,
     "Qubit id too large in coupling_list: 2147483647"),
    ("greedy_valid", lambda: hp.GreedyRouting(LINE4).execute([hp.CX([0, 3])]), None, None),
    ("na_qubit_beyond_qbit_num", lambda: hp.na_routing([hp.H([5])], na_device(), 2), RuntimeError,
     "logical qubit 5 has no storage mapping: it is not below qbit_num (2)"),
    ("na_storage_without_readout",
     lambda: hp.na_routing([hp.H([0]), hp.H([1])],
                           dict(na_device(), readout_error={"S0": 0.01}), 2),
     RuntimeError,
     "logical qubit 1 has no storage mapping: 1 of 2 storage sites have a readout_error entry, "
     "none for S1"),
    ("optimize_negative_qubit", lambda: hp.optimize([hp.CX([0, -3])], 1), IndexError,
     "Invalid qubit index -3 in operation: cx"),
    ("qpu_cfg_wrong_type", lambda: hp.na_routing([], dict(na_device(), storage_area="S0"), 0),
     TypeError, 'qpu_cfg["storage_area"] must be a list of str'),
]


@pytest.mark.parametrize("case", MESSAGE_CASES, ids=[c[0] for c in MESSAGE_CASES])
def test_messages_name_the_input(case, gate_module):
    _, call, error, message = case
    if error is None:
        call()
        return
    with pytest.raises(error) as info:
        call()
    assert str(info.value) == message
