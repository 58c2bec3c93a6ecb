"""A plain reference of what the paste roads keep of a cue's text: the text as
pasted, each line without blanks at its ends, the lines joined without a break
(Japanese runs on), except for a blank between two words of a script written
with blanks and a line break before a line that begins a turn of dialogue."""


def unspaced(c):
    """A character of the scripts written without blanks between words (CJK)."""
    o = ord(c)
    return any(
        a <= o <= b
        for a, b in [
            (0x2E80, 0x2FFF),
            (0x3000, 0x33FF),
            (0x3400, 0x4DBF),
            (0x4E00, 0x9FFF),
            (0xF900, 0xFAFF),
            (0xFE30, 0xFE4F),
            (0xFF00, 0xFFEF),
            (0x20000, 0x3FFFF),
        ]
    )


def dialogue_turn(line):
    """A line that begins a turn of dialogue: "-", "－" or "‐" not starting an arrow or a dash run."""
    return line[0] in "-\uff0d\u2010" and (len(line) == 1 or line[1] not in (line[0], ">"))


def part_text(lines):
    """A cue's text lines as the paste roads write them: as pasted, each line without blanks at its
    ends, joined without a break except for a blank between two words of a script written with blanks
    and a line break before a turn of dialogue; its digits, commas and colons stay as written: a text
    is never mended as a time."""
    out = ""
    for line in lines:
        for piece in line.splitlines():
            piece = piece.strip()
            if not piece:
                continue
            if out and dialogue_turn(piece):
                out += "\n"
            elif out and not unspaced(out[-1]) and not unspaced(piece[0]):
                out += " "
            out += piece
    return out
