"""Test-only stand-in of zu_vexa.common.krvs."""
