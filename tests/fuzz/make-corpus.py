#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into corpus/<target>/: well-formed inputs of every kind
and each hostile input the program once mishandled (stray quotes hiding nesting, attribute floods,
names with a leading '~', zip bombs, forged link datagrams, lying audio headers). Run it again
after changing a seed; the files are committed."""
import io, os, struct, wave, zipfile, zlib

here = os.path.dirname(os.path.abspath(__file__))

def put(target, name, data):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())

def blob(text):
    raw = text.encode()
    return struct.pack("<II", 0x21324356, len(raw)) + raw + b"\0"

header = '<?xml version="1.0" encoding="UTF-8"?> '
stray = lambda root, n: '<%s><x "%s"></x></%s>' % (root, "<b>" * n, root)
attrs = lambda root, n: "<%s %s/>" % (root, " ".join('a%d="1"' % i for i in range(n)))
preset = lambda name, samples="": ('<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<VantoriaPreset name="%s" formatVersion="1" appVersion="1.1.6">\r\n'
                                   '  <Params>\r\n    <P id="bpm" v="128.0"/>\r\n    <P id="kA_decay" v="0.4"/>\r\n  </Params>\r\n'
                                   '  <Patterns/>\r\n  <Samples %s/>\r\n  <Slicer path="" slices="0 100 200"/>\r\n</VantoriaPreset>\r\n') % (name, samples)

# State blobs.
state = ('<BrumvaleState presetName="Init" presetModified="0"><PARAM id="bpm" value="128.0"/>'
         '<Patterns/><Slicer path="" slices="5 10"/><Samples a="" b="~/k.wav" snare="/dev/zero" ch="" oh=""/>'
         '<MidiMap><Map note="1" ch="20" num="36" target="B:bpm" mode="0" value="0.5"/></MidiMap>'
         '<DeckB><BrumvaleState presetName="B"><PARAM id="swing" value="0.2"/></BrumvaleState></DeckB></BrumvaleState>')
put("fuzz_state_blob", "valid", blob(header + state))
put("fuzz_state_blob", "stray-quote", blob(stray("BrumvaleState", 2000)))
put("fuzz_state_blob", "plain-deep", blob("<BrumvaleState>" + "<b>" * 2000 + "</b>" * 2000 + "</BrumvaleState>"))
put("fuzz_state_blob", "attribute-flood", blob(attrs("BrumvaleState", 300)))
put("fuzz_state_blob", "instruction", blob("<BrumvaleState><?pi?> text</BrumvaleState>"))
put("fuzz_state_blob", "foreign-root", blob("<OtherState/>"))
put("fuzz_state_blob", "long-length", struct.pack("<II", 0x21324356, 0x7FFFFFFF) + b"<BrumvaleState/>")

# Preset files (first byte 0) and packs (first byte 1).
def zipped(items, level=6):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=level) as z:
        for name, data in items:
            z.writestr(name, data)
    return out.getvalue()

put("fuzz_preset_import", "plain", b"\0" + preset("Plain", 'a="/tmp/kick.wav"').encode())
put("fuzz_preset_import", "plain-stray-quote", b"\0" + stray("VantoriaPreset", 2000).encode())
put("fuzz_preset_import", "plain-attribute-flood", b"\0" + attrs("VantoriaPreset", 300).encode())
put("fuzz_preset_import", "pack", b"\1" + zipped([("samples/Kick A - k.wav", b"RIFF"),
                                                  ("preset.vtpreset", preset("Packed", 'a="samples/Kick A - k.wav"'))]))
put("fuzz_preset_import", "pack-tilde", b"\1" + zipped([("samples/~EVIL.wav", b"evil"), ("samples/~root", b"x"),
                                                        ("preset.vtpreset", preset("~Name", 'a="samples/~EVIL.wav" b="samples/~root"'))]))
put("fuzz_preset_import", "pack-traversal", b"\1" + zipped([("samples/../../x.wav", b"x"),
                                                            ("preset.vtpreset", preset("Up", 'a="samples/../../x.wav" b="/etc/passwd"'))]))
put("fuzz_preset_import", "pack-bomb", b"\1" + zipped([("samples/Kick A - small.wav", b"ok"), ("samples/Kick B - huge.wav", b"\0" * (300 * 1024)),
                                                       ("preset.vtpreset", preset("Bomb", 'a="samples/Kick A - small.wav" b="samples/Kick B - huge.wav"'))], 9))
put("fuzz_preset_import", "pack-stray-quote", b"\1" + zipped([("preset.vtpreset", stray("VantoriaPreset", 2000))]))

# Link datagrams: one whole datagram each, and sequences of (length, source, datagram).
def qsp(kind, sender, body=b""):
    return b"QSP1" + bytes([1, kind, 0, 0]) + struct.pack(">Q", sender) + body

def announce(sender, port, tempo, version=0, author=None, name=b"node"):
    return qsp(1, sender, struct.pack(">HB", port, len(name)) + name + struct.pack(
        ">QqQQddqq", 10, 1_000_000, version, sender if author is None else author, tempo, 4.0, 0, 0))

ping = lambda sender, seq, t: qsp(2, sender, struct.pack(">Iq", seq, t))
pong = lambda sender, seq, t, r: qsp(3, sender, struct.pack(">Iqq", seq, t, r))
bye = lambda sender: qsp(4, sender)
seq = lambda *items: b"".join(bytes([len(d), src]) + d for src, d in items)

put("fuzz_qsp", "announce", announce(2, 30002, 128.0))
put("fuzz_qsp", "ping", ping(2, 1, 123))
put("fuzz_qsp", "pong", pong(2, 1, 123, 456))
put("fuzz_qsp", "bye", bye(2))
put("fuzz_qsp", "forged-takeover", seq((0x11, announce(2, 30002, 120.0)), (0x22, announce(2, 30100, 77.0, 1, 2)),
                                       (0x22, bye(2)), (0x22, pong(2, 1, 5_000_000_000, 5_000_000_100)), (0x91, announce(2, 30002, 120.0))))
put("fuzz_qsp", "fake-flood", seq(*[(0x80 | (i & 7), announce(1000 + i, 31000, 77.0)) for i in range(70)]))

# Audio files: first byte picks .wav, .aif, .flac, .mp3, .ogg.
def wav(rate=44100, channels=1, frames=64):
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(channels); w.setsampwidth(2); w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", (i * 997) % 30000 - 15000) for i in range(frames * channels)))
    return out.getvalue()

put("fuzz_audio_file", "wav", b"\0" + wav())
put("fuzz_audio_file", "wav-stereo", b"\0" + wav(48000, 2, 32))
lying = bytearray(wav(44100, 2, 8))
struct.pack_into("<I", lying, 40, 0xFFFFFFF0)      # a data chunk far longer than the file
struct.pack_into("<H", lying, 22, 64)               # and 64 channels
put("fuzz_audio_file", "wav-lying-header", b"\0" + bytes(lying))
aiff_frames = b"".join(struct.pack(">h", i * 300) for i in range(32))
comm = struct.pack(">hIh", 1, 32, 16) + bytes.fromhex("400EAC44000000000000")  # 44100 Hz as 80-bit float
ssnd = struct.pack(">II", 0, 0) + aiff_frames
aiff = b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm + b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
put("fuzz_audio_file", "aiff", b"\1" + b"FORM" + struct.pack(">I", len(aiff)) + aiff)
put("fuzz_audio_file", "flac-header", b"\2" + b"fLaC" + bytes([0x80, 0, 0, 34]) + bytes(34))
put("fuzz_audio_file", "mp3-frame", b"\3" + bytes([0xFF, 0xFB, 0x90, 0x64]) + bytes(400))
