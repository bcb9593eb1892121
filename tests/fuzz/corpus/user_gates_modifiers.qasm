OPENQASM 3.0;
include "stdgates.inc";
gate rot(theta, phi) a { rz(phi) a; ry(theta / 2) a; rz(-phi) a; }
gate entangle(t) a, b { h a; cx a, b; rzz(t * 0.5) a, b; }
gate layer(t) a, b, c { entangle(t) a, b; entangle(2 * t) b, c; rot(t, pi / 8) c; }
qubit[4] q;
bit[4] c;
layer(0.4636476090008061) q[0], q[1], q[2];
ctrl @ rot(1.1071487177940904, 0.25) q[3], q[0];
negctrl @ x q[2], q[3];
inv @ layer(-0.32175055439664213) q[1], q[2], q[3];
ctrl(2) @ z q[0], q[1], q[2];
inv @ ctrl @ s q[1], q[0];
cp(-1.0471975511965976) q[0], q[3];
reset q[1];
h q;
c = measure q;
