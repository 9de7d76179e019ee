// The recording module: no code of its own, only FFmpeg's container library
// and what it brings, which load when the first recording starts instead of
// with the codecs at a classroom's entry.
extern "C" int lumora_recording_module() { return 1; }
