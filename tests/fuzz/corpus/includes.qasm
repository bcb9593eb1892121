include "a.inc";
include "self.inc";
include "missing.inc";
