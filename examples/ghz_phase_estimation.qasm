// A three-qubit GHZ state, a user-defined controlled rotation and a small phase kickback,
// measured into a classical register. Read by qasm_to_ir and printed back as OpenQASM.
OPENQASM 3.0;
include "stdgates.inc";

qubit[3] q;
qubit[1] anc;
bit[3] c;

// A parameterised gate defined in the text; its calls expand into built-in gates.
gate kick(theta) a, b {
    h a;
    cp(theta) a, b;
    h a;
}

h q[0];
cx q[0], q[1];
cx q[1], q[2];
barrier q;

x anc[0];
kick(pi / 4) q[0], anc[0];
ctrl @ rz(pi / 8) q[1], anc[0];
inv @ s q[2];

c = measure q;
