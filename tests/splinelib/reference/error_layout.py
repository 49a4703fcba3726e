#!/usr/bin/python3
# The printed form of a library error message, laid out offline from the
# layout rules (not from the library): an empty line; " *** ", the type name
# in 8 columns, " ERROR", the header " <code> from <routine>" and as much of
# the message as fits in 59 minus the header's length, broken before the
# last blank that fits; then continuation lines " *** " plus 9 blanks and up
# to 64 characters, each broken after the last blank among them; then, for
# a message printed below the entry level, the traceback.
#
#   error_layout.py TYPE CODE ROUTINE MESSAGE [LEVEL NAME TYPE CODE]...
# prints the lines (the traceback rows, innermost first, when given).
import sys

NAMES = {3: "WARNING", 4: "FATAL", 5: "TERMINAL", 6: "WARNING", 7: "FATAL"}


def layout(etype, code, routine, text, traceback=()):
    message = ".  " + text
    name = routine.split(" ")[0]
    header = f" {code} from {name}"
    lines = [""]
    room = 59 - len(header)
    start = f" *** {NAMES[etype]:<8} ERROR{header}"
    if len(message) <= room:
        lines.append(start + message)
        rest = None
    else:
        # Break just before the last blank at positions 2..room (1-based).
        cut = max(p for p in range(2, room + 1) if message[p - 1] == " ")
        lines.append(start + message[:cut - 1])
        rest = cut  # 1-based position of the break
    while rest is not None:
        begin = rest + 1  # the line starts just after the break
        if begin <= len(message) and message[begin - 1] == " ":
            begin += 1
        window_end = rest + 64
        if len(message) <= window_end:
            lines.append(" ***          " + message[begin - 1:])
            break
        blanks = [p for p in range(begin + 1, window_end + 1) if message[p - 1] == " "]
        end = blanks[-1] if blanks else window_end
        lines.append(" ***          " + message[begin - 1:end])
        rest = end
    if traceback:
        lines.append(" " * 5 + "Here is a traceback of subprogram calls" + " in reverse order:")
        lines.append(" " * 5 + "Routine name" + " " * 15 + " " + "    Error type  Error code")
        lines.append(" " * 5 + "------------" + "  " + " " * 14 + "    ----------  ----------")
        for level, rname, rtype, rcode in traceback:
            row = f"     {rname:<32}{rtype:>6}      {rcode:>6}"
            if level >= 3:
                row += "    (Called internally)"
            lines.append(row)
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    args = sys.argv[1:]
    rows = []
    rest = args[4:]
    for i in range(0, len(rest), 4):
        rows.append((int(rest[i]), rest[i + 1], int(rest[i + 2]), int(rest[i + 3])))
    sys.stdout.write(layout(int(args[0]), int(args[1]), args[2], args[3], rows))
