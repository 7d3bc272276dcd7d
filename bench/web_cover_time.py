#!/usr/bin/python3
"""Time from opening a web album's index.html in headless Chromium to its cover being drawn:
the page's own clock (milliseconds since navigation started) when the book was first drawn
with its pictures. Five fresh profiles, the median printed.

usage: web_cover_time.py PATH/index.html
"""
import os
import statistics
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def once(url):
    with tempfile.TemporaryDirectory() as profile:
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for a in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--no-first-run",
                  "--user-data-dir=" + profile, "--window-size=1280,900"):
            options.add_argument(a)
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        try:
            driver.get(url)
            end = time.time() + 30
            while time.time() < end:
                t = driver.execute_script("return window.Velloria && Velloria.coverTime")
                if t:
                    return float(t)
                time.sleep(0.02)
            raise RuntimeError("the cover was not drawn within 30 s")
        finally:
            driver.quit()


def main():
    url = "file://" + os.path.abspath(sys.argv[1])
    times = [once(url) for _ in range(5)]
    print("cover drawn %.0f ms after opening index.html (median of 5: %s)"
          % (statistics.median(times), ", ".join("%.0f" % t for t in times)))


if __name__ == "__main__":
    main()
