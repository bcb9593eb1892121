"""Test-only stand-in of the platform module zu_vexa.common.krvs.gate_operation.

The extension imports it at call time and calls create_gate(name, targets, params) once per
operation it returns. Every call is recorded in CALLS (tests clear it); the returned object is
a PlatformGate holding the three arguments as given.
"""

CALLS = []


class PlatformGate:
    """What the stand-in's create_gate returns: the arguments of the call, untouched."""

    def __init__(self, name, targets, params):
        self.name = name
        self.targets = targets
        self.params = params

    def __repr__(self):
        return f"PlatformGate({self.name!r}, {self.targets!r}, {self.params!r})"


def create_gate(name, targets, params):
    CALLS.append((name, targets, params))
    return PlatformGate(name, targets, params)
