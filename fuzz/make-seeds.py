#!/usr/bin/env python3
"""Writes the generated seed inputs of the fuzz targets into fuzz/corpus/.

The targets that run few inputs a second (the bank file, the clipboard, the
keyboard's SysEx into the decoder, the plug-in database targets that start
the finder for every input) would spend their run finding the outer layers
of their formats. Their seeds reach the deep paths from the first run: files
that load whole, through the strict reader and through the general parser,
every refusal the readers know, complete bulk dumps with good and bad
checksums, finder answers of every exit code, structure documents with
templates and expressions. The new targets get seeds of their formats.
Every XML target also gets an element with as many attributes as one may
have, one more, and some 40,000 (a parser compares each attribute with the
earlier ones); the character map gets many encoding records on one subtable,
and the finder output parameters in more groups than the database keeps.

Seeds are written under names that begin with "gen-"; running the script
again writes the same files. Hand-written seeds beside them stay.

    fuzz/make-seeds.py
"""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

KNOBS = ["A1", "B1", "C1", "D1", "A2", "B2", "C2", "D2", "A3", "B3", "C3", "D3"]


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, "gen-" + name), "wb") as out:
        out.write(data)


# --- Elements with many attributes -----------------------------------------

ATTRIBUTE_BOUND = 32  # the attributes one element may have
CROWD = 40000  # attributes of an element that a parser takes seconds over


def attributes(count):
    """Attributes with short distinct names: ' a0="" a1="" ...'."""
    digits = "0123456789abcdefghijklmnopqrstuvwxyz"

    def name(i):
        text = ""
        while True:
            text = digits[i % 36] + text
            i //= 36
            if not i:
                return "a" + text

    return "".join(' %s=""' % name(i) for i in range(count))


def crowded_seeds(target, suffix, document):
    """document(extra) gives the document whose crowded element has its own
    attributes and `extra` more; `own` of them count towards the bound."""
    for label, extra in (("at-the-bound", 0), ("one-more", 1), ("crowd", CROWD)):
        write(target, "attributes-%s%s" % (label, suffix), document(extra))


# --- Bank files and clipboard documents ------------------------------------

def knob_xml(tag, name, cc, fmt, remote):
    return ("<%s><displayname>%s</displayname><ccnumber>%s</ccnumber>"
            "<displayformat>%s</displayformat><remotenumber>%s</remotenumber></%s>"
            % (tag, name, cc, fmt, remote, tag))


def template_body(t, names=None, cc=None, fmt=None, ctype=None, instrument=None):
    names = names or (lambda k: "K%d.%d" % (t, k))
    body = "<name>%s</name><zpxiname>%s</zpxiname><controltype>%s</controltype>" % (
        "T%d" % t, instrument if instrument is not None else "Synth %d" % (t % 7),
        ctype if ctype is not None else t % 2)
    for k, knob in enumerate(KNOBS):
        body += knob_xml("knob" + knob, names(k), cc(t, k) if cc else (t * 12 + k) % 128,
                         fmt(t, k) if fmt else k % 2, "1%08x" % (t * 16 + k))
    return body


def bank(stored=True, edit=True, info=True, current=17, doctype="TK37_TK52CorvaneFile", root="bank",
         version="1.0", head="", body=template_body, extra=""):
    text = head + ("<!DOCTYPE %s>" % doctype if doctype else "")
    text += '<%s version="%s">' % (root, version) if version is not None else "<%s>" % root
    if stored:
        for t in range(1, 51):
            text += "<template%d>%s</template%d>" % (t, body(t), t)
    if edit:
        for t in range(1, 51):
            text += "<editBuffTemplate%d>%s</editBuffTemplate%d>" % (t, body(100 + t), t)
    if info:
        text += "<bankInfo><templateNumber>%s</templateNumber></bankInfo>" % current
    return text + extra + "</%s>" % root


def bank_seeds():
    write("bank_file", "compact-whole-bank.Q7M", bank())
    # Values the memory refuses keep the parameter as it was; text that is
    # no number reads as 0; names longer than the fields.
    write("bank_file", "values-out-of-range.Q7M", bank(body=lambda t: template_body(
        t, names=lambda k: "A display name far longer than fifteen characters %d" % k,
        cc=lambda t, k: [-1, 128, 300, "x7", "", " 64 "][k % 6], fmt=lambda t, k: [2, -1, "one"][k % 3],
        ctype=[5, -1, "z"][t % 3], instrument="An instrument name longer than twelve"), current=99))
    # Read only by the general parser: a control character by reference and
    # raw, an undeclared entity, a Latin-1 byte without a declaration.
    write("bank_file", "general-parser-control-characters.Q7M",
          bank(body=lambda t: template_body(t, names=lambda k: "K&#1;%d\x02" % k)))
    latin1 = bank(body=lambda t: template_body(t, names=lambda k: "D\xe9tune %d" % k)).encode("latin-1")
    write("bank_file", "latin1-without-declaration.Q7M", latin1)
    write("bank_file", "utf16-with-bom.Q7M", b"\xff\xfe" + bank(
        head='<?xml version="1.0" encoding="UTF-16"?>',
        body=lambda t: template_body(t, names=lambda k: "\u00c4\u00df\u20ac%d" % k)).encode("utf-16-le"))
    write("bank_file", "white-space-names-and-cdata.Q7M", bank(body=lambda t: template_body(
        t, names=lambda k: ["   ", "\t", "<![CDATA[<cdata>]]>", "&amp;&lt;&gt;&quot;", "&#xd;&#xa;"][k % 5])))
    write("bank_file", "comments-and-processing-instructions.Q7M",
          bank(head='<?xml version="1.0"?><!-- a bank -->', extra="<?pi data?><!-- end -->"))
    # Import reads only the stored templates: this one imports, and does not open.
    write("bank_file", "stored-templates-only.Q7M", bank(edit=False, info=False))
    write("bank_file", "no-bank-info.Q7M", bank(info=False))
    # The refusals decided before any template is read need no templates.
    write("bank_file", "other-doctype.Q7M", bank(stored=False, edit=False, doctype="TK37_TK52_CorvaneTemplate"))
    write("bank_file", "no-doctype.Q7M", bank(stored=False, edit=False, doctype=None))
    write("bank_file", "other-root.Q7M", bank(stored=False, edit=False, root="library"))
    write("bank_file", "no-version.Q7M", bank(stored=False, edit=False, version=None))
    write("bank_file", "internal-subset.Q7M",
          '<!DOCTYPE TK37_TK52CorvaneFile [<!ENTITY a "aaaaaaaaaa">]><bank version="1.0">'
          "<template1><name>&a;&a;</name></template1></bank>")
    write("bank_file", "too-deep.Q7M", "<!DOCTYPE TK37_TK52CorvaneFile><bank version=\"1.0\">"
          + "<a>" * 70 + "</a>" * 70 + "</bank>")
    write("bank_file", "truncated-in-a-knob.Q7M", bank()[:40000])
    # An element with many attributes: a whole bank with one at the bound;
    # beyond it, in the form the quick reader takes, in one only the parsers
    # read (a character reference) and in UTF-16. A refusal needs no
    # templates.
    write("bank_file", "attributes-at-the-bound.Q7M",
          bank().replace("<template17>", "<template17%s>" % attributes(ATTRIBUTE_BOUND)))
    crowded = lambda extra: bank(stored=False, edit=False).replace(
        "<bankInfo>", "<bankInfo%s>" % attributes(ATTRIBUTE_BOUND + extra))
    write("bank_file", "attributes-one-more.Q7M", crowded(1))
    write("bank_file", "attributes-crowd.Q7M", crowded(CROWD))
    write("bank_file", "attributes-crowd-parsers.Q7M", crowded(CROWD).replace("<bankInfo ", "&#32;<bankInfo "))
    write("bank_file", "attributes-crowd-utf16.Q7M", b"\xff\xfe" + crowded(CROWD).encode("utf-16-le"))


def clipboard_seeds():
    knob = '<!DOCTYPE TK37_TK52_CorvaneKnob><controller number="%s">%s</controller>'
    inner = knob_xml("x", "Cutoff", 74, 1, "10000abcd")[3:-4]
    write("clipboard", "knob-every-number.xml", knob % ("11", inner))
    write("clipboard", "knob-number-out-of-range.xml", knob % ("12", inner))
    write("clipboard", "knob-number-negative.xml", knob % ("-5", inner))
    write("clipboard", "knob-out-of-range-values.xml", knob % ("0", knob_xml("x", "N" * 40, 999, 9, "ZZZ")[3:-4]))
    write("clipboard", "knob-general-parser.xml", knob % ("1", knob_xml("x", "&#1;&#31;\x03", 1, 0, "0")[3:-4]))
    template = '<!DOCTYPE TK37_TK52_CorvaneTemplate><template number="%s" banknumber="%s">%s</template>'
    write("clipboard", "template-whole.xml", template % ("49", "5", template_body(3)))
    write("clipboard", "template-missing-knobs.xml",
          template % ("0", "0", "<name>Half</name><zpxiname>X</zpxiname>" + knob_xml("knobA1", "a", 1, 0, "1"))
          )
    write("clipboard", "template-general-parser.xml", template % ("7", "1", template_body(
        9, names=lambda k: "&#2;\x01%d" % k)))
    write("clipboard", "template-odd-numbers.xml", template % ("x", "99999999999", template_body(4)))
    write("clipboard", "template-utf16.xml", b"\xff\xfe" + (
        '<?xml version="1.0" encoding="UTF-16"?>' + template % ("2", "0", template_body(
            5, names=lambda k: "\u00e9\u20ac%d" % k))).encode("utf-16-le"))
    # The roots' own attributes count: one on a knob, two on a template.
    crowded_seeds("clipboard", "-knob.xml", lambda extra: (knob % ("3", inner)).replace(
        "<controller ", "<controller%s " % attributes(ATTRIBUTE_BOUND - 1 + extra)))
    crowded_seeds("clipboard", "-template.xml", lambda extra: (template % ("7", "5", template_body(2))).replace(
        "<template ", "<template%s " % attributes(ATTRIBUTE_BOUND - 2 + extra)))


# --- The keyboard's SysEx into the decoder ----------------------------------

def checksum(data):
    return (0x80 - (sum(b & 0x7F for b in data) & 0x7F)) & 0x7F


def from_keyboard(command, body, checked):
    """A message as the decoder target takes it: without F0, through F7."""
    head = [0x7D, command, 0x7F, 0x19]
    return bytes(head + body + ([checksum(body)] if checked else []) + [0xF7])


def template_bytes(t):
    common = list(("Tmpl %02d" % t).ljust(13).encode()) + list(("Inst%d" % t).ljust(12).encode()) + [t % 2, 0]
    knobs = []
    for k in range(12):
        knobs += list(("1%08x" % (t * 16 + k)).encode()) + list(("Knob %d" % k).ljust(15).encode())
        knobs += [(t + k) % 128, k % 2]
    return common + knobs


def bulk(memory_code, t, data=None, bad_block=None):
    data = data or template_bytes(t)
    out = from_keyboard(0x00, [0x00, 0x00, 0x0E, memory_code, t], True)
    blocks = [data[:27]] + [data[27 + 26 * k:27 + 26 * (k + 1)] for k in range(12)]
    for b, block in enumerate(blocks):
        body = [len(block) >> 7, len(block) & 0x7F, 0x01, 0x00 if b == 0 else 0x10 + b - 1, 0x00] + block
        message = from_keyboard(0x00, body, True)
        if b == bad_block:
            message = message[:-2] + bytes([(message[-2] + 1) & 0x7F, 0xF7])
        out += message
    return out + from_keyboard(0x00, [0x00, 0x00, 0x0F, memory_code, t], True)


def parameter_change(mid, low, data):
    return from_keyboard(0x10, [0x01, mid, low] + data, False)


def sysex_seeds():
    flags_online = bytes([3])
    write("sysex_decoder", "bulk-stored-and-edit.bin",
          flags_online + bulk(0x60, 0) + bulk(0x6F, 0) + bulk(0x60, 49) + bulk(0x6F, 49))
    write("sysex_decoder", "bulk-bad-checksum.bin", flags_online + bulk(0x60, 3, bad_block=5))
    write("sysex_decoder", "bulk-template-out-of-range.bin", flags_online + bulk(0x6F, 50) + bulk(0x6F, 127))
    write("sysex_decoder", "bulk-unknown-memory.bin", flags_online + bulk(0x61, 2))
    write("sysex_decoder", "bulk-8-bit-names.bin", flags_online + bulk(0x60, 4, data=[
        (b | 0x80) if i < 25 else b for i, b in enumerate(template_bytes(4))]))
    blocks_only = bulk(0x6F, 6)
    write("sysex_decoder", "blocks-without-header.bin", flags_online + blocks_only[blocks_only.index(0xF7) + 1:])
    changes = b""
    for low in range(0, 27, 3):
        changes += parameter_change(0x00, low, [0x41, 0x42, 0x43])
    for mid in range(0x10, 0x1D):
        for low in (0x00, 0x09, 0x18, 0x19, 0x1A):
            changes += parameter_change(mid, low, [0x7F])
    write("sysex_decoder", "parameter-change-every-field.bin", bytes([1]) + changes)
    write("sysex_decoder", "parameter-changes-offline.bin", bytes([0]) + changes)
    write("sysex_decoder", "acknowledges-and-store.bin", flags_online + bytes([0x7D, 0x6F, 0x02, 0xF7]) * 3
          + from_keyboard(0x10, [0x01, 0x13, 0x09], False) + bytes([0x7D, 0x60, 0x02, 0xF7]))
    write("sysex_decoder", "bulk-with-changes-between.bin", flags_online + bulk(0x6F, 8)[:120]
          + parameter_change(0x00, 0x00, [0x5A]) + bulk(0x6F, 8)[120:])


# --- The plug-in database targets --------------------------------------------

def finder_seeds():
    write("finder_output", "every-exit-code-1.txt", "exit 1\n1\nKnown\n0\n")
    for code in (3, 4, 5, 6, 7, 8, 9, 255):
        write("finder_output", "exit-%d.txt" % code, "exit %d\n1\nA\n1\n5\nP\n0\n" % code)
    write("finder_output", "generic-and-empty-names.txt", "4\nGeneric\n1\n1\nG\n0\n\nReal\n1\n2\nR\n1\nGroup\n\n")
    write("finder_output", "many-groups-crlf.txt",
          "1\r\nDeep\r\n2\r\n-2147483648\r\nLow\r\n3\r\nA\r\nB\r\nC\r\n7\r\nSeven\r\n2\r\nA\r\nD\r\n")
    write("finder_output", "counts-not-numbers.txt", "2\nOne\nx\n")
    write("finder_output", "exit-2-with-structure.txt",
          "exit 2\n2\nFuzz Synth\n2\n4201\nVolume\n0\n1\nCutoff\n1\nFilter\nNo Side\n1\n3\nX\n0\n=====\n"
          "<ZPXParametersStructure><Group name=\"Main\"><Param name=\"Renamed\" id=\"0\"/></Group>"
          "</ZPXParametersStructure>")
    write("finder_output", "structure-refused.txt",
          "1\nS\n1\n1\nP\n0\n=====\n<!DOCTYPE x [<!ENTITY e \"e\">]><ZPXParametersStructure/>")
    write("finder_output", "latin1-names.txt", b"1\nSynth \xe9t\xe9\n1\n1\nR\xe9sonance\n1\nFiltr\xe9\n")
    # Parameters in more groups than the database keeps (124).
    deep = "1\nDeep\n3\n"
    for p in range(3):
        deep += "%d\nP%d\n300\n" % (p, p) + "".join("g%d.%d\n" % (p, g) for g in range(300))
    write("finder_output", "groups-deeper-than-kept.txt", deep)
    # A structure output whose parameter has many attributes.
    write("finder_output", "structure-attributes-crowd.txt",
          "1\nS\n1\n0\nP\n0\n=====\n<ZPXParametersStructure><Param name=\"P\" id=\"0\"%s/>"
          "</ZPXParametersStructure>" % attributes(CROWD))


def structure_seeds():
    write("structure_document", "expressions.zpxxml",
          "<ZPXParametersStructure><Template name=\"Voice\">"
          "<Param name=\"Base\" id=\"base\"/><Param name=\"Next\" id=\"base+1\"/>"
          "<Param name=\"Scaled\" id=\"base*2+step\"/><Param name=\"Minus\" id=\"base-1-step\"/>"
          "<Param name=\"Wrap\" id=\"4294967295+2\"/><Param name=\"Unknown\" id=\"nothing+x\"/>"
          "</Template>"
          "<Group name=\"V1\" template=\"Voice\" values=\"base=16;step=1\"/>"
          "<Group name=\"V2\" template=\"Voice\" values=\" base = 32 ; step = base*2 ; =; x\"/>"
          "<Group name=\"Missing\" template=\"None\" values=\"base=1\"/>"
          "</ZPXParametersStructure>")
    write("structure_document", "nested-templates.zpxxml",
          "<ZPXParametersStructure>"
          "<Template name=\"Inner\"><Param name=\"In\" id=\"b+1\"/></Template>"
          "<Template name=\"Outer\"><Group name=\"Sub\" template=\"Inner\" values=\"b=a*2\"/>"
          "<Param name=\"Out\" id=\"a\"/></Template>"
          "<Group name=\"Top\"><Group name=\"Mid\" template=\"Outer\" values=\"a=1\"/></Group>"
          "<Group><Param name=\"Hidden\" id=\"5\"/></Group><Param name=\"Lone\" id=\"2\"/>"
          "<Param id=\"3\"/><Param name=\"NoId\"/><Other name=\"x\"/>"
          "</ZPXParametersStructure>")
    write("structure_document", "every-finder-id.zpxxml",
          "<ZPXParametersStructure><Group name=\"Filter\"><Param name=\"C\" id=\"-4200\"/>"
          "<Param name=\"R\" id=\"-4199\"/></Group><Group name=\"Osc\"><Param name=\"P\" id=\"-4185\"/>"
          "<Param name=\"S\" id=\"-4184\"/><Param name=\"P2\" id=\"-4169\"/></Group>"
          "<Param name=\"V\" id=\"0\"/><Param name=\"V again\" id=\"0\"/></ZPXParametersStructure>")
    write("structure_document", "other-root.zpxxml", "<Structure><Param name=\"x\" id=\"1\"/></Structure>")
    crowded_seeds("structure_document", ".zpxxml", lambda extra: (
        "<ZPXParametersStructure><Group name=\"Filter\"><Param name=\"Renamed\" id=\"-4200\"%s/></Group>"
        "</ZPXParametersStructure>" % attributes(ATTRIBUTE_BOUND - 2 + extra)))


def database_seeds():
    entry = ('<zpxi name="%s" path="C:\\Stored\\Synth.dll" time="2021-03-04T05:06:07" size="1234" version="%s">'
             '%s</zpxi>')
    params = ('<group name="Filter"><parameter id="00000000001" name="Cutoff"/>'
              '<group name="Inner"><parameter id="00000000002" name="Deep"/></group></group>'
              '<parameter id="10000001025" name="Volume"/><parameter id="00000000001" name="Again"/>'
              '<group><parameter id="00000000009" name="Hidden"/></group><parameter id="" name="NoId"/>'
              '<parameter id="20068435455" name="No Assign"/>')
    write("plugin_database", "zpx2-and-zpx3-entries.xml",
          '<!DOCTYPE ZPXiDatabase><dawlist><daw name="Quilmar 9">' + entry % ("Two", "2", params)
          + entry % ("Three", "3", params) + entry % ("Four", "4", params) + entry % ("Two", "3", "")
          + '</daw><daw name="Quilmar 9"><zpxi name="Ignored"/></daw><daw name="Other"/></dawlist>')
    write("plugin_database", "general-parser-entry.xml",
          '<!DOCTYPE ZPXiDatabase><dawlist><daw name="Quilmar 9">'
          + entry % ("Ctl&#1;", "3", '<parameter id="00000000003" name="&#2;x"/>') + "</daw></dawlist>")
    write("plugin_database", "wrong-doctype.xml", '<!DOCTYPE Other><dawlist><daw name="Quilmar 9"/></dawlist>')
    write("preset_list", "groups-and-duplicates.xml",
          '<!DOCTYPE ZPXiPreset><zpxilist><zpxi name="Preset Synth"><group name="G">'
          '<parameter id="00000000004" name="P"/></group><parameter id="00000000004" name="Dup"/></zpxi>'
          '<zpxi name="Generic"><parameter id="10000001025" name="Vol"/></zpxi><zpxi name="">'
          '<parameter id="1" name="x"/></zpxi><zpxi name="Fuzz Synth"><parameter id="5" name="F"/></zpxi>'
          '</zpxilist>')
    search = ('<?xml version="1.0" encoding="UTF-8"?><Zpx2xPlugins><list name="Entries" type="list"><item>'
              '<string name="Group" value="Zpx2xPlugManager"/><member name="Values"><member name="PathList">'
              '<list name="paths" type="obj">%s</list></member></member></item></list></Zpx2xPlugins>')
    path = '<obj class="FNPath"><string name="Name" value="%s"/><string name="Path" value="%s"/></obj>'
    write("search_paths", "plugins-and-deep.xml", search % (path % ("Plugins", "C:\\Plugins\\")
                                                            + path % ("Deep", "C:\\Plugins\\Deep\\")))
    write("search_paths", "outside-and-relative.xml", search % (
        path % ("Up", "C:\\..\\..\\outside\\") + path % ("Rel", "Plugins\\") + path % ("D", "D:\\X\\")
        + path % ("", "") + path % ("Dot", "C:\\Plugins\\.\\")))
    crowded_seeds("search_paths", ".xml", lambda extra: search % (path % ("Plugins", "C:\\Plugins\\")).replace(
        '<obj class="FNPath">', '<obj class="FNPath"%s>' % attributes(ATTRIBUTE_BOUND - 1 + extra)))
    crowded_seeds("plugin_database", ".xml", lambda extra: (
        '<!DOCTYPE ZPXiDatabase><dawlist><daw name="Quilmar 9">' + entry % ("Two", "2", params) + '</daw></dawlist>'
    ).replace('<parameter id="00000000001" name="Cutoff"/>',
              '<parameter id="00000000001" name="Cutoff"%s/>' % attributes(ATTRIBUTE_BOUND - 2 + extra), 1))
    crowded_seeds("preset_list", ".xml", lambda extra: (
        '<!DOCTYPE ZPXiPreset><zpxilist><zpxi name="Fuzz Synth"><parameter id="5" name="F"%s/></zpxi></zpxilist>'
        % attributes(ATTRIBUTE_BOUND - 2 + extra)))


# --- The new targets ------------------------------------------------------------

def side_file_seeds():
    write("side_file", "renames-and-adds.zpxxml",
          "<ZPXParametersStructure><Group name=\"Filter\"><Param name=\"Cut\" id=\"-4200\"/>"
          "<Param name=\"New\" id=\"77\"/></Group><Param name=\"Vol\" id=\"0\"/></ZPXParametersStructure>")
    write("side_file", "templates.zpxxml",
          "<ZPXParametersStructure><Template name=\"Osc\"><Param name=\"Pitch\" id=\"b\"/>"
          "<Param name=\"Shape\" id=\"b+1\"/></Template><Group name=\"Osc 1\" template=\"Osc\" values=\"b=-4185\"/>"
          "<Group name=\"Osc 2\" template=\"Osc\" values=\"b=-4169\"/></ZPXParametersStructure>")
    write("side_file", "keeps-the-first-id.zpxxml",
          "<ZPXParametersStructure><Param name=\"Kept\" id=\"10000001\"/><Param name=\"Vol\" id=\"0\"/>"
          "</ZPXParametersStructure>")
    write("side_file", "general-parser.zpxxml",
          "<ZPXParametersStructure><Param name=\"C&#1;\" id=\"-4200\"/></ZPXParametersStructure>")
    write("side_file", "refused-subset.zpxxml",
          "<!DOCTYPE x [<!ENTITY e \"e\">]><ZPXParametersStructure><Param name=\"&e;\" id=\"0\"/>"
          "</ZPXParametersStructure>")
    write("side_file", "other-root.zpxxml", "<Other><Param name=\"x\" id=\"0\"/></Other>")
    crowded_seeds("side_file", ".zpxxml", lambda extra: (
        "<ZPXParametersStructure><Group name=\"Filter\"><Param name=\"Cut\" id=\"-4200\"%s/></Group>"
        "</ZPXParametersStructure>" % attributes(ATTRIBUTE_BOUND - 2 + extra)))


def record(payload):
    return struct.pack("<I", len(payload)) + payload


def with_nul(path):
    if isinstance(path, str):
        path = path.encode("utf-8")
    return path + b"\0"


def handover_seeds():
    for name in ("bank.Q7M", "link", "sub/b", "sub", "pipe", "p", "dangling", "missing.Q7M", "/etc/hostname",
                 "./sub/../bank.Q7M"):
        write("handover_record", "path-" + name.replace("/", "_").replace(".", "_"), record(with_nul(name)))
    # Names the file system holds that are no UTF-8, and steps above the root.
    write("handover_record", "path-not-utf8", record(with_nul(b"\xff\xc3(\xed\xa0\x80.Q7M")))
    write("handover_record", "path-above-root", record(with_nul(b"/../..//./etc/./hostname/")))
    write("handover_record", "no-payload", record(b""))
    write("handover_record", "text-after-nul", record(with_nul("bank.Q7M") + with_nul("link")))
    write("handover_record", "no-nul", record(b"bank.Q7M"))
    write("handover_record", "odd-size", record(with_nul("bank.Q7M") + b"\0"))
    write("handover_record", "extra-bytes", record(with_nul("bank.Q7M")) + b"more")
    write("handover_record", "cut", record(with_nul("bank.Q7M"))[:9])
    write("handover_record", "oversized", struct.pack("<I", 65537) + b"\0\0")
    write("handover_record", "bare-payload", with_nul("bank.Q7M"))


def keyboard_message(high, low, data):
    return bytes([0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, high, low]) + bytes(data) + b"\xF7"


def events(*messages):
    out = b""
    for message in messages:
        out += struct.pack("<H", len(message)) + message
    return out


def field(kind, value):
    return ("%X%08X" % (kind, value)).encode()


def extension_seeds():
    settle = b"\0\0"
    assignments = field(0, 100) + field(0, 101) + field(1, 1025) + field(1, 4201) + b"".join(
        field(1, q) for q in range(1, 9))
    write("extension_sysex", "handshake.bin", events(
        keyboard_message(ord("V"), 0, [1]), keyboard_message(ord("P"), 0, b"Stratus     "),
        keyboard_message(ord("Q"), 0, assignments)) + settle + events(
        keyboard_message(ord("d"), 0, [0, 10, 64, 127, 0]), keyboard_message(ord("d"), 0, [2, 1, 2, 3, 4]),
        keyboard_message(ord("d"), 0, [3, 1, 2, 3, 4])) + settle)
    write("extension_sysex", "single-assignments.bin", events(
        keyboard_message(ord("P"), 0, b"Stratus     "),
        *[keyboard_message(ord("0") + k, 0, field(k % 3, 100 + k)) for k in range(13)]) + settle)
    write("extension_sysex", "cut-and-odd.bin", events(
        keyboard_message(ord("Q"), 0, assignments[:40]), keyboard_message(ord("P"), 0, b"Str\0tus"),
        keyboard_message(ord("V"), 0, []), keyboard_message(ord("V"), 0, [2]),
        keyboard_message(ord("5"), ord("A"), [200]), bytes([0xF0, 0x7D, 0x30, 0x7F, 0x19, 0x01, 0x50, 0, 0xF7]),
        bytes([0xF0, 0x7D, 0x10, 0x7F, 0x19]), b"\x90\x40\x7F", keyboard_message(ord("P"), 0, b"x" * 600),
        keyboard_message(ord("P"), 0, bytes([0xC3, 0xA9]) + b"          ")) + settle)
    write("extension_sysex", "other-template.bin", events(
        keyboard_message(ord("P"), 0, b"Generic     "), keyboard_message(ord("Q"), 0, assignments)) + settle
        + events(keyboard_message(ord("P"), 0, b"Stratus     ")) + settle)

    def texts(older, *fields):
        return bytes([1 if older else 0]) + "\uffff".join(fields).encode("utf-16-le")

    write("extension_texts", "seven-bit.bin", texts(False, "Stratus", "Stratus Engine", "Cutoff", "Waveform",
                                                     "12.5 Hz", "Saw", "Volume", "Pan", "-6 dB", "C",
                                                     *["Dest %d" % q for q in range(1, 9)], "02-Stratus",
                                                     "Init", "Brightness"))
    write("extension_texts", "eight-bit-and-long.bin", texts(
        False, "Cr\u00e8me Synth Deluxe Edition", "\u00c9tude", "Fr\u00e9quence de coupure du filtre passe-bas",
        "\u6ce2\u5f62", "\u00bd of the range and more", "\U0001F3B9", "Lautst\u00e4rke", "", "-\u221e dB",
        "L 100", *["Ziel \u00fc%d" % q for q in range(1, 9)], "02-Cr\u00e8me", "Programm \u00e4",
        "Helligkeit \u00df"))
    write("extension_texts", "older-host-routing.bin", texts(True, "Stratus", "SondrelOne", "Cutoff", "Wave",
                                                              "1", "2", "Vol", "Pan", "0", "0",
                                                              *["" for _ in range(8)], "0002-Stratus", "P1",
                                                              "Bright"))
    write("extension_texts", "empty-and-nul.bin", texts(False, "", "\0", "\0\0", "a\0b", "", "", "", "", "", ""))


# --- Character maps of fonts -------------------------------------------------

def cmap_table(*subtables):
    """A character map table: (platform, encoding, subtable bytes) each."""
    head = struct.pack(">HH", 0, len(subtables))
    offset = 4 + 8 * len(subtables)
    body = b""
    for platform, encoding, data in subtables:
        head += struct.pack(">HHI", platform, encoding, offset + len(body))
        body += data
    return head + body


def format4(segments, glyph_array=()):
    """segments: (start, end, delta, range offset); the closing segment is added."""
    segments = list(segments) + [(0xFFFF, 0xFFFF, 1, 0)]
    n = len(segments)
    data = struct.pack(">HHHHHH", 4, 0, 0, 2 * n, 2, 0)
    data += b"".join(struct.pack(">H", s[1]) for s in segments) + b"\0\0"
    data += b"".join(struct.pack(">H", s[0]) for s in segments)
    data += b"".join(struct.pack(">H", s[2] & 0xFFFF) for s in segments)
    data += b"".join(struct.pack(">H", s[3]) for s in segments)
    data += b"".join(struct.pack(">H", g) for g in glyph_array)
    return data[:2] + struct.pack(">H", len(data)) + data[4:]


def format12(groups):
    data = struct.pack(">HHIII", 12, 0, 16 + 12 * len(groups), 0, len(groups))
    return data + b"".join(struct.pack(">III", *g) for g in groups)


def character_map_seeds():
    latin = format4([(0x20, 0x7E, 3 - 0x20, 0), (0xC0, 0xC2, 0, 6), (0x2026, 0x2026, 30 - 0x2026, 0)],
                    [100, 0, 102])
    write("character_map", "format4", cmap_table((3, 1, latin)))
    write("character_map", "format4-unicode", cmap_table((0, 3, latin)))
    wide = format12([(0x20, 0x7E, 3), (0x2026, 0x2026, 30), (0xFB01, 0xFB02, 40), (0x1F600, 0x1F64F, 500)])
    write("character_map", "format12-and-4", cmap_table((0, 4, wide), (3, 1, latin), (3, 10, wide)))
    write("character_map", "no-ellipsis", cmap_table((3, 10, format12([(0x41, 0x5A, 10)]))))
    write("character_map", "cut", cmap_table((3, 1, latin))[:40])
    # Glyph 0xFFFF lies beyond every font's glyph count.
    write("character_map", "ellipsis-beyond-glyphs", cmap_table((3, 10, format12([(0x2026, 0x2026, 0xFFFF)]))))
    # 65,535 encoding records, all but the last on one format 12 subtable
    # whose groups all run backwards (it maps nothing), the last on a good
    # format 4 subtable.
    backwards = format12([(0x1001 + g, 0x1000 + g, 1) for g in range(30000)])
    records = 65535
    head = struct.pack(">HH", 0, records)
    start = 4 + 8 * records
    head += struct.pack(">HHI", 3, 10, start) * (records - 1) + struct.pack(">HHI", 3, 1, start + len(backwards))
    write("character_map", "records-on-one-subtable", head + backwards + latin)


if __name__ == "__main__":
    bank_seeds()
    clipboard_seeds()
    sysex_seeds()
    finder_seeds()
    structure_seeds()
    database_seeds()
    side_file_seeds()
    handover_seeds()
    extension_seeds()
    character_map_seeds()
