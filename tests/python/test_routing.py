"""The routing and layout API as it reaches Python: classes, keyword names and defaults,
docstrings, accepted argument types, errors, and which objects are shared or copied."""

import pytest

import high_performance as hp

LINE4 = [(0, 1), (1, 2), (2, 3)]


def stored(text, indent):
    """A docstring as the module stores it: leading line break, every non-empty line indented,
    a final line break followed by the indentation."""
    pad = " " * indent
    lines = [pad + line if line else "" for line in text.split("\n")]
    return "\n" + "\n".join(lines) + "\n" + pad


SABRE_INIT_DOC = """Construct a SABRE router.

Args:
    coupling_list (list[tuple[int, int]]): Physical qubit connectivity
        graph.
    edge_fidelities (list[float], optional): Edge fidelity values
        corresponding to coupling_list. Empty means not used.
    single_qubit_fidelities (list[float], optional): Single-qubit
        fidelity array indexed by physical qubit ID. Empty means not used.
    layout_method (str, optional): Initial layout method: "vf2_layout"
        (default) or "dense_layout".
    target_bits (list[int], optional): Target physical qubit IDs. When
        non-empty, all-1q circuits map to these qubits and 2q circuits
        route on the induced subgraph of edges between them.
    fidelity_threshold (float, optional): Fidelity threshold for
        filtering low-fidelity edges. Negative value means adaptive
        calculation (mean - std, clamped to [0.3, 0.9]).
        Defaults to -1.0 (adaptive).
    fidelity_weight (float, optional): DenseLayout fidelity weight in [0, 1].
        0.0 = pure density, 1.0 = pure fidelity. Defaults to 0.5.
    extension_size (int, optional): Size of the lookahead set.
        Defaults to 20.
    weight (float, optional): Weight between front layer and lookahead
        cost. Defaults to 0.5.
    decay (float, optional): SWAP decay coefficient. Defaults to 0.001."""

SABRE_EXECUTE_DOC = """Execute SABRE routing.

Args:
    gates_list (list[BaseOperation]): Logical operation sequence
        (may contain measure gates).

Returns:
    None"""

FINAL_DOC = """Get the final logical-to-physical mapping after routing.

Returns:
    list[int]: The index is logical qubit and value is physical qubit."""

INITIAL_DOC = """Get the initial logical-to-physical mapping.

Must be called after execute().

Returns:
    list[int]: The index is logical qubit and value is physical qubit."""

PHYSICAL_DOC = """Get the sequence of mapped physical gates after routing (including measures).

Returns:
    list[BaseOperation]: The physical gate sequence."""

INITIAL_MAPPING_DOC = """Get the initial mapping using the SABRE algorithm.

Args:
    gates_list (list[GateOperation]): Logical gate sequence.
    coupling_list (list[tuple[int, int]]): Physical qubit coupling list.
    initial_layout (list[int], optional): Starting layout for SABRE.
        Defaults to empty.

Returns:
    list[int]: The initial logical-to-physical mapping."""

SABRE_ROUTING_DOC = """Execute SABRE routing.

Args:
    gates_list (list[BaseOperation]): Logical operation sequence.
    coupling_list (list[tuple[int, int]]): Physical qubit coupling list.
    edge_fidelities (list[float], optional): Edge fidelity array
        (corresponds to coupling_list). Empty means no fidelity.
    single_qubit_fidelities (list[float], optional): Single-qubit
        fidelity array. Empty means not used.
    layout_method (str, optional): Initial layout method: "vf2_layout"
        (default) or "dense_layout".
    target_bits (list[int], optional): Target physical qubit IDs. When
        non-empty, all-1q circuits map to these qubits and 2q circuits
        route on the induced subgraph of edges between them.
    fidelity_threshold (float, optional): Fidelity threshold for
        filtering low-fidelity edges. Negative value means adaptive
        calculation (mean - std, clamped to [0.3, 0.9]).
        Defaults to -1.0 (adaptive).
    fidelity_weight (float, optional): DenseLayout fidelity weight in [0, 1].
        Defaults to 0.5.
    extension_size (int, optional): Size of the lookahead set.
        Defaults to 20.
    weight (float, optional): Weight between front layer and lookahead cost.
        Defaults to 0.5.
    decay (float, optional): SWAP decay coefficient. Defaults to 0.001.

Returns:
    list[BaseOperation]: The routed physical operation sequence."""

DENSE_DOC = """Compute initial layout using DenseLayout + SABRE refinement.

Two-step process:
1. DenseLayout: find the densest connected subgraph in the coupling map
2. SABRE refinement: use forward-backward routing to optimize qubit arrangement

Args:
    gates_list (list[GateOperation]): Logical gate sequence.
    coupling_list (list[tuple[int, int]]): Physical coupling list (directed).
    edge_fidelities (list[float]): Edge fidelities corresponding to coupling_list.
        Pass empty list to disable fidelity-aware scoring.
    single_qubit_fidelities (list[float]): Single-qubit fidelity array
        indexed by physical qubit ID.
    num_logical (int): Number of logical qubits declared in the circuit.
    fidelity_weight (float, optional): Fidelity weight in [0, 1] for subgraph scoring.
        0.0 = pure density, 1.0 = pure fidelity. Defaults to 0.5.

Returns:
    list[int]: The initial logical-to-physical mapping."""

VF2_DOC = """Compute initial layout using VF2 subgraph isomorphism.

Attempts to find a "perfect" embedding where all two-qubit gates can
execute directly on the coupling graph without any SWAP. If multiple
valid embeddings exist, the one with the lowest error rate is chosen.
Returns an empty list if no perfect embedding is found.

Args:
    gates_list (list[GateOperation]): Logical gate sequence.
    coupling_list (list[tuple[int, int]]): Physical coupling list (directed).
    edge_fidelities (list[float]): Edge fidelities corresponding to
        coupling_list. Pass empty list to disable fidelity-aware scoring.
    single_qubit_fidelities (list[float]): Single-qubit fidelity array
        indexed by physical qubit ID.
    num_logical (int): Number of logical qubits declared in the circuit.

Returns:
    list[int]: The initial logical-to-physical mapping, or empty if
    no perfect embedding exists."""

LOAD_TAIL = """

Args:
    csv_path (str): Path to the calibration CSV file.

Returns:
    ChipCalibration: Parsed calibration data."""


@pytest.mark.parametrize(
    "obj, signature, text, indent",
    [
        (hp.SABRE.__init__,
         "__init__(self, coupling_list: collections.abc.Sequence[tuple[int, int]], "
         "edge_fidelities: collections.abc.Sequence[float] = [], "
         "single_qubit_fidelities: collections.abc.Sequence[float] = [], "
         "layout_method: str = 'vf2_layout', target_bits: collections.abc.Sequence[int] = [], "
         "fidelity_threshold: float = -1.0, fidelity_weight: float = 0.5, "
         "extension_size: int = 20, weight: float = 0.5, decay: float = 0.001) -> None",
         SABRE_INIT_DOC, 12),
        (hp.SABRE.execute,
         "execute(self, gates_list: collections.abc.Sequence[high_performance.BaseOperation])"
         " -> None", SABRE_EXECUTE_DOC, 12),
        (hp.SABRE.get_final_mapping, "get_final_mapping(self) -> list[int]", FINAL_DOC, 12),
        (hp.SABRE.get_initial_mapping, "get_initial_mapping(self) -> list[int]", INITIAL_DOC, 12),
        (hp.SABRE.get_physical_gates,
         "get_physical_gates(self) -> list[high_performance.BaseOperation]", PHYSICAL_DOC, 12),
        (hp.sabre_initial_mapping,
         "sabre_initial_mapping(gates_list: collections.abc.Sequence[high_performance."
         "GateOperation], coupling_list: collections.abc.Sequence[tuple[int, int]], "
         "initial_layout: collections.abc.Sequence[int] = []) -> list[int]",
         INITIAL_MAPPING_DOC, 8),
        (hp.sabre_routing,
         "sabre_routing(gates_list: collections.abc.Sequence[high_performance.BaseOperation], "
         "coupling_list: collections.abc.Sequence[tuple[int, int]], "
         "edge_fidelities: collections.abc.Sequence[float] = [], "
         "single_qubit_fidelities: collections.abc.Sequence[float] = [], "
         "layout_method: str = 'vf2_layout', target_bits: collections.abc.Sequence[int] = [], "
         "fidelity_threshold: float = -1.0, fidelity_weight: float = 0.5, "
         "extension_size: int = 20, weight: float = 0.5, decay: float = 0.001) -> list",
         SABRE_ROUTING_DOC, 8),
        (hp.dense_layout_mapping,
         "dense_layout_mapping(gates_list: collections.abc.Sequence[high_performance."
         "GateOperation], coupling_list: collections.abc.Sequence[tuple[int, int]], "
         "edge_fidelities: collections.abc.Sequence[float], "
         "single_qubit_fidelities: collections.abc.Sequence[float], num_logical: int, "
         "fidelity_weight: float = 0.5) -> list[int]", DENSE_DOC, 8),
        (hp.vf2_layout_mapping,
         "vf2_layout_mapping(gates_list: collections.abc.Sequence[high_performance."
         "GateOperation], coupling_list: collections.abc.Sequence[tuple[int, int]], "
         "edge_fidelities: collections.abc.Sequence[float], "
         "single_qubit_fidelities: collections.abc.Sequence[float], num_logical: int)"
         " -> list[int]", VF2_DOC, 8),
    ],
    ids=lambda value: getattr(value, "__name__", None) if callable(value) else None,
)
def test_signatures_and_docstrings(obj, signature, text, indent):
    assert obj.__doc__.startswith(signature)
    assert obj.__doc__.endswith(stored(text, indent))


def test_load_docstring_and_class_docstrings():
    doc = hp.load_chip_calibration.__doc__
    assert doc.startswith("load_chip_calibration(csv_path: str) -> high_performance.ChipCalibration")
    first = doc.split("\n")[2]
    assert first.startswith("        Load chip calibration data from a CSV file (")
    assert first.endswith(").")
    assert doc.endswith(stored("X" + LOAD_TAIL, 8)[len("\n        X"):])
    assert hp.ChipCalibration.__doc__ == (
        "Chip calibration data: coupling graph + edge fidelities + single-qubit fidelities")
    assert hp.SABRE.__doc__ == "SABRE quantum routing algorithm"
    assert hp.GreedyRouting.__doc__ == (
        "Greedy blocked-gate routing: insert a SWAP only when a gate is blocked")
    for undocumented in (hp.GreedyRouting.execute, hp.GreedyRouting.get_physical_gates,
                         hp.GreedyRouting.__init__, hp.ChipCalibration.__init__):
        assert "\n\n" not in undocumented.__doc__.strip()


class TestChipCalibration:
    def test_sizes_must_agree(self):
        with pytest.raises(ValueError) as info:
            hp.ChipCalibration([(0, 1)], [], [0.9, 0.9])
        assert str(info.value) == (
            "ChipCalibration: coupling_list size (1) != edge_fidelities size (0)")
        empty = hp.ChipCalibration([], [], [])
        assert (empty.coupling_list, empty.edge_fidelities, empty.single_qubit_fidelities) == (
            [], [], [])

    def test_properties_copy_on_read_and_replace_on_write(self):
        chip = hp.ChipCalibration(coupling_list=[[0, 1], (1, 2)], edge_fidelities=[0.9, 0.8],
                                  single_qubit_fidelities=[])
        assert chip.coupling_list == [(0, 1), (1, 2)]
        chip.coupling_list.append((5, 6))
        assert chip.coupling_list == [(0, 1), (1, 2)]
        chip.edge_fidelities = []  # no size check on assignment
        assert chip.edge_fidelities == []
        chip.single_qubit_fidelities = (0.5, 1)
        assert chip.single_qubit_fidelities == [0.5, 1.0]
        with pytest.raises(TypeError):
            chip.coupling_list = [(0, 1, 2)]
        assert chip.coupling_list == [(0, 1), (1, 2)]

    def test_bad_items(self):
        with pytest.raises(TypeError):
            hp.ChipCalibration([(0, 1, 2)], [0.9], [])
        with pytest.raises(TypeError):
            hp.ChipCalibration("01", [], [])


class TestLoadChipCalibration:
    def test_reads_a_file(self, tmp_path):
        path = tmp_path / "chip.csv"
        path.write_text('id,name,a,b,fidelity,edges\n0,Q0,x,x,0.99,"0_1:0.98, 0_2 : 0.97"\n'
                        "1,Q1,x,x,,\n2,Q2,x,x,0.95,\n")
        chip = hp.load_chip_calibration(csv_path=str(path))
        assert isinstance(chip, hp.ChipCalibration)
        assert chip.coupling_list == [(0, 1), (0, 2)]
        assert chip.edge_fidelities == [0.98, 0.97]
        assert chip.single_qubit_fidelities == [0.99, 0.0, 0.95]

    def test_missing_file(self, tmp_path):
        path = str(tmp_path / "missing.csv")
        with pytest.raises(RuntimeError) as info:
            hp.load_chip_calibration(path)
        assert str(info.value) == "无法打开标定文件: " + path


class TestSabre:
    def test_keywords_and_conversions(self):
        router = hp.SABRE(coupling_list=LINE4, edge_fidelities=[], single_qubit_fidelities=[],
                          layout_method="dense_layout", target_bits=[], fidelity_threshold=1,
                          fidelity_weight=0.5, extension_size=20, weight=0.5, decay=0.001)
        assert router.get_final_mapping() == []
        assert router.get_initial_mapping() == []
        assert router.get_physical_gates() == []
        with pytest.raises(TypeError):
            hp.SABRE(LINE4, extension_size=2.5)
        with pytest.raises(TypeError):
            hp.SABRE(LINE4, layout_method=None)
        with pytest.raises(TypeError):
            hp.SABRE(LINE4, target_bits=[2**40])

    def test_execute_shares_measurements_and_results(self):
        router = hp.SABRE([(0, 1), (1, 2)], single_qubit_fidelities=[0.9, 0.99, 0.0])
        h = hp.H([4])
        measure = hp.Measure([4])
        assert router.execute(gates_list=[h, measure]) is None
        out = router.get_physical_gates()
        assert [type(op) for op in out] == [hp.H, hp.Measure]
        assert [op.targets for op in out] == [[1], [1]]
        assert out[1].cbits == [4]
        assert measure.targets == [0]  # renumbered in place: the router shares the object
        assert h.targets == [4]
        assert router.get_final_mapping() == [-1, -1, -1, -1, 1]
        assert router.get_initial_mapping() == [-1, -1, -1, -1, 1]
        out[0].targets = [2]
        assert router.get_physical_gates()[0].targets == [2]
        assert router.get_physical_gates()[0] is out[0]

    def test_errors(self):
        router = hp.SABRE(LINE4)
        with pytest.raises(ValueError, match="^SABRE routing does not accept null BaseOperation "
                                             "pointers$"):
            router.execute([hp.H([0]), None])
        emptied = hp.Measure([0])
        emptied.targets = []
        with pytest.raises(ValueError, match="^Measure targets must have exactly 1 qubit$"):
            router.execute([hp.H([0]), emptied])
        with pytest.raises(ValueError, match="^target_bits do not form a connected graph$"):
            hp.SABRE([(0, 1), (5, 6)], target_bits=[0, 1, 5, 6]).execute([hp.CX([0, 1])])


class TestGreedyRouting:
    def test_routes_and_returns_plain_gates(self):
        router = hp.GreedyRouting(coupling_list=LINE4)
        assert router.execute(gates_list=[hp.CX([0, 3]), hp.H([0])], initial_l2p=[]) is None
        out = router.get_physical_gates()
        assert all(type(g) is hp.GateOperation for g in out)
        assert [(g.name, g.targets) for g in out] == [
            ("swap", [0, 1]), ("swap", [1, 2]), ("cx", [2, 3]), ("h", [2])]
        assert router.logic2phy == [2, 0, 1, 3]
        assert router.phy2logic == [1, 2, 0, 3]
        router.logic2phy.append(9)
        assert router.logic2phy == [2, 0, 1, 3]
        with pytest.raises(AttributeError):
            router.logic2phy = []

    def test_rejects(self):
        router = hp.GreedyRouting(LINE4)
        with pytest.raises(TypeError):
            router.execute([hp.Measure([0])])
        with pytest.raises(TypeError):
            router.execute([None])
        with pytest.raises(ValueError, match="^GreedyRouting needs one or two distinct qubits"
                                             " for gate: ccx$"):
            router.execute([hp.CCX([0, 1, 2])])
        with pytest.raises(RuntimeError, match="no path between blocked gate physical qubits"):
            hp.GreedyRouting([(0, 1), (2, 3)]).execute([hp.CX([0, 2])])


class TestSabreRouting:
    def test_copies_and_keeps_classical_bits(self):
        cx = hp.CX([0, 2])
        measure = hp.Measure([2], [7])
        s = hp.S([1])
        out = hp.sabre_routing(gates_list=[cx, s, measure], coupling_list=LINE4)
        assert cx.targets == [0, 2] and measure.targets == [2]
        assert all(op is not cx and op is not measure for op in out)
        assert type(out[-1]) is hp.Measure and out[-1].cbits == [7]
        assert hp.CX in [type(op) for op in out]
        rebuilt_s = [op for op in out if type(op) is hp.S]
        assert rebuilt_s and rebuilt_s[0].hermitian is False

    def test_mid_circuit_measurement_stays_in_place(self):
        out = hp.sabre_routing([hp.X([0]), hp.Measure([0], [1]), hp.X([0]), hp.CX([0, 1])], LINE4)
        assert [type(op) for op in out] == [hp.X, hp.Measure, hp.X, hp.CX]
        assert out[1].cbits == [1] and out[1].targets == out[0].targets == out[2].targets

    def test_null_and_tuple_input(self):
        with pytest.raises(ValueError, match="^sabre_routing received a null BaseOperation$"):
            hp.sabre_routing([None], [(0, 1)])
        out = hp.sabre_routing((hp.CX([0, 1]),), ((0, 1),), layout_method="dense_layout")
        assert [type(op) for op in out] == [hp.CX, hp.Measure, hp.Measure]


class TestLayouts:
    def test_keywords_and_results(self):
        gates = [hp.CX([0, 1]), hp.CX([1, 2])]
        assert hp.sabre_initial_mapping(gates_list=gates, coupling_list=LINE4,
                                        initial_layout=[1, 2, 3]) == [1, 2, 3]
        assert hp.dense_layout_mapping(gates_list=gates, coupling_list=LINE4, edge_fidelities=[],
                                       single_qubit_fidelities=[], num_logical=3,
                                       fidelity_weight=0.5) == [0, 1, 2]
        layout = hp.vf2_layout_mapping(gates_list=gates, coupling_list=[(10, 11), (11, 12)],
                                       edge_fidelities=[], single_qubit_fidelities=[],
                                       num_logical=3)
        assert sorted(layout) == [10, 11, 12] and layout[1] == 11
        assert hp.vf2_layout_mapping([hp.CX([0, 1]), hp.CX([1, 2]), hp.CX([2, 0])], LINE4, [],
                                     [], 3) == []

    @pytest.mark.parametrize("call", [
        lambda g: hp.sabre_initial_mapping(g, LINE4),
        lambda g: hp.dense_layout_mapping(g, LINE4, [], [], 2),
        lambda g: hp.vf2_layout_mapping(g, LINE4, [], [], 2),
    ])
    def test_gate_lists_only(self, call):
        with pytest.raises(TypeError):
            call([hp.CX([0, 1]), hp.Measure([0])])

    def test_validation_errors(self):
        with pytest.raises(ValueError, match="^coupling_list is empty$"):
            hp.dense_layout_mapping([hp.CX([0, 1])], [], [], [], 2)
        with pytest.raises(ValueError, match=r"^edge_fidelities size \(1\) != coupling_list size"
                                             r" \(3\)$"):
            hp.vf2_layout_mapping([hp.CX([0, 1])], LINE4, [0.9], [], 2)
        with pytest.raises(ValueError, match="is not below num_logical"):
            hp.vf2_layout_mapping([hp.CX([0, 3])], LINE4, [], [], 2)
