"""Test-only stand-in: zu_vexa.common.krvs."""
