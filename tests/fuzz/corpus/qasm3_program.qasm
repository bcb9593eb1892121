OPENQASM 3.0;
include "stdgates.inc";
const int[32] n = 2 ^ 3;
const float f = sin(pi / 4) * 2.0 + sqrt(2.0);
qubit[n] q;
bit[n] c;
uint[8] k = 0x1F;
bool b = true;
ctrl(2) @ inv @ x q[0], q[1], q[2];
negctrl @ pow(1/2) @ s q[3];
gphase(-pi);
c[0] = measure q[0];
k += 0b101 * 0o17;
if (b != false) { rz(f) q[n - 1]; } else { y q; }
