/* The functions of the audio and video libraries (FFmpeg, x264, FAAD2,
   libv4l2), and after them of the recordings' container library, the
   transfer library and the keyring client, the program calls, in
   slot order. Each is defined in the program
   by a jump through its slot (Trampolines.S); the first call of any of them
   loads the codec module and binds the slot. A function called but not
   listed here still works: the linker then binds it to its library at start,
   as before, and that library loads with the program again.
   Also read by the assembler: C comments only. */
#ifndef LUMORA_CODEC_SYMBOLS_H
#define LUMORA_CODEC_SYMBOLS_H
#define LUMORA_CODEC_SYMBOLS(X)          \
  X(0, NeAACDecAudioSpecificConfig)      \
  X(1, NeAACDecClose)                    \
  X(2, NeAACDecDecode)                   \
  X(3, NeAACDecGetCurrentConfiguration)  \
  X(4, NeAACDecGetErrorMessage)          \
  X(5, NeAACDecInit2)                    \
  X(6, NeAACDecOpen)                     \
  X(7, NeAACDecSetConfiguration)         \
  X(8, av_channel_layout_copy)           \
  X(9, av_channel_layout_default)        \
  X(10, av_frame_alloc)                  \
  X(11, av_frame_free)                   \
  X(12, av_frame_get_buffer)             \
  X(13, av_frame_make_writable)          \
  X(14, av_frame_unref)                  \
  X(15, av_log_format_line)              \
  X(16, av_log_set_callback)             \
  X(17, av_new_packet)                   \
  X(18, av_opt_set_int)                  \
  X(19, av_packet_alloc)                 \
  X(20, av_packet_free)                  \
  X(21, av_packet_unref)                 \
  X(22, av_rescale_q)                    \
  X(23, av_strerror)                     \
  X(24, avcodec_alloc_context3)          \
  X(25, avcodec_find_decoder)            \
  X(26, avcodec_find_encoder)            \
  X(27, avcodec_find_encoder_by_name)    \
  X(28, avcodec_free_context)            \
  X(29, avcodec_open2)                   \
  X(30, avcodec_parameters_from_context) \
  X(31, avcodec_receive_frame)           \
  X(32, avcodec_receive_packet)          \
  X(33, avcodec_send_frame)              \
  X(34, avcodec_send_packet)             \
  X(35, sws_freeContext)                 \
  X(36, sws_getContext)                  \
  X(37, sws_scale)                       \
  X(38, v4l2_close)                      \
  X(39, v4l2_ioctl)                      \
  X(40, v4l2_mmap)                       \
  X(41, v4l2_munmap)                     \
  X(42, v4l2_open)                       \
  X(43, x264_encoder_close)              \
  X(44, x264_encoder_encode)             \
  X(45, x264_encoder_open_164)           \
  X(46, x264_param_apply_profile)        \
  X(47, x264_param_default)              \
  X(48, x264_picture_init)               \
  X(49, avcodec_flush_buffers)

#define LUMORA_CODEC_SYMBOL_COUNT 50

/* The recordings' container writing (libavformat, with the network and
   disc libraries it brings: some forty of its own), from its own module,
   loaded by the first recording: entering a classroom needs the codecs
   alone. Slots after the codecs'. */
#define LUMORA_RECORDING_SYMBOLS(X)     \
  X(50, av_interleaved_write_frame)     \
  X(51, av_write_frame)                 \
  X(52, av_write_trailer)               \
  X(53, avformat_alloc_output_context2) \
  X(54, avformat_free_context)          \
  X(55, avformat_new_stream)            \
  X(56, avformat_write_header)          \
  X(57, avio_closep)                    \
  X(58, avio_flush)                     \
  X(59, avio_open)

#define LUMORA_RECORDING_SYMBOL_END 60

/* The transfer library's (libcurl, with some twenty libraries of its own),
   from its own module, loaded by the first transfer: the update check, on a
   thread of its own while the program starts. Slots after the recording's. */
#define LUMORA_TRANSFER_SYMBOLS(X) \
  X(60, curl_easy_cleanup)         \
  X(61, curl_easy_getinfo)         \
  X(62, curl_easy_init)            \
  X(63, curl_easy_perform)         \
  X(64, curl_easy_reset)           \
  X(65, curl_easy_setopt)          \
  X(66, curl_global_init)

#define LUMORA_TRANSFER_SYMBOL_END 67

/* The desktop keyring's client (libsecret, with GLib's D-Bus and the
   libraries it brings), from its own module, loaded by the first question to
   the keyring: a start without a session bus never asks and never loads it.
   Slots after the transfer library's. */
#define LUMORA_KEYRING_SYMBOLS(X)            \
  X(67, g_bus_get_sync)                      \
  X(68, g_dbus_connection_set_exit_on_close) \
  X(69, secret_password_clear_sync)          \
  X(70, secret_password_free)                \
  X(71, secret_password_lookup_sync)         \
  X(72, secret_password_store_sync)          \
  X(73, secret_service_disconnect)           \
  X(74, g_cancellable_cancel)                \
  X(75, g_cancellable_new)                   \
  X(76, secret_attributes_build)             \
  X(77, secret_item_get_locked)              \
  X(78, secret_service_search_sync)

#define LUMORA_LAZY_SYMBOL_COUNT 79

#endif
