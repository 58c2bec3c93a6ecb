"""Stand-in for the outside translation-preparation module (filled in as the page needs it)."""
