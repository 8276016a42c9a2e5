"""Loopback SMTP server for the mail tests and benchmarks.

Usage: smtp_sink.py FOLDER [REFUSED_ADDRESS...]
Listens on 127.0.0.1 on a free port and prints that port on its first line.
Each received message is saved as FOLDER/msgNNNNN.eml (the raw bytes as
received, dot-stuffing undone) and FOLDER/msgNNNNN.json (the envelope).
The recipients named after the folder are refused with 550 at RCPT TO.
Stops on SIGTERM or when its standard input closes.
"""
import asyncio
import json
import os
import signal
import sys

from aiosmtpd.smtp import SMTP


class SavingHandler:
    def __init__(self, folder, refused=()):
        self.folder = folder
        self.refused = {a.lower() for a in refused}
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refused:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "msg%05d" % self.count)
        with open(base + ".json.tmp", "w") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos}, f)
        os.rename(base + ".json.tmp", base + ".json")
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".eml.tmp", base + ".eml")
        return "250 Message accepted for delivery"


async def main(folder, refused):
    loop = asyncio.get_running_loop()
    handler = SavingHandler(folder, refused)
    server = await loop.create_server(
        lambda: SMTP(handler, hostname="sink.test", decode_data=False, enable_SMTPUTF8=False),
        host="127.0.0.1", port=0)
    print(server.sockets[0].getsockname()[1], flush=True)
    stop = loop.create_future()
    loop.add_signal_handler(signal.SIGTERM, lambda: stop.done() or stop.set_result(None))

    def stdin_closed():
        if not sys.stdin.buffer.read1(4096) and not stop.done():
            stop.set_result(None)

    loop.add_reader(sys.stdin.fileno(), stdin_closed)
    await stop
    server.close()


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1], sys.argv[2:]))
