#!/usr/bin/python3
"""The web album in a real browser: Debian's Chromium driven by Selenium.

usage: browser_test.py ALBUMTOOL WORKDIR

Exports albums with albumtool web and opens them from file:// in headless Chromium with
its default settings. Exits 77 (skipped) only when Chromium cannot be started.
"""
import json
import math
import os
import re
import shutil
import subprocess
import sys
import time
import traceback

from PIL import Image, ImageDraw

TOOL = sys.argv[1]
WORK = os.path.abspath(sys.argv[2])
PASSWORD = "Sesame öpen 1"
TITLE = 'Trip <img src=x onerror="window.pwned=1"> & "friends" ünïcode'
AUTHOR = "Ann & Bob <ab@example.org>"
COMMENT = "First line\n</script><script>window.pwned=2</script>"
failures = []


def check(cond, what):
    if cond:
        print("ok   " + what)
    else:
        print("FAIL " + what)
        failures.append(what)


def run(args, stdin=None):
    p = subprocess.run(args, input=stdin, capture_output=True, text=True, timeout=300)
    if p.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(args), p.stderr))
    return p


def make_album(name, password=None):
    """Six pages of two photos each; file names with blanks, quotes, <, & and accents."""
    folder = os.path.join(WORK, name + "-photos")
    os.makedirs(folder, exist_ok=True)
    files = []
    for i in range(12):
        img = Image.new("RGB", (640, 480), (30 + 18 * i, 90, 200 - 12 * i))
        d = ImageDraw.Draw(img)
        d.rectangle([40 + 10 * i, 60, 300 + 10 * i, 400], fill=(240, 220 - 10 * i, 40))
        fn = os.path.join(folder, '%02d "snap" <b> & café.jpg' % i)
        img.save(fn, quality=90)
        files.append(fn)
    sound = os.path.join(WORK, "tone.wav")
    album = os.path.join(WORK, name + ".abm")
    args = [TOOL, "create", album, "--layout", "Two", "--title", TITLE, "--author", AUTHOR,
            "--comment", COMMENT, "--resize", "keep"]
    stdin = None
    if password:
        args.append("--password-stdin")
        stdin = password + "\n"
    run(args + files, stdin)
    return export(album, name, password)


def export(album, name, password=None):
    """The web album of album, and the page renderer's pictures of its pages beside it."""
    out = os.path.join(WORK, name + "-web")
    shutil.rmtree(out, ignore_errors=True)
    args = [TOOL, "web", album, out]
    stdin = None
    if password:
        args.append("--password-stdin")
        stdin = password + "\n"
    run(args, stdin)
    args = [TOOL, "render", album, "--all", "--out", out + "-rendered"]
    if password:
        args.append("--password-stdin")
    run(args, stdin)
    return out


def album_data(out):
    text = open(os.path.join(out, "album.js"), encoding="utf-8").read()
    m = re.match(r"^Velloria\.album\((.*)\);\s*$", text, re.S)
    return json.loads(m.group(1))


def start_browser(width, height):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    profile = os.path.join(WORK, "profile-%d" % time.time_ns())
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for a in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--no-first-run",
              "--force-device-scale-factor=1", "--user-data-dir=" + profile,
              "--window-size=%d,%d" % (width, height)):
        options.add_argument(a)
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def wait_for(driver, script, what, timeout=15):
    end = time.time() + timeout
    while time.time() < end:
        value = driver.execute_script(script)
        if value:
            return value
        time.sleep(0.05)
    check(False, "in time: " + what)
    return None


def indicator(driver):
    return driver.execute_script("return document.getElementById('indicator').textContent")


def settle(driver):
    wait_for(driver, "return window.Velloria && Velloria.geometry && !Velloria.geometry().busy"
             " && Velloria.drawn()", "the book at rest")


def canvas_shot(driver):
    path = os.path.join(WORK, "shot.png")
    driver.find_element("id", "book").screenshot(path)
    return Image.open(path).convert("RGB")


def rmse(a, b):
    a = a.convert("RGB")
    b = b.convert("RGB").resize(a.size)
    pa, pb = a.tobytes(), b.tobytes()
    return math.sqrt(sum((x - y) ** 2 for x, y in zip(pa, pb)) / len(pa))


def page_region(shot, geo, right=True):
    x0 = geo["cx"] if right else geo["cx"] - geo["pw"]
    # Inside the outline drawn around the page.
    return shot.crop((x0 + 2, geo["top"] + 2, x0 + geo["pw"] - 2, geo["top"] + geo["ph"] - 2))


def reference(out, name, geo):
    img = Image.open(os.path.join(out, "pages", name)).convert("RGB").resize((geo["pw"], geo["ph"]))
    return img.crop((2, 2, geo["pw"] - 2, geo["ph"] - 2))


def rendered(out, page, geo):
    """Album page `page` (from 1) as the page renderer draws it, at the size shown."""
    path = os.path.join(out + "-rendered", "page-%03d.png" % page)
    img = Image.open(path).convert("RGB").resize((geo["pw"], geo["ph"]), Image.LANCZOS)
    return img.crop((2, 2, geo["pw"] - 2, geo["ph"] - 2))


def requests_left_file(driver):
    urls = []
    for entry in driver.get_log("performance"):
        msg = json.loads(entry["message"])["message"]
        if msg.get("method") != "Network.requestWillBeSent":
            continue
        url = msg["params"]["request"]["url"]
        # The browser's own start page before the album is opened is not the album's.
        if url.startswith(("chrome:", "devtools:", "about:")) and \
                not msg["params"].get("documentURL", "").startswith("file:"):
            continue
        urls.append(url)
    return [u for u in urls if not u.startswith(("file:", "data:", "blob:"))], urls


def click_canvas(driver, x, y):
    """A left click at canvas pixel (x, y) (device scale 1)."""
    from selenium.webdriver.common.action_chains import ActionChains

    canvas = driver.find_element("id", "book")
    rect = driver.execute_script("const r = arguments[0].getBoundingClientRect();"
                                 " return [r.width, r.height]", canvas)
    ActionChains(driver).move_to_element_with_offset(
        canvas, int(x - rect[0] / 2), int(y - rect[1] / 2)).click().perform()


def touch_on(driver, paths):
    """Fingers moving together along paths of viewport points, one path a finger."""
    from selenium.webdriver.common.actions import interaction
    from selenium.webdriver.common.actions.action_builder import ActionBuilder
    from selenium.webdriver.common.actions.pointer_actions import PointerActions

    builder = ActionBuilder(driver)
    fingers = [PointerActions(builder.add_pointer_input(interaction.POINTER_TOUCH, "finger%d" % i))
               for i in range(len(paths))]
    for f, path in zip(fingers, paths):
        f.move_to_location(*path[0])
    for f in fingers:
        f.pointer_down()
    for k in range(1, len(paths[0])):
        for f, path in zip(fingers, paths):
            f.move_to_location(*path[k])
    for f in fingers:
        f.pointer_up()
    builder.perform()


def test_clear_album(out):
    from selenium.webdriver.common.keys import Keys

    data = album_data(out)
    url = "file://" + os.path.join(out, "index.html")
    driver = start_browser(1000, 800)
    touch = lambda paths: touch_on(driver, paths)  # noqa: E731
    try:
        driver.get(url)
        settle(driver)
        geo = driver.execute_script("return Velloria.geometry()")
        check(not geo["single"], "a wide window shows the open book")
        shot = canvas_shot(driver)
        err = rmse(page_region(shot, geo), reference(out, "front.jpg", geo))
        check(err < 14, "the cover is drawn as the page renderer made it (rmse %.1f)" % err)
        check(indicator(driver) == "Cover", "the indicator says Cover")
        check(driver.title == TITLE, "the album's title is the page's title")
        check(driver.execute_script("return window.pwned === undefined"),
              "no album text ran as script")
        info = driver.execute_script(
            "return ['info-title','info-author','info-comment'].map(i => document.getElementById(i).textContent)")
        check(info == [TITLE, AUTHOR, COMMENT], "the info panel shows the texts as they are")
        check(driver.execute_script("return document.querySelectorAll('img[src=x]').length") == 0,
              "no element was made from an album text")

        book = driver.find_element("id", "book")
        book.send_keys(Keys.ARROW_RIGHT)
        settle(driver)
        check(indicator(driver) == "Page 1 of 6", "ArrowRight opens the book at page 1")
        shot = canvas_shot(driver)
        err = rmse(page_region(shot, geo), rendered(out, 1, geo))
        check(err < 14, "page 1 is drawn on the right (rmse %.1f)" % err)
        book.send_keys(Keys.ARROW_RIGHT)
        settle(driver)
        check(indicator(driver) == "Pages 2-3 of 6", "the next spread shows pages 2-3")
        shot = canvas_shot(driver)
        err = rmse(page_region(shot, geo, right=False), rendered(out, 2, geo))
        check(err < 14, "page 2 is drawn on the left (rmse %.1f)" % err)

        # A click on the first picture of page 3 (book page 4, the right-hand page).
        pics = data["pictures"]
        index = next(i for i, p in enumerate(pics) if p["p"] == 4)
        p = pics[index]
        click_canvas(driver, geo["cx"] + p["x"] * geo["pw"] / 500.0,
                     geo["top"] + p["y"] * geo["ph"] / 600.0)
        wait_for(driver, "return Velloria.geometry().photo", "the photo view opens")
        wait_for(driver, "const i = document.getElementById('photo-img');"
                 " return !i.hidden && i.naturalWidth > 0", "the photo is shown")
        counter = driver.execute_script("return document.getElementById('photo-counter').textContent")
        check(counter == "Picture %d of %d" % (index + 1, len(pics)),
              "the photo view counts in album order (%s)" % counter)
        caption = driver.execute_script("return document.getElementById('photo-caption').textContent")
        check(caption == p["name"], "the photo's file name is its caption")
        src = driver.execute_script("return document.getElementById('photo-img').getAttribute('src')")
        check(src == p["ref"], "the photo is the album's own file")
        driver.find_element("tag name", "body").send_keys(Keys.ARROW_RIGHT)
        counter = driver.execute_script("return document.getElementById('photo-counter').textContent")
        check(counter == "Picture %d of %d" % (index + 2, len(pics)), "ArrowRight shows the next photo")
        driver.find_element("tag name", "body").send_keys(Keys.ESCAPE)
        wait_for(driver, "return !Velloria.geometry().photo", "Escape goes back to the book")

        # A link to a page opens there.
        driver.get(url + "#page=5")
        settle(driver)
        check(indicator(driver) == "Pages 4-5 of 6", "#page=5 opens at pages 4-5")

        # A phone-sized window shows one page at a time.
        driver.set_window_size(400, 800)
        wait_for(driver, "return Velloria.geometry().single", "a narrow window shows one page")
        settle(driver)
        geo = driver.execute_script("return Velloria.geometry()")
        shot = canvas_shot(driver)
        check(geo["pw"] * 2 > shot.size[0] * 0.92 * 0.9 and geo["single"],
              "the single page fills the width")
        err = rmse(page_region(shot, geo), rendered(out, 4, geo))
        check(err < 14, "the page shown alone is page 4 (rmse %.1f)" % err)
        check(indicator(driver) == "Page 4 of 6", "the indicator counts single pages")
        # A finger swiping to the left turns to the next page.
        touch([[(300, 400), (260, 400), (200, 400), (140, 400), (100, 400)]])
        settle(driver)
        check(indicator(driver) == "Page 5 of 6", "a swipe turns to the next page")
        # Two fingers spread apart zoom the photo view.
        driver.find_element("tag name", "body").send_keys("p")
        wait_for(driver, "const i = document.getElementById('photo-img');"
                 " return !i.hidden && i.naturalWidth > 0", "the photo view on a phone")
        touch([[(180, 400), (160, 400), (140, 400), (120, 400)],
               [(220, 400), (240, 400), (260, 400), (280, 400)]])
        scale = driver.execute_script(
            "const m = /scale\\(([\\d.]+)\\)/.exec(document.getElementById('photo-img').style.transform);"
            " return m ? parseFloat(m[1]) : 0")
        check(scale > 2, "a pinch zooms the photo (scale %s)" % scale)
        driver.find_element("tag name", "body").send_keys(Keys.ESCAPE)
        driver.find_element("tag name", "body").send_keys(Keys.ESCAPE)

        bad, urls = requests_left_file(driver)
        check(urls and not bad, "no request left file:// (%d requests, outside: %s)" % (len(urls), bad))
        severe = [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"]
        check(not severe, "no errors in the console: %s" % severe)

        # A photo whose file went missing says so in the photo view, as the viewer does.
        os.remove(os.path.join(out, pics[0]["ref"]))
        driver.get(url)
        settle(driver)
        driver.find_element("tag name", "body").send_keys("p")
        shown = wait_for(driver, "return !document.getElementById('photo-missing').hidden"
                         " && document.getElementById('photo-missing').textContent",
                         "a missing photo is reported")
        check(shown and "Unable to load picture from" in shown and pics[0]["name"] in shown,
              "the photo view names the picture it cannot load")
    finally:
        driver.quit()


def test_encrypted_album(out, clear_out):
    from selenium.webdriver.common.keys import Keys

    # Nothing in the folder is readable without the password.
    for root, _, files in os.walk(out):
        for f in files:
            blob = open(os.path.join(root, f), "rb").read()
            rel = os.path.relpath(os.path.join(root, f), out)
            check(not f.lower().endswith((".jpg", ".mp3", ".png")), "no plain picture file: " + rel)
            # Phrases with blanks and marks, which base64 text cannot hold by chance.
            check(b"\xff\xd8\xff" not in blob and b'& "friends"' not in blob
                  and b"_snap_ _b_" not in blob and b"ID3" not in blob[:3],
                  "no picture or album text in the clear in " + rel)

    url = "file://" + os.path.join(out, "index.html")
    driver = start_browser(1000, 800)
    try:
        driver.get(url)
        wait_for(driver, "return !document.getElementById('lock').hidden", "the password is asked")
        field = driver.find_element("id", "lock-password")
        field.send_keys("wrong password" + Keys.ENTER)
        message = wait_for(driver, "return document.getElementById('lock-error').textContent",
                           "an answer to a wrong password", timeout=60)
        check(message == "The password is not correct.", "a wrong password is refused (%s)" % message)
        check(driver.execute_script("return document.getElementById('bar').hidden"
                                    " && Velloria.geometry().pw === 0 && document.title === 'Protected album'"),
              "nothing of the album shows after a wrong password")
        field.send_keys(PASSWORD + Keys.ENTER)
        wait_for(driver, "return document.getElementById('lock').hidden", "the right password opens",
                 timeout=60)
        settle(driver)
        geo = driver.execute_script("return Velloria.geometry()")
        err = rmse(page_region(canvas_shot(driver), geo), reference(clear_out, "front.jpg", geo))
        check(err < 14, "the encrypted album shows its cover (rmse %.1f)" % err)
        check(driver.title == TITLE, "the title appears once opened")
        driver.find_element("id", "book").send_keys(Keys.ARROW_RIGHT)
        settle(driver)
        err = rmse(page_region(canvas_shot(driver), geo), rendered(clear_out, 1, geo))
        check(err < 14, "the encrypted album turns to page 1 (rmse %.1f)" % err)
        bad, urls = requests_left_file(driver)
        check(urls and not bad, "no request of the encrypted album left file://: %s" % bad)
    finally:
        driver.quit()


def test_many_pages():
    """A long album: the page asks only for the pictures of the pages near the one shown."""
    folder = os.path.join(WORK, "long-photos")
    os.makedirs(folder, exist_ok=True)
    files = []
    for i in range(40):
        fn = os.path.join(folder, "%02d.jpg" % i)
        Image.new("RGB", (64, 48), (6 * i, 100, 250 - 6 * i)).save(fn)
        files.append(fn)
    album = os.path.join(WORK, "long.abm")
    run([TOOL, "create", album, "--layout", "One"] + files)
    out = os.path.join(WORK, "long-web")
    shutil.rmtree(out, ignore_errors=True)
    run([TOOL, "web", album, out])
    driver = start_browser(1000, 800)
    try:
        driver.get("file://" + os.path.join(out, "index.html") + "#page=30")
        settle(driver)
        check(indicator(driver) == "Pages 30-31 of 40", "a long album opens at #page=30")
        _, urls = requests_left_file(driver)
        # The pages place their photos: the photo files asked for are those of the pages
        # near page 30 (book pages 31 and 32), and no page picture of another page.
        data = album_data(out)
        page_of = {p["ref"]: p["p"] - 1 for p in data["pictures"]}
        asked = sorted({page_of[u.split(out + "/", 1)[1]] for u in urls
                        if u.startswith("file://" + out + "/photos/")})
        check(asked and len(asked) <= 10 and min(asked) >= 25 and max(asked) <= 36,
              "only the photos of the pages near page 30 were loaded: %s" % asked)
        pages = sorted({int(m.group(1)) for m in (re.search(r"/pages/p(\d{4})", u) for u in urls) if m})
        check(not pages or (min(pages) >= 25 and max(pages) <= 36),
              "only the page pictures near page 30 were loaded: %s" % pages)
    finally:
        driver.quit()


def striped(path, w, h, seed, **save):
    """A photo whose stripes and corner mark show a shift, a turn or a mirror."""
    img = Image.new("RGB", (w, h), (20 + 40 * seed, 60, 170))
    d = ImageDraw.Draw(img)
    for x in range(0, w, 128):
        d.rectangle([x, 0, x + 63, h], fill=(235, 205 - 30 * seed, 40))
    d.rectangle([0, 0, w // 3, h // 3], fill=(250, 250, 250))
    img.save(path, **save)


def picture_item(page, x, y, w, h, angle=0, opacity=255, keyed=False, name="", comment=""):
    return {"Page": page, "FileName": name, "Comment": comment,
            "Placement": "%d^**^%d,%d,%d,FALSE,%d,%d,,FALSE,%s,%d," % (
                x, y, w, h, angle, opacity, "TRUE" if keyed else "FALSE", 0xFFFFFFFF if keyed else 0)}


def text_item(page, x, y, text, size):
    return {"Page": page, "Kind": "Text",
            "Placement": "%d^**^%d,300,60,FALSE,0,255,%s|,Arial,%d,TRUE,FALSE,FALSE,"
                         "4278190080,4294967295,2,0,0,TRUE,TRUE," % (x, y, text, size)}


def test_placed_photos():
    """Photos the browser places stand where the renderer draws them: upright and turned,
    half transparent, under a text, beside pictures the renderer draws (a PNG, a keyed
    colour, a JPEG turned by its EXIF orientation)."""
    folder = os.path.join(WORK, "placed-album")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    striped(os.path.join(folder, "a.jpg"), 640, 480, 0, quality=92)
    striped(os.path.join(folder, "b.jpg"), 480, 360, 1, quality=92)
    striped(os.path.join(folder, "c.jpg"), 400, 300, 2, quality=92)
    striped(os.path.join(folder, "d.png"), 320, 240, 3)
    striped(os.path.join(folder, "e.jpg"), 320, 240, 1, quality=92)
    exif = Image.Exif()
    exif[0x0112] = 6  # turned a quarter clockwise when shown
    striped(os.path.join(folder, "f.jpg"), 320, 240, 2, quality=92, exif=exif.tobytes())
    # Album order: the first item of a page lies on top.
    items = [
        text_item(1, 250, 110, "Harbour at dawn", 28),              # above photo a
        picture_item(1, 250, 150, 320, 240, name="a.jpg"),
        picture_item(1, 160, 420, 240, 180, angle=30, name="b.jpg"),  # turned
        picture_item(1, 400, 520, 150, 110, name="d.png"),          # drawn by the renderer
        picture_item(2, 250, 170, 300, 225, angle=-15, opacity=140, name="c.jpg"),
        picture_item(2, 150, 450, 200, 150, keyed=True, name="e.jpg"),
        picture_item(2, 380, 450, 150, 200, name="f.jpg"),
    ]
    lines = ["[Album]", "JpegQuality=90", "ResizeMode=Keep", "ItemPerPage=Custom",
             "ItemCount=%d" % len(items)]
    for i, item in enumerate(items):
        lines.append("[Item%d]" % i)
        lines += ["%s=%s" % (k, v) for k, v in item.items() if v != ""]
    with open(os.path.join(folder, "LayOut.txt"), "w", encoding="utf-8") as f:
        f.write("\r\n".join(lines) + "\r\n")
    album = os.path.join(WORK, "placed.abm")
    if os.path.exists(album):
        os.remove(album)
    run([TOOL, "pack", folder, album])
    out = export(album, "placed")

    data = album_data(out)
    p1, p2 = data["book"][2], data["book"][3]
    names = {p["ref"]: p["name"] for p in data["pictures"]}
    placed1 = [(names.get(q["r"]), q["a"]) for q in p1.get("pl", [])]
    placed2 = [(names.get(q["r"]), q["a"], q["o"]) for q in p2.get("pl", [])]
    check(placed1 == [("b.jpg", 30), ("a.jpg", 0)], "page 1 places its JPEG photos: %s" % placed1)
    check("ov" in p1 and "ov" not in p2, "the text above a photo is an overlay")
    check(placed2 == [("c.jpg", -15, 140)],
          "page 2 places the half transparent turned photo only: %s" % placed2)
    check(p1["d"] != data["paper"]["d"] and p2["d"] != data["paper"]["d"],
          "the pictures the renderer draws are in the page pictures")

    for width, height in ((1000, 800), (1500, 1100)):
        driver = start_browser(width, height)
        try:
            for page, regions in (
                    (1, {"the page": (0, 0, 500, 600), "the text over the photo": (90, 80, 410, 145),
                         "the upright photo": (90, 30, 410, 270), "the turned photo": (30, 300, 290, 540)}),
                    (2, {"the page": (0, 0, 500, 600),
                         "the turned half transparent photo": (80, 40, 420, 300)})):
                driver.get("file://" + os.path.join(out, "index.html") + "#page=%d" % page)
                settle(driver)
                geo = driver.execute_script("return Velloria.geometry()")
                shot = canvas_shot(driver)
                # Odd album pages are right-hand pages.
                x0 = geo["cx"] if page % 2 else geo["cx"] - geo["pw"]
                ref = Image.open(os.path.join(out + "-rendered", "page-%03d.png" % page)).convert("RGB") \
                    .resize((geo["pw"], geo["ph"]), Image.LANCZOS)
                sx, sy = geo["pw"] / 500.0, geo["ph"] / 600.0
                for what, (l, t, r, b) in regions.items():
                    box = (max(2, int(l * sx)), max(2, int(t * sy)),
                           min(geo["pw"] - 2, int(r * sx)), min(geo["ph"] - 2, int(b * sy)))
                    err = rmse(shot.crop((x0 + box[0], geo["top"] + box[1], x0 + box[2], geo["top"] + box[3])),
                               ref.crop(box))
                    # Resampled twice, edges differ a little; a photo one page pixel off
                    # gives over 30 here.
                    check(err < (14 if what == "the page" else 20),
                          "page %d at a page width of %d: %s as the renderer draws it (rmse %.1f)"
                          % (page, geo["pw"], what, err))
            # The overview shows the pages with their placed photos.
            driver.find_element("tag name", "body").send_keys("o")
            thumb = driver.find_element("css selector", "#overview-list li:nth-child(2) .thumb")
            time.sleep(0.5)
            path = os.path.join(WORK, "thumb.png")
            thumb.screenshot(path)
            shown = Image.open(path).convert("RGB")
            inner = (3, 3, shown.size[0] - 3, shown.size[1] - 3)
            near = lambda picture: rmse(shown.crop(inner), picture.convert("RGB")  # noqa: E731
                                        .resize(shown.size, Image.LANCZOS).crop(inner))
            err = near(Image.open(os.path.join(out + "-rendered", "page-001.png")))
            blank = near(Image.open(os.path.join(out, data["paper"]["s"])))
            check(err < blank / 2, "the overview shows page 1 with its photos (rmse %.1f, of the "
                  "empty page %.1f)" % (err, blank))
        finally:
            driver.quit()


def main():
    os.makedirs(WORK, exist_ok=True)
    try:
        driver = start_browser(400, 300)
        driver.quit()
    except Exception as e:  # noqa: BLE001 - any failure to start is a reason to skip
        print("SKIPPED: Chromium could not be started here: %s" % e)
        return 77
    clear_out = make_album("clear")
    test_clear_album(clear_out)
    test_encrypted_album(make_album("protected", PASSWORD), clear_out)
    test_many_pages()
    test_placed_photos()
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except SystemExit:
        raise
    except BaseException:
        traceback.print_exc()
        sys.exit(1)
