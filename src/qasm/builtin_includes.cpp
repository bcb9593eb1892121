/*
 * Defines the two built-in include texts declared in the header as string views over raw string
 * literals. Each text therefore lives in static storage for the whole run, and its quotes, slashes
 * and line breaks need no escaping.
 */
#include "qasm/builtin_includes.hpp"

namespace qasm {

// Served byte for byte; the trailing blanks of the second text are part of it.
const std::string_view stdgatesIncludeText =
    R"qasm(// four parameter controlled-U gate with relative phase
gate cu(theta, phi, lambda, gamma) c, t { p(gamma) c; ctrl @ U(theta, phi, lambda) c, t; }
)qasm";

// c4x calls c3x and c3sqrtx, which are defined earlier in this same text. u1, u2, cx and cu1 are
// used here but not defined in it, just as the cu of the other text uses p and U.
const std::string_view qelib1IncludeText = R"qasm(gate rccx a, b, c {
  u2(0, pi) c; u1(pi/4) c; 
  cx b, c; u1(-pi/4) c; 
  cx a, c; u1(pi/4) c; 
  cx b, c; u1(-pi/4) c; 
  u2(0, pi) c; 
}
gate rc3x a,b,c,d {
  u2(0,pi) d; u1(pi/4) d; 
  cx c,d; u1(-pi/4) d; u2(0,pi) d; 
  cx a,d; u1(pi/4) d; 
  cx b,d; u1(-pi/4) d; 
  cx a,d; u1(pi/4) d; 
  cx b,d; u1(-pi/4) d; 
  u2(0,pi) d; u1(pi/4) d; 
  cx c,d; u1(-pi/4) d; 
  u2(0,pi) d; 
}
gate c3x a,b,c,d {
  h d; cu1(-pi/4) a,d; h d; 
  cx a,b; 
  h d; cu1(pi/4) b,d; h d; 
  cx a,b; 
  h d; cu1(-pi/4) b,d; h d; 
  cx b,c; 
  h d; cu1(pi/4) c,d; h d; 
  cx a,c; 
  h d; cu1(-pi/4) c,d; h d; 
  cx b,c; 
  h d; cu1(pi/4) c,d; h d; 
  cx a,c; 
  h d; cu1(-pi/4) c,d; h d; 
}
gate c3sqrtx a,b,c,d {
  h d; cu1(-pi/8) a,d; h d; 
  cx a,b; 
  h d; cu1(pi/8) b,d; h d; 
  cx a,b; 
  h d; cu1(-pi/8) b,d; h d; 
  cx b,c; 
  h d; cu1(pi/8) c,d; h d; 
  cx a,c; 
  h d; cu1(-pi/8) c,d; h d; 
  cx b,c; 
  h d; cu1(pi/8) c,d; h d; 
  cx a,c; 
  h d; cu1(-pi/8) c,d; h d; 
}
gate c4x a,b,c,d,e {
  h e; cu1(-pi/2) d,e; h e; 
  c3x a,b,c,d; 
  h e; cu1(pi/2) d,e; h e; 
  c3x a,b,c,d; 
  c3sqrtx a,b,c,e; 
}
)qasm";

}  // namespace qasm
