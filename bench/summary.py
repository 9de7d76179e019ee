#!/usr/bin/env python3
"""Prints the ratios of a scripts/bench run from the benchmarks' JSON output.

  summary.py FILE.json...

Beside each FILE.json, FILE.load may hold the one-minute load averages read
while that benchmark ran, one a line: their range is printed with each of
its figures, since a ratio means little without the load it was taken at.

Codec cases come in pairs, <case>/ours and <case>/thrift: the ratio is
Thrift's CPU time over ours (how many times faster ours is; single-threaded
work, so CPU time is what a busy machine disturbs least). Other benchmarks
report their ratio as a counter themselves. Each ratio is printed with its
goal; the exit status is 1 when a goal is missed.
"""
import json
import re
import sys

# counter name: (description, goal test, goal text)
COUNTER_GOALS = {
    "ours_vs_plain": ("throughput, ours / plain write loop", lambda v: v >= 0.5, ">= 0.5"),
    "median_vs_plain": ("round trip median, ours / plain ping-pong", lambda v: v <= 2.0, "<= 2"),
    "p99_ms": ("round trip p99 (ms)", lambda v: v < 5.0, "< 5"),
    "burst_p90_lag_vs_nodelay": ("drawing burst to a room server that answered its first request, p90 lag of a request, ours / plain socket without send delay",
                                 lambda v: v <= 2.0, "<= 2"),
    "burst_lag_vs_nodelay": ("drawing burst to a room server that answered its first request, median lag of a request, ours / plain socket without send delay",
                             None, "-"),
    "ours_late_pct": ("drawing burst, requests of ours arriving more than a 5 ms pen step late (%)", None, "-"),
    "nagle_late_pct": ("drawing burst, requests of a plain socket with the send delay arriving more than a 5 ms pen step late (%)",
                       None, "-"),
    "channel_vs_plain": ("media channel frames/s, ours / plain UDP", None, "-"),
    "pdf_vs_pdftoppm": ("20-page PDF to named page images, ours / pdftoppm alone", lambda v: v <= 1.5, "<= 1.5"),
    "startup_vs_pango": ("process start to login window mapped and its pixels settled (medians of 21), ours / minimal window with one CJK line by Pango and fontconfig",
                         lambda v: v <= 2.0, "<= 2"),
    # Shown without a goal: the bare window links no font or text library,
    # so the ratio mostly counts what showing Chinese text costs at all
    # (the Pango peer above is the one the goal is set against).
    "startup_vs_xlib": ("process start to login window mapped and its pixels settled (medians of 21), ours / minimal Xlib window", None,
                        "-"),
    "office_vs_cmdline": ("10-slide deck to named page images, ours / soffice + pdftoppm", lambda v: v <= 1.3, "<= 1.3"),
    "list_paint_vs_fill_blit": ("full repaint of a 200-row list, ours / fill and blit", lambda v: v <= 5.0, "<= 5"),
    "classroom_paint_vs_fill_blit": ("full repaint of the classroom window at 1280x800 with a page and 200 chat lines, ours / fill and blit", lambda v: v <= 4.0, "<= 4"),
    "rich_append_vs_pango_line": ("talk view of 5,000 lines: append a line with a picture and repaint, ours / Pango laying out the line alone", lambda v: v <= 3.0, "<= 3"),
    "rich_selected_paint_vs_pango_paint": ("a 40-line paragraph selected whole, repainted, ours / Pango drawing the paragraph once", lambda v: v <= 4.0, "<= 4"),
    "page_turn_large_vs_a4": ("whiteboard turned to a 16000 pt poster page, time to the board painted, poster / A4 page",
                              lambda v: v <= 64.0, "<= 64"),
    "page_memory_large_vs_a4": ("memory a shown page holds, 16000 pt poster page / A4 page", lambda v: v <= 16.0,
                                "<= 16"),
    "page_peak_large_vs_a4": ("memory at the peak of the page turn, 16000 pt poster page / A4 page", None, "-"),
    "kept_after_large_mb": ("memory kept after the poster page is left for the A4 page (MB)", lambda v: v <= 8.0,
                            "<= 8"),
    "large_turn_ms": ("whiteboard turned to a 16000 pt poster page (ms)", None, "-"),
    "large_page_mb": ("memory a shown 16000 pt poster page holds (MB)", None, "-"),
    "large_page_peak_mb": ("memory at the peak of turning to a 16000 pt poster page (MB)", None, "-"),
    "board_vs_cairo": ("1,000 drawings replayed and repainted at 1440x1024, ours / cairo lines", lambda v: v <= 2.0, "<= 2"),
    "aac_encode_vs_ffmpeg": ("AAC encoding CPU time, ours / ffmpeg -c:a aac", lambda v: v <= 1.2, "<= 1.2"),
    "h264_encode_vs_ffmpeg": ("H.264 encoding CPU time, ours / ffmpeg -c:v libx264", lambda v: v <= 1.2, "<= 1.2"),
    "h264_decode_vs_ffmpeg": ("H.264 decoding CPU time, ours / ffmpeg", lambda v: v <= 1.2, "<= 1.2"),
    "recorder_pictures_per_s": ("recorder at 1280x800, pictures read from the screen per second (the file declares 25)",
                                lambda v: v >= 24, ">= 24"),
    "recorder_cores": ("recorder at 1280x800, cores its threads used while recording", lambda v: v <= 1.0, "<= 1"),
    "screen_latency_median_ms": ("video capture to the screen via relay (pixels read back from the X server), median (ms)",
                                 None, "-"),
    "screen_latency_p99_ms": ("video capture to the screen via relay (pixels read back from the X server), p99 (ms)",
                              None, "-"),
    "lag_first_5s_ms": ("video lag at 10% loss via relay, first 5 s, median (ms)", None, "-"),
    "lag_after_60s_at_10pct_loss_ms": ("video lag at 10% loss via relay after 60 s, median of the last 5 s (ms)",
                                       lambda v: v < 150, "< 150"),
    "late_join_first_picture_median_ms": ("a student joining mid-speech via relay, subscription to his first picture, median of 12 (ms)",
                                          None, "-"),
    "late_join_first_picture_worst_ms": ("a student joining mid-speech via relay, subscription to his first picture, worst of 12 (ms)",
                                         lambda v: v <= 1000, "<= 1000"),
    "key_spacing_kbit_s": ("320x240 camera at 10 fps, key frames at the sender's spacing (kbit/s)", None, "-"),
    "encoder_interval_kbit_s": ("320x240 camera at 10 fps, key frames at the encoder's interval of 45 frames (kbit/s)",
                                None, "-"),
    "key_spacing_bits_vs_encoder_interval": ("bits of the sender's key-frame spacing on a camera's still scene, ours / the encoder's interval of 45 frames",
                                             lambda v: v <= 6, "<= 6"),
    "sound_send_gaps_alone": ("sound sent beside eight busy processes for 30 s, gaps of 100 ms or more, without video",
                              None, "-"),
    "sound_send_gaps_with_video": ("sound sent beside eight busy processes for 30 s, gaps of 100 ms or more, with the speaker's video",
                                   None, "-"),
    "sound_longest_send_gap_alone_ms": ("sound sent beside eight busy processes, longest gap without video (ms)", None, "-"),
    "sound_longest_send_gap_with_video_ms": ("sound sent beside eight busy processes, longest gap with the speaker's video (ms)",
                                             lambda v: v < 100, "< 100"),
    "sound_send_gap_with_video_vs_alone": ("sound sent beside eight busy processes, longest gap, with video / without",
                                           None, "-"),
    "sound_lost_at_10pct_loss_pct": ("sound at 10% loss via relay for 60 s, share of the speech lost, silent or dropped (%)",
                                     lambda v: v < 0.5, "< 0.5"),
    "sound_longest_hole_at_10pct_loss_ms": ("sound at 10% loss via relay for 60 s, longest silent run (ms)",
                                            lambda v: v <= 100, "<= 100"),
    "arrivals_vs_rows_at_once": ("1,000 participants arriving one by one in a shown classroom window (X), ours / the same rows put into the empty list at once", lambda v: v <= 3.0, "<= 3"),
    "departures_vs_rows_at_once": ("the same 1,000 leaving one by one, scattered (X), ours / the same rows put into the empty list at once", lambda v: v <= 3.0, "<= 3"),
    "idle_classroom_core_pct": ("idle classroom (class going, nobody speaking), share of a core (%)",
                                lambda v: v < 2.0, "< 2"),
    "idle_timer_window_core_pct": ("a window of its size that only wakes every 100 ms, share of a core (%)", None, "-"),
    "idle_classroom_vs_timer_window": ("idle classroom, ours / a window of its size with a 100 ms timer", None, "-"),
    "enter_vs_full_repaint": ("entering a classroom of 100 (X), the click that logs in to the window settled with its first page, ours / one full repaint of that window",
                              lambda v: v <= 5.0, "<= 5"),
    # Shown without a goal: the bare client only decodes the records, while
    # the program builds and paints the skinned window (README, Performance).
    "enter_vs_bare": ("entering a classroom of 100 (headless), hello to the window painted with its list, ours / bare protocol client",
                      None, "-"),
}


def short(run_name):
    """The run name without the settings every repetition shares."""
    return re.sub(r"/(iterations|repeats|threads):\d+|/(real|manual)_time", "", run_name)


def central(benchmarks):
    """name -> (real time, counters) of each benchmark, the median where
    repetitions were aggregated."""
    out = {}
    for b in benchmarks:
        if b.get("error_occurred"):
            out[b["run_name"]] = None
            continue
        agg = b.get("aggregate_name")
        if agg not in (None, "median"):
            continue
        if agg is None and b.get("run_type") == "iteration" and b["run_name"] in out:
            continue  # a repetition of a run whose median comes later
        counters = {k: v for k, v in b.items() if isinstance(v, (int, float))}
        out[b["run_name"]] = (b["cpu_time"], counters)
    return out


def load_range(json_path):
    """The load readings beside a benchmark's output, as "low-high" (or one
    figure); "?" when there are none."""
    base = json_path[:-len(".json")] if json_path.endswith(".json") else json_path
    try:
        with open(base + ".load", encoding="utf-8") as f:
            values = [float(line) for line in f if line.strip()]
    except (OSError, ValueError):
        return "?"
    if not values:
        return "?"
    low, high = min(values), max(values)
    return "%.1f" % low if high - low < 0.05 else "%.1f-%.1f" % (low, high)


def main(paths):
    rows = []
    missed = False
    for path in paths:
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
        load = load_range(path)
        runs = central(doc.get("benchmarks", []))
        for name, value in sorted(runs.items()):
            if value is None:
                rows.append((name, "error", "", "FAILED", load))
                missed = True
                continue
            cpu_time, counters = value
            if name.endswith("/ours"):
                peer = runs.get(name[:-len("/ours")] + "/thrift")
                if peer:
                    ratio = peer[0] / cpu_time
                    ok = ratio >= 2.0
                    missed |= not ok
                    rows.append((name[:-len("/ours")] + ", Thrift / ours", "%.2fx" % ratio, ">= 2x",
                                 "met" if ok else "MISSED", load))
            for counter, (what, test, goal) in COUNTER_GOALS.items():
                if counter in counters:
                    v = counters[counter]
                    verdict = "-" if test is None else ("met" if test(v) else "MISSED")
                    missed |= verdict == "MISSED"
                    rows.append(("%s: %s" % (short(name), what), "%.3g" % v, goal, verdict, load))
    width = max((len(r[0]) for r in rows), default=10)
    print("%-*s  %8s  %7s  %-6s  %s" % (width, "ratio", "value", "goal", "", "load"))
    for r in rows:
        print("%-*s  %8s  %7s  %-6s  %s" % (width, r[0], r[1], r[2], r[3], r[4]))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
