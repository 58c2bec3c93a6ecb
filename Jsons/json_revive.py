"""Stand-in for the outside whisper-file revival module (filled in as the page needs it)."""
