#include "media/CVideoEncoder.h"
#include "media/MediaLog.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libswscale/swscale.h>
#include <x264.h>
}

namespace {

std::atomic<int64_t> g_pts{0};

// x264's messages go to the program's log, as libavcodec's do, not to
// stderr. Its warnings are remarks on the settings, which are ours and
// fixed: nothing a reader of the log can act on, so they are information.
void X264LogCallback(void*, int level, const char* format, va_list args) {
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const log4cplus::Logger& log = MediaLog();
  switch (level) {
    case X264_LOG_ERROR:
      LOG4CPLUS_ERROR(log, "x264: " << text);
      break;
    case X264_LOG_WARNING:
    case X264_LOG_INFO:
      LOG4CPLUS_INFO(log, "x264: " << text);
      break;
    default:
      LOG4CPLUS_DEBUG(log, "x264: " << text);
      break;
  }
}

}  // namespace

int64_t NextVideoPts() { return g_pts.fetch_add(1); }

bool VideoSizeFromCode(int sizeCode, int* width, int* height) {
  static const int kSizes[4][2] = {{176, 144}, {320, 240}, {352, 288}, {640, 480}};
  if (sizeCode < 0 || sizeCode > 3) return false;
  *width = kSizes[sizeCode][0];
  *height = kSizes[sizeCode][1];
  return true;
}

CVideoEncoderX264::~CVideoEncoderX264() { Close(); }

bool CVideoEncoderX264::Open(const VideoEncoderSettings& settings, int formatCode) {
  Close();
  int w = width_, h = height_;
  VideoSizeFromCode(settings.sizeCode, &w, &h);  // other codes keep the size the object has
  width_ = w;
  height_ = h;
  format_ = formatCode == kInputI420 ? kInputI420 : formatCode == kInputYUY2 ? kInputYUY2 : kInputRGB24;
  if (w <= 0 || h <= 0 || w % 2 || h % 2 || settings.fps <= 0) {
    LOG4CPLUS_WARN(MediaLog(), "video encoder not opened: " << w << "x" << h << " at " << settings.fps << " fps");
    return true;  // the open failed in the library's sense; Encode does nothing
  }

  x264_param_t p;
  x264_param_default(&p);  // with the processor's capabilities as x264 detects them
  if (!processorSpecific_) p.cpu = 0;
  p.i_threads = 1;
  p.b_deterministic = 1;
  p.i_width = w;
  p.i_height = h;
  p.i_csp = X264_CSP_I420;
  p.i_level_idc = 51;
  p.i_fps_num = uint32_t(settings.fps);
  p.i_fps_den = 1;
  p.i_frame_reference = 1;
  p.i_keyint_max = 45;
  p.i_keyint_min = 15;
  p.i_scenecut_threshold = 40;
  p.i_bframe = 0;
  p.i_bframe_adaptive = X264_B_ADAPT_NONE;
  p.i_bframe_bias = 0;
  p.i_bframe_pyramid = X264_B_PYRAMID_NONE;
  p.b_deblocking_filter = 1;
  p.i_deblocking_filter_alphac0 = 3;
  p.i_deblocking_filter_beta = 0;
  p.b_cabac = 0;
  p.i_cabac_init_idc = 0;
  p.b_interlaced = 0;
  p.i_cqm_preset = X264_CQM_FLAT;
  p.pf_log = X264LogCallback;
  p.p_log_private = nullptr;
  p.i_log_level = X264_LOG_INFO;
  p.analyse.intra = X264_ANALYSE_I4x4 | X264_ANALYSE_I8x8;
  p.analyse.inter = X264_ANALYSE_I4x4 | X264_ANALYSE_I8x8 | X264_ANALYSE_PSUB16x16 | X264_ANALYSE_BSUB16x16;
  p.analyse.b_transform_8x8 = 0;
  p.analyse.i_weighted_pred = X264_WEIGHTP_NONE;
  p.analyse.i_direct_mv_pred = X264_DIRECT_PRED_SPATIAL;
  p.analyse.i_me_method = X264_ME_HEX;
  p.analyse.i_me_range = 16;
  p.analyse.i_mv_range = -1;
  p.analyse.i_mv_range_thread = -1;
  p.analyse.i_subpel_refine = 6;
  p.analyse.b_chroma_me = 1;
  p.analyse.i_chroma_qp_offset = 0;
  p.analyse.b_fast_pskip = 1;
  p.analyse.b_dct_decimate = 1;
  p.analyse.i_noise_reduction = 1;
  p.analyse.i_luma_deadzone[0] = 21;
  p.analyse.i_luma_deadzone[1] = 11;
  p.analyse.b_psnr = 1;
  // No SSIM: nobody reads it, it costs a pass over every picture, and x264
  // warns at each opening that it is measured with adaptive quantisation off.
  p.analyse.b_ssim = 0;
  p.rc.i_rc_method = X264_RC_CQP;
  p.rc.i_qp_constant = 28;
  p.rc.i_qp_min = 22;
  p.rc.i_qp_max = 40;
  p.rc.i_qp_step = 2;
  p.rc.f_rf_constant = 0;
  p.rc.i_bitrate = 0;
  p.rc.i_vbv_max_bitrate = 0;
  p.rc.i_vbv_buffer_size = 0;
  p.rc.b_stat_write = 0;
  p.rc.b_stat_read = 0;
  p.rc.f_qcompress = 0.6f;
  p.rc.f_qblur = 0.5f;
  p.rc.f_complexity_blur = 20;
  // Live video: every frame comes out of the call that put it in (no
  // look-ahead, no macroblock tree), and no psychovisual tuning, which
  // the constant-quantiser settings above were chosen without.
  p.rc.i_lookahead = 0;
  p.i_sync_lookahead = 0;
  p.rc.b_mb_tree = 0;
  p.b_vfr_input = 0;
  p.analyse.b_psy = 0;
  p.b_repeat_headers = 1;
  p.b_aud = 0;
  p.b_annexb = 1;
  // Baseline: the profile today's decoders of live video expect; with
  // CAVLC, no B-frames and no 8x8 transform already chosen it changes
  // nothing else.
  if (x264_param_apply_profile(&p, "baseline") != 0) {
    LOG4CPLUS_WARN(MediaLog(), "x264 refused the baseline profile");
    return true;
  }
  encoder_ = x264_encoder_open(&p);
  if (!encoder_) {
    LOG4CPLUS_WARN(MediaLog(), "x264 did not open at " << w << "x" << h);
    return true;
  }
  picture_.assign(size_t(w) * size_t(h) * 3 / 2, 0);
  if (format_ != kInputI420) {
    AVPixelFormat src = format_ == kInputYUY2 ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_BGR24;
    sws_ = sws_getContext(w, h, src, w, h, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    if (!sws_) {
      LOG4CPLUS_WARN(MediaLog(), "no converter to I420 for the camera format " << format_);
      Close();
    }
  }
  return true;
}

void CVideoEncoderX264::Close() {
  if (encoder_) x264_encoder_close(encoder_);
  encoder_ = nullptr;
  if (sws_) sws_freeContext(sws_);
  sws_ = nullptr;
  picture_.clear();
}

void CVideoEncoderX264::Encode(const uint8_t* frame, uint32_t length, uint8_t* out, uint32_t capacity,
                               uint32_t* outLength) {
  if (outLength) *outLength = 0;
  if (!encoder_ || !frame || !out || !outLength) return;
  const int w = width_, h = height_;
  const size_t lumaBytes = size_t(w) * size_t(h);
  const size_t rgbStride = (size_t(w) * 3 + 3) & ~size_t(3);
  const size_t need = format_ == kInputI420   ? lumaBytes * 3 / 2
                      : format_ == kInputYUY2 ? lumaBytes * 2
                                              : rgbStride * size_t(h);
  if (length < need) {
    ++dropped_;
    LOG4CPLUS_WARN(MediaLog(),
                   "camera frame of " << length << " bytes is shorter than the " << need << "-byte picture; dropped");
    return;
  }
  uint8_t* dst[3] = {picture_.data(), picture_.data() + lumaBytes, picture_.data() + lumaBytes * 5 / 4};
  int dstStride[3] = {w, w / 2, w / 2};
  if (format_ == kInputI420) {
    std::memcpy(picture_.data(), frame, need);  // only the picture; extra bytes are ignored
  } else if (format_ == kInputYUY2) {
    const uint8_t* src[1] = {frame};
    int stride[1] = {w * 2};
    sws_scale(sws_, src, stride, 0, h, dst, dstStride);
  } else {
    // Bottom-up rows: start at the last row and walk backwards.
    const uint8_t* src[1] = {frame + rgbStride * size_t(h - 1)};
    int stride[1] = {-int(rgbStride)};
    sws_scale(sws_, src, stride, 0, h, dst, dstStride);
  }

  x264_picture_t in, pic;
  x264_picture_init(&in);
  in.img.i_csp = X264_CSP_I420;
  in.img.i_plane = 3;
  for (int i = 0; i < 3; ++i) {
    in.img.plane[i] = dst[i];
    in.img.i_stride[i] = dstStride[i];
  }
  in.i_pts = NextVideoPts();
  if (keyWanted_.exchange(false)) in.i_type = X264_TYPE_IDR;
  x264_nal_t* nals = nullptr;
  int count = 0;
  int bytes = x264_encoder_encode(encoder_, &nals, &count, &in, &pic);
  if (bytes < 0) {
    LOG4CPLUS_ERROR(MediaLog(), "x264: x264_encoder_encode failed (" << bytes << ")");
    return;
  }
  if (bytes == 0) return;
  if (uint32_t(bytes) > capacity) {
    ++dropped_;
    LOG4CPLUS_WARN(MediaLog(),
                   "encoded frame of " << bytes << " bytes exceeds the " << capacity << "-byte limit; dropped");
    return;
  }
  // With Annex B output the library's NAL units lie back to back, each
  // already behind its start code.
  std::memcpy(out, nals[0].p_payload, size_t(bytes));
  *outLength = uint32_t(bytes);
}
