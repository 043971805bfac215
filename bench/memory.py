#!/usr/bin/python3
"""Peak resident memory (VmHWM, as the kernel's maxrss of the finished process) of the
program with a demo song loaded: headless, and in a window under Xvfb. The anchor of each
figure is the same run with the intro video's FFmpeg plugin forced into the process, as
every process held it before the plugin was split off; the window's second anchor also
draws through OpenGL on Mesa's software rasteriser, as the window did on a machine
without a GPU before it took SDL's software renderer there.

usage: memory.py BUILD_DIR
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HEADLESS_TARGET_MB = 24
WINDOW_TARGET_MB = 64

# Picks the title's selected song, plays it for two seconds and stops.
SESSION = """at 100 keyup VK_RETURN
at 500 keydown VK_RETURN
at 2500 keyup VK_ESCAPE
"""


def peak_mb(argv, env, drive=None):
    """Runs argv to its end (`drive(pid)` may steer it, then it is ended); its peak RSS in MB."""
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if drive is not None:
        try:
            drive(proc.pid)
        finally:
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = status
    return usage.ru_maxrss / 1024.0


def report(name, measured, target, anchor, gl_anchor=None):
    goal = f"target <= {target} MB ({'meets' if measured <= target else 'MISSES'})" if target else "(what a song adds to)"
    line = f"  {name:<36} {measured:6.1f} MB   {goal:<28}   anchor, FFmpeg plugin forced in: {anchor:6.1f} MB"
    if gl_anchor is not None:
        line += f", and OpenGL on Mesa too: {gl_anchor:6.1f} MB"
    print(line)


def with_plugin(env, plugin):
    forced = dict(env)
    forced["LD_PRELOAD"] = plugin
    return forced


def headless(program, demo, plugin, work):
    script = os.path.join(work, "demo.script")
    with open(script, "w") as f:
        f.write(SESSION)
    argv = [program, "--headless", "--data", demo, "--script", script]
    env = dict(os.environ)
    report("headless, demo song loaded", peak_mb(argv, env), HEADLESS_TARGET_MB,
           peak_mb(argv, with_plugin(env, plugin)))
    report("headless start-up (--version)", peak_mb([program, "--version"], env), None,
           peak_mb([program, "--version"], with_plugin(env, plugin)))


def start_xvfb():
    """An Xvfb on a display number it picks; (process, ':N') or None."""
    if shutil.which("Xvfb") is None or shutil.which("xdotool") is None:
        return None
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                              pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = os.read(read, 32).decode().strip()
    os.close(read)
    if not number:
        server.terminate()
        return None
    return server, ":" + number


def wait_until(check, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(0.05)
    return False


def window_run(display, transcript):
    """Answers the sound-card box (the dummy audio driver brings it up), loads the
    title's selected song, lets it play for two seconds."""
    def xdotool(*args):
        return subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": display},
                              capture_output=True, text=True).stdout.split()

    def lines():
        return len(open(transcript).read().splitlines()) if os.path.exists(transcript) else 0

    def drive(pid):
        windows = []
        if not wait_until(lambda: windows.extend(xdotool("search", "--onlyvisible", "--pid", str(pid))) or windows, 15):
            raise RuntimeError("the window did not show")
        xdotool("windowfocus", "--sync", windows[0], "key", "Return")
        if not wait_until(lambda: lines() >= 1, 15):
            raise RuntimeError("the sound-card box did not show")
        time.sleep(0.5)
        xdotool("key", "Return")  # the title loads its selected song
        time.sleep(2.5)
    return drive


def window(program, demo, plugin, work):
    xvfb = start_xvfb()
    if xvfb is None:
        print("  window: skipped (Xvfb or xdotool cannot be started)")
        return
    server, display = xvfb
    try:
        dropped = ("WAYLAND_DISPLAY", "SDL_RENDER_DRIVER", "SDL_FRAMEBUFFER_ACCELERATION")
        env = {k: v for k, v in os.environ.items() if k not in dropped}
        env.update(DISPLAY=display, SDL_AUDIODRIVER="dummy")
        figures = []
        as_before = {**with_plugin(env, plugin), "SDL_RENDER_DRIVER": "opengl", "SDL_FRAMEBUFFER_ACCELERATION": ""}
        for run_env in (env, with_plugin(env, plugin), as_before):
            transcript = os.path.join(work, f"window{len(figures)}.jsonl")
            argv = [program, "--windowed", "--data", demo, "--transcript", transcript]
            figures.append(peak_mb(argv, run_env, window_run(display, transcript)))
        report("window under Xvfb, demo song loaded", figures[0], WINDOW_TARGET_MB, figures[1], figures[2])
    finally:
        server.terminate()
        server.wait()


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    program = os.path.join(build, "app", "dubrel")
    demo = os.path.join(build, "demo", "out")
    plugin = os.path.realpath(os.path.join(build, "app", "dubrel-video-ffmpeg.so"))
    for needed in (program, os.path.join(demo, "drivers", "spin.imc"), plugin):
        if not os.path.exists(needed):
            sys.exit(f"memory.py: {needed} is missing; build the program and the demo first")
    print("Peak resident memory (VmHWM)")
    with tempfile.TemporaryDirectory(prefix="dubrel-memory-") as work:
        headless(program, demo, plugin, work)
        window(program, demo, plugin, work)


if __name__ == "__main__":
    main()
