"""The editor's server refuses what does not come from its own page, and its
WebSocket refuses what it cannot take, without writing anything: raw
requests against one show, no browser."""

import http.client
import json
import os
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'support'))
from editor_show import EditorShow, receive_until  # noqa: E402

import websocket  # noqa: E402


class EditorRequests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.show = EditorShow()

    @classmethod
    def tearDownClass(cls):
        cls.show.close()

    def request(self, path, host=None, method='GET', headers=None):
        show = self.show
        connection = http.client.HTTPConnection('127.0.0.1', show.port, timeout=10)
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        connection.putheader('Host', host if host is not None else f'127.0.0.1:{show.port}')
        for name, value in (headers or {}).items():
            connection.putheader(name, value)
        connection.endheaders()
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response, body

    def handshake(self, origin, token=None, host=None):
        """A WebSocket handshake by hand: the status line's code."""
        show = self.show
        token = show.token if token is None else token
        with socket.create_connection(('127.0.0.1', show.port), timeout=10) as s:
            lines = [f'GET /ws?token={token} HTTP/1.1', f'Host: {host or f"127.0.0.1:{show.port}"}',
                     'Upgrade: websocket', 'Connection: Upgrade', 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==',
                     'Sec-WebSocket-Version: 13']
            if origin is not None:
                lines.append(f'Origin: {origin}')
            s.sendall(('\r\n'.join(lines) + '\r\n\r\n').encode())
            answer = s.recv(4096).decode(errors='replace')
        return int(answer.split()[1]) if answer else 0

    def test_page_and_its_files_only_with_the_token_and_this_host(self):
        show = self.show
        before = show.timeline_bytes()
        token = show.token
        wrong = ('0' if token[0] != '0' else '1') + token[1:]
        cases = [
            # path, Host, status
            (f'/?token={token}', None, 200),
            (f'/main.js?token={token}', None, 200),
            (f'/?token={token}', f'localhost:{show.port}', 200),
            ('/', None, 403),
            ('/main.js', None, 403),
            (f'/?token={wrong}', None, 403),
            (f'/?token={token[:-1]}', None, 403),
            (f'/?token={token}0', None, 403),
            (f'/?token={token.upper()}', None, 403),
            (f'/?token={token}', f'evil.example:{show.port}', 403),
            (f'/?token={token}', f'127.0.0.1:{show.port + 1}', 403),
            (f'/?token={token}', '127.0.0.1', 403),
            (f'/?token={token}', '', 403),
            (f'/content/v/timeline.txt?token={token}', None, 404),
            (f'/../content/v/timeline.txt?token={token}', None, 404),
            (f'/%2e%2e/%2e%2e/etc/passwd?token={token}', None, 404),
            (f'/src/shared/editor/main.js?token={token}', None, 404),
            (f'/editor/?token={token}', None, 404),
            (f'/favicon.ico?token={token}', None, 404),
        ]
        for path, host, status in cases:
            with self.subTest(path=path, host=host):
                response, body = self.request(path, host)
                self.assertEqual(response.status, status)
                # No other site may read an answer; nothing of the disk is in one.
                self.assertIsNone(response.getheader('Access-Control-Allow-Origin'))
                self.assertNotIn(b'root:', body)
                self.assertNotIn(b'timeline {', body)
                if status == 200:
                    self.assertIn('nosniff', response.getheader('X-Content-Type-Options'))
        response, body = self.request(f'/?token={token}', method='POST')
        self.assertEqual(response.status, 405)
        # The cookie served with the page stands for the token, for this port only.
        response, _ = self.request(f'/?token={token}')
        cookie = response.getheader('Set-Cookie')
        self.assertIn('SameSite=Strict', cookie)
        self.assertIn('HttpOnly', cookie)
        name = cookie.split('=')[0]
        self.assertEqual(self.request('/main.js', headers={'Cookie': f'{name}={token}'})[0].status, 200)
        self.assertEqual(self.request('/main.js', headers={'Cookie': f'{name}={wrong}'})[0].status, 403)
        self.assertEqual(show.timeline_bytes(), before)

    def test_websocket_handshake_only_from_the_page_origin(self):
        show = self.show
        port = show.port
        cases = [
            (f'http://127.0.0.1:{port}', None, None, 101),
            (f'http://localhost:{port}', None, None, 101),
            (None, None, None, 403),
            ('http://evil.example', None, None, 403),
            (f'http://127.0.0.1:{port + 1}', None, None, 403),
            (f'https://127.0.0.1:{port}', None, None, 403),
            ('null', None, None, 403),
            (f'http://127.0.0.1:{port}', '', None, 403),
            (f'http://127.0.0.1:{port}', 'f' * 32, None, 403),
            (f'http://127.0.0.1:{port}', None, f'evil.example:{port}', 403),
        ]
        for origin, token, host, status in cases:
            with self.subTest(origin=origin, token=token, host=host):
                self.assertEqual(self.handshake(origin, token, host), status)

    def test_bad_messages_get_an_error_and_the_connection_stays(self):
        show = self.show
        before = show.timeline_bytes()
        ws = show.websocket()
        cases = [
            '{"op":',
            '[1,2,3]',
            '{"beat":3}',
            '{"op":"fly"}',
            '{"op":"seek"}',
            '{"op":"seek","beat":"3"}',
            '{"op":"seek","beat":1e12}',
            '{"op":"set_key","track":"still..bleed","beat":4,"value":1}',
            '{"op":"set_key","track":"still.bleed ","beat":4,"value":1}',
            '{"op":"set_key","track":"still.bleed","beat":4,"value":[1,2]}',
            '{"op":"set_key","track":"still.bleed","beat":4,"value":3000000000}',
            '{"op":"set_key","track":"still.bleed","beat":4,"value":-2147483904}',
            '{"op":"set_key","track":"still.bleed","beat":4,"value":1,"interp":"wobble"}',
            '{"op":"set_key","track":"still.bleed","beat":4}',
            '{"op":"delete_key","track":7,"beat":4}',
            '{"op":"move_keys","track":"still.bleed","beats":4}',
            '{"op":"loop","from":8,"to":4}',
            '{"op":"set_key","track":"still.bleed","beat":4,"value":1,"drag":-1}',
        ]
        for text in cases:
            with self.subTest(message=text):
                ws.send(text)
                error = receive_until(ws, lambda m: isinstance(m, dict) and m.get('op') == 'error')
                self.assertIsNotNone(error)
                self.assertTrue(error['message'])
        # Still open, and still taking what is right.
        ws.send(json.dumps({'op': 'pause'}))
        ws.send(json.dumps({'op': 'seek', 'beat': 12.5}))
        state = receive_until(ws, lambda m: isinstance(m, dict) and m.get('op') == 'state' and m['paused']
                              and abs(m['beat'] - 12.5) < 0.01)
        self.assertIsNotNone(state)
        ws.close()
        self.assertEqual(show.timeline_bytes(), before)

    def test_oversized_message_is_refused_and_nothing_written(self):
        show = self.show
        before = show.timeline_bytes()
        ws = show.websocket()
        # A set_key that would be taken, but padded past 1 MB.
        message = json.dumps({'op': 'set_key', 'track': 'still.bleed', 'beat': 5, 'value': 0.25,
                              'pad': 'x' * (1024 * 1024)})
        ws.send(message)
        error = receive_until(ws, lambda m: isinstance(m, dict) and m.get('op') == 'error')
        self.assertIsNotNone(error)
        self.assertIn('1 MB', error['message'])
        # The page that sent it is dropped; the show serves on.
        with self.assertRaises(Exception):
            receive_until(ws, lambda m: False, seconds=3)
            ws.send('{"op":"pause"}')
            ws.recv()
        time.sleep(0.5)
        self.assertEqual(show.timeline_bytes(), before)
        self.assertIsNone(show.process.poll())
        ws2 = show.websocket()
        self.assertIsNotNone(receive_until(ws2, lambda m: isinstance(m, dict) and m.get('op') == 'timeline'))
        ws2.close()

    def test_fragmented_message_is_put_together(self):
        ws = self.show.websocket()
        text = json.dumps({'op': 'seek', 'beat': 20})
        ws.send_frame(websocket.ABNF.create_frame(text[:5], websocket.ABNF.OPCODE_TEXT, fin=0))
        ws.send_frame(websocket.ABNF.create_frame(text[5:], websocket.ABNF.OPCODE_CONT, fin=1))
        ws.send(json.dumps({'op': 'pause'}))
        state = receive_until(ws, lambda m: isinstance(m, dict) and m.get('op') == 'state' and abs(m['beat'] - 20) < 0.01)
        self.assertIsNotNone(state)
        ws.close()


def listening_ports(pid):
    """The TCP ports the process listens on, as (address, port) pairs."""
    inodes = set()
    for fd in os.listdir(f'/proc/{pid}/fd'):
        try:
            target = os.readlink(f'/proc/{pid}/fd/{fd}')
        except OSError:
            continue
        if target.startswith('socket:['):
            inodes.add(target[8:-1])
    ports = []
    for table in ('/proc/net/tcp', '/proc/net/tcp6'):
        with open(table) as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                local, state, inode = fields[1], fields[3], fields[9]
                if state == '0A' and inode in inodes:  # LISTEN
                    address, port = local.split(':')
                    ports.append((address, int(port, 16)))
    return ports


class EditorLifetime(unittest.TestCase):
    def test_without_the_word_no_server_no_thread_no_port(self):
        plain = EditorShow(edit=False)
        try:
            self.assertIsNone(plain.process.poll())
            self.assertEqual(listening_ports(plain.process.pid), [])
            self.assertNotIn('editor:', plain.output())
            plain_threads = len(os.listdir(f'/proc/{plain.process.pid}/task'))
        finally:
            plain.close()
        editing = EditorShow()
        try:
            # 127.0.0.1 only: 0100007F in the kernel's table.
            self.assertEqual(listening_ports(editing.process.pid), [('0100007F', editing.port)])
            self.assertGreater(len(os.listdir(f'/proc/{editing.process.pid}/task')), plain_threads)
        finally:
            editing.close()

    def test_escape_ends_the_show_with_pages_connected(self):
        show = EditorShow()
        try:
            reader = show.websocket()
            silent = show.websocket()  # connected and never read
            self.assertIsNotNone(receive_until(reader, lambda m: isinstance(m, dict) and m.get('op') == 'timeline'))
            show.press('Escape')
            show.process.wait(20)
            self.assertEqual(show.process.returncode, 0, show.output()[-2000:])
            reader.close()
            silent.close()
        finally:
            show.close()


if __name__ == '__main__':
    unittest.main(verbosity=2)
