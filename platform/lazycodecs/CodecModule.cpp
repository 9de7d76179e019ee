// The codec module: no code of its own, only its dependencies (FFmpeg,
// x264, FAAD2, libv4l2), which load with it when the first classroom needs
// them instead of with the program.
extern "C" int lumora_codec_module() { return 1; }
