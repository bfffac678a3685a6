#!/usr/bin/env python3
"""Writes the generated part of the seed corpus into fuzz/corpus/ (the rest is copied from
assets/). Run from the repository root; the same files every run but for the random salt of
the write-ahead log."""
import base64, json, os, shutil, sqlite3, struct, tempfile, zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
ASSETS = os.path.join(ROOT, "assets")


def put(target, name, data):
    os.makedirs(os.path.join(CORPUS, target), exist_ok=True)
    with open(os.path.join(CORPUS, target, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def copy(target, folder, ext):
    for name in sorted(os.listdir(os.path.join(ASSETS, folder))):
        if name.endswith(ext):
            shutil.copyfile(os.path.join(ASSETS, folder, name), os.path.join(CORPUS, target, name))


def png(width, height, depth, colour, rows, extra=b""):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


def glb(gltf_path):
    doc = json.load(open(gltf_path))
    blob = b""
    for buf in doc.get("buffers", []):
        uri = buf.pop("uri")
        blob = base64.b64decode(uri.split(",", 1)[1])
    text = json.dumps(doc, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    blob += b"\0" * (-len(blob) % 4)
    body = struct.pack("<II", len(text), 0x4E4F534A) + text + struct.pack("<II", len(blob), 0x004E4942) + blob
    return b"glTF" + struct.pack("<II", 2, 12 + len(body)) + body


def save_db(records, prefs, wal):
    folder = tempfile.mkdtemp()
    path = os.path.join(folder, "save.db")
    db = sqlite3.connect(path, isolation_level=None)
    db.execute("PRAGMA page_size = 512")
    db.execute("CREATE TABLE records(key TEXT PRIMARY KEY NOT NULL, json TEXT NOT NULL) WITHOUT ROWID")
    db.execute("CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value NOT NULL) WITHOUT ROWID")
    db.execute("PRAGMA user_version = 1")
    db.execute("PRAGMA journal_mode = WAL")
    db.execute("PRAGMA wal_autocheckpoint = 0")
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    if not wal:
        for k, v in records.items():
            db.execute("INSERT INTO records VALUES(?, ?)", (k, json.dumps(v)))
        for k, v in prefs.items():
            db.execute("INSERT INTO prefs VALUES(?, ?)", (k, v))
        db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    else:
        for k, v in records.items():
            db.execute("INSERT INTO records VALUES(?, ?)", (k, json.dumps(v)))
        for k, v in prefs.items():
            db.execute("INSERT INTO prefs VALUES(?, ?)", (k, v))
    main = open(path, "rb").read()
    log = open(path + "-wal", "rb").read() if os.path.exists(path + "-wal") else b""
    db.close()
    shutil.rmtree(folder)
    return struct.pack("<I", len(main)) + main + log


def main():
    for target in ["palette", "model", "skin", "gltf", "glb", "png", "save_record", "save_db", "command_line", "maze",
                   "video", "video_list"]:
        os.makedirs(os.path.join(CORPUS, target), exist_ok=True)
    copy("palette", "Color", ".json")
    shutil.copyfile(os.path.join(ASSETS, "Map.json"), os.path.join(CORPUS, "maze", "Map.json"))
    put("maze", "small.json", json.dumps({"Size": 140, "TeamSize": 40, "WallPlacementThreshold": 2,
                                          "CubePlacementThreshold": 2}))
    copy("video", "Video", ".webm")
    shutil.copyfile(os.path.join(ASSETS, "VideoList.json"), os.path.join(CORPUS, "video_list", "VideoList.json"))
    put("video_list", "odd-entries.json", json.dumps({"list": [
        {"name": "no link", "clip": "Video/Match", "weight": 2},
        {"name": "negative", "clip": "Video/Arena", "weight": -1, "androidUrl": "https://x.example/"},
        {"name": "unknown clip", "clip": "Video/None", "weight": 1e39, "androidUrl": "intent://x"},
        {"name": 5, "weight": "1"}, [], {"name": "extra", "weight": 1, "clip": "../Map", "colour": 1}]}))
    copy("model", "Base", ".json")
    copy("skin", "Skin", ".json")
    copy("gltf", "Base/meshes", ".gltf")
    copy("gltf", "Skin/parts", ".gltf")
    copy("png", "Base/icons", ".png")
    for name in ["crown", "hat", "ear"]:
        put("glb", name + ".glb", glb(os.path.join(ASSETS, "Skin/parts", name + ".gltf")))
    # A triangle whose buffer is the file beside it.
    tri = {"asset": {"version": "2.0"}, "buffers": [{"uri": "data.bin", "byteLength": 4096}],
           "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}],
           "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"}],
           "meshes": [{"name": "Tri", "primitives": [{"attributes": {"POSITION": 0}}]}],
           "nodes": [{"name": "Tri", "mesh": 0}], "scenes": [{"nodes": [0]}], "scene": 0}
    put("gltf", "side-buffer.gltf", json.dumps(tri))
    put("png", "grey1.png", png(9, 3, 1, 0, b"\0\xa5\x80" * 3))
    put("png", "grey16.png", png(2, 2, 16, 0, b"\0\x12\x34\xff\xff" * 2))
    put("png", "palette.png", png(3, 1, 8, 3, b"\0\0\1\2",
                                  struct.pack(">I", 9) + b"PLTE" + bytes(range(9)) +
                                  struct.pack(">I", zlib.crc32(b"PLTE" + bytes(range(9))))))
    put("png", "rgba.png", png(2, 2, 8, 6, b"\1" + bytes(range(8)) + b"\2" + bytes(range(8, 16))))
    put("png", "grey-alpha.png", png(1, 2, 8, 4, b"\3\x10\x20\4\x30\x40"))
    records = {"OPTION_DATA": {"_haptics": True, "_sounds": False, "_review": False, "_first": True,
                               "_tutorial": True},
               "PLAY_DATA": {"_stage": 4, "_money": 350, "_bestScore": 21, "_playCount": 9},
               "UPGRADE_DATA": {"_startCubeLevel": 2, "_lastUpgradeType": 0, "_showRV": True},
               "UNLOCK_DATA": {"_currentSkinId": 2, "_skinOpenValue": 30, "_unlockedSkinIdList": [1, 2],
                               "_openedSkinIdList": [1, 2, 3], "_unlockedModelIdList": [1, 4]}}
    for key, value in records.items():
        put("save_record", key.lower() + ".json", json.dumps(value))
    put("save_record", "wrong-types.json", json.dumps({"_haptics": 1, "_stage": "4", "_money": 1e3,
                                                      "_unlockedSkinIdList": [1, "2"], "_lastUpgradeType": 7}))
    put("save_record", "large.json", json.dumps({"_money": 2147483648, "_stage": -2147483649,
                                                 "_openedSkinIdList": [4294967297]}))
    prefs = {"PREF_LAST_ACCESS_DATE": "2026-12-24", "PREF_IDCU": "c0ffee", "PREF_TRACKING_ENABLED": 1}
    put("save_db", "checkpointed.bin", save_db(records, prefs, wal=False))
    put("save_db", "with-wal.bin", save_db(records, prefs, wal=True))
    put("save_db", "empty.bin", b"\0\0\0\0")
    for name, args in [("headless", ["--headless", "--seed", "42", "--matches", "3"]),
                       ("inline", ["--data-dir=/tmp/x", "--report=r.json", "--autoplay"]),
                       ("missing-value", ["--seed", "--headless"]),
                       ("dump", ["--dump-arena", "a.json", "--assets", "assets", "--help"]),
                       ("bad", ["--matches", "0", "--seed", "-1", "--bogus"])]:
        put("command_line", name, b"".join(a.encode() + b"\0" for a in args))


main()
