"""Checks a screenshot of a load dialog against what the dialog says about itself.

    check_load_dialogs.py SCREENSHOT.png DESCRIPTION SCALE "X Y W H"

DESCRIPTION holds the demo's lines for the dialog ("shown", "ratio", "control", "mnemonic",
"clipped"); the last argument is the dialog's client rectangle as the X server reports it. Checked:
the dialog is mapped where it says, at the scale asked for, wholly on screen and not blank; every
control lies inside it, is painted, is as wide as it asks to be and overlaps no other; no line of a
list runs past its right edge; the buttons sit in a row at the bottom right, OK first; the mnemonics
differ.
"""
import sys

from PIL import Image, ImageStat


def main():
    path, description, scale = sys.argv[1], sys.argv[2], float(sys.argv[3])
    server = tuple(int(value) for value in sys.argv[4].split())
    image = Image.open(path).convert("RGB")
    problems = []
    dialog, ratio, controls, mnemonics = None, None, {}, {}
    for line in open(description):
        fields = line.split()
        if fields[0] == "shown":
            dialog = tuple(int(value) for value in fields[2:6])
        elif fields[0] == "ratio":
            ratio = float(fields[1])
        elif fields[0] == "control":
            controls[fields[1]] = tuple(int(value) for value in fields[2:7])
        elif fields[0] == "mnemonic":
            mnemonics[fields[1]] = fields[2]
        elif fields[0] == "clipped" and fields[2] != "0":
            problems.append(f"{fields[2]} lines of {fields[1]} run past its right edge")

    if ratio != scale:
        problems.append(f"device pixel ratio {ratio}, not {scale}")
    if server != dialog:
        problems.append(f"the X server has the dialog at {server}, it says {dialog}")
    x, y, w, h = dialog
    if x < 0 or y < 0 or x + w > image.width or y + h > image.height:
        problems.append(f"dialog {dialog} is not wholly on the {image.width}x{image.height} screen")
    whole = image.crop((x, y, x + w, y + h))
    if max(ImageStat.Stat(whole).stddev) < 10 or len(whole.getcolors(1 << 16) or range(1 << 16)) < 16:
        problems.append("the dialog is blank")

    boxes = []
    for name, (cx, cy, cw, ch, hint) in controls.items():
        if name == "QHeaderView":  # inside the list
            continue
        if cx < x or cy < y or cx + cw > x + w or cy + ch > y + h:
            problems.append(f"{name} {cx},{cy} {cw}x{ch} reaches outside the dialog")
        if cw + 1 < hint:
            problems.append(f"{name} is {cw} wide and needs {hint}: its text is cut off")
        if len(image.crop((cx, cy, cx + cw, cy + ch)).getcolors(1 << 16) or range(1 << 16)) < 3:
            problems.append(f"{name} is not painted")
        for other, (ox, oy, ow, oh) in boxes:
            if cx < ox + ow and ox < cx + cw and cy < oy + oh and oy < cy + ch:
                problems.append(f"{name} overlaps {other}")
        boxes.append((name, (cx, cy, cw, ch)))

    buttons = [controls[name] for name in ("OK", "Cancel") if name in controls]
    if "OK" not in controls:
        problems.append("no OK button")
    margin = 20 * scale
    for bx, by, bw, bh, _ in buttons:
        if by + bh < y + h - margin or by < y + h * 0.8:
            problems.append(f"a button at {bx},{by} is not at the bottom")
        if by != buttons[0][1]:
            problems.append("the buttons are not in one row")
    if buttons and buttons[-1][0] + buttons[-1][2] < x + w - margin:
        problems.append("the buttons are not at the right")
    if len(buttons) == 2 and buttons[0][0] > buttons[1][0]:
        problems.append("Cancel comes before OK")

    letters = list(mnemonics.values())
    for letter in set(letters):
        if letters.count(letter) > 1:
            problems.append(f"mnemonic {letter} is used {letters.count(letter)} times")

    for problem in problems:
        print(f"{path}: {problem}", file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
