gate g(theta, phi) a, b {
  U(theta, phi, 0) a;
  cx a, b;
  reset b;
  barrier a, b;
}
opaque op(t) a;
opaque op2 a, b;
g(1.5, -2) q[0], q[1];
