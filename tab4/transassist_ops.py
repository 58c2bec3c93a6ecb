"""Stand-in for the outside translation-assist module (filled in as callers need it)."""
