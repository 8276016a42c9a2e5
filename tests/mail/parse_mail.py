"""Parses a mail file with Python's email package (default policy) and
prints what a reader sees as JSON: decoded headers, addresses and every
leaf part with its decoded content."""
import base64
import email
import email.policy
import hashlib
import json
import sys


def addresses(header):
    if header is None:
        return []
    return [{"name": a.display_name, "addr": a.addr_spec} for a in header.addresses]


def main(path):
    raw = open(path, "rb").read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    out = {
        "subject": str(msg["subject"]) if msg["subject"] is not None else None,
        "from": addresses(msg["from"]),
        "to": addresses(msg["to"]),
        "cc": addresses(msg["cc"]),
        "reply_to": addresses(msg["reply-to"]),
        "notification_to": addresses(msg["disposition-notification-to"]),
        "date": str(msg["date"]) if msg["date"] is not None else None,
        "x_mailer": msg["x-mailer"],
        "x_priority": msg["x-priority"],
        "content_type": msg.get_content_type(),
        "boundary": msg.get_boundary(),
        "header_names": list(msg.keys()),
        "defects": [type(d).__name__ for d in msg.defects],
        "parts": [],
    }
    for part in msg.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        entry = {
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "transfer": part.get("content-transfer-encoding"),
            "filename": part.get_filename(),
            "sha1": hashlib.sha1(payload).hexdigest(),
            "size": len(payload),
            "defects": [type(d).__name__ for d in part.defects],
        }
        if part.get_content_maintype() == "text":
            entry["text"] = part.get_content()
        out["parts"].append(entry)
    print(json.dumps(out))


if __name__ == "__main__":
    main(sys.argv[1])
