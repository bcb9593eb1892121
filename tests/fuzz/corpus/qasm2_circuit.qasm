// i 0 2 1
OPENQASM 2.0;
include "qelib1.inc";
qreg q[3];
creg c[3];
h q[0];
cx q[0], q[1];
u3(pi/2, -pi/4, 0.5e-1) q[2];
barrier q;
measure q[0] -> c[0];
measure q -> c;
if (c == 5) x q[1];
reset q[2];
// o 1 0 2
