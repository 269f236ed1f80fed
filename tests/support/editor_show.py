"""The show with its browser editor (-edit) for the editor's tests: a private
Xvfb, a scratch copy of the content tree (the editor writes the timeline
file), the show's output in a file, and the address it prints; and the
headless browser the browser tests drive (browser).

Run with Debian's /usr/bin/python3 (selenium and websocket-client are
Debian's packages)."""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

EDITOR_LINE = re.compile(r'^editor: (http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32}))$', re.M)


def source_dir():
    return os.environ.get('TEST_SOURCE_DIR') or os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))


def executable():
    return os.environ.get('DEMO_EXECUTABLE') or os.path.join(source_dir(), 'build', 'demo')


class XServer:
    def __init__(self, width=1280, height=1024):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write), '-screen', '0', f'{width}x{height}x24', '-nolisten', 'tcp', '-noreset'],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b''
        deadline = time.time() + 15
        while not number.endswith(b'\n') and time.time() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.endswith(b'\n'):
            self.close()
            raise RuntimeError('Xvfb did not start')
        self.display = ':' + number.decode().strip()

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()


class EditorShow:
    """The show serving its editor. Attributes once started: url, port, token,
    dir (the working directory), display."""

    def __init__(self, args=(), env=None, production_dir='v', edit=True):
        self.dir = tempfile.mkdtemp(prefix='demo_editor_')
        shutil.copytree(os.path.join(source_dir(), 'content'), os.path.join(self.dir, 'content'), symlinks=True)
        os.makedirs(os.path.join(self.dir, 'frames'), exist_ok=True)
        self.timeline_file = os.path.join(self.dir, 'content', production_dir, 'timeline.txt')
        self.x = XServer()
        self.display = self.x.display
        self.out_path = os.path.join(self.dir, 'show.out')
        environment = dict(os.environ, DISPLAY=self.display, SDL_AUDIODRIVER='dummy', DEMO_TRACE_CLOCK='1')
        environment.pop('DEMO_EDIT_PORT', None)
        environment.update(env or {})
        with open(self.out_path, 'wb') as out:
            words = ['-edit'] if edit else []
            self.process = subprocess.Popen([executable(), *words, *args], cwd=self.dir, stdout=out,
                                            stderr=subprocess.STDOUT, env=environment)
        deadline = time.time() + 90
        match = None
        while time.time() < deadline and self.process.poll() is None:
            match = EDITOR_LINE.search(self.output())
            if (match or not edit) and '[demo]: Started' in self.output():
                break
            time.sleep(0.1)
        if not edit:
            return
        if not match:
            output = self.output()
            self.close()
            raise RuntimeError('the show printed no editor line:\n' + output[-3000:])
        self.url, self.port, self.token = match.group(1), int(match.group(2)), match.group(3)

    def output(self):
        with open(self.out_path, 'r', errors='replace') as f:
            return f.read()

    def clock(self):
        """The show's last traced clock: (seconds, paused)."""
        lines = re.findall(r'clock (-?[0-9.]+) s at tick \d+, (paused|running)', self.output())
        if not lines:
            return None
        seconds, state = lines[-1]
        return float(seconds), state == 'paused'

    def wait_for(self, condition, seconds=10, step=0.05):
        deadline = time.time() + seconds
        while time.time() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(step)
        return condition()

    def timeline_bytes(self):
        try:
            with open(self.timeline_file, 'rb') as f:
                return f.read()
        except FileNotFoundError:
            return None

    def window_id(self):
        out = subprocess.run(['xdotool', 'search', '--name', '^Demo$'], env=dict(os.environ, DISPLAY=self.display),
                             capture_output=True, text=True).stdout.split()
        return out[0] if out else None

    def press(self, key):
        env = dict(os.environ, DISPLAY=self.display)
        window = self.window_id()
        subprocess.run(['xdotool', 'windowfocus', '--sync', window], env=env, capture_output=True)
        subprocess.run(['xdotool', 'key', '--window', window, key], env=env, capture_output=True)

    def grab(self):
        """The window's picture as raw RGB bytes (ImageMagick's import)."""
        env = dict(os.environ, DISPLAY=self.display)
        return subprocess.run(['import', '-window', self.window_id(), '-depth', '8', 'rgb:-'], env=env, capture_output=True).stdout

    def websocket(self):
        import websocket
        return websocket.create_connection(f'ws://127.0.0.1:{self.port}/ws?token={self.token}', timeout=10,
                                           origin=f'http://127.0.0.1:{self.port}')

    def close(self):
        if getattr(self, 'process', None) and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.x.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def browser(user_dir):
    """Headless chromium through chromedriver, its profile in user_dir, its
    console kept for the test to read."""
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    options = Options()
    for argument in ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
                     '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-extensions',
                     f'--user-data-dir={user_dir}', '--window-size=1400,800']:
        options.add_argument(argument)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)


def receive_until(ws, predicate, seconds=10):
    """Reads messages until predicate(message) holds; returns that message
    (a dict, or bytes for a picture) or None."""
    import websocket
    deadline = time.time() + seconds
    while time.time() < deadline:
        ws.settimeout(max(0.05, deadline - time.time()))
        try:
            data = ws.recv()
        except websocket.WebSocketTimeoutException:
            break
        message = data if isinstance(data, bytes) else json.loads(data)
        if predicate(message):
            return message
    return None
