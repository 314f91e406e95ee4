#!/usr/bin/env python3
"""Helpers of the end-to-end test.

  banks-and-keys.py derive SOURCE.Q7M TARGET.Q7M
      writes a bank that differs from SOURCE in every template (other
      control-change numbers) and in the current template number
  banks-and-keys.py compare EXPECTED.Q7M ACTUAL.Q7M
      exit 0 when both hold the same stored and edit templates and the same
      current template, texts compared as the keyboard keeps them (7-bit
      characters); else prints the first difference, exit 1
  banks-and-keys.py compare-split STORED.Q7M EDIT.Q7M ACTUAL.Q7M
      the same, expecting the stored templates of STORED and the edit
      templates and current template of EDIT
  banks-and-keys.py key KEYSYM | click X Y
      a key typed (or a left click) on the X display named by DISPLAY,
      through the XTEST extension, as the user's own input
"""
import ctypes
import sys
import time
import xml.etree.ElementTree as ET


def derive(source, target):
    tree = ET.parse(source)
    root = tree.getroot()
    for n, element in enumerate(root.iter("ccnumber")):
        element.text = str((int(element.text) * 7 + n + 3) % 128)
    for element in root.iter("templateNumber"):
        element.text = str((int(element.text) + 17) % 50)
    body = ET.tostring(root, encoding="unicode")
    with open(target, "w", encoding="utf-8") as out:
        out.write("<!DOCTYPE TK37_TK52CorvaneFile>\n" + body + "\n")


def keyboard_text(text):
    """The text as the keyboard keeps it: 7-bit characters, one '?' for any other."""
    return "".join(c if ord(c) < 0x80 else "?" for c in text)


def flatten(element, prefix=""):
    """Every leaf below element as path -> text, as the keyboard keeps it."""
    leaves = {}
    for child in element:
        path = prefix + "/" + child.tag
        if len(child):
            leaves.update(flatten(child, path))
        else:
            leaves[path] = keyboard_text((child.text or "").strip())
    return leaves


def templates(path):
    root = ET.parse(path).getroot()
    kept = {}
    for child in root:
        if child.tag.startswith("template") or child.tag.startswith("editBuffTemplate"):
            kept[child.tag] = flatten(child)
    for element in root.iter("templateNumber"):
        kept["templateNumber"] = {"": (element.text or "").strip()}
    return kept


def compare(expected_path, actual_path):
    return compare_templates(templates(expected_path), templates(actual_path))


def compare_split(stored_path, edit_path, actual_path):
    stored = templates(stored_path)
    edit = templates(edit_path)
    expected = {k: v for k, v in stored.items() if k.startswith("template") and k != "templateNumber"}
    expected.update({k: v for k, v in edit.items() if k.startswith("editBuffTemplate")})
    expected["templateNumber"] = edit.get("templateNumber", {})
    return compare_templates(expected, templates(actual_path))


def compare_templates(expected, actual):
    if len([k for k in expected if k != "templateNumber"]) != 100:
        print("the expected bank does not hold 100 templates")
        return 1
    for key in sorted(set(expected) | set(actual)):
        if expected.get(key) != actual.get(key):
            e = expected.get(key, {})
            a = actual.get(key, {})
            for leaf in sorted(set(e) | set(a)):
                if e.get(leaf) != a.get(leaf):
                    print(f"{key}{leaf}: expected {e.get(leaf)!r}, the keyboard holds {a.get(leaf)!r}")
                    return 1
            print(f"{key} differs")
            return 1
    print(f"same templates ({len(expected) - 1} and the current number)")
    return 0


def x_input(action, arguments):
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        print("no X display")
        return 1
    if action == "key":
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(arguments[0].encode()))
        if not code:
            print(f"no key for {arguments[0]}")
            return 1
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
        x11.XSync(display, 0)
        time.sleep(0.05)
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
    else:
        xtst.XTestFakeMotionEvent(display, -1, int(arguments[0]), int(arguments[1]), 0)
        x11.XSync(display, 0)
        time.sleep(0.05)
        xtst.XTestFakeButtonEvent(display, 1, 1, 0)
        x11.XSync(display, 0)
        time.sleep(0.05)
        xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "derive":
        derive(argv[2], argv[3])
        return 0
    if len(argv) == 4 and argv[1] == "compare":
        return compare(argv[2], argv[3])
    if len(argv) == 5 and argv[1] == "compare-split":
        return compare_split(argv[2], argv[3], argv[4])
    if (len(argv) == 3 and argv[1] == "key") or (len(argv) == 4 and argv[1] == "click"):
        return x_input(argv[1], argv[2:])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
