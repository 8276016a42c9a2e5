"""Reads a mailing message back with Python's email package and prints, as
JSON, what a recipient's program sees: the decoded subject and addresses, the
HTML or plain text decoded with the charset the message declares, and every
other leaf part with its Content-ID, file name and bytes (base64)."""
import base64
import email
import email.policy
import email.utils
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
    msg = email.message_from_bytes(open(path, "rb").read(), policy=email.policy.default)
    charset = msg.get_param("charset") or "us-ascii"
    out = {
        "subject": str(msg["subject"]),
        "to": addresses(msg["to"]),
        "from": addresses(msg["from"]),
        "reply_to": addresses(msg["reply-to"]),
        "notification_to": addresses(msg["disposition-notification-to"]),
        "x_priority": msg["x-priority"],
        "content_type": msg.get_content_type(),
        "charset": charset,
        "texts": [],
        "parts": [],
    }
    for part in msg.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        if part.get_content_maintype() == "text" and part.get_filename() is None:
            out["texts"].append({"type": part.get_content_type(),
                                 "text": payload.decode(part.get_content_charset() or charset)})
        else:
            out["parts"].append({"type": part.get_content_type(),
                                 "content_id": part["content-id"],
                                 "disposition": part.get_content_disposition(),
                                 "filename": part.get_filename(),
                                 "data": base64.b64encode(payload).decode("ascii")})
    print(json.dumps(out))


if __name__ == "__main__":
    main(sys.argv[1])
