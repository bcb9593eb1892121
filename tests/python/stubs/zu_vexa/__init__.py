"""Test-only stand-in of the platform package zu_vexa."""
