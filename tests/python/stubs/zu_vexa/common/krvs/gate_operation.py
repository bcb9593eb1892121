"""Test-only stand-in for the platform module that builds the platform's operation objects.

`create_gate(name, targets, params)` records every call in `calls` (as received, so tests can
check the argument types) and returns a `StandInGate`. Setting `fail_on` to a gate name makes
the call for that name raise `LookupError`.
"""

calls = []
fail_on = None


class StandInGate:
    """What create_gate returns: the three arguments, kept as given."""

    def __init__(self, name, targets, params):
        self.name = name
        self.targets = targets
        self.params = params

    def __repr__(self):
        return f"StandInGate({self.name!r}, {self.targets!r}, {self.params!r})"


def create_gate(name, targets, params):
    calls.append((name, targets, params))
    if fail_on is not None and name == fail_on:
        raise LookupError(f"stand-in refuses {name}")
    return StandInGate(name, targets, params)
