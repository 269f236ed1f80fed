"""Makes docs/editor.png: the editor's page beside the show's own frame at the
same moment (the show paused in the still life's colour bleeding, a loop over
that section, still.bleed in the curve view with the key that holds its
weight selected).
   /usr/bin/python3 tools/editor_screenshot.py [OUTPUT]    (DEMO_EXECUTABLE: the show)"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'tests', 'support'))
from editor_show import EditorShow, browser, source_dir  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402

BEAT = 41
SECTION = (32, 48)  # section 2: colour bleeding


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(source_dir(), 'docs', 'editor.png')
    show = EditorShow()
    work = tempfile.mkdtemp()
    driver = browser(os.path.join(work, 'chromium'))
    try:
        driver.set_window_size(1400, 880)
        driver.get(show.url)
        show.wait_for(lambda: driver.execute_script('return window.strativEditor.tracks.length'), 20)
        driver.execute_script('window.strativEditor.send({op: "pause"}); window.strativEditor.send({op: "seek", beat: arguments[0]});', BEAT)
        time.sleep(1.0)
        driver.find_element(By.CSS_SELECTOR, '#tracklist .track[data-track="still.bleed"]').click()
        driver.execute_script('window.strativEditor.send({op: "loop", from: arguments[0], to: arguments[1]});', *SECTION)
        key = driver.execute_script('const keys = window.strativEditor.track("still.bleed").keys;'
                                    'return keys.filter((k) => k.beat <= arguments[0]).pop().beat;', BEAT)
        driver.execute_script('window.strativEditor.selectKeys([{track: "still.bleed", beat: arguments[0]}], false);', key)
        time.sleep(1.5)
        page = os.path.join(work, 'page.png')
        driver.save_screenshot(page)
        frame = os.path.join(work, 'frame.png')
        subprocess.run(['import', '-window', show.window_id(), frame], check=True,
                       env=dict(os.environ, DISPLAY=show.display))
        subprocess.run(['convert', page, '(', frame, '-resize', 'x480', '-bordercolor', '#16181d', '-border', '12', ')',
                        '-background', '#16181d', '-gravity', 'North', '+append', output], check=True, stderr=sys.stderr)
        print(f'wrote {output}')
    finally:
        driver.quit()
        show.close()


if __name__ == '__main__':
    main()
