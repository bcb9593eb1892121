"""load_config_file and load_qasm_to_gate_list as they reach Python: signatures, docstrings,
keyword names, result types, the errors for unreadable paths and lines, and the argument
errors."""

import math

import pytest

import high_performance as hp

CONFIG_DOC = (
    "\n从配置文件中加载量子芯片耦合列表.\n\nArgs:\n    filename (str): 配置文件路径\n\n"
    "Returns:\n    list[tuple[int,int]]: 耦合对列表\n"
)
GATE_LIST_DOC = (
    "\n将QASM文件加载为门操作列表.\n\nArgs:\n    filename (str): QASM文件路径\n\n"
    "Returns:\n    list[GateOperation]: 解析得到的门操作列表\n"
)


@pytest.mark.parametrize(
    "function, signature, doc",
    [
        (hp.load_config_file, "load_config_file(filename: str) -> list[tuple[int, int]]",
         CONFIG_DOC),
        (hp.load_qasm_to_gate_list,
         "load_qasm_to_gate_list(filename: str) -> list[GateOperation]", GATE_LIST_DOC),
    ],
    ids=["load_config_file", "load_qasm_to_gate_list"],
)
def test_signature_and_docstring(function, signature, doc):
    assert function.__doc__ == signature + "\n" + doc


def test_load_config_file(tmp_path):
    path = tmp_path / "chip.cfg"
    path.write_text(
        "# chip\n"
        "coupler_map.C0 = ['Q0', 'Q1']\n"
        "coupler_map.C1 = [\"Q1\", \"Q0\"]\n"
        "coupler_map.C2 = ['Q99999999999', 'Q2']\n"
        "coupler_map.x_1=['Q12','Q3']\n",
        encoding="utf-8",
    )
    pairs = hp.load_config_file(filename=str(path))
    assert pairs == [(0, 1), (1, 0), (12, 3)]
    assert type(pairs) is list and all(type(p) is tuple for p in pairs)


def test_load_qasm_to_gate_list(tmp_path):
    path = tmp_path / "circuit.qasm"
    path.write_text(
        "OPENQASM 2.0;\n"
        'include "qelib1.inc";\n'
        "qreg q[3];\n"
        "\n"
        "// comment\n"
        "h q[0];\n"
        "cx q[0], q[1];\n"
        "u3(pi/2, 0, 2*pi) q[2];\n"
        "CCX q[0],q[1],q[2];\n"
        "not a gate\n",
        encoding="utf-8",
    )
    gates = hp.load_qasm_to_gate_list(filename=str(path))
    assert [type(g) for g in gates] == [hp.GateOperation] * 3
    assert [(g.name, g.targets, g.operation_type) for g in gates] == [
        ("h", [0], hp.OperationType.SINGLE_QUBIT_OPERATION),
        ("cx", [0, 1], hp.OperationType.DOUBLE_QUBIT_OPERATION),
        ("u3", [2], hp.OperationType.SINGLE_QUBIT_OPERATION),
    ]
    assert gates[2].arg_value == pytest.approx([math.pi / 2, 0.0, 2 * math.pi])
    assert all(g.hermitian for g in gates)


LOADERS = [hp.load_config_file, hp.load_qasm_to_gate_list]
LOADER_IDS = ["load_config_file", "load_qasm_to_gate_list"]


@pytest.mark.parametrize("function", LOADERS, ids=LOADER_IDS)
def test_unreadable_paths_raise(function, tmp_path, capfd):
    present = tmp_path / "present"
    present.write_text("h q[0];\ncoupler_map.C0 = ['Q0', 'Q1']\n", encoding="utf-8")
    assert len(function(str(present))) == 1
    absent = str(tmp_path / "absent")
    with pytest.raises(FileNotFoundError) as info:
        function(absent)
    assert info.value.filename == absent
    with pytest.raises(IsADirectoryError) as info:
        function(str(tmp_path))
    assert info.value.filename == str(tmp_path)
    with pytest.raises(ValueError, match="^embedded null byte$"):
        function(str(present) + "\0junk")
    assert capfd.readouterr().err == ""


MALFORMED = [
    ("ccx_on_three", "ccx q[0], q[1], q[2];", "gate ccx on 3 qubits"),
    ("cx_on_one", "cx q[0];", "gate cx on 2 qubits"),
    ("h_on_two", "h q[0], q[1];", "gate h on 1 qubit"),
]


@pytest.mark.parametrize("name, line, fragment", MALFORMED, ids=[m[0] for m in MALFORMED])
def test_malformed_gate_lines_name_their_line(name, line, fragment, tmp_path):
    path = tmp_path / "bad.qasm"
    path.write_text(f"OPENQASM 2.0;\nqreg q[3];\nh q[0];\n{line}\n", encoding="utf-8")
    with pytest.raises(ValueError) as info:
        hp.load_qasm_to_gate_list(str(path))
    assert str(info.value) == (
        f"{path}, line 4: {fragment} does not read as a gate line: {line}")
    path.write_text("OPENQASM 2.0;\nqreg q[3];\nh q[0];\n// " + line + "\n", encoding="utf-8")
    assert [g.name for g in hp.load_qasm_to_gate_list(str(path))] == ["h"]


@pytest.mark.parametrize("function", [hp.load_config_file, hp.load_qasm_to_gate_list],
                         ids=["load_config_file", "load_qasm_to_gate_list"])
def test_argument_must_be_a_str(function, tmp_path):
    with pytest.raises(TypeError):
        function(tmp_path)  # a path object is not a str
    with pytest.raises(TypeError):
        function(b"file.qasm")
    with pytest.raises(TypeError):
        function(path="file.qasm")
    with pytest.raises(TypeError):
        function()


def test_qubit_number_beyond_int_is_an_index_error(tmp_path):
    path = tmp_path / "big.qasm"
    path.write_text("x q[99999999999];\n", encoding="utf-8")
    with pytest.raises(IndexError) as info:
        hp.load_qasm_to_gate_list(str(path))
    assert str(info.value) == f"{path}, line 1: qubit index out of the int range: 99999999999"


def test_non_ascii_file_name(tmp_path):
    path = tmp_path / "线路.qasm"
    path.write_text("x q[1];\n", encoding="utf-8")
    [gate] = hp.load_qasm_to_gate_list(str(path))
    assert (gate.name, gate.targets) == ("x", [1])
