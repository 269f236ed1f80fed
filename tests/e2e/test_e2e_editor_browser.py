"""The editor in a real browser (Debian's headless chromium through
chromedriver) against one show serving it, checked one after the other: the
page loads clean and lists the tracks, its transport drives the show's clock,
a dragged key changes the file and the picture and undo gives the file back,
the show's own keys and a hand edit of the file reach the page, two pages stay
in step, and the page's evaluator agrees with the show's on the shared table."""

import json
import os
import re
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'support'))
from editor_show import EditorShow, browser, source_dir  # noqa: E402

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

BPS = 103 / 60


def f32(number):
    """A number as the show's single-precision float."""
    return struct.unpack('f', struct.pack('f', number))[0]


def file_keys(data, name):
    """The keys of one scalar track in the timeline file's text, as floats:
    {beat: (value, interpolation)}."""
    text = data.decode()
    block = re.search(r'\ttrack "' + re.escape(name) + r'" \{\n(.*?)\n\t\}', text, re.S)
    assert block, f'no track {name} in the file'
    keys = {}
    for line in block.group(1).split('\n'):
        words = line.split()
        assert words[0] == 'key', line
        keys[f32(float(words[1]))] = (f32(float(words[2])), words[3])
    return keys


def steady_frame(show):
    """The window's picture once two grabs in a row agree (the paused show
    draws the same frame over and over), or None."""
    first = show.grab()
    time.sleep(0.1)
    second = show.grab()
    return second if first and first == second else None


def changed_share(a, b):
    """The share of the bytes of two pictures that differ by more than 2 levels."""
    if len(a) != len(b):
        return 1.0
    step = 7  # every 7th byte: every colour channel in turn, quick enough
    differ = sum(1 for i in range(0, len(a), step) if abs(a[i] - b[i]) > 2)
    return differ / (len(a) // step)


class EditorInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.show = EditorShow()
        cls.driver = browser(os.path.join(cls.show.dir, 'chromium'))
        cls.driver.set_script_timeout(20)
        cls.first = cls.driver.current_window_handle

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.show.close()

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait(self, condition, seconds=15, what='condition'):
        value = self.show.wait_for(condition, seconds)
        self.assertTrue(value, f'timed out waiting for {what}\n' + self.show.output()[-1500:])
        return value

    def editor(self, expression):
        return self.js(f'return window.strativEditor && window.strativEditor.{expression};')

    def pause_at(self, beat):
        self.js('window.strativEditor.send({op: "pause"}); window.strativEditor.send({op: "seek", beat: arguments[0]});', beat)
        self.wait(lambda: (c := self.show.clock()) and c[1] and abs(c[0] * BPS - beat) < 0.01, what=f'the show paused at beat {beat}')
        self.wait(lambda: self.editor('state.paused') and abs(self.editor('state.beat') - beat) < 0.01, what='the page at that beat')

    def test_1_page_loads_clean_and_lists_the_tracks(self):
        driver = self.driver
        driver.get(self.show.url)
        self.wait(lambda: self.editor('tracks.length') and self.editor('picturesReceived'), what='the timeline and a picture')
        names = self.editor('tracks.map(t => t.name)')
        rows = [e.get_attribute('data-track') for e in driver.find_elements(By.CSS_SELECTOR, '#tracklist .track')]
        groups = list(dict.fromkeys(n.split('.')[0] for n in names))
        self.assertEqual(rows, sorted(names, key=lambda n: groups.index(n.split('.')[0])))
        for name in ['camera.eye', 'still.bleed']:
            self.assertIn(name, names)
        self.assertEqual([e.get_attribute('data-group') for e in driver.find_elements(By.CSS_SELECTOR, '#tracklist .group')], groups)
        errors = [entry for entry in driver.get_log('browser') if entry['level'] == 'SEVERE']
        self.assertEqual(errors, [])

    def test_2_pause_in_the_page_stops_the_clock(self):
        self.js('window.strativEditor.send({op: "play"});')
        self.wait(lambda: (c := self.show.clock()) and not c[1], what='the show playing')
        self.driver.find_element(By.ID, 'playpause').click()
        stopped = self.wait(lambda: (c := self.show.clock()) and c[1] and c, what='the show paused')
        time.sleep(0.6)
        self.assertEqual(self.show.clock(), stopped)
        self.assertTrue(self.editor('state.paused'))
        self.assertEqual(self.driver.find_element(By.ID, 'playpause').text, 'Play')

    def test_3_a_click_on_the_bar_seeks_the_show(self):
        bar = self.driver.find_element(By.ID, 'bar')
        width = bar.size['width']
        length = self.editor('lengthBeats()')
        # 30 % along the bar (the offset counts from the bar's centre).
        ActionChains(self.driver).move_to_element_with_offset(bar, int(width * 0.3) - width // 2, 0).click().perform()
        x = int(width * 0.3)
        beat = x / bar.size['width'] * length
        self.wait(lambda: (c := self.show.clock()) and abs(c[0] * BPS - beat) < 0.5, what=f'the show at beat {beat}')
        self.wait(lambda: abs(self.editor('state.beat') - self.show.clock()[0] * BPS) < 0.01, what='the page on the show')

    def still_life_key(self):
        """The key of still.bleed that holds the value in the middle of the
        second still-life section (section2, beats 32 to 48: colour bleeding
        at its full weight), and that middle beat: moving that key's value
        changes the paused picture."""
        section = next(s for s in self.editor('sections') if s['name'] == 'section2')
        middle = (section['from'] + section['to']) / 2
        keys = self.editor('track("still.bleed").keys')
        key = [k for k in keys if k['beat'] <= middle][-1]
        self.assertEqual(key['interp'], 'step', 'still.bleed holds its value through the middle of section2')
        return key, middle

    def test_4_dragging_a_key_changes_the_file_and_the_frame_and_undo_gives_the_file_back(self):
        driver = self.driver
        key, beat = self.still_life_key()
        self.pause_at(beat)
        driver.find_element(By.CSS_SELECTOR, '#tracklist .track[data-track="still.bleed"]').click()
        self.wait(lambda: self.editor('selectedTracks.has("still.bleed")'), what='still.bleed selected')
        before_file = self.show.timeline_bytes()
        self.assertEqual(file_keys(before_file, 'still.bleed')[key['beat']], (key['value'], 'step'))
        before_frame = self.wait(lambda: steady_frame(self.show), what='a steady frame')
        canvas = driver.find_element(By.ID, 'curves')
        position = self.js('return window.strativEditor.keyPosition("still.bleed", arguments[0]);', key['beat'])
        rect = self.js('const r = arguments[0].getBoundingClientRect(); return {x: r.left + r.width / 2, y: r.top + r.height / 2};', canvas)
        chain = ActionChains(driver).move_to_element_with_offset(canvas, int(position['x'] - rect['x']), int(position['y'] - rect['y']))
        chain.click_and_hold()
        for _ in range(20):  # down, where the curve view has room
            chain.move_by_offset(0, 8)
        chain.release().perform()
        moved = lambda: [k for k in self.editor('track("still.bleed").keys') if abs(k['beat'] - key['beat']) < 1e-4]
        self.wait(lambda: len(moved()) == 1 and moved()[0]['value'] < key['value'] - 0.2, what='the key moved down in its beat')
        # The file holds the dragged key's new value at its beat, the rest as it was.
        file_value = lambda: file_keys(self.show.timeline_bytes(), 'still.bleed').get(key['beat'], (None,))[0]
        self.wait(lambda: file_value() == moved()[0]['value'], what='the file written with the page\'s value')
        keys = file_keys(self.show.timeline_bytes(), 'still.bleed')
        self.assertEqual(keys[key['beat']][1], 'step')
        del keys[key['beat']]
        others = file_keys(before_file, 'still.bleed')
        del others[key['beat']]
        self.assertEqual(keys, others)
        # The paused frame shows it: the red sphere's light on its neighbours.
        self.wait(lambda: (f := steady_frame(self.show)) and changed_share(before_frame, f) > 0.01, what='the frame changed')
        # One drag is one step: one undo gives the file back byte for byte, and the picture.
        driver.find_element(By.ID, 'curves').send_keys(Keys.CONTROL, 'z')
        self.wait(lambda: self.show.timeline_bytes() == before_file, what='the file given back by undo')
        self.wait(lambda: (f := steady_frame(self.show)) and changed_share(before_frame, f) < 0.001, what='the frame given back by undo')

    def test_5_a_rehearsal_key_in_the_show_moves_the_page(self):
        self.show.press('3')  # cue: 23 s
        self.wait(lambda: abs(self.editor('state.seconds') - 23) < 0.1, what='the page at 23 s')
        self.assertAlmostEqual(self.editor('cursorBeat()') / BPS, 23, delta=0.1)

    def test_6_a_hand_edit_of_the_file_shows_in_the_page(self):
        text = self.show.timeline_bytes().decode()
        header = re.search(r'\ttrack "still\.ao" \{\n', text)
        self.assertIsNotNone(header)
        edited = text[:header.end()] + '\t\tkey 117 0.625 linear\n' + text[header.end():]
        with open(self.show.timeline_file + '.tmp', 'w') as f:
            f.write(edited)
        os.replace(self.show.timeline_file + '.tmp', self.show.timeline_file)
        self.wait(lambda: any(abs(k['beat'] - 117) < 1e-4 and k['value'] == 0.625 for k in self.editor('track("still.ao").keys')),
                  what='the hand edit in the page')

    def test_7_two_pages_stay_in_step(self):
        driver = self.driver
        driver.switch_to.new_window('window')
        driver.get(self.show.url)
        self.wait(lambda: self.editor('tracks.length'), what='the second page')
        self.pause_at(101)
        driver.find_element(By.CSS_SELECTOR, '#tracklist .track[data-track="still.shadows"]').click()
        driver.find_element(By.ID, 'addkey').click()
        self.wait(lambda: any(abs(k['beat'] - 101) < 1e-4 for k in self.editor('track("still.shadows").keys')),
                  what='the key in the page that made it')
        driver.switch_to.window(self.first)
        self.wait(lambda: any(abs(k['beat'] - 101) < 1e-4 for k in self.editor('track("still.shadows").keys')),
                  what='the key in the other page')

    def test_8_the_evaluator_agrees_with_the_show(self):
        path = os.path.join(source_dir(), 'tests', 'data', 'timeline_eval_cases.json')
        with open(path) as f:
            table = json.load(f)
        failures = self.driver.execute_async_script(
            'const done = arguments[arguments.length - 1];'
            'import("./evaluate.js").then((m) => done(m.checkTable(arguments[0]))).catch((e) => done([String(e)]));', table)
        self.assertEqual(failures, [])


if __name__ == '__main__':
    unittest.main(verbosity=2, failfast=False)
