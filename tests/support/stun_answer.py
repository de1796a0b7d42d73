#!/usr/bin/env python3
"""Answers STUN binding requests (RFC 5389) with a public address of our
choosing, as a STUN server on the internet would tell a router that sits
behind a one-to-one NAT: the router's own port, and an OTHER-ADDRESS that
says the server could answer from elsewhere.

usage: stun_answer.py LISTEN_ADDRESS PORT PUBLIC_ADDRESS
"""
import socket
import struct
import sys


def main():
    listen, port, public = sys.argv[1], int(sys.argv[2]), socket.inet_aton(sys.argv[3])
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind((listen, port))
    while True:
        request, (address, source_port) = server.recvfrom(2048)
        if len(request) < 20 or request[0:2] != b"\x00\x01":
            continue
        mapped = struct.pack("!HHBBH4s", 0x0001, 8, 0, 1, source_port, public)
        other = struct.pack("!HHBBH4s", 0x802C, 8, 0, 1, port, socket.inet_aton(listen))
        attributes = mapped + other
        # Same magic cookie and transaction as the request.
        answer = b"\x01\x01" + struct.pack("!H", len(attributes)) + request[4:20] + attributes
        server.sendto(answer, (address, source_port))


if __name__ == "__main__":
    main()
