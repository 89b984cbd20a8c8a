"""Content builders of the bundled demo disc."""
