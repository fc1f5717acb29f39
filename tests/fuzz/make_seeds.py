#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora: small crafted files for every archive signature, SFX
archives behind an MZ image, EXE headers for each packer finding, the CRUSH gate, block chains,
and the near misses beside them. Deterministic: the same bytes on every run.

Usage: tests/fuzz/make_seeds.py   (rewrites tests/fuzz/corpus/<target>/seed-*)
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

# A sample of 64 bytes past the signature keeps high-position rows (".ARJ" at 41, ".cru" at 82)
# reachable while the files stay tiny.
PAD = 64


def at(pos, pattern, length=None, fill=b"\x00"):
    """Bytes with `pattern` at the 1-based position `pos`, padded to `length` with `fill`."""
    body = fill * (pos - 1) + pattern
    if length is None:
        length = len(body) + PAD
    return (body + fill * length)[:length]


def put(base, offset, pattern):
    """`base` with `pattern` written over it at the 0-based `offset` (grown with 00 as needed)."""
    base = bytearray(base)
    if len(base) < offset + len(pattern):
        base.extend(b"\x00" * (offset + len(pattern) - len(base)))
    base[offset:offset + len(pattern)] = pattern
    return bytes(base)


def mz(last_page=0, pages=0, header_paragraphs=2, sp=0, checksum=0, ip=0, cs=0,
       reloc_offset=0x1C):
    """A 28-byte DOS EXE header: fourteen little-endian words."""
    return struct.pack("<14H", 0x5A4D, last_page, pages, 0, header_paragraphs, 0, 0xFFFF, 0,
                       sp, checksum, ip, cs, reloc_offset, 0)


def exe(size, header):
    """A plain EXE file of `size` bytes whose image covers the whole file."""
    pages = (size + 511) // 512
    last = size % 512
    hdr = bytearray(header)
    hdr[2:6] = struct.pack("<2H", last, pages)
    return put(bytes(hdr), size - 1, b"\x00")[:size]


def sfx(image_size, archive):
    """An MZ image of `image_size` bytes followed by `archive`."""
    pages = (image_size + 511) // 512
    last = image_size % 512
    header = mz(last_page=last, pages=pages)
    return (header + b"\x00" * image_size)[:image_size] + archive


def block(method, marker=0x1A):
    """One 29-byte block header: marker, method byte, 27 bytes not examined."""
    return bytes([marker, method]) + bytes(range(2, 29))


# Archive signatures of the main chain, in the order the classifier tests them.
SAMPLE_SEEDS = {
    "zip": at(1, b"PK\x03\x04"),
    "gzip-name": at(1, b"\x1f\x8b\x08\x08"),
    "compress": at(1, b"\x1f\x9d\x90"),
    "arj": at(1, b"\x60\xea"),
    "arj-at-3": at(3, b"\x60\xea"),
    "arj-at-2-miss": at(2, b"\x60\xea"),
    "rar-old": at(1, b"RE~^"),
    "rar": at(1, b"Rar!"),
    "rsfx-probe": put(at(1, b"xx", 40), 28, b"RSFX"),
    "psa": at(1, b"PSA"),
    "sqz": at(1, b"HLSQZ"),
    "sqwez": at(1, b"SQWEZ"),
    "amg": at(1, b"\xad\x36\x22"),
    "hpack": at(1, b"HPAK"),
    "hap": at(1, b"\x91\x33\x48\x46"),
    "zoo": at(21, b"\xdc\xa7\xc4\xfd"),
    "ha": at(1, b"HA"),
    "ain-sample": at(1, b"\x21\x12"),
    "ain-sample-11": at(1, b"\x21\x11"),
    "mdcd": at(1, b"MDmd"),
    "lim": at(1, b"LM\x1a\x08\x00"),
    "sar": at(4, b"LH5"),
    "bs2": at(1, b"\xd4\x03SB \x00"),
    "mar": at(3, b"-ah0-"),
    "nulib": at(1, b"\x4e\xf5\x46\xe9\x6c\xe5"),
    "x1-tgz": at(1, b"\x1f\x8b\x08\x00"),
    "wwp-sample": at(1, b"WWP"),
    "x1": at(1, b"X1"),
    "x1-xhdr": at(1, b"XhDr"),
    "row57": at(5, b"\x76\xff\x32", fill=b"\x01"),
    "charc": at(1, b"SChF"),
    "plltype": at(1, b"LEOLZW"),
    "acb": at(1, b"\x01\x82\x10\x00", fill=b"\x05"),
    "acb-miss-82": at(1, b"\x82\x82\x10\x00", fill=b"\x05"),
    "acb-miss-00": at(1, b"\x00\x82\x10\x00", fill=b"\x05"),
    "cpz-sample": at(1, b"\x07\x00\x00\x00", fill=b"\x07"),
    "jrc": at(1, b"JRchive"),
    "jar": at(1, b"JARCS"),
    "quantum": at(1, b"DS\x00"),
    "resof": at(1, b"PK\x03\x06"),
    "quark": at(1, b"\x37\x04"),
    "yac": at(15, b"YC", fill=b"\x01"),
    "bsa-at-4": at(4, b"\xffBSG", fill=b"\x01"),
    "bsa-at-3-miss": at(3, b"\xffBSG", fill=b"\x01"),
    "lbr": at(1, b"\x00" + b" " * 11 + b"\x00\x00\x01" + b"\x00" * 18, fill=b"\x01"),
    "lbr-miss": at(1, b"\x00" + b" " * 11 + b"\x00\x00\x00" + b"\x00" * 18, fill=b"\x01"),
    "lzh": at(3, b"-lh5-"),
    "lzh-at-4": at(4, b"-lh5-"),
    "lzh-at-12": at(12, b"-lh5-"),
    "putget": at(3, b"-lZ5-"),
    "lzh-arx": at(3, b"-lh1-"),
    "lzh-miss": at(3, b"-lh5x"),
    "lzw": at(1, b"\x35\xa6\xbb"),
    "szdd": at(1, b"SZDD\x88\xf0"),
    "spl": at(1, b"\x93\xb9"),
    "uc2": at(1, b"UC2"),
    "short-zip-19": at(1, b"PK\x03\x04", 19),
    "short-zip-20": at(1, b"PK\x03\x04", 20),
    "empty": b"",
}

# The CRUSH gate and its branch, with the gate's edges.
CRUSH_SEEDS = {
    "crush-c1": at(1, b"CRUSH"),
    "crush-dollar-35": at(35, b"CRUSH$", fill=b"\x01"),
    "crush-dollar-36-miss": at(36, b"CRUSH$", fill=b"\x01"),
    "crush-zip": put(at(1, b"PK\x03\x04"), 29, b".CRU"),
    "crush-arj": put(at(1, b"\x60\xea"), 23, b".CRU"),
    "crush-arj-41": put(put(at(1, b"\x01", 120, b"\x01"), 23, b".CRU"), 40, b".ARJ"),
    "crush-lzh": put(at(3, b"-lh"), 30, b".cru"),
    "crush-zoo": put(at(1, b"ZOO"), 38, b".CRU"),
    "crush-ha": put(at(1, b"HA", 120), 81, b".cru"),
    "crush-cru-39": put(at(1, b"\x01", 80, b"\x01"), 38, b".CRU"),
    "crush-cru-40-miss": put(at(1, b"\x01", 80, b"\x01"), 39, b".CRU"),
    "crush-lower-31": put(at(1, b"\x01", 80, b"\x01"), 30, b".cru"),
    "crush-lower-32-miss": put(at(1, b"\x01", 80, b"\x01"), 31, b".cru"),
    "crush-lower-89": put(at(1, b"\x01", 120, b"\x01"), 88, b".cru"),
    "crush-lower-90-miss": put(at(1, b"\x01", 120, b"\x01"), 89, b".cru"),
}

# The trailer test and the probes at fixed offsets.
PROBE_SEEDS = {
    "zar-trailer": at(1, b"\x01", 60, b"\x01")[:57] + b"PT\x01",
    "zar-last-two-miss": at(1, b"\x01", 60, b"\x01")[:58] + b"PT",
    "ain-probe": put(at(1, b"\x01", 40, b"\x01"), 32, b"AIN"),
    "ain-probe-earlier-miss": put(put(at(1, b"\x01", 40, b"\x01"), 32, b"AIN"), 10, b"AIN"),
    "wwp-probe": put(at(1, b"\x01", 40, b"\x01"), 28, b"WWP"),
    "dwc": at(1, b"\x01", 40, b"\x01")[:37] + b"DWC",
    "dwc-lower-miss": at(1, b"\x01", 40, b"\x01")[:37] + b"dwc",
    "arx-5": put(at(1, b"\x01", 48, b"\x01"), 5, b"$ARX"),
    "arx-37": put(at(1, b"\x01", 48, b"\x01"), 37, b"$ARX"),
    "arx-37-cut": put(at(1, b"\x01", 40, b"\x01"), 37, b"$AR")[:40],
    "arx-20-37-miss": put(put(at(1, b"\x01", 48, b"\x01"), 37, b"$ARX"), 20, b"$ARX"),
}

# Chains of 29-byte block headers marked 1A.
BLOCK_SEEDS = {
    "arc-one": block(0x05),
    "arc-short-28": block(0x05)[:28],
    "arc-chain": block(0x02) + block(0x08) + block(0x03) + b"\x00" * 10,
    "arc-then-pak": block(0x09) + block(0x0B),
    "pak": block(0x0A),
    "pak-47": block(0x47),
    "arc-plus": block(0x14),
    "hyper": block(0x48),
    "hyper-ff": block(0xFF),
    "arc-member-data": block(0x02) + block(0x30),
    "arc-then-junk": block(0x03) + block(0x07, marker=0x1B),
}

# Archives behind an MZ load image, and images that reach to or past the end of the file.
SFX_SEEDS = {
    "sfx-zip": sfx(96, at(1, b"PK\x03\x04")),
    "sfx-arj": sfx(160, at(1, b"\x60\xea")),
    "sfx-lzh": sfx(64, at(3, b"-lh5-")),
    "sfx-rar": sfx(64, at(1, b"Rar!")),
    "sfx-arc": sfx(64, block(0x08)),
    "sfx-arc-empty": sfx(64, b""),
    "sfx-tail-short": sfx(100, b"PK\x03\x04" + b"\x01" * 6),
    "sfx-zar-trailer": sfx(64, b"\x01" * 40 + b"PT\x01"),
    "mz-image-past-end": mz(last_page=0, pages=40) + b"\x01" * 100,
    "mz-image-zero": mz(last_page=0, pages=0) + b"PK\x03\x04" + b"\x01" * 40,
    "mz-image-negative": mz(last_page=100, pages=0) + b"\x01" * 40,
    "mz-5-bytes": b"MZ\x10\x00\x01",
    "zm-reversed": b"ZM" + mz()[2:] + b"\x01" * 40,
}


WWPACK_A = bytes.fromhex("50010000010000001C")
WWPACK_B = bytes.fromhex("40010000010000001C")
PKLITE_15 = bytes.fromhex("B409BA1C01CD21B8014CCD214E6F74")
PKLITE_115 = bytes.fromhex("B409BA1801CD21CD204E6F7420656E")
PKLITE_112 = bytes.fromhex("B409BA3201CD21CD204E6F7420656E")
UCEXE_TAIL = b"EXE corrupted$"


def wwpack(header_bytes, version, mark=b"WWP", size=256):
    data = exe(size, mz())
    data = put(data, 16, header_bytes)
    data = put(data, 28, mark)
    return put(data, 32, bytes([version]))


# Plain EXE files for the packer findings, with the near misses that matter.
EXE_SEEDS = {
    "wwpack-300": wwpack(WWPACK_A, 0x0A),
    "wwpack-301": wwpack(WWPACK_A, 0x0C),
    "wwpack-302": wwpack(WWPACK_A, 0x0F),
    "wwpack-303": wwpack(WWPACK_B, 0x13),
    "wwpack-unknown": wwpack(WWPACK_A, 0x11),
    "wwpack-mark-removed": wwpack(WWPACK_B, 0x12, mark=b"WWX"),
    "wwpack-short-32": wwpack(WWPACK_A, 0x0A)[:32],
    "wwpack-short-30": wwpack(WWPACK_A, 0x0A)[:30],
    "pklite-15": put(exe(256, mz()), 112, PKLITE_15),
    "pklite-15-removed": put(exe(256, mz()), 48, PKLITE_15),
    "pklite-115-111": put(exe(256, mz()), 111, PKLITE_115),
    "pklite-115-twice": put(put(exe(256, mz()), 111, PKLITE_115), 127, PKLITE_115),
    "pklite-115-removed": put(exe(256, mz()), 47, PKLITE_115),
    "pklite-112": put(exe(256, mz()), 137, PKLITE_112),
    "pklite-112-removed": put(exe(256, mz()), 73, PKLITE_112),
    "pklite-15-cut": put(exe(120, mz()), 112, PKLITE_15[:8])[:120],
    "diet-102": exe(64, mz(header_paragraphs=2, checksum=0x899D, ip=0x100)),
    "diet-144": exe(64, mz(header_paragraphs=2, checksum=0xBA23)),
    "diet-145": exe(64, mz(header_paragraphs=2, checksum=0xBCBA)),
    "diet-145-miss": exe(64, mz(header_paragraphs=2, checksum=0xBCBA, reloc_offset=0x40)),
    "pktiny": exe(64, mz(header_paragraphs=2, ip=0x100, checksum=1)),
    "lzexe-091": exe(64, mz(header_paragraphs=5, ip=0x0E, cs=0x0E10)),
    "lzexe-090": put(exe(64, mz(header_paragraphs=5, ip=0x12)), 50, UCEXE_TAIL)[:64],
    "tinyprog": exe(64, mz(header_paragraphs=2)),
    "ainexe": exe(64, mz(header_paragraphs=2, ip=0x14, checksum=1)),
    "protect-0e10": exe(64, mz(header_paragraphs=5, cs=0x0E10, reloc_offset=0x40)),
    "protect-0237": exe(64, mz(header_paragraphs=2, cs=0x0237, checksum=1)),
    "protect-0237-miss": exe(64, mz(header_paragraphs=5, cs=0x0237, reloc_offset=0x40)),
    "exepack": exe(64, mz(header_paragraphs=0x20, reloc_offset=0x1E)),
    "ucexe": exe(64, mz(header_paragraphs=5, reloc_offset=0x40))[:50] + UCEXE_TAIL,
    "ucexe-plus-byte": exe(64, mz(header_paragraphs=5, reloc_offset=0x40))[:49] + UCEXE_TAIL +
                       b"\n",
    "exe-nothing": exe(64, mz(header_paragraphs=5, reloc_offset=0x40, ip=3, cs=7)),
    "exe-header-only": exe(28, mz(header_paragraphs=5, reloc_offset=0x40)),
    "exe-short-27": exe(28, mz(header_paragraphs=5))[:27],
    "not-mz": b"XY" + mz()[2:] + b"\x00" * 36,
}


def write(target, seeds):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        if old.startswith("seed-"):
            os.remove(os.path.join(folder, old))
    for name, data in seeds.items():
        with open(os.path.join(folder, "seed-" + name), "wb") as out:
            out.write(data)


def main():
    classify = {}
    for group in (SAMPLE_SEEDS, CRUSH_SEEDS, PROBE_SEEDS, BLOCK_SEEDS, SFX_SEEDS):
        classify.update(group)
    write("classify_fuzzer", classify)
    write("exepack_fuzzer", EXE_SEEDS)
    # The report runs the whole pipeline, so it starts from both sets.
    write("report_fuzzer", {**classify, **EXE_SEEDS})
    write("identify_fuzzer", {**classify, **EXE_SEEDS})
    return 0


if __name__ == "__main__":
    sys.exit(main())
