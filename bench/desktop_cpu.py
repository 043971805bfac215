#!/usr/bin/python3
"""CPU of the desktop program under Xvfb, measured from /proc over 10 s of its life.

  desktop_cpu.py PROGRAM DEMO_FOLDER

Two scenes, each with the renderer the program picks (on Xvfb, where there is no GPU:
SDL's software renderer), with that renderer asked for, and with OpenGL (drawn by Mesa
in software) asked for:
  box   a message box drawn inside the full-screen window waits for an answer;
  song  a demo song plays full screen on a 1280 x 960 screen, a pad latched on.
Each figure is printed beside its target, and beside the anchor of this run: a child
that spins on one core, measured the same way (100 % when the measure is right).
"""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

SECONDS = 10.0
TICKS = os.sysconf("SC_CLK_TCK")
TARGETS = {"box": 5.0, "song": 15.0}
# Without a GPU the program picks SDL's software renderer by itself; SDL_RENDER_DRIVER
# makes it keep OpenGL, which Xvfb's Mesa draws in software.
RENDERERS = ((None, "chosen by the program"), ("software", "SDL_RENDER_DRIVER=software"),
             ("opengl", "SDL_RENDER_DRIVER=opengl"))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def share_of_core(pid):
    """Per cent of one core the process spends over SECONDS."""
    before, started = cpu_seconds(pid), time.monotonic()
    time.sleep(SECONDS)
    return 100.0 * (cpu_seconds(pid) - before) / (time.monotonic() - started)


class Xvfb:
    def __init__(self, width, height):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while select.select([read_end], [], [], 15)[0]:
            c = os.read(read_end, 1)
            if c in (b"", b"\n"):
                break
            number += c
        os.close(read_end)
        if not number:
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number.decode()

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.name),
                                capture_output=True, text=True)
        return result.stdout

    def windows_named(self, name):
        ids = self.xdotool("search", "--onlyvisible", "--class", "").split()
        return [i for i in ids if self.xdotool("getwindowname", i).strip() == name]

    def wait_for_window(self, name, seconds=20):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            found = self.windows_named(name)
            if found:
                return found[0]
            time.sleep(0.1)
        raise RuntimeError(f"no window named {name!r}")

    def keys(self, window, *keys):
        self.xdotool("windowfocus", "--sync", window)
        for key in keys:
            if key.startswith("sleep "):
                time.sleep(float(key.split()[1]))
                continue
            self.xdotool(*key.split())
            time.sleep(0.3)

    def close(self):
        self.server.terminate()
        self.server.wait()


def start_program(display, program, folder, renderer):
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("SDL_RENDER_DRIVER", None)
    if renderer:
        env["SDL_RENDER_DRIVER"] = renderer
    return subprocess.Popen([program, "--data", folder], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def measure(scene, program, demo, renderer):
    screen = Xvfb(1280, 960)
    empty = tempfile.mkdtemp(prefix="dubrel-cpu-")
    child = start_program(screen.name, program, empty if scene == "box" else demo, renderer)
    try:
        # The dummy sound driver makes the start-up ask about the sound card first, in a
        # box drawn inside the window: the box scene measures that one.
        window = screen.wait_for_window("DUBREL")
        time.sleep(1.5)
        if scene == "song":
            # Answer it, pick the title's song, start it, latch the first pad on.
            screen.keys(window, "key Return", "key Return", "sleep 1", "key Return", "keydown o", "keydown space",
                        "keyup o", "keyup space")
            time.sleep(1.5)
        if child.poll() is not None:
            raise RuntimeError("the program ended early")
        return share_of_core(child.pid)
    finally:
        child.kill()
        child.wait()
        shutil.rmtree(empty, ignore_errors=True)
        screen.close()


def anchor():
    spinner = subprocess.Popen(["/usr/bin/python3", "-c", "while True: pass"])
    try:
        time.sleep(0.5)
        return share_of_core(spinner.pid)
    finally:
        spinner.kill()
        spinner.wait()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, demo = sys.argv[1], sys.argv[2]
    if shutil.which("Xvfb") is None or shutil.which("xdotool") is None:
        print("desktop CPU: skipped, Xvfb or xdotool is not installed")
        return
    spin = anchor()
    for scene in ("box", "song"):
        for renderer, label in RENDERERS:
            try:
                figure = f"{measure(scene, program, demo, renderer):6.1f} %"
            except RuntimeError as error:
                figure = f"failed: {error}"
            print(f"desktop CPU {scene:4} {label:26} {figure} of a core   "
                  f"target <= {TARGETS[scene]:.0f} %   anchor (a spinning child) {spin:.0f} %")


if __name__ == "__main__":
    main()
