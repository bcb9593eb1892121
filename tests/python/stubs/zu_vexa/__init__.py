"""Test-only stand-in for the platform package zu_vexa (never installed)."""
