#!/usr/bin/env python3
# A loopback tracking endpoint for tools/analytics/kill_run: takes {"batch": [...]} posts on 127.0.0.1:PORT,
# answers 200 after a random 0-0.3 s (so that kills land mid-upload), and appends to LOG one line
# "MESSAGEID EVENT" per acknowledged event, or "gone N" for a batch whose sender closed its end (was
# killed) before the answer: that batch was never acknowledged.
import gzip
import http.server
import json
import random
import select
import socket
import sys
import time

port, log = int(sys.argv[1]), open(sys.argv[2], 'a')


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def do_POST(self):
        body = self.rfile.read(int(self.headers['Content-Length']))
        if self.headers.get('Content-Encoding') == 'gzip':
            body = gzip.decompress(body)
        events = [e['messageId'] + ' ' + e['event'] for e in json.loads(body)['batch']]
        time.sleep(random.uniform(0, 0.3))
        readable, _, _ = select.select([self.connection], [], [], 0)
        if readable and self.connection.recv(1, socket.MSG_PEEK) == b'':
            self.close_connection = True
            log.write('gone %d\n' % len(events))
            log.flush()
            return
        # One write, so that the answer is one segment and never waits for the client's delayed ack.
        self.wfile.write(b'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}')
        self.wfile.flush()
        for e in events:
            log.write(e + '\n')
        log.flush()

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a killed client resets its connection; that is the point of the run


Server(('127.0.0.1', port), Handler).serve_forever()
