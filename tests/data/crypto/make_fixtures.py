#!/usr/bin/env python3
"""Builds the sealed-file, tool-share, password-record and .PP container
fixtures of this folder without any of Kelvio's code: the byte layouts are
put together here by hand, the key derivation is Python's own
PBKDF2-HMAC-SHA256 and the cipher is AES-256-GCM of python3-cryptography
(Debian package python3-cryptography). Salts and nonces are fixed so that a
run gives the same bytes again.

Run from anywhere: python3 tests/data/crypto/make_fixtures.py
"""
import hashlib
import json
import os
import struct

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

HERE = os.path.dirname(os.path.abspath(__file__))
ITERATIONS = 600000

ADMIN_PASSWORD = "Yönetici parolası 2026"
SHARE_PASSWORD = "paylaşım parolası"
OPERATOR_PASSWORD = "operatör parolası"


def key(password, salt):
    return hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, ITERATIONS, 32)


def be32(n):
    return struct.pack(">I", n)


def qstring(text):
    if text is None:
        return be32(0xFFFFFFFF)
    data = text.encode("utf-16-be")
    return be32(len(data)) + data


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


# A sealed post-processor file: magic, metadata length and JSON, salt, nonce,
# cipher text and tag; the first 20 + M bytes are the associated data.
def sealed_pp():
    meta = json.dumps({"version": "2.4", "dostek": True}, ensure_ascii=False,
                      separators=(", ", ": ")).encode("utf-8")
    header = b"KELVIO-PP-VAULT\x01" + be32(len(meta)) + meta
    payload = json.dumps({
        "container_version": "1.1.0",
        "container_flag": 1,
        "scripts": {"MX340_70.qs": "version = \"2.4\";\ndostek = true;\n// çğış\n",
                    "lib.qs": "function f() {}\n"},
        "trailing_data": "AP8=",
    }, ensure_ascii=False, separators=(", ", ": ")).encode("utf-8")
    salt = bytes(range(16))
    nonce = bytes(range(100, 112))
    sealed = AESGCM(key(ADMIN_PASSWORD, salt)).encrypt(nonce, payload, header)
    return header + salt + nonce + sealed


# A tool share: magic, salt, nonce, cipher text and tag; the associated data
# are the magic and the machine model, which the file does not hold.
def tool_share():
    magic = b"KELVIO-TOOL-SHARE\x01"
    raw = "// Tool file ş\r\n:TOOL\r\nTPlace = 1\r\nTIdent = 3mm freze\r\n".encode("cp1254")
    salt = bytes(range(16, 32))
    nonce = bytes(range(200, 212))
    return magic + salt + nonce + AESGCM(key(SHARE_PASSWORD, salt)).encrypt(nonce, raw, magic + b"MX_340_70")


# The operator password record before data protection: magic, salt, digest.
def password_record():
    salt = bytes(range(32, 48))
    return b"KELVIO-TOOL-ACCESS\x01" + salt + key(OPERATOR_PASSWORD, salt)


# A .PP container: version, flag, count, then name and text pairs as Qt
# data-stream texts (UTF-16 big-endian), text line ends CR LF.
def container():
    scripts = [
        ("MX340_70.qs", "version = \"3.1\";\r\n// Türkçe: çğıöşü İ\r\n"),
        ("İşlem_çğü.qs", "var a = 1;\r\n"),
        ("\U0001F527_araç_\U00020BB7.qs", "// \U0001F600 \U0001D11E\r\n"),
    ]
    out = qstring("1.1.0") + be32(1) + be32(len(scripts))
    for name, text in scripts:
        out += qstring(name) + qstring(text)
    return out


if __name__ == "__main__":
    write("sealed.PP", sealed_pp())
    write("share.kelviotool", tool_share())
    write("tool-access.record", password_record())
    write("names.PP", container())
