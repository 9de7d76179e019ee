// Which libraries the codec functions bring with them: a classroom's entry
// uses the coders alone and must not load FFmpeg's container library (with
// the forty-odd network and disc libraries it brings), which only a
// recording's file needs; the recording's first call loads it.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <fstream>
#include <string>

namespace {

bool Mapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(library) != std::string::npos) return true;
  return false;
}

TEST(CodecModules, TheCodersLoadWithoutTheContainerLibraryAndARecordingLoadsIt) {
  ASSERT_FALSE(Mapped("libavcodec.so")) << "the codecs load on first use, not with the program";

  AVFrame* frame = av_frame_alloc();
  ASSERT_NE(frame, nullptr);
  av_frame_free(&frame);
  EXPECT_NE(avcodec_find_encoder_by_name("libx264"), nullptr);
  EXPECT_TRUE(Mapped("libavcodec.so"));
  EXPECT_FALSE(Mapped("libavformat.so")) << "the container library loaded with the coders";

  AVFormatContext* file = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&file, nullptr, "avi", "lesson.avi"), 0);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->oformat->name, "avi");
  avformat_free_context(file);
  EXPECT_TRUE(Mapped("libavformat.so"));
}

}  // namespace
