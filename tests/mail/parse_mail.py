"""Parses a mail file with Python's email package (default policy) and
prints what a reader sees as JSON: decoded headers and addresses, every leaf
part with its decoded content ("parts"), the body texts decoded with the
charset the message declares ("texts") and the other leaves with their
Content-ID and bytes ("attachments")."""
import base64
import email
import email.policy
import email.utils
import hashlib
import json
import sys


def addresses(header):
    if header is None:
        return []
    if hasattr(header, "addresses"):
        return [{"name": a.display_name, "addr": a.addr_spec} for a in header.addresses]
    # Headers the package does not know as address headers.
    return [{"name": n, "addr": a} for n, a in email.utils.getaddresses([str(header)])]


def main(path):
    raw = open(path, "rb").read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    charset = msg.get_param("charset") or "us-ascii"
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
        "charset": charset,
        "boundary": msg.get_boundary(),
        "header_names": list(msg.keys()),
        "defects": [type(d).__name__ for d in msg.defects],
        "parts": [],
        "texts": [],
        "attachments": [],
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
        if part.get_content_maintype() == "text" and part.get_filename() is None:
            out["texts"].append({"type": part.get_content_type(),
                                 "text": payload.decode(part.get_content_charset() or charset)})
        else:
            out["attachments"].append({"type": part.get_content_type(),
                                       "content_id": part["content-id"],
                                       "disposition": part.get_content_disposition(),
                                       "filename": part.get_filename(),
                                       "data": base64.b64encode(payload).decode("ascii")})
    print(json.dumps(out))


if __name__ == "__main__":
    main(sys.argv[1])
